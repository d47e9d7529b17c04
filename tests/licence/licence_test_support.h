// What the licence suites share: a sample machine line, issuing a sample licence with a fresh key,
// and the fixture's files.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "issuing/licence_text_writer.h"
#include "issuing/signature_openssl.h"
#include "issuing/vendor_key.h"
#include "licence/licence_check.h"

namespace machinedata::testing_support {

inline constexpr char kSampleLine[] =
    "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1";

inline SigningKey NewSigningKey() {
  SigningKey key;
  EXPECT_TRUE(MakeSigningKey(key));
  return key;
}

// The record of a licence for kSampleLine (or the line given): product "Sample", serial 77,
// issued 2026-01-01, expires 2026-12-31, features 2 and 7, tolerance 1 unless told otherwise;
// format 2 with no required group.
inline LicenceRecord SampleRecord(const std::string& line = kSampleLine, int tolerance = 1,
                                  const std::string& product = "Sample") {
  LicenceRecord record;
  EXPECT_TRUE(SetProduct(record, product));
  record.serial = 77;
  int32_t days = 0;
  EXPECT_TRUE(ParseDate("2026-01-01", days));
  record.issued = static_cast<uint16_t>(days);
  EXPECT_TRUE(ParseDate("2026-12-31", days));
  record.expires = static_cast<uint16_t>(days);
  record.features = (1u << 2) | (1u << 7);
  record.tolerance = static_cast<uint8_t>(tolerance);
  HashMachineGroups(record.serial, line, record.group_hashes);
  return record;
}

// The licence text of SampleRecord's record, signed with the key.
inline std::string IssueSample(const SigningKey& key, const std::string& line = kSampleLine,
                               int tolerance = 1, const std::string& product = "Sample") {
  LicenceRecord record = SampleRecord(line, tolerance, product);
  return IssueLicenceText(record, key);
}

inline int32_t Day(const char* date) {
  int32_t days = 0;
  EXPECT_TRUE(ParseDate(date, days)) << date;
  return days;
}

inline std::string FixtureFile(const std::string& name) {
  std::ifstream file(std::string(LICENCE_FIXTURE_DIR) + "/" + name, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  EXPECT_FALSE(contents.str().empty()) << name;
  return contents.str();
}

}  // namespace machinedata::testing_support
