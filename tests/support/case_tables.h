// The rows of the tests' tables of cases that give a text and what must come of it: the text it
// must come to, or whether it is taken.
#pragma once

#include <string>

namespace machinedata::testing_support {

struct TextCase {
  const char* given;
  const char* expected;
};

// A given text built as the table is (with NULs, pieces joined, or a million letters).
struct StringCase {
  std::string given;
  const char* expected;
};

struct TextVerdictCase {
  const char* given;
  bool accepted;
};

}  // namespace machinedata::testing_support
