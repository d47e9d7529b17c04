// The test vectors of docs/licence-format.md, read out of the document and checked with the
// program's verifier: the keys, the groups' hashes, the licences' bytes and every check's answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "issuing/licence_options.h"
#include "issuing/signature_openssl.h"
#include "issuing/vendor_key.h"
#include "licence/licence_check.h"
#include "line/hex.h"
#include "temporary_folder.h"

namespace machinedata {
namespace {

// A fenced block of the document: its kind and name (the words after the opening fence), and its
// lines.
struct Block {
  std::string kind;
  std::string name;
  std::vector<std::string> lines;

  // The value of the line "field: value", or "" when there is none.
  std::string Field(const std::string& field) const {
    for (const std::string& line : lines) {
      // rfind with position 0 matches only at the start of the line, and the ": " keeps a field
      // from matching a longer name that begins with it. The first matching line wins, and the 2
      // skips the colon and the blank.
      if (line.rfind(field + ": ", 0) == 0) return line.substr(field.size() + 2);
    }
    // Records a failure but lets the test go on with "", because the ASSERT macros can't be used
    // in a function that returns a value.
    ADD_FAILURE() << kind << " without " << field;
    return "";
  }
  std::string Text() const {
    std::string text;
    // getline took the newlines off. They are put back because the key blocks are read as PEM
    // text, which is made of lines.
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }
};

std::vector<Block> DocumentBlocks() {
  std::ifstream file(LICENCE_FORMAT_DOCUMENT);
  EXPECT_TRUE(file.good()) << LICENCE_FORMAT_DOCUMENT;
  std::vector<Block> blocks;
  bool inside = false;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("```", 0) == 0) {
      // Every line that starts with a fence switches between inside and outside. Only an opening
      // one adds a block, so blocks.back() below always exists.
      inside = !inside;
      if (!inside) continue;
      std::istringstream words(line.substr(3));
      Block block;
      words >> block.kind >> block.name;
      blocks.push_back(block);
    } else if (inside) {
      blocks.back().lines.push_back(line);
    }
  }
  // With a fence missing, prose and blocks would change places from there on, and the counts in
  // the tests would mean little.
  EXPECT_FALSE(inside) << "a block is not closed";
  return blocks;
}

std::string Hex(const uint8_t* bytes, std::size_t count) {
  return EncodeHex(bytes, count, HexCase::kUpper);
}

std::string WithoutBlanks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

std::string GroupList(unsigned groups) {
  std::string list;
  for (int group = 0; group < kGroupCount; ++group) {
    // Bit n stands for group n. The value 5, binary 101, lists the keys of groups 0 and 2 with ",
    // " between them; 0 gives "-", as the document writes it.
    if ((groups >> group & 1) == 0) continue;
    list += (list.empty() ? "" : ", ") + std::string(GroupKey(group));
  }
  return list.empty() ? "-" : list;
}

class LicenceFormatDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_ = DocumentBlocks();
    for (const Block& block : blocks_) {
      if (block.kind != "public-key") continue;
      // Stored under the block's name, by which the private key and the checks find their public
      // key later.
      ASSERT_TRUE(ReadPublicKeyPem(block.Text(), keys_[block.name])) << block.name;
    }
    ASSERT_EQ(keys_.size(), 2u);
  }

  int Count(const std::string& kind) const {
    int count = 0;
    // The comparison adds 1 or 0.
    for (const Block& block : blocks_) count += block.kind == kind;
    return count;
  }

  std::vector<Block> blocks_;
  std::map<std::string, PublicKey> keys_;
};

TEST_F(LicenceFormatDocument, ThePrivateKeyIsThePublicKeysOtherHalf) {
  testing_support::TemporaryFolder folder;
  // Without this count, a document with no such block would skip the loop's body and the test
  // would pass unchecked. The tests below count their blocks for the same reason.
  ASSERT_EQ(Count("private-key"), 1);
  for (const Block& block : blocks_) {
    if (block.kind != "private-key") continue;
    const std::string path = folder.path() + "/doc.pem";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream(path) << block.Text();
    SigningKey key;
    bool others_can_read = false;
    ASSERT_EQ(LoadSigningKey(path, key, others_can_read), KeyFileError::kNone);
    // 64 bytes are the two 32-byte coordinates of a P-256 point.
    EXPECT_EQ(Hex(key.public_key.xy, 64), Hex(keys_.at(block.name).xy, 64));
    EXPECT_EQ(KeyId(key.public_key), 6353);
  }
}

TEST_F(LicenceFormatDocument, GroupHashes) {
  ASSERT_EQ(Count("group-hashes"), 2);
  for (const Block& block : blocks_) {
    if (block.kind != "group-hashes") continue;
    GroupHashes hashes;
    HashMachineGroups(static_cast<uint32_t>(std::stoul(block.Field("serial"))), block.Field("line"),
                      hashes);
    for (int group = 0; group < kGroupCount; ++group) {
      // Highest byte first, whatever the machine's byte order: 0x01020304 is compared as 01020304.
      const uint8_t bytes[4] = {
          static_cast<uint8_t>(hashes[group] >> 24), static_cast<uint8_t>(hashes[group] >> 16),
          static_cast<uint8_t>(hashes[group] >> 8), static_cast<uint8_t>(hashes[group])};
      EXPECT_EQ(Hex(bytes, 4), block.Field(GroupKey(group))) << block.Field("serial");
    }
  }
}

