// The vendor's entitlement routes: over JSON a page of entitlements, a new one with its key, one
// with its activations, and a change; the pages and their forms; the CSV export. Behind the
// vendor's password as every vendor route is.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "business/entitlements.h"
#include "business/log_lines.h"
#include "decode/json_reader.h"
#include "render/csv_export.h"
#include "render/entitlement_json.h"
#include "render/entitlement_pages.h"
#include "render/export_table.h"
#include "render/receipt_json.h"
#include "serve/replies.h"
#include "serve/routes.h"

namespace machinedata::serve {
namespace {

constexpr int kEntitlementPageSize = 50;
// Activations a page of an entitlement's page and JSON.
constexpr int kActivationPageSize = 100;
// Entitlements a page of the CSV export, and activations a part of it.
constexpr int kEntitlementCsvPageSize = 200;
// The changes of an entitlement's history on its page, in its JSON, and a part of its CSV (one
// read of the history's index each).
constexpr int kHistoryPageSize = 20;

// Where the history's page the request asks for ends: 0, the newest changes, or ?history_before=.
std::int64_t HistoryBefore(const HttpRequest& request) {
  return std::max<std::int64_t>(0,
                                std::strtoll(request.Param("history_before").c_str(), nullptr, 10));
}

constexpr int kActivationCsvPartSize = 1000;

// The page of the entitlement's activations that the request asks for.
ActivationPage ActivationPageOf(store::ReceiptStore& store, std::int64_t entitlement_id, int page,
                                std::string& error) {
  store::EntitlementStore entitlements(store);
  ActivationPage found;
  found.page = page;
  found.page_size = kActivationPageSize;
  found.total = entitlements.CountActivations(entitlement_id, error);
  if (!error.empty()) return found;
  found.activations = entitlements.Activations(entitlement_id, (page - 1) * kActivationPageSize,
                                               kActivationPageSize, 0, error);
  return found;
}

// The entitlement's JSON with a page of its activations and of its history (the changes before
// history_before, 0: the newest); empty, with the reason, when the store fails.
std::string EntitlementPagesJson(store::ReceiptStore& store, const Entitlement& entitlement,
                                 std::string_view key, int page, std::int64_t history_before,
                                 std::string& error) {
  const ActivationPage activations = ActivationPageOf(store, entitlement.id, page, error);
  if (!error.empty()) return {};
  const store::EntitlementHistoryPage history = store::EntitlementStore(store).History(
      entitlement.id, history_before, kHistoryPageSize, error);
  if (!error.empty()) return {};
  return RenderEntitlementJson(entitlement, key, &activations, &history);
}

// Where the CSV export is: the page of entitlements it writes, the one it is at, and the last
// activation of it written.
struct CsvPosition {
  store::EntitlementFilter filter;  // its before_id: entitlements older are still to come
  std::vector<Entitlement> page;
  std::size_t at = 0;
  std::int64_t after_activation = 0;
};

// The next part of the export: up to a part of one entitlement's activations; false at the end,
// or with the reason when the store fails.
bool NextCsvPart(store::ReceiptStore& store, CsvPosition& position, std::vector<ExportRow>& rows,
                 std::string& error) {
  store::EntitlementStore entitlements(store);
  for (;;) {
    if (position.at == position.page.size()) {
      std::int64_t total = 0;
      position.page = entitlements.List(position.filter, 0, kEntitlementCsvPageSize, total, error);
      position.at = 0;
      position.after_activation = 0;
      if (position.page.empty()) return false;
      position.filter.before_id = position.page.back().id;
    }
    EntitlementWithActivations part{position.page[position.at], {}};
    part.activations = entitlements.Activations(part.entitlement.id, 0, kActivationCsvPartSize,
                                                position.after_activation, error);
    if (!error.empty()) return false;
    const bool first = position.after_activation == 0;
    if (part.activations.empty()) {
      ++position.at;
      position.after_activation = 0;
      if (!first) continue;
    } else {
      position.after_activation = part.activations.back().id;
    }
    rows = EntitlementRows({part});
    return true;
  }
}

// One member of an entitlement's JSON object into its field; false when the name is not one or
// the value is not of its kind.
bool ReadEntitlementMember(JsonReader& reader, const std::string& name, EntitlementFields& fields) {
  std::string value;
  const auto text = [&](std::optional<std::string>& field) {
    if (!reader.String(value)) return false;
    field = value;
    return true;
  };
  const auto number = [&](std::optional<std::string>& field) {
    if (!reader.Digits(value)) return false;
    field = value;
    return true;
  };
  // An array, as one text with its items separated by commas.
  const auto list = [&](bool (JsonReader::*item)(std::string&), std::optional<std::string>& field) {
    if (!reader.List(item, value)) return false;
    field = value;
    return true;
  };
  if (name == "product") return text(fields.product);
  if (name == "reference") return text(fields.reference);
  if (name == "customer_name") return text(fields.customer_name);
  if (name == "customer_email") return text(fields.customer_email);
  if (name == "seats") return number(fields.seats);
  if (name == "tolerance") return number(fields.tolerance);
  if (name == "lifetime") return number(fields.lifetime);
  if (name == "moves") return number(fields.moves);
  if (name == "expires") {
    if (reader.Word("null")) {
      fields.expires = std::string();
      return true;
    }
    return text(fields.expires);
  }
  if (name == "suspended") {
    const bool on = reader.Word("true");
    if (!on && !reader.Word("false")) return false;
    fields.suspended = on;
    return true;
  }
  if (name == "new_key") {
    fields.new_key = reader.Word("true");
    return fields.new_key;
  }
  if (name == "features") return list(&JsonReader::Digits, fields.features);
  return name == "required_groups" && list(&JsonReader::String, fields.required_groups);
}

// Reads an object with any of "product", "reference", "customer_name", "customer_email", "seats",
// "features" (an array of numbers), "tolerance", "required_groups" (an array of group names),
// "expires" (a date or null), "lifetime", "moves", "suspended" and "new_key", and no other member;
// numbers are taken as their digits and checked when they are applied. error.field: the member
// whose name or value was refused, when the object got that far.
bool ParseJsonEntitlementRequest(std::string_view body, EntitlementFields& fields,
                                 EntitlementError& error) {
  JsonReader reader(body);
  std::string last_member;
  const bool read = reader.Object([&](const std::string& name) {
    last_member = name;
    return ReadEntitlementMember(reader, name, fields);
  });
  if (read) return true;
  error.field = last_member;
  error.text =
      "the body must be a JSON object with any of \"product\", \"reference\", "
      "\"customer_name\", \"customer_email\" (strings), \"seats\", \"tolerance\", \"lifetime\", "
      "\"moves\" (numbers), "
      "\"features\" (an array of numbers), \"required_groups\" (an array of group names), "
      "\"expires\" (a date YYYY-MM-DD or null), "
      "\"suspended\" (true or false) and \"new_key\" (true)";
  return false;
}

// The answer of a refused change; none when it was done.
std::optional<HttpResponse> ChangeRefusal(EntitlementChange change, const EntitlementError& error) {
  switch (change) {
    case EntitlementChange::kDone:
      return std::nullopt;
    case EntitlementChange::kInvalid:
      return JsonRefusal(Refusal::kBadEntitlementFields, error.text, error.field);
    case EntitlementChange::kNotFound:
      return JsonRefusal(Refusal::kNoSuchEntitlement);
    case EntitlementChange::kStoreFailed:
      break;
  }
  VendorLog().Write("pasteline serve: an entitlement could not be stored: " + error.text);
  return WithRetryAfter(JsonRefusal(Refusal::kEntitlementNotStored),
                        Refusal::kEntitlementNotStored);
}

// The fields of the JSON body (the route takes no other), or the refusal.
std::optional<HttpResponse> ReadFields(const HttpRequest& request, EntitlementFields& fields) {
  EntitlementError error;
  if (!ParseJsonEntitlementRequest(request.body, fields, error)) {
    return JsonRefusal(Refusal::kBadJson, error.text, error.field);
  }
  return std::nullopt;
}

// The days the activation pictures count, today the last.
constexpr int kPictureDays = 90;

// The list's filter from "reference" (whole), "q" (a part of the reference, name or e-mail) and
// "state"; false when the state is not one of them.
bool FilterOf(const HttpRequest& request, store::EntitlementFilter& filter) {
  filter.reference = request.Param("reference");
  filter.text = request.Param("q");
  return store::ParseState(request.Param("state"), filter.state);
}

}  // namespace

HttpResponse Routes::GetApiVendorEntitlements(const HttpRequest& request) {
  const int page = PageOf(request);
  store::EntitlementFilter filter;
  if (!FilterOf(request, filter)) return JsonRefusal(Refusal::kBadEntitlementState);
  std::int64_t total = 0;
  std::string error;
  const std::vector<Entitlement> found = store::EntitlementStore(store_).List(
      filter, (page - 1) * kEntitlementPageSize, kEntitlementPageSize, total, error);
  if (!error.empty()) return ReadFailure(request, Answers::kJson, error);
  return Json(200, RenderEntitlementListJson(found, total, page, kEntitlementPageSize));
}

HttpResponse Routes::PostApiVendorEntitlements(const HttpRequest& request) {
  EntitlementFields fields;
  if (std::optional<HttpResponse> refused = ReadFields(request, fields)) return *refused;
  Entitlement created;
  std::string key;
  EntitlementError error;
  if (std::optional<HttpResponse> refused = ChangeRefusal(
          CreateEntitlement(store_, ClientOf(request), fields, created, key, error), error)) {
    return *refused;
  }
  return Json(201, RenderEntitlementJson(created, key))
      .Header("Location", "/api/vendor/entitlements/" + std::to_string(created.id));
}

HttpResponse Routes::GetApiVendorEntitlement(const HttpRequest& request) {
  store::EntitlementStore entitlements(store_);
  std::string error;
  const std::optional<Entitlement> found = entitlements.Find(request.path_id, error);
  if (!error.empty()) return ReadFailure(request, Answers::kJson, error);
  if (!found) return JsonRefusal(Refusal::kNoSuchEntitlement);
  const std::string json =
      EntitlementPagesJson(store_, *found, {}, PageOf(request), HistoryBefore(request), error);
  if (!error.empty()) return ReadFailure(request, Answers::kJson, error);
  return Json(200, json);
}

HttpResponse Routes::PatchApiVendorEntitlement(const HttpRequest& request) {
  EntitlementFields fields;
  if (std::optional<HttpResponse> refused = ReadFields(request, fields)) return *refused;
  Entitlement updated;
  std::string key;
  EntitlementError error;
  if (std::optional<HttpResponse> refused =
          ChangeRefusal(UpdateEntitlement(store_, ClientOf(request), request.path_id, fields,
                                          updated, key, error),
                        error)) {
    return *refused;
  }
  const std::string json = EntitlementPagesJson(store_, updated, key, 1, 0, error.text);
  if (!error.text.empty()) return ReadFailure(request, Answers::kJson, error.text);
  return Json(200, json);
}

}  // namespace machinedata::serve

