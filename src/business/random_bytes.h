// Random bits from the operating system's generator.
#pragma once

#include <cstddef>
#include <string>

namespace machinedata::serve {

// Fills the buffer from the operating system's random generator (getrandom); false when it cannot.
bool RandomBytes(void* buffer, std::size_t size);

// size random bytes as 2 * size lowercase hex digits; empty when no random bits can be had.
std::string RandomHex(std::size_t size);

}  // namespace machinedata::serve
