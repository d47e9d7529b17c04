// The vendor's entitlement forms on the pages: make one, change one, and the actions that cannot
// be taken back (replace the key, suspend, release a seat) after a question. Every form that did
// something answers 303 to the entitlement's page, so that a reload repeats nothing; a key just
// made goes with that answer in a cookie of that page alone, which the page takes once.
#include <algorithm>
#include <cstdlib>

#include "render/entitlement_pages.h"
#include "serve/replies.h"
#include "serve/routes.h"

namespace machinedata::serve {
namespace {

constexpr char kNewKeyCookie[] = "pasteline_new_key";
// How long a key waits for its page, were the redirect never followed.
constexpr int kNewKeySeconds = 300;

std::string EntitlementPath(std::int64_t id) {
  return "/vendor/entitlements/" + std::to_string(id);
}

// The key a cookie of the request holds: "made." or "new." before it; none when it holds none.
ShownKey ShownKeyOf(const HttpRequest& request) {
  const std::string cookies = request.Header("Cookie");
  const std::string name = std::string(kNewKeyCookie) + "=";
  std::size_t at = cookies.find(name);
  while (at != std::string::npos && at > 0 && cookies[at - 1] != ' ' && cookies[at - 1] != ';') {
    at = cookies.find(name, at + 1);
  }
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size();
  const std::string value = cookies.substr(start, cookies.find(';', start) - start);
  const std::size_t dot = value.find('.');
  const std::string key = dot == std::string::npos ? std::string() : value.substr(dot + 1);
  if (key.empty() || key.size() > 64 ||
      key.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ-") != std::string::npos) {
    return {};
  }
  return {key, value.compare(0, dot, "made") == 0};
}

// A form's fields of the names: each one given and not empty; the expiry also when empty (none).
EntitlementFields FormFields(const HttpRequest& request,
                             std::initializer_list<std::string_view> names) {
  EntitlementFields fields;
  for (const NamedEntitlementField& known : kEntitlementTextFields) {
    const std::string_view name = known.name;
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    const bool sent = std::any_of(request.params.begin(), request.params.end(),
                                  [&](const auto& param) { return param.first == name; });
    const std::string value = request.Param(name);
    // A text emptied in a form is one taken away: the expiry, the customer's name or e-mail.
    const bool may_be_empty = name == "expires" || name.rfind("customer_", 0) == 0;
    if (!value.empty() || (sent && may_be_empty)) fields.*known.field = value;
  }
  return fields;
}

// The params of the post to carry into the question's form, the token and the answer aside.
std::vector<std::pair<std::string, std::string>> CarriedParams(const HttpRequest& request) {
  std::vector<std::pair<std::string, std::string>> carried;
  for (const auto& [name, value] : request.params) {
    if (name != "token" && name != "confirm" && name != "lang") carried.emplace_back(name, value);
  }
  return carried;
}

}  // namespace

HttpResponse Routes::SeeEntitlement(const HttpRequest& request, std::int64_t id,
                                    const ShownKey& new_key) const {
  HttpResponse answer = Reply(303, "text/plain; charset=utf-8", "");
  answer.Header("Location",
                EntitlementPath(id) + "?lang=" + std::string(LanguageCode(LanguageOf(request))));
  if (!new_key.key.empty()) {
    answer.Header("Set-Cookie",
                  std::string(kNewKeyCookie) + "=" + (new_key.made ? "made." : "new.") +
                      new_key.key + "; Path=" + EntitlementPath(id) +
                      "; Max-Age=" + std::to_string(kNewKeySeconds) +
                      "; HttpOnly; SameSite=Strict" + (settings_.secure_cookies ? "; Secure" : ""));
  }
  return answer;
}

HttpResponse Routes::GetVendorEntitlement(const HttpRequest& request) {
  const ShownKey shown = ShownKeyOf(request);
  HttpResponse answer = VendorEntitlementAnswer(request, request.path_id, 200, shown);
  if (!shown.key.empty()) {
    answer.Header("Set-Cookie", std::string(kNewKeyCookie) +
                                    "=; Path=" + EntitlementPath(request.path_id) +
                                    "; Max-Age=0; HttpOnly; SameSite=Strict");
  }
  return answer;
}

HttpResponse Routes::GetVendorNewEntitlement(const HttpRequest& request) {
  return VendorNewEntitlementAnswer(request, 200, nullptr);
}

HttpResponse Routes::VendorNewEntitlementAnswer(const HttpRequest& request, int status,
                                                const SentEntitlementForm* sent) {
  bool new_cookie = false;
  const std::string cookie = FormCookie(request, new_cookie);
  return WithFormCookie(
      Reply(status, http::kHtmlType,
            RenderVendorNewEntitlementPage(LanguageOf(request),
                                           form_guard_.Token(cookie, kNewEntitlementFormId), sent)),
      cookie, new_cookie);
}

HttpResponse Routes::PostVendorNewEntitlement(const HttpRequest& request) {
  SentEntitlementForm sent;
  sent.fields =
      FormFields(request, {"product", "seats", "moves", "lifetime", "tolerance", "required_groups",
                           "features", "expires", "reference", "customer_name", "customer_email"});
  if (!sent.fields.product) sent.fields.product = std::string();
  Entitlement created;
  std::string key;
  const EntitlementChange change =
      CreateEntitlement(store_, ClientOf(request), sent.fields, created, key, sent.error);
  if (change == EntitlementChange::kInvalid) {
    return VendorNewEntitlementAnswer(request, 422, &sent);
  }
  if (change != EntitlementChange::kDone) {
    return Refuse(request, Answers::kPage, Refusal::kVendorStoreAway);
  }
  return SeeEntitlement(request, created.id, {key, true});
}

// A form of the entitlement's page: change it, release a seat, suspend, resume, or replace the
// key; the last three but resuming after a question.
HttpResponse Routes::PostVendorEntitlement(const HttpRequest& request) {
  const std::string action = request.Param("action");
  SentEntitlementForm sent;
  if (action == "change") {
    sent.fields =
        FormFields(request, {"seats", "moves", "expires", "customer_name", "customer_email"});
    const std::string state = request.Param("state");
    if (state == "active" || state == "suspended") sent.fields.suspended = state == "suspended";
  } else if (action == "suspend" || action == "resume") {
    sent.fields.suspended = action == "suspend";
  } else if (action == "new_key") {
    sent.fields.new_key = true;
  } else if (action != "release") {
    return Refused(400, request);
  }
  if (request.Param("confirm") != "yes" && action != "resume") {
    if (std::optional<HttpResponse> asked = AskFirst(request, action, sent.fields)) return *asked;
  }
  EntitlementChange change = EntitlementChange::kInvalid;
  Entitlement updated;
  std::string key;
  if (action == "release") {
    const std::int64_t activation = std::strtoll(request.Param("activation").c_str(), nullptr, 10);
    change =
        store::EntitlementStore(store_, ClientOf(request))
                .Release(request.path_id, activation, store::kReleasedByVendor, sent.error.text)
            ? EntitlementChange::kDone
            : EntitlementChange::kNotFound;
  } else {
    change = UpdateEntitlement(store_, ClientOf(request), request.path_id, sent.fields, updated,
                               key, sent.error);
  }
  if (change == EntitlementChange::kNotFound) return NotFound(request);
  if (change == EntitlementChange::kInvalid) {
    return VendorEntitlementAnswer(request, request.path_id, 422, {}, &sent);
  }
  if (change != EntitlementChange::kDone) {
    return Refuse(request, Answers::kPage, Refusal::kVendorStoreAway);
  }
  return SeeEntitlement(request, request.path_id, {key, false});
}

// The question before replacing the key, suspending (by its button or the change form) or
// releasing a seat; none for a change that suspends nothing.
std::optional<HttpResponse> Routes::AskFirst(const HttpRequest& request, const std::string& action,
                                             const EntitlementFields& fields) {
  const char* question = action == "new_key"   ? "entitlement.confirm_new_key"
                         : action == "release" ? "entitlement.confirm_release"
                                               : nullptr;
  if (fields.suspended.value_or(false)) {
    std::string error;
    const std::optional<Entitlement> found =
        store::EntitlementStore(store_).Find(request.path_id, error);
    if (!error.empty()) return ReadFailure(request, Answers::kPage, error);
    if (!found) return NotFound(request);
    if (!found->suspended) question = "entitlement.confirm_suspend";
  }
  if (!question) return std::nullopt;
  bool new_cookie = false;
  const std::string cookie = FormCookie(request, new_cookie);
  return WithFormCookie(Reply(200, http::kHtmlType,
                              RenderVendorEntitlementConfirmPage(
                                  LanguageOf(request), request.path_id, question,
                                  form_guard_.Token(cookie, EntitlementFormId(request.path_id)),
                                  CarriedParams(request))),
                        cookie, new_cookie);
}

}  // namespace machinedata::serve
