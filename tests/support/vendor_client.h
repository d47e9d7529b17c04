// The vendor's side of the website as the suites drive it: a client that gives the vendor's
// password, and the form cookie and token that a vendor's page hands its browser.
#pragma once

#include <httplib.h>

#include <regex>
#include <string>

namespace machinedata::testing_support {

// The first group of the pattern's first match in the text; empty when there is none.
inline std::string FirstMatch(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : std::string();
}

// The Authorization header of the vendor's password (any user name will do).
inline httplib::Headers VendorHeaders(const std::string& password) {
  return {httplib::make_basic_authentication_header("vendor", password)};
}

// A client of the website on the loopback port that sends the vendor's password with every
// request.
inline httplib::Client VendorClient(int port, const std::string& password) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  client.set_connection_timeout(2, 0);
  client.set_basic_auth("vendor", password);
  return client;
}

// The form cookie that a vendor's page sets on a first visit; empty when it sets none.
inline std::string FormCookieOf(const httplib::Result& page) {
  if (!page || !page->has_header("Set-Cookie")) return {};
  return FirstMatch(page->get_header_value("Set-Cookie"), "^pasteline_form=([0-9a-f]{32});");
}

// The hidden token of the forms on a vendor's page.
inline std::string FormTokenOf(const httplib::Result& page) {
  return page ? FirstMatch(page->body, "name=\"token\" value=\"([0-9a-f]{64})\"") : std::string();
}

// The vendor's headers with a browser's form cookie.
inline httplib::Headers VendorHeadersWithCookie(const std::string& password,
                                                const std::string& cookie) {
  httplib::Headers headers = VendorHeaders(password);
  headers.emplace("Cookie", "pasteline_form=" + cookie);
  return headers;
}

}  // namespace machinedata::testing_support
