// Hexadecimal digits: hardware addresses, key arrays, escaped bytes, tokens and URL escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace machinedata {

enum class HexCase { kUpper, kLower };

// The digit of a value from 0 to 15.
char HexDigit(unsigned value, HexCase letter_case);

// Appends the byte's two digits, the high one first.
void AppendHex(std::string& text, uint8_t byte, HexCase letter_case);

// The bytes as text, two digits each.
std::string EncodeHex(const uint8_t* bytes, std::size_t count, HexCase letter_case);

// True when the text is `length` digits of the given case and nothing else.
bool IsHex(std::string_view text, std::size_t length, HexCase letter_case);

}  // namespace machinedata
