// Base64 against the RFC 4648 vectors, both ways, and the texts the decoder refuses.
#include "line/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace machinedata {
namespace {

// Checks EncodeBase64 and both forms of DecodeBase64, the one that fills a string and the one that
// fills a caller's buffer, against fixed rows and a round trip. Rows hold C strings, which end at
// the first NUL, so zero bytes are left to the round trip.
struct Base64Row {
  const char* bytes;
  const char* text;
};

// The last row reaches the two symbols that are not letters or digits: FB FF BF splits into the
// six-bit values 62, 63, 62, 63, hence "+/+/".
constexpr Base64Row kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"user:pass word", "dXNlcjpwYXNzIHdvcmQ="},
    {"\xFB\xFF\xBF", "+/+/"},
};

TEST(Base64, EncodesTheVectors) {
  for (const Base64Row& row : kVectors) EXPECT_EQ(EncodeBase64(row.bytes), row.text) << row.bytes;
}

TEST(Base64, DecodesTheVectors) {
  for (const Base64Row& row : kVectors) {
    // Starting non-empty shows that decoding replaces the string instead of appending, even for
    // the empty text.
    std::string bytes = "left over";
    EXPECT_TRUE(DecodeBase64(row.text, bytes)) << row.text;
    EXPECT_EQ(bytes, row.bytes) << row.text;
  }
}

TEST(Base64, EncodesEveryByte) {
  std::string all;
  // The counter is an int because an unsigned char would wrap before 256 and loop forever.
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  std::string back;
  ASSERT_TRUE(DecodeBase64(EncodeBase64(all), back));
  EXPECT_EQ(back, all);
}

TEST(Base64, ReadsTextWithoutPadding) {
  const Base64Row rows[] = {{"f", "Zg"}, {"fo", "Zm8"}, {"foob", "Zm9vYg"}};
  for (const Base64Row& row : rows) {
    std::string bytes;
    EXPECT_TRUE(DecodeBase64(row.text, bytes)) << row.text;
    EXPECT_EQ(bytes, row.bytes) << row.text;
  }
}

TEST(Base64, DecodesIntoTheCallersBufferAndNoFurther) {
  uint8_t bytes[6] = {};
  // 99 matches neither expected size, so the call itself must set it.
  std::size_t size = 99;
  ASSERT_TRUE(DecodeBase64("Zm9vYmFy", bytes, sizeof bytes, size));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), "foobar");
  EXPECT_FALSE(DecodeBase64("Zm9vYmFy", bytes, 5, size)) << "six bytes into five";
  EXPECT_TRUE(DecodeBase64("", bytes, 0, size));
  EXPECT_EQ(size, 0u);
}

TEST(Base64, RefusesWhatIsNotBase64) {
  const char* const refused[] = {
      "Zm9v YmFy",   // a blank
      "Zm9v\nYmFy",  // a line break
      "Zm9v-mFy",    // the URL alphabet
      "Zg==Zg==",    // more after the padding
      "Zg=",         // padding that leaves the groups unfinished
      "Z===",        // three padding characters
      "Zm9v*",       // punctuation
  };
  for (const char* text : refused) {
    std::string bytes;
    EXPECT_FALSE(DecodeBase64(text, bytes)) << text;
  }
}

}  // namespace
}  // namespace machinedata
