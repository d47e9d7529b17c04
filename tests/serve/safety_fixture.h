// What the website's safety suites share: the vendor's password, a vendor's request from an
// address behind a proxy, and a store in a fresh folder for a website behind that password.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "serve_test_support.h"
#include "website_fixture.h"

namespace machinedata::serve::testing_support {

inline const std::string kVendorPassword = "correct horse battery staple";

// The vendor's Authorization header, with X-Forwarded-For when an address is given.
inline httplib::Headers VendorFrom(const std::string& password,
                                   const std::string& forwarded_for = "") {
  httplib::Headers headers = {httplib::make_basic_authentication_header("vendor", password)};
  if (!forwarded_for.empty()) headers.emplace("X-Forwarded-For", forwarded_for);
  return headers;
}

// Its tests are in several files, so it lives outside any file's own namespace: one fixture class
// for the one suite.
class SafetyTest : public FreshStoreTest {
 protected:
  WebsiteOptions Options() const {
    WebsiteOptions options;
    options.routes.vendor_password = kVendorPassword;
    options.routes.max_receipts_per_minute = 0;
    return options;
  }
};

}  // namespace machinedata::serve::testing_support
