// Every reason the website refuses a request, as the business and the routes name it; how each is
// answered is the renderer's refusal table.
#pragma once

namespace machinedata::serve {

enum class Refusal {
  kNone,
  // A pasted text.
  kBadReference,      // the reference is not one a person typed
  kReferenceControl,  // the reference holds a control character (not a line break)
  kTooMany,           // the client's address is over its limit
  kUnreadable,        // the decoder could not read the text (its error says why)
  kStoreUnavailable,  // the store could not commit the receipt
  kTooLarge,          // the body is larger than any text the program writes
  kUtf16,             // the text came as UTF-16, which no browser form sends
  kPastedTwice,       // the same text twice over, which the decoder cannot read
  kMultipart,         // a form sent as multipart/form-data, which the page never sends
  // The vendor's views and forms.
  kVendorOff,        // no vendor password was set: the views are off
  kVendorThrottled,  // too many wrong passwords from the address
  kVendorPassword,   // the password is missing or wrong
  kVendorStoreAway,  // the store is away: a list or a receipt would be untrue
  kFormExpired,      // a form post without the token of its page
  // The customer's private link.
  kLinkStoreAway,
  // Issuing a licence.
  kIssueOff,           // no key: issuing is off
  kIssueAmbiguous,     // the receipt has several readings: no one machine to bind
  kIssueBadProduct,    // not 1 to 32 printable ASCII characters
  kIssueBadExpiry,     // not a date YYYY-MM-DD from today on
  kIssueBadFeatures,   // not numbers from 0 to 31
  kIssueBadTolerance,  // not a number from 0 to 4
  kIssueBadRequired,   // not names of groups
  kIssueFailed,        // no random serial, signing or the store failed
  // Activating a machine with a key.
  kActivateOff,           // no key to sign with: activation is off
  kActivateKeyInQuery,    // the key came in the URL, where logs and histories keep it
  kActivateKeyMistyped,   // missing, or not a key: its check character or length is wrong
  kActivateKeyInTextBox,  // the key was pasted where the program's text goes
  kActivateLicenceAsKey,  // a licence (MDL-...) was given as the key
  kActivateKeyUnknown,    // a well-formed key the store does not know
  kActivateKeyReplaced,   // the vendor replaced this key with a new one
  kActivateKeySuspended,  // the vendor suspended the entitlement
  kActivateExpired,       // the entitlement's last day has passed
  kActivateThrottled,     // too many wrong keys from the address
  kActivateAmbiguous,     // the text reads as more than one machine
  kActivateSeatsUsed,     // every seat is held by another machine
  kActivateNoMovesLeft,   // every seat is held and no move is left within 365 days
  // Giving a seat back.
  kNoSeatHere,  // no seat of the entitlement is held by the machine
  // The request itself, refused before a route reads it: by the HTTP layer, the origin check or a
  // vendor's network.
  kBadRequest,
  kForbidden,
  kTimeout,
  kLengthRequired,
  kBodyTooLarge,
  kTooManyParameters,
  kHeadTooLarge,
  // No route, or no such thing.
  kNotFound,
  kNoSuchReceipt,
  kNoSuchEntitlement,
  // A body the route does not take.
  kBadJson,             // not the JSON object the route reads (the reader says why)
  kNotTextOrJson,       // a pasted text sent as neither text/plain nor JSON
  kLicenceNotJson,      // a licence's fields sent as other than JSON
  kActivationNotJson,   // an activation sent as other than JSON
  kEntitlementNotJson,  // an entitlement's fields sent as other than JSON
  // The vendor's entitlements.
  kBadEntitlementFields,  // a field out of its range (the check says which)
  kEntitlementNotStored,  // the store failed
  kBadEntitlementState,   // a state filter that is not one of the states
};

}  // namespace machinedata::serve
