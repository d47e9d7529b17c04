// The vendor's entitlement routes over JSON: a page of entitlements, a new one with its key, one
// with its activations, and a change. Behind the vendor's password as every vendor route is.
#include <cstdio>

#include "serve/entitlements.h"
#include "serve/render/entitlement_json.h"
#include "serve/render/json_answers.h"
#include "serve/replies.h"
#include "serve/routes.h"

namespace machinedata::serve {
namespace {

constexpr int kEntitlementPageSize = 50;

HttpResponse NoSuchEntitlement() { return Json(404, RenderJsonError("no such entitlement")); }

// The answer of a refused change; none when it was done.
std::optional<HttpResponse> ChangeRefusal(EntitlementChange change, const std::string& error) {
  switch (change) {
    case EntitlementChange::kDone:
      return std::nullopt;
    case EntitlementChange::kInvalid:
      return Json(422, RenderJsonError(error));
    case EntitlementChange::kNotFound:
      return NoSuchEntitlement();
    case EntitlementChange::kStoreFailed:
      break;
  }
  std::fprintf(stderr, "pasteline serve: an entitlement could not be stored: %s\n", error.c_str());
  return WithRetryAfter(Json(503, RenderJsonError("the entitlement could not be stored just now")),
                        Refusal::kStoreUnavailable);
}

// The fields of a JSON body, or the refusal.
std::optional<HttpResponse> ReadFields(const HttpRequest& request, EntitlementFields& fields) {
  if (!http::MediaTypeIs(request.Header("Content-Type"), "application/json")) {
    return Json(415, RenderJsonError("send the entitlement's fields as application/json"));
  }
  std::string error;
  if (!ParseJsonEntitlementRequest(request.body, fields, error)) {
    return Json(400, RenderJsonError(error));
  }
  return std::nullopt;
}

}  // namespace

HttpResponse Routes::GetApiVendorEntitlements(const HttpRequest& request) {
  const int page = PageOf(request);
  std::int64_t total = 0;
  const std::vector<Entitlement> found = store::EntitlementStore(store_).List(
      request.Param("reference"), (page - 1) * kEntitlementPageSize, kEntitlementPageSize, total);
  return Json(200, RenderEntitlementListJson(found, total, page, kEntitlementPageSize));
}

HttpResponse Routes::PostApiVendorEntitlements(const HttpRequest& request) {
  EntitlementFields fields;
  if (std::optional<HttpResponse> refused = ReadFields(request, fields)) return *refused;
  Entitlement created;
  std::string key;
  std::string error;
  if (std::optional<HttpResponse> refused =
          ChangeRefusal(CreateEntitlement(store_, fields, created, key, error), error)) {
    return *refused;
  }
  return Json(201, RenderEntitlementJson(created, key))
      .Header("Location", "/api/vendor/entitlements/" + std::to_string(created.id));
}

HttpResponse Routes::GetApiVendorEntitlement(const HttpRequest& request) {
  store::EntitlementStore entitlements(store_);
  const std::optional<Entitlement> found = entitlements.Find(request.path_id);
  if (!found) return NoSuchEntitlement();
  const std::vector<store::Activation> activations = entitlements.Activations(found->id);
  return Json(200, RenderEntitlementJson(*found, {}, &activations));
}

HttpResponse Routes::PatchApiVendorEntitlement(const HttpRequest& request) {
  EntitlementFields fields;
  if (std::optional<HttpResponse> refused = ReadFields(request, fields)) return *refused;
  Entitlement updated;
  std::string key;
  std::string error;
  if (std::optional<HttpResponse> refused = ChangeRefusal(
          UpdateEntitlement(store_, request.path_id, fields, updated, key, error), error)) {
    return *refused;
  }
  const std::vector<store::Activation> activations =
      store::EntitlementStore(store_).Activations(updated.id);
  return Json(200, RenderEntitlementJson(updated, key, &activations));
}

}  // namespace machinedata::serve
