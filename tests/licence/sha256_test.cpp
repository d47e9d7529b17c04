// SHA-256 against the standard's own examples, across block boundaries.
#include "licence/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "case_tables.h"

namespace machinedata {
namespace {

// Writes two lowercase digits per byte, high half first, the form of the expected strings below:
// 0xba becomes "ba".
std::string Hex(const Sha256Digest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

TEST(Sha256, MatchesTheStandardsExamples) {
  // The lengths exercise the padding, one marker byte and an 8-byte length after the message. 56
  // bytes need 56 + 1 + 8 = 65, one more than a 64-byte block, so a second block follows. 1000000
  // bytes are exactly 15625 blocks, so the padding gets a block to itself.
  const testing_support::StringCase cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(Sha256Of(reinterpret_cast<const uint8_t*>(c.given.data()), c.given.size())),
              c.expected)
        << c.given.size() << " bytes";
  }
}

TEST(Sha256, PiecesGiveTheSameDigestAsTheWhole) {
  const std::string message(200, 'x');
  const Sha256Digest whole =
      Sha256Of(reinterpret_cast<const uint8_t*>(message.data()), message.size());
  // 55 bytes are the most that fit one block with their padding; 63, 64 and 65 surround the
  // block's end, and 128 ends on one.
  for (std::size_t cut : {1u, 55u, 56u, 63u, 64u, 65u, 128u}) {
    Sha256 pieces;
    pieces.Add(std::string_view(message).substr(0, cut));
    pieces.Add(std::string_view(message).substr(cut));
    EXPECT_EQ(pieces.Finish(), whole) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace machinedata