namespace machinedata::serve {

// A state the page's choices do not offer shows every state.
HttpResponse Routes::GetVendorEntitlements(const HttpRequest& request) {
  const int page = PageOf(request);
  store::EntitlementFilter filter;
  if (!FilterOf(request, filter)) filter.state = store::EntitlementState::kAny;
  store::EntitlementStore entitlements(store_);
  std::int64_t total = 0;
  std::string error;
  const std::vector<Entitlement> found = entitlements.List(
      filter, (page - 1) * kEntitlementPageSize, kEntitlementPageSize, total, error);
  if (!error.empty()) return ReadFailure(request, Answers::kPage, error);
  const store::ActivationPicture picture = entitlements.Picture(0, kPictureDays, error);
  if (!error.empty()) return ReadFailure(request, Answers::kPage, error);
  const int pages =
      total == 0 ? 1 : static_cast<int>((total + kEntitlementPageSize - 1) / kEntitlementPageSize);
  return Reply(
      200, http::kHtmlType,
      RenderVendorEntitlementsPage(LanguageOf(request), filter, found, page, pages, picture));
}

// The e-mail's newest entitlements, a page's worth, each with its keys and its first page of
// seats.
HttpResponse Routes::GetVendorCustomer(const HttpRequest& request) {
  store::EntitlementFilter filter;
  filter.customer_email = request.Param("email");
  std::vector<CustomerEntitlement> shown;
  std::string error;
  if (!filter.customer_email.empty()) {
    store::EntitlementStore entitlements(store_);
    std::int64_t total = 0;
    for (Entitlement& entitlement :
         entitlements.List(filter, 0, kEntitlementPageSize, total, error)) {
      CustomerEntitlement& one = shown.emplace_back();
      one.activations = entitlements.Activations(entitlement.id, 0, kActivationPageSize, 0, error);
      if (error.empty()) one.keys = entitlements.Keys(entitlement.id, error);
      if (!error.empty()) break;
      one.entitlement = std::move(entitlement);
    }
  }
  if (!error.empty()) return ReadFailure(request, Answers::kPage, error);
  return Reply(200, http::kHtmlType,
               RenderVendorCustomerPage(LanguageOf(request), filter.customer_email, shown));
}

HttpResponse Routes::GetVendorEntitlementsCsv(const HttpRequest& request) {
  return EntitlementExport(request, ExportFormat::kCsv);
}

HttpResponse Routes::GetVendorEntitlementsSheet(const HttpRequest& request) {
  return EntitlementExport(request, ExportFormat::kSheet);
}

// Each page the entitlements older than the last one sent, as the receipts' download does, and of
// each its activations a part at a time: what the export holds at once does not grow with them.
HttpResponse Routes::EntitlementExport(const HttpRequest& request, ExportFormat format) {
  auto position = std::make_shared<CsvPosition>();
  if (!FilterOf(request, position->filter)) position->filter.state = store::EntitlementState::kAny;
  return ExportDownload(request, format, "entitlements", EntitlementColumns(),
                        [this, position](std::vector<ExportRow>& rows, std::string& error) {
                          return NextCsvPart(store_, *position, rows, error);
                        });
}

// Each part the changes older than the last one sent, newest first; a missing entitlement is
// not found before anything is sent.
HttpResponse Routes::GetVendorEntitlementHistoryCsv(const HttpRequest& request) {
  std::string error;
  const std::optional<Entitlement> found =
      store::EntitlementStore(store_).Find(request.path_id, error);
  if (!error.empty()) return ReadFailure(request, Answers::kPage, error);
  if (!found) return NotFound(request);
  auto before_id = std::make_shared<std::int64_t>(0);
  return CsvDownload(
      request, RenderEntitlementHistoryCsvHeader(),
      [this, before_id, id = found->id](std::string& rows, std::string& error) {
        if (*before_id < 0) return false;
        const store::EntitlementHistoryPage page =
            store::EntitlementStore(store_).History(id, *before_id, kHistoryPageSize, error);
        if (!error.empty() || page.events.empty()) return false;
        *before_id = page.older == 0 ? -1 : page.older;
        rows = RenderEntitlementHistoryCsvRows(page.events);
        return true;
      },
      "entitlement-" + std::to_string(found->id) + "-history.csv");
}

HttpResponse Routes::VendorEntitlementAnswer(const HttpRequest& request, std::int64_t id,
                                             int status, const ShownKey& new_key,
                                             const SentEntitlementForm* sent) {
  store::EntitlementStore entitlements(store_);
  std::string error;
  const std::optional<Entitlement> found = entitlements.Find(id, error);
  if (!error.empty()) return ReadFailure(request, Answers::kPage, error);
  if (!found) return NotFound(request);
  const ActivationPage activations = ActivationPageOf(store_, id, PageOf(request), error);
  if (!error.empty()) return ReadFailure(request, Answers::kPage, error);
  const store::ActivationPicture picture = entitlements.Picture(id, kPictureDays, error);
  if (!error.empty()) return ReadFailure(request, Answers::kPage, error);
  const store::EntitlementHistoryPage history =
      entitlements.History(id, HistoryBefore(request), kHistoryPageSize, error);
  if (!error.empty()) return ReadFailure(request, Answers::kPage, error);
  bool new_cookie = false;
  const std::string cookie = FormCookie(request, new_cookie);
  return WithFormCookie(
      Reply(status, http::kHtmlType,
            RenderVendorEntitlementPage(LanguageOf(request), *found, activations,
                                        form_guard_.Token(cookie, EntitlementFormId(id)), new_key,
                                        sent, &picture, history)),
      cookie, new_cookie);
}

}  // namespace machinedata::serve
