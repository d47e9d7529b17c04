// What the activation suites and bench share: machines that differ from each other, and the JSON of
// an activation request and its media type.
#pragma once

#include <cstdio>
#include <string>

#include "store/records.h"

namespace machinedata::serve::testing_support {

// An entitlement to the product Acme.
inline store::Entitlement AcmeEntitlement(int seats, int tolerance = 1, int moves_per_year = 0) {
  store::Entitlement entitlement;
  entitlement.product = "Acme";
  entitlement.seats = seats;
  entitlement.tolerance = tolerance;
  entitlement.moves_per_year = moves_per_year;
  return entitlement;
}

// The media type of the JSON bodies the suites send.
inline constexpr char kJson[] = "application/json";

// Machine number n (below 2^24): its own network adapter and drive C: serial, so that two
// machines differ in two groups, more than a tolerance of 1 lets pass.
inline std::string MachineLine(int n) {
  char line[128];
  std::snprintf(line, sizeof line,
                "00-1A-2B-%02X-%02X-%02X|0|2|586|6|10|601|1|2|%d|10.0.0.1|10.0.0.254",
                n >> 16 & 255, n >> 8 & 255, n & 255, 1000 + n);
  return line;
}

// A JSON string of UTF-8 text.
inline std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// {"key": ..., "text": ...} with the pasted text.
inline std::string ActivationBody(const std::string& key, const std::string& text) {
  return "{\"key\": " + JsonString(key) + ", \"text\": " + JsonString(text);
}

}  // namespace machinedata::serve::testing_support
