// `pasteline entitlement create|list|show|update`: a vendor's entitlements without a shop, on the
// same store the website serves, with the same checks as its API; answers as its API's JSON.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "business/entitlements.h"
#include "cli/commands.h"
#include "cli/open_store.h"
#include "render/entitlement_json.h"

namespace machinedata::cli {
namespace {

// The command shows every activation as one page.
serve::ActivationPage EveryActivation(store::EntitlementStore& entitlements, std::int64_t id) {
  serve::ActivationPage page;
  page.activations = entitlements.Activations(id);
  page.total = static_cast<std::int64_t>(page.activations.size());
  page.page_size = std::max(1, static_cast<int>(page.activations.size()));
  return page;
}

constexpr char kEntitlementUsage[] =
    "usage: pasteline entitlement create --store STORE --product P [--seats N]\n"
    "                [--features N,N,...] [--tolerance N] [--expires YYYY-MM-DD|none]\n"
    "                [--lifetime DAYS] [--moves N] [--reference R]\n"
    "       pasteline entitlement list --store STORE [--reference R]\n"
    "       pasteline entitlement show ID --store STORE\n"
    "       pasteline entitlement update ID --store STORE [--seats N] [--features N,...]\n"
    "                [--expires YYYY-MM-DD|none] [--suspend | --resume] [--new-key]\n";

struct EntitlementArguments {
  std::string action;
  std::int64_t id = 0;
  std::string store;
  std::string reference_filter;
  serve::EntitlementFields fields;
};

// The option at arguments[i] with its value, moving i past them; false when it is none.
bool TakeFieldOption(const std::vector<std::string>& arguments, std::size_t& i,
                     serve::EntitlementFields& fields) {
  const std::string& option = arguments[i];
  if (option == "--suspend" || option == "--resume") {
    fields.suspended = option == "--suspend";
    return true;
  }
  if (option == "--new-key") {
    fields.new_key = true;
    return true;
  }
  if (i + 1 >= arguments.size()) return false;
  const std::string& value = arguments[i + 1];
  const struct {
    const char* name;
    std::optional<std::string>& field;
  } kOptions[] = {{"--product", fields.product},   {"--seats", fields.seats},
                  {"--features", fields.features}, {"--tolerance", fields.tolerance},
                  {"--expires", fields.expires},   {"--lifetime", fields.lifetime},
                  {"--moves", fields.moves},       {"--reference", fields.reference}};
  for (const auto& known : kOptions) {
    if (option != known.name) continue;
    known.field = option == "--expires" && value == "none" ? std::string() : value;
    ++i;
    return true;
  }
  return false;
}

bool ReadArguments(const std::vector<std::string>& arguments, EntitlementArguments& read) {
  if (arguments.empty()) return false;
  read.action = arguments[0];
  std::size_t i = 1;
  if (read.action == "show" || read.action == "update") {
    if (arguments.size() < 2 || arguments[1].empty() || arguments[1].size() > 18 ||
        arguments[1].find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    read.id = std::strtoll(arguments[1].c_str(), nullptr, 10);
    i = 2;
  } else if (read.action != "create" && read.action != "list") {
    return false;
  }
  for (; i < arguments.size(); ++i) {
    if (arguments[i] == "--store" && i + 1 < arguments.size()) {
      read.store = arguments[++i];
    } else if (read.action == "list" && arguments[i] == "--reference" && i + 1 < arguments.size()) {
      read.reference_filter = arguments[++i];
    } else if ((read.action == "create" || read.action == "update") &&
               TakeFieldOption(arguments, i, read.fields)) {
      continue;
    } else {
      return false;
    }
  }
  return !read.store.empty();
}

int Answer(serve::EntitlementChange change, const std::string& error, const std::string& json) {
  if (change != serve::EntitlementChange::kDone) {
    std::fprintf(stderr, "pasteline entitlement: %s\n", error.c_str());
    return change == serve::EntitlementChange::kInvalid ? kExitUsage : kExitInvalid;
  }
  std::printf("%s\n", json.c_str());
  return kExitOk;
}

int RunAction(const EntitlementArguments& read, store::ReceiptStore& opened) {
  store::EntitlementStore entitlements(opened);
  serve::Entitlement entitlement;
  std::string key;
  std::string error;
  if (read.action == "create") {
    const auto change = serve::CreateEntitlement(opened, read.fields, entitlement, key, error);
    return Answer(change, error, serve::RenderEntitlementJson(entitlement, key));
  }
  if (read.action == "update") {
    const auto change =
        serve::UpdateEntitlement(opened, read.id, read.fields, entitlement, key, error);
    const serve::ActivationPage activations = EveryActivation(entitlements, read.id);
    return Answer(change, error, serve::RenderEntitlementJson(entitlement, key, &activations));
  }
  if (read.action == "show") {
    const std::optional<serve::Entitlement> found = entitlements.Find(read.id);
    const serve::ActivationPage activations = EveryActivation(entitlements, read.id);
    return Answer(found ? serve::EntitlementChange::kDone : serve::EntitlementChange::kNotFound,
                  "no such entitlement",
                  found ? serve::RenderEntitlementJson(*found, {}, &activations) : "");
  }
  std::int64_t total = 0;
  const std::vector<serve::Entitlement> listed =
      entitlements.List(read.reference_filter, 0, INT32_MAX, total);
  return Answer(serve::EntitlementChange::kDone, "",
                serve::RenderEntitlementListJson(listed, total, 1, INT32_MAX));
}

}  // namespace

int RunEntitlement(const std::vector<std::string>& arguments) {
  EntitlementArguments read;
  if (!ReadArguments(arguments, read)) {
    std::fputs(kEntitlementUsage, stderr);
    return kExitUsage;
  }
  std::unique_ptr<store::ReceiptStore> opened = OpenStoreFor("entitlement", read.store, 1);
  if (!opened) return kExitInvalid;
  return RunAction(read, *opened);
}

}  // namespace machinedata::cli
