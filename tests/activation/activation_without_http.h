// What the suites that drive Activate() without HTTP share: a fresh store on SQLite or, beside
// tests/support/with_postgres.sh, on PostgreSQL; a machine's text activated with a key; and a
// licence checked against a machine line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "business/activation.h"
#include "business/activation_key.h"
#include "fresh_stores.h"
#include "issuing/signature_openssl.h"
#include "licence/licence_check.h"
#include "licence/today.h"
#include "sample_lines.h"
#include "store/receipt_store.h"
#include "test_helpers.h"

namespace machinedata::serve::testing_support {

// The helpers every native suite shares (temporary_folder.h, fresh_stores.h).
using namespace machinedata::testing_support;

// The text a Western Windows pastes for the machine line.
inline std::string WindowsPaste(const std::string& line) {
  return ThroughCodePage(EncodedText(line), 1252);
}

// The receipts in the store.
inline std::int64_t ReceiptCount(store::ReceiptStore& store) {
  std::int64_t total = 0;
  store.List({}, 0, 1, total, MustRead());
  return total;
}

// The text activated with the key from 127.0.0.1, its wrong keys counted in the throttle.
inline ActivationOutcome ActivateText(store::ReceiptStore& store, const LicenceSettings& settings,
                                      WrongKeyThrottle& wrong_keys, const std::string& key,
                                      const std::string& text, std::int64_t move_seat = 0) {
  const ActivationContext context{store, settings, wrong_keys, "127.0.0.1", TodayInDays()};
  ActivationRequest request;
  request.key = key;
  request.text = text;
  request.move_seat = move_seat;
  return Activate(context, request);
}

// The machine line activated with the key, its text as a Western Windows pastes it.
inline ActivationOutcome ActivateOn(store::ReceiptStore& store, const LicenceSettings& settings,
                                    const std::string& key, const std::string& line) {
  WrongKeyThrottle wrong_keys(100, 0);
  return ActivateText(store, settings, wrong_keys, key, WindowsPaste(line));
}

// The licence checked for the product "Acme" today against the machine line, with the key's public
// half.
inline LicenceCheck CheckOn(const SigningKey& key, const std::string& licence,
                            const std::string& line) {
  return CheckLicence(licence, key.public_key, VerifyP256SignatureWithOpenSsl, "Acme",
                      TodayInDays(), line);
}

// A suite on a fresh store of each kind, with a signing key for its licences; its entitlements
// are made in the store, each with a key of its own.
class SigningStoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSigningKey(*key_));
    settings_.key = key_;
    store_ = stores_.Open();
    ASSERT_NE(store_, nullptr);
  }

  // The entitlement stored with a new key (its id set); the key.
  std::string WithNewKey(store::Entitlement& entitlement) {
    const std::string key = NewActivationKey();
    std::string error;
    EXPECT_TRUE(store::EntitlementStore(*store_).Create(entitlement, ActivationKeyHash(key), error))
        << error;
    return key;
  }

  FreshStores stores_{GetParam()};
  std::shared_ptr<SigningKey> key_ = std::make_shared<SigningKey>();
  LicenceSettings settings_;
  std::unique_ptr<store::ReceiptStore> store_;
};

}  // namespace machinedata::serve::testing_support
