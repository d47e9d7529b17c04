// The issuing numbers as the command line and the website read them.
#include <gtest/gtest.h>

#include "issuing/licence_options.h"

namespace machinedata {
namespace {

TEST(LicenceOptions, FeatureListsAreReadOrRefused) {
  struct Case {
    const char* text;
    bool read;
    uint32_t features;
  } const cases[] = {
      {"", true, 0},
      {"   ", true, 0},
      {"0", true, 0x1},
      {"1,4", true, 0x12},
      {" 0 , 31 ", true, 0x80000001u},
      {"3,3", true, 0x8},
      {"32", false, 0},
      {"1,,2", false, 0},
      {"1,", false, 0},
      {"-1", false, 0},
      {"1;2", false, 0},
      {"0x1", false, 0},
      {"00000000001", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t features = 0xFFFFFFFFu;
    EXPECT_EQ(ParseFeatureList(c.text, features), c.read) << "[" << c.text << "]";
    if (c.read) EXPECT_EQ(features, c.features) << "[" << c.text << "]";
  }
}

TEST(LicenceOptions, WholeNumbersStayWithinTheirMaximum) {
  unsigned long value = 0;
  EXPECT_TRUE(ParseWholeNumber("4294967295", 0xFFFFFFFFul, value));
  EXPECT_EQ(value, 4294967295ul);
  EXPECT_FALSE(ParseWholeNumber("4294967296", 0xFFFFFFFFul, value));
  EXPECT_TRUE(ParseWholeNumber("4", 4, value));
  EXPECT_FALSE(ParseWholeNumber("5", 4, value));
  EXPECT_FALSE(ParseWholeNumber("", 4, value));
  EXPECT_FALSE(ParseWholeNumber(" 1", 4, value));
  EXPECT_FALSE(ParseWholeNumber("+1", 4, value));
}

}  // namespace
}  // namespace machinedata
