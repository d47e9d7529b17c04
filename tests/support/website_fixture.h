// The website suites' fixtures: a store in a fresh folder, a new vendor key, and a website on the
// store that issues licences with that key behind the vendor's password.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <utility>

#include "serve_test_support.h"

namespace machinedata::serve::testing_support {

// A store's path in a folder of the test's own, removed after it.
class FreshStoreTest : public ::testing::Test {
 protected:
  TemporaryFolder folder_;
  std::string store_path_ = folder_.path() + "/received.sqlite";
};

// A new vendor key (key_name_ .pem and .pub), and options_ for websites that issue with it behind
// the vendor's password: for a suite that starts its own.
class VendorKeyTest : public FreshStoreTest {
 protected:
  explicit VendorKeyTest(std::string vendor_password)
      : vendor_password_(std::move(vendor_password)) {}

  void SetUp() override {
    options_ = IssuingOptions(key_name_, vendor_password_);
    ASSERT_NE(options_.routes.licence.key, nullptr);
  }

  // `pasteline licence check --json` of the licence against the line, with the key's public half.
  ToolRun CheckWithCommandLine(const std::string& licence, const std::string& line) const {
    return CheckLicenceWithCommandLine(key_name_, licence, line);
  }

  const std::string vendor_password_;
  std::string key_name_ = folder_.path() + "/vendor";
  WebsiteOptions options_;
};

// The website with those options on store_path_, started before each test, and a client of it
// that gives the vendor's password.
class IssuingWebsiteTest : public VendorKeyTest {
 protected:
  using VendorKeyTest::VendorKeyTest;

  // What the suite's website needs beside issuing.
  virtual void SetWebsiteOptions(WebsiteOptions& options) = 0;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VendorKeyTest::SetUp());
    SetWebsiteOptions(options_);
    site_ = std::make_unique<RunningWebsite>(store_path_, options_);
    ASSERT_TRUE(site_->ok());
  }

  // A client that sends the vendor's password with every request.
  httplib::Client Vendor() const { return VendorClient(site_->port(), vendor_password_); }

  std::unique_ptr<RunningWebsite> site_;
};

}  // namespace machinedata::serve::testing_support