TEST_F(LicenceFormatDocument, LicenceBytes) {
  ASSERT_EQ(Count("licence-bytes"), 2);
  for (const Block& block : blocks_) {
    if (block.kind != "licence-bytes") continue;
    LicenceBytes licence;
    ASSERT_EQ(ReadLicenceText(block.Field("licence"), licence), LicenceTextError::kNone);
    // The document sets the hex digits in groups, so the blanks go before the comparison.
    EXPECT_EQ(Hex(licence.payload, licence.payload_size), WithoutBlanks(block.Field("payload")));
    EXPECT_EQ(Hex(licence.signature, kSignatureSize), WithoutBlanks(block.Field("signature")));
  }
}

TEST_F(LicenceFormatDocument, ChecksAndTheirAnswers) {
  // A lower bound, so checks can be added to the document without a change here.
  ASSERT_GE(Count("licence-check"), 19);
  for (const Block& block : blocks_) {
    if (block.kind != "licence-check") continue;
    // The document writes "-" where no product is given; the checker gets an empty string for it.
    const std::string product = block.Field("product") == "-" ? "" : block.Field("product");
    int32_t day = 0;
    ASSERT_TRUE(ParseDate(block.Field("day"), day)) << block.Field("day");
    const LicenceCheck check =
        CheckLicence(block.Field("licence"), keys_.at(block.Field("key")),
                     VerifyP256SignatureWithOpenSsl, product, day, block.Field("line"));
    // Adds the block's text to a failure below, as many blocks share these two lines.
    SCOPED_TRACE(block.Text());
    EXPECT_EQ(LicenceVerdictKey(check.verdict), block.Field("verdict"));
    EXPECT_EQ(GroupList(check.differing_groups), block.Field("differing"));
  }
}

// A JSON string's text: the quotes taken off, \" \\ \r \n and \t read.
std::string JsonStringText(const std::string& quoted) {
  EXPECT_TRUE(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"') << quoted;
  std::string text;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] != '\\') {
      text += quoted[i];
      continue;
    }
    const char escaped = quoted[++i];
    text += escaped == 'r' ? '\r' : escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
  }
  return text;
}

// The reading rule's table: each text checked as the document's first check.
TEST_F(LicenceFormatDocument, ThePastedTextsAreReadByTheRule) {
  ASSERT_GE(Count("licence-reading"), 10);
  const Block* first = nullptr;
  for (const Block& block : blocks_)
    first = first == nullptr && block.kind == "licence-check" ? &block : first;
  ASSERT_NE(first, nullptr);
  int32_t day = 0;
  ASSERT_TRUE(ParseDate(first->Field("day"), day));
  for (const Block& block : blocks_) {
    if (block.kind != "licence-reading") continue;
    const LicenceCheck check = CheckLicence(
        JsonStringText(block.Field("text")), keys_.at(first->Field("key")),
        VerifyP256SignatureWithOpenSsl, first->Field("product"), day, first->Field("line"));
    EXPECT_EQ(LicenceVerdictKey(check.verdict), block.Field("verdict")) << block.Field("text");
  }
}

// The text's size as the document gives it, against its own licences of that product length: the
// characters of the alphabet after the prefix, and the whole text.
TEST_F(LicenceFormatDocument, TheTextSize) {
  ASSERT_EQ(Count("text-size"), 1);
  const Block* size = nullptr;
  for (const Block& block : blocks_) size = block.kind == "text-size" ? &block : size;
  const std::size_t length = std::stoul(size->Field("product length"));
  int measured = 0;
  for (const Block& block : blocks_) {
    if (block.kind != "licence-bytes") continue;
    const std::string text = block.Field("licence");
    LicenceBytes licence;
    ASSERT_EQ(ReadLicenceText(text, licence), LicenceTextError::kNone);
    if (licence.record.Product().size() != length) continue;
    ++measured;
    EXPECT_EQ(std::to_string(text.size()), size->Field("text")) << text;
    const std::size_t dashes = static_cast<std::size_t>(std::count(text.begin(), text.end(), '-'));
    EXPECT_EQ(std::to_string(text.size() - 4 - (dashes - 1)), size->Field("characters")) << text;
  }
  EXPECT_EQ(measured, 2) << "the document's licences of that product length";
}

// The tolerance byte's bit for each required group: a record requiring that group alone, with
// tolerance 0, writes exactly that bit.
TEST_F(LicenceFormatDocument, TheRequiredGroupBits) {
  ASSERT_EQ(Count("required-group-bits"), 1);
  for (const Block& block : blocks_) {
    if (block.kind != "required-group-bits") continue;
    ASSERT_EQ(block.lines.size(), static_cast<std::size_t>(kGroupCount));
    for (int group = 0; group < kGroupCount; ++group) {
      LicenceTerms terms;
      terms.product = "Acme Drawing Pro";
      terms.tolerance = "0";
      terms.serial = "1";
      terms.required = GroupKey(group);
      LicenceRecord record;
      ASSERT_EQ(
          BuildLicenceRecord(terms, "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817||", 9844, record),
          LicenceTermError::kNone);
      EXPECT_EQ(ToleranceByte(record), 1u << std::stoi(block.Field(GroupKey(group))))
          << GroupKey(group);
    }
  }
}

}  // namespace
}  // namespace machinedata
