// What a fuzz target does when the code it drives breaks one of its promises: it says which, and
// aborts, so that libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void BreakPromise(const char* reader, const char* promise) {
  std::fprintf(stderr, "%s broke its promise: %s\n", reader, promise);
  std::abort();
}
