// Receiving a pasted text: what a reference may hold, a text pasted twice, the text back as UTF-8
// and Base64, the address a receipt is counted against, and the store's sync and batches.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "business/machine_text.h"
#include "business/receiving.h"
#include "safety_fixture.h"
#include "test_helpers.h"

namespace machinedata::serve {
namespace {

using namespace testing_support;
// The password, not the route guard of that name in serve/routes.h.
using testing_support::kVendorPassword;

TEST(NormalizeReference, RefusesControlSeparatorAndDirectionCharacters) {
  const struct {
    std::string reference;
    bool accepted;
  } cases[] = {
      {"Zamówienie 7/2026 – Łódź", true},
      {"ORDER\u200D7", true},  // a joiner is not a control character
      {std::string(100, 'r'), true},
      {std::string(101, 'r'), false},
      {"A\tB", false},
      {"A\x7F", false},
      {"A\u0085B", false},
      {"A\u009BB", false},
      {"A\u0080B", false},
      {"A\u2028B", false},
      {"A\u2029B", false},
      {"A\u202AB", false},
      {"A\u202EB", false},
      {"A\u2066B", false},
      {"A\u2069B", false},
      {"A\u2029", false},
      {"A\u2065B", true},  // the neighbours of the refused ranges
      {"A\u206AB", true},
      {"A\u2027B", true},
      {"A\u202FB", true},
      {"A\u00A0B", true},
  };
  for (const auto& c : cases) {
    std::string reference = c.reference;
    EXPECT_EQ(NormalizeReference(reference), c.accepted) << c.reference;
  }
}

// Two copies of a readable paste say "pasted twice"; any other text of two equal halves does not.
TEST_F(SafetyTest, OnlyAReadablePasteTwiceIsPastedTwice) {
  const std::string text = PastedText(kExampleLine);
  EXPECT_TRUE(IsPastedTwice(text + "\n" + text));
  for (const std::string& other : {std::string(32, 'a'), std::string(40, '#'),
                                   std::string("abcdefghijklmnopq abcdefghijklmnopq"),
                                   text.substr(1) + "\n" + text.substr(1)}) {
    EXPECT_FALSE(IsPastedTwice(other)) << other;
  }
  RunningWebsite site(store_path_, Options());
  ASSERT_TRUE(site.ok());
  httplib::Result page = site.Client().Post("/", httplib::Params{{"text", std::string(32, 'a')}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 422);
  EXPECT_EQ(page->body.find("The text was pasted twice."), std::string::npos);
}

// The receipt's text in JSON: the characters when it is UTF-8, null when it is not, and its bytes
// in Base64 either way.
TEST_F(SafetyTest, ReceivedTextComesBackAsUtf8AndBase64) {
  RunningWebsite site(store_path_, Options());
  ASSERT_TRUE(site.ok());
  httplib::Client client = site.Client();
  const std::string utf8 = "ą " + PastedText(kExampleLine);
  const std::string not_utf8 = "\xff\xfe " + PastedText(kExampleLine);
  httplib::Result stored = client.Post("/api/received", utf8, "text/plain");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->status, 201) << stored->body;
  // The website takes UTF-8 only; a store written by a raw client may hold other bytes.
  std::optional<Receipt> raw = site.store().Find(1, MustRead());
  ASSERT_TRUE(raw);
  raw->text = not_utf8;
  raw->id = 0;  // a new receipt, not the first one again
  raw->private_link_hash.clear();
  std::string error;
  ASSERT_TRUE(site.store().Add(*raw, error)) << error;
  const auto base64_of = [](const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out.resize(length);
    return out;
  };
  httplib::Result first = client.Get("/api/vendor/received/1", VendorFrom(kVendorPassword));
  ASSERT_TRUE(first);
  EXPECT_NE(first->body.find("\"text\": \"ą "), std::string::npos) << first->body;
  EXPECT_NE(first->body.find("\"text_base64\": \"xIUg"), std::string::npos) << first->body;
  EXPECT_NE(first->body.find("\"text_base64\": \"" + base64_of(utf8) + "\""), std::string::npos);
  httplib::Result second = client.Get("/api/vendor/received/2", VendorFrom(kVendorPassword));
  ASSERT_TRUE(second);
  EXPECT_NE(second->body.find("\"text\": null, \"text_base64\": \"" + base64_of(not_utf8) + "\""),
            std::string::npos)
      << second->body;
}

// Which address a receipt is kept and counted against: the peer's, or behind a proxy the one
// address the proxy added.
TEST_F(SafetyTest, AReceiptIsCountedAgainstTheRightAddress) {
  for (const bool behind_proxy : {false, true}) {
    SCOPED_TRACE(behind_proxy ? "behind a proxy" : "direct");
    TemporaryFolder folder;
    WebsiteOptions options = Options();
    options.routes.behind_proxy = behind_proxy;
    options.routes.max_receipts_per_minute = 1;
    RunningWebsite site(folder.path() + "/received.sqlite", options);
    ASSERT_TRUE(site.ok());
    httplib::Client client = site.Client();
    const auto send = [&](const std::string& forwarded_for) {
      httplib::Result result = client.Post("/api/received", {{"X-Forwarded-For", forwarded_for}},
                                           PastedText(kExampleLine), "text/plain");
      return result ? result->status : -1;
    };
    EXPECT_EQ(send("198.51.100.7"), 201);
    // Behind a proxy another customer has a count of its own; directly, both are the peer.
    EXPECT_EQ(send("198.51.100.8"), behind_proxy ? 201 : 429);
    EXPECT_EQ(send("198.51.100.8"), 429);
    // A forged value is not an address: it is counted against the peer, the proxy itself.
    EXPECT_EQ(send("=cmd"), behind_proxy ? 201 : 429);
    std::int64_t total = 0;
    const std::vector<Receipt> receipts = site.store().List({}, 0, 10, total, MustRead());
    std::vector<std::string> addresses;
    for (const Receipt& receipt : receipts)
      addresses.insert(addresses.begin(), receipt.client_address);
    EXPECT_EQ(addresses,
              behind_proxy ? std::vector<std::string>({"198.51.100.7", "198.51.100.8", "127.0.0.1"})
                           : std::vector<std::string>({"127.0.0.1"}));
  }
}

// WAL with a sync at every commit, as the store's own connection reports it.
TEST_F(SafetyTest, TheStoreSyncsEveryCommit) {
  std::string error;
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(store_path_, error);
  ASSERT_NE(store, nullptr) << error;
  EXPECT_EQ(store->Durability(), "journal_mode=wal synchronous=2");
}

// Receipts added together from many threads: the one the database refuses leaves no row, and the
// others are committed with every line.
TEST_F(SafetyTest, AReceiptThatFailsInABatchLeavesNoRow) {
  std::string error;
  {
    std::unique_ptr<ReceiptStore> created = ReceiptStore::Open(store_path_, error);
    ASSERT_NE(created, nullptr) << error;
  }
  ASSERT_EQ(
      std::system(
          ("sqlite3 '" + store_path_ +
           "' \"CREATE TRIGGER refuse BEFORE INSERT ON receipt_line "
           "WHEN CAST(NEW.line AS TEXT) = 'REFUSED' BEGIN SELECT RAISE(ABORT, 'refused'); END;\"")
              .c_str()),
      0);
  std::unique_ptr<ReceiptStore> store = ReceiptStore::Open(store_path_, error);
  ASSERT_NE(store, nullptr) << error;
  constexpr int kReceipts = 12;
  constexpr int kRefused = 5;
  std::vector<Receipt> receipts(kReceipts);
  std::vector<int> stored(kReceipts, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kReceipts; ++i) {
    receipts[i].text = "text " + std::to_string(i);
    receipts[i].readings.push_back({"line " + std::to_string(i), std::nullopt});
    if (i == kRefused) receipts[i].readings.push_back({"REFUSED", std::nullopt});
  }
  for (int i = 0; i < kReceipts; ++i) {
    threads.emplace_back([&, i] {
      std::string why;
      stored[i] = store->Add(receipts[i], why) ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::int64_t total = 0;
  const std::vector<Receipt> listed = store->List({}, 0, 100, total, MustRead());
  EXPECT_EQ(total, kReceipts - 1);
  for (int i = 0; i < kReceipts; ++i) {
    EXPECT_EQ(stored[i], i == kRefused ? 0 : 1) << i;
    const bool listed_here = std::any_of(
        listed.begin(), listed.end(), [&](const Receipt& r) { return r.text == receipts[i].text; });
    EXPECT_EQ(listed_here, i != kRefused) << i;
  }
  for (const Receipt& receipt : listed) EXPECT_EQ(receipt.readings.size(), 1u) << receipt.text;
  FILE* rows = popen(("sqlite3 '" + store_path_ +
                      "' 'SELECT count(*) FROM receipt_line; SELECT count(*) FROM receipt;'")
                         .c_str(),
                     "r");
  ASSERT_NE(rows, nullptr);
  char line[64] = {};
  std::string counts;
  while (std::fgets(line, sizeof line, rows) != nullptr) counts += line;
  pclose(rows);
  EXPECT_EQ(counts, std::to_string(kReceipts - 1) + "\n" + std::to_string(kReceipts - 1) + "\n");
}

}  // namespace
}  // namespace machinedata::serve
