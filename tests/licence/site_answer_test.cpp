// What machinedata_activate and machinedata_deactivate make of the site: the URLs they accept (no
// key in clear beyond loopback), the request they send, and each answer's outcome, hostile and
// broken answers among them: none of those is ever an activation.
#include <gtest/gtest.h>

#include <string>

#include "decode/json_reader.h"
#include "licence/site_exchange.h"

namespace machinedata {
namespace {

// One URL and what reading it must give. In rows that expect kUnreadable the fields after the
// error are only fillers, since the loop compares nothing else there.
struct AddressCase {
  const char* url;
  bool allow_plain;
  SiteAddressError error;
  const char* host;
  // The URL's port, or the scheme's own when it names none: 443 for https, 80 for http. Ports 0
  // and 65536 make the URL unreadable.
  int port;
  // The path without its closing slash, so "/licences/" becomes "/licences" and a lone "/" becomes
  // empty. SitePath can then append a route that starts with a slash.
  const char* prefix;
  bool loopback;
  bool address_literal;
};

TEST(SiteAddress, ReadsTheUrlsTheCallerGivesAndKeepsKeysOffPlainHttpBeyondLoopback) {
  using E = SiteAddressError;
  const AddressCase cases[] = {
      {"https://shop.example.com", false, E::kNone, "shop.example.com", 443, "", false, false},
      {"HTTPS://shop.example.com:8443/licences/", false, E::kNone, "shop.example.com", 8443,
       "/licences", false, false},
      {"http://127.0.0.1:8080/", false, E::kNone, "127.0.0.1", 8080, "", true, true},
      {"http://127.45.6.7", false, E::kNone, "127.45.6.7", 80, "", true, true},
      {"http://localhost:9000", false, E::kNone, "localhost", 9000, "", true, false},
      {"http://[::1]:9000/a", false, E::kNone, "[::1]", 9000, "/a", true, true},
      {"https://[2001:db8::1]/", false, E::kNone, "[2001:db8::1]", 443, "", false, false},
      {"http://127.0.0.01", false, E::kNone, "127.0.0.01", 80, "", true, false},
      {"http://127.0.0.256", false, E::kNone, "127.0.0.256", 80, "", true, false},
      {"https://10.1.2.3", false, E::kNone, "10.1.2.3", 443, "", false, true},
      {"https://10.1.2.3.4", false, E::kNone, "10.1.2.3.4", 443, "", false, false},
      {"https://10.1..3", false, E::kNone, "10.1..3", 443, "", false, false},
      {"https://1e.1.2.3", false, E::kNone, "1e.1.2.3", 443, "", false, false},
      {"http://shop.example.com", false, E::kPlainHttp, "shop.example.com", 80, "", false, false},
      {"http://127.0.0.1.example.com", false, E::kPlainHttp, "127.0.0.1.example.com", 80, "", false,
       false},
      {"http://128.0.0.1", false, E::kPlainHttp, "128.0.0.1", 80, "", false, true},
      {"http://shop.example.com", true, E::kNone, "shop.example.com", 80, "", false, false},
      {"ftp://shop.example.com", true, E::kUnreadable, "", 0, "", false, false},
      {"shop.example.com", true, E::kUnreadable, "", 0, "", false, false},
      {"https://user:pw@shop.example.com", false, E::kUnreadable, "", 0, "", false, false},
      {"https://shop.example.com/?key=1", false, E::kUnreadable, "", 0, "", false, false},
      {"https://shop.example.com/#x", false, E::kUnreadable, "", 0, "", false, false},
      {"https://shop.example.com:0", false, E::kUnreadable, "", 0, "", false, false},
      {"https://shop.example.com:65536", false, E::kUnreadable, "", 0, "", false, false},
      {"https://shop.example.com:80:80", false, E::kUnreadable, "", 0, "", false, false},
      {"https://", false, E::kUnreadable, "", 0, "", false, false},
      {"https://sh op.example.com", false, E::kUnreadable, "", 0, "", false, false},
      {"https://shop.example.com/a b", false, E::kUnreadable, "", 0, "", false, false},
  };
  for (const AddressCase& c : cases) {
    SiteAddress address;
    EXPECT_EQ(ReadSiteAddress(c.url, c.allow_plain, address), c.error) << c.url;
    // Only unreadable URLs stop here. A kPlainHttp refusal still has its address filled in, so the
    // comparisons below run for it too.
    if (c.error == E::kUnreadable) continue;
    EXPECT_EQ(address.host, c.host) << c.url;
    EXPECT_EQ(address.port, c.port) << c.url;
    EXPECT_EQ(address.path_prefix, c.prefix) << c.url;
    EXPECT_EQ(address.loopback, c.loopback) << c.url;
    EXPECT_EQ(address.address_literal, c.address_literal) << c.url;
  }
}

// Both closing slashes must go: "/licences//" joined with "/api/activate" has to give a single
// slash between folder and route.
TEST(SiteAddress, PutsTheRouteUnderTheSitesFolder) {
  SiteAddress address;
  ASSERT_EQ(ReadSiteAddress("https://shop.example.com/licences//", false, address),
            SiteAddressError::kNone);
  EXPECT_EQ(SitePath(address, "/api/activate"), "/licences/api/activate");
}

// Reads the request back with JsonReader instead of comparing text, so the escapes may take any
// valid form as long as the values survive the round trip.
TEST(SiteRequest, IsTheKeyAndTheTextAsTheSiteReadsThem) {
  // A quote and a backslash, which would end or alter the JSON string if they were written
  // unescaped.
  const std::string key = "MDA-\"x\\";
  // A two-byte UTF-8 letter that must come back as the same bytes, then a control byte and a
  // newline, which JSON does not allow raw inside a string.
  const std::string text = "caf\xC3\xA9\x01\n";
  const std::string json = SiteRequestJson(key, text);
  JsonReader reader(json);
  std::string read_key, read_text;
  // The callback answers false for a member with any other name. A missing member leaves its
  // string empty, and the comparisons below then fail.
  ASSERT_TRUE(reader.Object([&](const std::string& name) {
    return name == "key" ? reader.String(read_key) : name == "text" && reader.String(read_text);
  }));
  EXPECT_EQ(read_key, key);
  EXPECT_EQ(read_text, text);
}

// Only a recognisable text: the activated rows expect it back unchanged, so reading the site's
// answer does not include checking the licence itself.
const std::string kLicence = "MDL-ABCDE-FGHJK";

// The site's answer to an activation, its seat 3 unless told.
std::string Activated(const std::string& same_seat,
                      const std::string& licence = "\"" + kLicence + "\"",
                      const std::string& seat = "3") {
  // The arguments go into the JSON as they are, so the caller supplies any quotes. That is how the
  // rows make a value of the wrong type: 42 as a licence is a number, and "3" with its quotes as a
  // seat is a string. The licence text sits in an inner member of the same name as the object
  // around it.
  return "{\"licence\": {\"receipt\": 4, \"serial\": 77, \"features\": [1, 2], \"expires\": null, "
         "\"licence\": " +
         licence + "}, \"private_link\": \"/r/x\", \"seat\": " + seat +
         ", \"same_seat\": " + same_seat + ", \"moved\": false}";
}

// One exchange with the site, from the call to the body, followed by the answer expected from it.
struct AnswerCase {
  const char* what;
  SiteCall call;
  // False when no answer came at all, which gives kSiteUnreachable; any answer that came but makes
  // no sense gives kSiteError instead.
  bool answered;
  bool too_large;
  int status;
  const char* retry_after;
  std::string body;
  SiteOutcome outcome;
  SiteReason reason;
  // The site's own code, kept even where the reason is kOther or kNone, as with bad_json and
  // store_unavailable. It comes back empty when it holds other characters, such as "Bad <b>", or
  // is too long: 24 letters are refused, while the 21 of entitlement_suspended pass.
  const char* reason_code;
  // 0 where the answer gives no usable seat. 4294967297 is 2^32 + 1, which would turn into seat 1
  // if cut to 32 bits; the row expects 0, and the activation still stands.
  int64_t seat;
  // Compared with both seats_used and seats_total, since a full key has as many seats as are
  // taken.
  int seats;
  // Seconds to wait when throttled: a Retry-After of 37 is kept, while a missing one and one of
  // 31536000 both give 60.
  int wait;
  // Whether the answer must carry kLicence. Where false the licence must be empty, so a caller
  // cannot pick one up from an answer that did not activate.
  bool licence;
};

// Status and body have to agree before anything activates: 201 goes with same_seat false, 200 with
// same_seat true, and either one crossed is a site error. The call counts as well, since an answer
// that suits one call is a site error for the other.
TEST(SiteAnswer, EachAnswerHasItsOutcomeAndOnlyAWellFormedOneActivates) {
  using O = SiteOutcome;
  using R = SiteReason;
  const SiteCall A = SiteCall::kActivate;
  const SiteCall D = SiteCall::kDeactivate;
  // Two entries in the list, from which the row expects a count of 2; the body has no separate
  // total. The members inside each entry have to be passed over on the way.
  const std::string seats =
      "{\"status\": 409, \"reason\": \"seats_used\", \"error\": \"x\", "
      "\"seats\": [{\"seat\": 1, \"activated\": \"2026-01-01\", "
      "\"differing_groups\": [\"drive_c\"]}, {\"seat\": 2, \"activated\": "
      "\"2026-01-02\", \"differing_groups\": []}], \"moves_left\": 0}";
  // The body's status repeats the HTTP status, as the rows pass the same number to both.
  const auto refusal = [](int status, const std::string& reason) {
    return "{\"status\": " + std::to_string(status) + ", \"reason\": \"" + reason +
           "\", \"error\": \"words\"}";
  };
  const AnswerCase cases[] = {
      {"a new seat", A, true, false, 201, "", Activated("false"), O::kActivated, R::kNone, "", 3, 0,
       0, true},
      {"the same seat", A, true, false, 200, "", Activated("true"), O::kSameSeat, R::kNone, "", 3,
       0, 0, true},
      {"a seat beyond 32 bits", A, true, false, 201, "",
       Activated("false", "\"" + kLicence + "\"", "4294967297"), O::kActivated, R::kNone, "", 0, 0,
       0, true},
      {"a seat as a string", A, true, false, 201, "",
       Activated("false", "\"" + kLicence + "\"", "\"3\""), O::kSiteError, R::kNone, "", 0, 0, 0,
       false},
      {"a negative seat", A, true, false, 201, "", Activated("false", "\"" + kLicence + "\"", "-3"),
       O::kSiteError, R::kNone, "", 0, 0, 0, false},
      {"201 saying same seat", A, true, false, 201, "", Activated("true"), O::kSiteError, R::kNone,
       "", 0, 0, 0, false},
      {"200 saying new seat", A, true, false, 200, "", Activated("false"), O::kSiteError, R::kNone,
       "", 0, 0, 0, false},
      {"no licence", A, true, false, 201, "", "{\"same_seat\": false}", O::kSiteError, R::kNone, "",
       0, 0, 0, false},
      {"licence not a string", A, true, false, 201, "", Activated("false", "42"), O::kSiteError,
       R::kNone, "", 0, 0, 0, false},
      {"licence too long", A, true, false, 201, "",
       Activated("false", "\"" + std::string(4097, 'A') + "\""), O::kSiteError, R::kNone, "", 0, 0,
       0, false},
      {"trailing bytes", A, true, false, 201, "", Activated("false") + "x", O::kSiteError, R::kNone,
       "", 0, 0, 0, false},
      {"not JSON", A, true, false, 201, "", "<html>", O::kSiteError, R::kNone, "", 0, 0, 0, false},
      {"too large", A, true, true, 201, "", Activated("false"), O::kSiteError, R::kNone, "", 0, 0,
       0, false},
      {"a redirect", A, true, false, 302, "", "{}", O::kSiteError, R::kNone, "", 0, 0, 0, false},
      {"500", A, true, false, 500, "", refusal(500, "store_unavailable"), O::kSiteError, R::kNone,
       "store_unavailable", 0, 0, 0, false},
      {"no answer", A, false, false, 0, "", "", O::kSiteUnreachable, R::kNone, "", 0, 0, 0, false},
      {"seats full", A, true, false, 409, "", seats, O::kSeatsFull, R::kSeatsUsed, "seats_used", 0,
       2, 0, false},
      {"mistyped", A, true, false, 422, "", refusal(422, "key_mistyped"), O::kKeyRefused,
       R::kKeyMistyped, "key_mistyped", 0, 0, 0, false},
      {"unknown", A, true, false, 404, "", refusal(404, "key_unknown"), O::kKeyRefused,
       R::kKeyUnknown, "key_unknown", 0, 0, 0, false},
      {"replaced", A, true, false, 410, "", refusal(410, "key_replaced"), O::kKeyRefused,
       R::kKeyReplaced, "key_replaced", 0, 0, 0, false},
      {"suspended", A, true, false, 403, "", refusal(403, "entitlement_suspended"), O::kKeyRefused,
       R::kEntitlementSuspended, "entitlement_suspended", 0, 0, 0, false},
      {"expired", A, true, false, 403, "", refusal(403, "entitlement_expired"), O::kKeyRefused,
       R::kEntitlementExpired, "entitlement_expired", 0, 0, 0, false},
      {"throttled", A, true, false, 429, "37", refusal(429, "key_throttled"), O::kThrottled,
       R::kKeyThrottled, "key_throttled", 0, 0, 37, false},
      {"throttled, no Retry-After", A, true, false, 429, "", refusal(429, "key_throttled"),
       O::kThrottled, R::kKeyThrottled, "key_throttled", 0, 0, 60, false},
      {"throttled for a year", A, true, false, 429, "31536000", refusal(429, "key_throttled"),
       O::kThrottled, R::kKeyThrottled, "key_throttled", 0, 0, 60, false},
      {"activation off", A, true, false, 403, "", refusal(403, "activation_off"), O::kActivationOff,
       R::kActivationOff, "activation_off", 0, 0, 0, false},
      {"no moves left", A, true, false, 409, "", refusal(409, "no_moves_left"), O::kNoMovesLeft,
       R::kNoMovesLeft, "no_moves_left", 0, 0, 0, false},
      {"an unknown reason", A, true, false, 400, "", refusal(400, "bad_json"), O::kSiteError,
       R::kOther, "bad_json", 0, 0, 0, false},
      {"a reason of other characters", A, true, false, 400, "", refusal(400, "Bad <b>"),
       O::kSiteError, R::kOther, "", 0, 0, 0, false},
      {"a reason too long", A, true, false, 400, "", refusal(400, std::string(24, 'a')),
       O::kSiteError, R::kOther, "", 0, 0, 0, false},
      {"given back", D, true, false, 200, "",
       "{\"status\": 200, \"given_back\": true, \"seat\": 5}", O::kGivenBack, R::kNone, "", 5, 0, 0,
       false},
      {"given back false", D, true, false, 200, "", "{\"given_back\": false, \"seat\": 5}",
       O::kSiteError, R::kNone, "", 0, 0, 0, false},
      {"an activation's answer to giving back", D, true, false, 201, "", Activated("false"),
       O::kSiteError, R::kNone, "", 0, 0, 0, false},
      {"a giving back's answer to activating", A, true, false, 200, "",
       "{\"status\": 200, \"given_back\": true, \"seat\": 5}", O::kSiteError, R::kNone, "", 0, 0, 0,
       false},
      {"no seat here", D, true, false, 409, "", refusal(409, "no_seat_here"), O::kKeyRefused,
       R::kNoSeatHere, "no_seat_here", 0, 0, 0, false},
  };
  for (const AnswerCase& c : cases) {
    SiteExchange exchange;
    exchange.answered = c.answered;
    exchange.too_large = c.too_large;
    exchange.status = c.status;
    exchange.retry_after = c.retry_after;
    exchange.body = c.body;
    const SiteAnswer answer = ReadSiteAnswer(c.call, exchange);
    EXPECT_EQ(answer.outcome, c.outcome) << c.what;
    EXPECT_EQ(answer.reason, c.reason) << c.what;
    EXPECT_EQ(answer.reason_code, c.reason_code) << c.what;
    // The HTTP status comes through unchanged whatever the outcome, and is 0 when there was no
    // answer.
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_EQ(answer.seat, c.seat) << c.what;
    EXPECT_EQ(answer.seats_used, c.seats) << c.what;
    EXPECT_EQ(answer.seats_total, c.seats) << c.what;
    EXPECT_EQ(answer.wait_seconds, c.wait) << c.what;
    EXPECT_EQ(answer.licence, c.licence ? kLicence : "") << c.what;
  }
}

// Depth has to be limited because the site chooses the body, and a reader that went one call
// deeper per bracket could run out of stack.
TEST(SiteAnswer, SkipsValuesItDoesNotReadOnlyToABoundedDepth) {
  // The nested value comes first, so the reader must get past it to reach given_back. The body has
  // no seat and still counts as given back.
  const auto nested = [](int depth) {
    return "{\"extra\": " + std::string(depth, '[') + "1.5e-3" + std::string(depth, ']') +
           ", \"status\": 200, \"given_back\": true}";
  };
  SiteExchange exchange;
  exchange.answered = true;
  exchange.status = 200;
  // The limit itself is allowed and one level more is not, which pins the boundary exactly.
  exchange.body = nested(JsonReader::kMaxSkipDepth);
  EXPECT_EQ(ReadSiteAnswer(SiteCall::kDeactivate, exchange).outcome, SiteOutcome::kGivenBack);
  exchange.body = nested(JsonReader::kMaxSkipDepth + 1);
  EXPECT_EQ(ReadSiteAnswer(SiteCall::kDeactivate, exchange).outcome, SiteOutcome::kSiteError);
  // Far beyond the limit: the reader must give up early and report a site error, not crash.
  exchange.body = nested(100000);
  EXPECT_EQ(ReadSiteAnswer(SiteCall::kDeactivate, exchange).outcome, SiteOutcome::kSiteError);
}

}  // namespace
}  // namespace machinedata
