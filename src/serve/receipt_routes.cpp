// The receipts' routes: the paste page and its form, the private link, the health check, the
// API's decode and received; the vendor's list, CSV, receipt page with its issue and check forms,
// and their JSON.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "business/log_lines.h"
#include "business/private_links.h"
#include "business/receiving.h"
#include "decode/decode_json.h"
#include "decode/json_reader.h"
#include "decode/json_writer.h"
#include "page_files.h"
#include "render/csv_export.h"
#include "render/receipt_json.h"
#include "render/receipt_pages.h"
#include "render/refusals.h"
#include "render/spreadsheet_export.h"
#include "serve/replies.h"
#include "serve/routes.h"

namespace machinedata::serve {
namespace {

using http::kHtmlType;
using http::MediaTypeIs;

constexpr int kPageSize = 50;
// Receipts a page of the CSV export.
constexpr int kCsvPageSize = 200;
// Rows of an export written in one part.
constexpr std::size_t kExportRowsAPart = 200;
// The machine line of the page rendered for an unknown private link, and never shown.
constexpr char kStandInLine[] = "00-00-00-00-00-00|0|1|586|6|1|601|1|2|0|0.0.0.0|0.0.0.0";

// Fills the members in the order ReceiptFilter declares them, so a member put before these two
// would shift the values. An empty value leaves that condition out.
ReceiptFilter FilterOf(const HttpRequest& request) {
  return {request.Param("reference"), request.Param("hardware")};
}

// Reads a JSON object whose members are strings; "text" is required, "reference" optional, others
// are ignored.
bool ParseJsonTextRequest(std::string_view body, TextRequest& request, std::string& error) {
  JsonReader reader(body);
  // Tells a missing "text" from an empty one: {"text": ""} is accepted here, while {"reference":
  // "A1"} alone is refused.
  bool has_text = false;
  const bool read = reader.Object([&](const std::string& name) {
    std::string value;
    // The value is read before the name is looked at, so an ignored member must still be a string:
    // {"text": "x", "n": 1} is refused.
    if (!reader.String(value)) return false;
    if (name == "text") {
      request.text = std::move(value);
      has_text = true;
    } else if (name == "reference") {
      request.reference = std::move(value);
    }
    return true;
  });
  error = read && has_text ? "" : "the body must be a JSON object of strings with a \"text\"";
  return read && has_text;
}

// Reads {"product": "...", "expires": "YYYY-MM-DD" or null, "features": [0, 1], "tolerance": 1,
// "require": ["windows"]} over the fields it is given (the server's defaults): each member
// optional, no other member. Numbers are taken as their digits; the values are checked when the
// licence is issued.
bool ParseJsonLicenceRequest(std::string_view body, LicenceFields& fields, std::string& error) {
  // The fields are written while the members are read, so after a false return they may be partly
  // changed and must not be used.
  JsonReader reader(body);
  const bool read = reader.Object([&](const std::string& name) {
    if (name == "product") return reader.String(fields.product);
    if (name == "expires") {
      // A null clears the default date, and an empty expires means a licence that never expires; a
      // body without the member keeps the default.
      if (!reader.Word("null")) return reader.String(fields.expires);
      fields.expires.clear();
      return true;
    }
    if (name == "tolerance") return reader.Digits(fields.tolerance);
    if (name == "require") return reader.List(&JsonReader::String, fields.required);
    // Any other name makes the callback false, so a misspelt member is refused instead of quietly
    // leaving a default in force.
    return name == "features" && reader.List(&JsonReader::Digits, fields.features);
  });
  error = read ? ""
               : "the body must be a JSON object with any of \"product\" (a string), \"expires\" "
                 "(a date YYYY-MM-DD or null), \"features\" (an array of numbers), \"tolerance\" "
                 "(a number) and \"require\" (an array of group names)";
  return read;
}

// The text of an API request: the body itself, or the JSON object's members; the refusal
// otherwise.
std::optional<HttpResponse> ReadTextRequest(const HttpRequest& request, TextRequest& received) {
  // With any other type the whole body is the text, and the reference comes from the request's
  // parameters. An empty optional means that received is filled and the caller can go on.
  if (MediaTypeIs(request.Header("Content-Type"), "application/json")) {
    std::string error;
    if (ParseJsonTextRequest(request.body, received, error)) return std::nullopt;
    return JsonRefusal(Refusal::kBadJson, error);
  }
  received.text = request.body;
  received.reference = request.Param("reference");
  return std::nullopt;
}

}  // namespace

HttpResponse Routes::GetPastePage(const HttpRequest& request) {
  return Reply(200, kHtmlType, RenderPastePage(LanguageOf(request), "", ""));
}

HttpResponse Routes::PostPasteForm(const HttpRequest& request) {
  // Kept unchanged through Receive, since a refused form is shown again with the text and
  // reference that were sent.
  const TextRequest received{request.Param("text"), request.Param("reference")};
  const ReceiveOutcome outcome = Receive(store_, ClientOf(request), received);
  if (outcome.refusal == Refusal::kNone) {
    return Reply(
        200, kHtmlType,
        RenderReceivedPage(LanguageOf(request), outcome.receipt, outcome.private_link_token));
  }
  // StatusOf looks at the error for kUnreadable only, where a fault of the decoder itself makes
  // the status 500 instead of 422.
  const DecodeError error = outcome.decoded.error_kind;
  return WithRetryAfter(Reply(StatusOf(outcome.refusal, error), kHtmlType,
                              RenderPastePage(LanguageOf(request), received.text,
                                              received.reference, outcome.refusal, error)),
                        outcome.refusal);
}

// The paste page again with what was sent, the refusal above it; a multipart body is not read.
HttpResponse Routes::PasteFormRefusal(const HttpRequest& request, Refusal refusal) {
  const bool read = refusal != Refusal::kMultipart;
  return WithRetryAfter(
      Reply(StatusOf(refusal), kHtmlType,
            RenderPastePage(LanguageOf(request), read ? request.Param("text") : "",
                            read ? request.Param("reference") : "", refusal)),
      refusal);
}

HttpResponse Routes::GetStyle(const HttpRequest&) {
  return Reply(200, "text/css; charset=utf-8", std::string(page_files::kStyleCss.content));
}

HttpResponse Routes::GetCopyScript(const HttpRequest&) {
  return Reply(200, "text/javascript; charset=utf-8", std::string(page_files::kCopyJs.content));
}

PrivateLinkLookup LookUpPrivateLink(ReceiptStore& store, std::string_view token,
                                    Language language) {
  PrivateLinkLookup found;
  found.receipt = store.FindByPrivateLink(PrivateLinkHash(token), found.error);
  Receipt stand_in;
  if (!found.receipt) stand_in.readings = ReadingsOf({kStandInLine});
  found.page = RenderPrivateLinkPage(language, found.receipt ? *found.receipt : stand_in);
  return found;
}

HttpResponse Routes::GetPrivateLink(const HttpRequest& request) {
  PrivateLinkLookup found = LookUpPrivateLink(store_, request.path_token, LanguageOf(request));
  // "Not found" would be untrue while the store is away; both kinds of token ask, for the same
  // time.
  std::string reason;
  const bool store_available = store_.Available(reason);
  if (!found.error.empty()) {
    VendorLog().Write("pasteline serve: the store could not be read: " + found.error);
  }
  if (!found.receipt && (!store_available || !found.error.empty())) {
    return Refuse(request, Answers::kPage, Refusal::kLinkStoreAway);
  }
  if (!found.receipt) return NotFound(request);
  return Reply(200, kHtmlType, std::move(found.page));
}

HttpResponse Routes::GetHealth(const HttpRequest&) {
  std::string reason;
  std::string body;
  JsonWriter json(body);
  json.BeginObject().Key("status");
  if (store_.Healthy(reason)) {
    json.String("ok").EndObject();
    return Json(200, body);
  }
  // The reason's detail (the database's host and port) is for the operator, not the public.
  VendorLog().Write("pasteline serve: the store is unavailable: " + reason);
  json.String("unavailable").Key("reason").String(reason.substr(0, reason.find(':'))).EndObject();
  return WithRetryAfter(Json(503, body), Refusal::kStoreUnavailable);
}

HttpResponse Routes::PostApiDecode(const HttpRequest& request) {
  TextRequest received;
  if (std::optional<HttpResponse> refused = ReadTextRequest(request, received)) return *refused;
  const DecodeResult result = DecodePastedText(received.text);
  // Nothing is stored here. An ambiguous text still has readings to show and gets 200; only
  // kInvalid gets 422, and the body is the decoder's result either way.
  return Json(result.status == DecodeStatus::kInvalid ? 422 : 200, DecodeResultJson(result));
}

HttpResponse Routes::PostApiReceived(const HttpRequest& request) {
  TextRequest received;
  if (std::optional<HttpResponse> refused = ReadTextRequest(request, received)) return *refused;
  const ReceiveOutcome outcome = Receive(store_, ClientOf(request), received);
  if (outcome.refusal == Refusal::kNone) {
    // The token is empty when no random bits were to be had for it; the receipt is stored all the
    // same, so the answer stays 201, with an empty link.
    const std::string link =
        outcome.private_link_token.empty() ? std::string() : "/r/" + outcome.private_link_token;
    return Json(201, RenderReceiptJson(outcome.receipt, link))
        .Header("Location", "/api/vendor/received/" + std::to_string(outcome.receipt.id));
  }
  const DecodeError error = outcome.decoded.error_kind;
  const int status = StatusOf(outcome.refusal, error);
  // An unreadable text gets the decoder's result, the same body that PostApiDecode gives. A
  // decoder fault has status 500 and falls through to the plain refusal.
  if (outcome.refusal == Refusal::kUnreadable && status == 422) {
    return Json(status, DecodeResultJson(outcome.decoded));
  }
  return WithRetryAfter(JsonRefusal(outcome.refusal, error), outcome.refusal);
}

HttpResponse Routes::GetVendorList(const HttpRequest& request) {
  const ReceiptFilter filter = FilterOf(request);
  const int page = PageOf(request);
  std::int64_t total = 0;
  std::string error;
  const std::vector<Receipt> receipts =
      store_.List(filter, (page - 1) * kPageSize, kPageSize, total, error);
  if (!error.empty()) return ReadFailure(request, Answers::kPage, error);
  const int pages = total == 0 ? 1 : static_cast<int>((total + kPageSize - 1) / kPageSize);
  return Reply(200, kHtmlType,
               RenderVendorListPage(LanguageOf(request), filter, receipts, page, pages));
}

HttpResponse Routes::GetApiVendorList(const HttpRequest& request) {
  const int page = PageOf(request);
  std::int64_t total = 0;
  std::string error;
  const std::vector<Receipt> receipts =
      store_.List(FilterOf(request), (page - 1) * kPageSize, kPageSize, total, error);
  if (!error.empty()) return ReadFailure(request, Answers::kJson, error);
  return Json(200, RenderReceiptListJson(receipts, total, page, kPageSize));
}

HttpResponse Routes::CsvDownload(const HttpRequest& request, std::string header, CsvPage next_page,
                                 const std::string& file_name) {
  return PagedDownload(request, {"text/csv; charset=utf-8", std::move(header), "", file_name},
                       std::move(next_page));
}

HttpResponse Routes::PagedDownload(const HttpRequest& request, DownloadFormat format,
                                   CsvPage next_page) {
  struct Download {
    std::string opening;
    std::string closing;
    CsvPage next_page;
    bool done = false;
  };
  // The first page is read before the answer begins, so that a store that cannot be read is told
  // with a status rather than a download cut short.
  std::string first_rows;
  std::string error;
  const bool more = next_page(first_rows, error);
  if (!error.empty()) return ReadFailure(request, Answers::kPage, error);
  auto download =
      std::make_shared<Download>(Download{std::move(format.opening) + first_rows,
                                          std::move(format.closing), std::move(next_page), !more});
  HttpResponse response = Reply(200, format.content_type, "");
  response.next_part = [download](std::string& part) {
    if (!download->opening.empty()) {
      part = std::move(download->opening);
      download->opening.clear();
      return true;
    }
    if (download->done) {
      part = std::move(download->closing);
      download->closing.clear();
      return true;
    }
    std::string error;
    if (!download->next_page(part, error)) {
      download->done = true;
      if (!error.empty()) {
        VendorLog().Write("pasteline serve: the store could not be read: " + error);
        return false;  // a page the store could not read is no end
      }
      part = std::move(download->closing);
      download->closing.clear();
    }
    return true;
  };
  return response.Header("Content-Disposition",
                         "attachment; filename=\"" + format.file_name + "\"");
}

HttpResponse Routes::ExportDownload(const HttpRequest& request, ExportFormat format,
                                    const std::string& name,
                                    const std::vector<std::string>& columns, RowPage next_page) {
  const bool sheet = format == ExportFormat::kSheet;
  auto write = sheet ? RenderSheetRows : RenderCsvTable;
  // A page's rows written a few at a time, so that a part's text stays small in either format.
  struct Pending {
    std::vector<ExportRow> rows;
    std::size_t at = 0;
  };
  auto pending = std::make_shared<Pending>();
  CsvPage pages = [next_page = std::move(next_page), write, pending](std::string& part,
                                                                     std::string& error) {
    if (pending->at == pending->rows.size()) {
      pending->rows.clear();
      pending->at = 0;
      if (!next_page(pending->rows, error)) return false;
    }
    const auto from = pending->rows.begin() + static_cast<std::ptrdiff_t>(pending->at);
    const std::size_t count = std::min(kExportRowsAPart, pending->rows.size() - pending->at);
    part = write({from, from + static_cast<std::ptrdiff_t>(count)});
    pending->at += count;
    return true;
  };
  if (!sheet) return CsvDownload(request, RenderCsvColumns(columns), pages, name + ".csv");
  return PagedDownload(
      request, {kSheetType, RenderSheetOpening(name, columns), RenderSheetClosing(), name + ".xml"},
      pages);
}

HttpResponse Routes::GetVendorCsv(const HttpRequest& request) {
  return ReceiptExport(request, ExportFormat::kCsv);
}

HttpResponse Routes::GetVendorSheet(const HttpRequest& request) {
  return ReceiptExport(request, ExportFormat::kSheet);
}

// Each page the receipts older than the last one sent, so that receipts that arrive meanwhile
// neither repeat nor shift a row.
HttpResponse Routes::ReceiptExport(const HttpRequest& request, ExportFormat format) {
  auto filter = std::make_shared<ReceiptFilter>(FilterOf(request));
  return ExportDownload(request, format, "received", ReceiptColumns(),
                        [this, filter](std::vector<ExportRow>& rows, std::string& error) {
                          std::int64_t total = 0;
                          const std::vector<Receipt> page =
                              store_.List(*filter, 0, kCsvPageSize, total, error);
                          if (page.empty()) return false;
                          filter->before_id = page.back().id;
                          rows = ReceiptRows(page);
                          return true;
                        });
}

HttpResponse Routes::VendorReceiptAnswer(const HttpRequest& request, int status,
                                         const Receipt& receipt, LicencePanel panel) {
  bool new_cookie = false;
  const std::string cookie = FormCookie(request, new_cookie);
  panel.issuing = settings_.licence.key != nullptr;
  panel.form_token = form_guard_.Token(cookie, receipt.id);
  PreviousBasis basis = PreviousBasis::kReference;
  std::string error;
  const std::optional<Receipt> previous = store_.Previous(receipt, basis, error);
  if (!error.empty()) return ReadFailure(request, Answers::kPage, error);
  return WithFormCookie(
      Reply(status, kHtmlType,
            RenderVendorReceiptPage(LanguageOf(request), receipt, previous, basis, panel)),
      cookie, new_cookie);
}

std::optional<Receipt> Routes::PathReceipt(const HttpRequest& request, Answers answers,
                                           HttpResponse& refusal) {
  std::string error;
  std::optional<Receipt> receipt = store_.Find(request.path_id, error);
  if (!error.empty()) {
    refusal = ReadFailure(request, answers, error);
    return std::nullopt;
  }
  if (!receipt) {
    refusal = answers == Answers::kJson ? JsonRefusal(Refusal::kNoSuchReceipt) : NotFound(request);
  }
  return receipt;
}

HttpResponse Routes::GetVendorReceipt(const HttpRequest& request) {
  HttpResponse refusal;
  const std::optional<Receipt> receipt = PathReceipt(request, Answers::kPage, refusal);
  if (!receipt) return refusal;
  LicencePanel panel;
  panel.fields = DefaultLicenceFields(settings_.licence, TodayInDays());
  return VendorReceiptAnswer(request, 200, *receipt, std::move(panel));
}

HttpResponse Routes::PostVendorIssue(const HttpRequest& request) {
  HttpResponse refusal;
  const std::optional<Receipt> receipt = PathReceipt(request, Answers::kPage, refusal);
  if (!receipt) return refusal;
  LicencePanel panel;
  panel.fields = {request.Param("product"), request.Param("expires"), request.Param("features"),
                  request.Param("tolerance"), request.Param("required")};
  if (!settings_.licence.key) {
    return VendorReceiptAnswer(request, StatusOf(Refusal::kIssueOff), *receipt, panel);
  }
  if (!receipt->licences.empty() && request.Param("confirm") != "yes") {
    panel.confirm = true;
    return VendorReceiptAnswer(request, 200, *receipt, panel);
  }
  const int32_t today = TodayInDays();
  const IssueOutcome outcome =
      IssueLicence(store_, settings_.licence, *receipt, panel.fields, today);
  if (outcome.refusal != Refusal::kNone) {
    panel.refusal = outcome.refusal;
    return VendorReceiptAnswer(request, StatusOf(outcome.refusal), *receipt, panel);
  }
  Receipt issued = *receipt;
  issued.licences.push_back(outcome.licence);
  panel.fields = DefaultLicenceFields(settings_.licence, today);
  return VendorReceiptAnswer(request, 200, issued, panel);
}

HttpResponse Routes::PostVendorCheck(const HttpRequest& request) {
  HttpResponse refusal;
  const std::optional<Receipt> receipt = PathReceipt(request, Answers::kPage, refusal);
  if (!receipt) return refusal;
  LicencePanel panel;
  const int32_t today = TodayInDays();
  panel.fields = DefaultLicenceFields(settings_.licence, today);
  if (!settings_.licence.key) {
    return VendorReceiptAnswer(request, StatusOf(Refusal::kIssueOff), *receipt, panel);
  }
  panel.checked = true;
  panel.checked_licence = request.Param("licence");
  panel.check =
      CheckLicenceForReceipt(panel.checked_licence, *settings_.licence.key, *receipt, today);
  return VendorReceiptAnswer(request, 200, *receipt, panel);
}

HttpResponse Routes::GetApiVendorLicences(const HttpRequest& request) {
  HttpResponse refusal;
  const std::optional<Receipt> receipt = PathReceipt(request, Answers::kJson, refusal);
  if (!receipt) return refusal;
  return Json(200, RenderLicenceListJson(*receipt));
}

// Only a JSON body (the route takes no other): a page of another site cannot send one without the
// browser asking first.
HttpResponse Routes::PostApiVendorIssue(const HttpRequest& request) {
  if (!settings_.licence.key) return Refuse(request, Answers::kJson, Refusal::kIssueOff);
  HttpResponse refusal;
  const std::optional<Receipt> receipt = PathReceipt(request, Answers::kJson, refusal);
  if (!receipt) return refusal;
  const int32_t today = TodayInDays();
  LicenceFields fields = DefaultLicenceFields(settings_.licence, today);
  std::string error;
  if (!ParseJsonLicenceRequest(request.body, fields, error)) {
    return JsonRefusal(Refusal::kBadJson, error);
  }
  const IssueOutcome outcome = IssueLicence(store_, settings_.licence, *receipt, fields, today);
  if (outcome.refusal != Refusal::kNone) {
    return Refuse(request, Answers::kJson, outcome.refusal);
  }
  return Json(201, RenderLicenceJson(outcome.licence))
      .Header("Location", "/api/vendor/received/" + std::to_string(receipt->id) + "/licence");
}

HttpResponse Routes::GetApiVendorReceipt(const HttpRequest& request) {
  HttpResponse refusal;
  const std::optional<Receipt> receipt = PathReceipt(request, Answers::kJson, refusal);
  if (!receipt) return refusal;
  PreviousBasis basis = PreviousBasis::kReference;
  std::string error;
  const std::optional<Receipt> previous = store_.Previous(*receipt, basis, error);
  if (!error.empty()) return ReadFailure(request, Answers::kJson, error);
  return Json(200, RenderReceiptDetailJson(*receipt, previous, basis));
}

}  // namespace machinedata::serve
