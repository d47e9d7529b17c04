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
serve::ActivationPage EveryActivation(store::EntitlementStore& entitlements, std::int64_t id,
                                      std::string& error) {
  // A failed read leaves its message in error, which the caller must check before using the page.
  serve::ActivationPage page;
  page.activations = entitlements.Activations(id, error);
  page.total = static_cast<std::int64_t>(page.activations.size());
  // The page size is never 0, even with no activations: three activations give total 3 and page
  // size 3, none give total 0 and page size 1.
  page.page_size = std::max(1, static_cast<int>(page.activations.size()));
  return page;
}

constexpr char kEntitlementUsage[] =
    "usage: pasteline entitlement create --store STORE --product P [--seats N]\n"
    "                [--features N,N,...] [--tolerance N] [--required-groups GROUP,...]\n"
    "                [--expires YYYY-MM-DD|none] [--lifetime DAYS] [--moves N] [--reference R]\n"
    "                [--customer-name NAME] [--customer-email ADDRESS]\n"
    "       pasteline entitlement list --store STORE [--reference R] [--search TEXT]\n"
    "                [--state active|suspended|expired|full]\n"
    "       pasteline entitlement show ID --store STORE\n"
    "       pasteline entitlement update ID --store STORE [--seats N] [--moves N]\n"
    "                [--features N,...] [--expires YYYY-MM-DD|none] [--suspend | --resume]\n"
    "                [--customer-name NAME] [--customer-email ADDRESS] [--new-key]\n"
    "STORE: an existing SQLite file or a postgresql:// address. Defaults of create: seats 1,\n"
    "features none, tolerance 1 group, required groups none, expires none (never), lifetime 0\n"
    "(a licence lasts until the entitlement expires), moves 0 a year, reference, customer name\n"
    "and e-mail empty. Groups (which must match whatever the tolerance) are network_adapter,\n"
    "processor, windows, drive_c. The expiry is a last day, today or later; update never lowers\n"
    "the seats below the seats in use.\n";

// The action decides which members count: id is set for show and update, filter for list, fields
// for create and update. The others keep their defaults.
struct EntitlementArguments {
  std::string action;
  std::int64_t id = 0;
  std::string store;
  store::EntitlementFilter filter;
  serve::EntitlementFields fields;
};

// The option at arguments[i] with its value, moving i past them; false when it is none.
bool TakeFieldOption(const std::vector<std::string>& arguments, std::size_t& i,
                     serve::EntitlementFields& fields) {
  // On success i rests on the last argument taken, the flag itself or the option's value, because
  // the loop in ReadArguments then adds one. Values are not checked here; CreateEntitlement and
  // UpdateEntitlement answer kInvalid for a bad one.
  const std::string& option = arguments[i];
  if (option == "--suspend" || option == "--resume") {
    // Both options write the same field, so the later one on the command line wins.
    fields.suspended = option == "--suspend";
    return true;
  }
  if (option == "--new-key") {
    fields.new_key = true;
    return true;
  }
  // From here on each option needs a value. One that ends the command line is refused, and the
  // usage is printed.
  if (i + 1 >= arguments.size()) return false;
  const std::string& value = arguments[i + 1];
  for (const serve::NamedEntitlementField& known : serve::kEntitlementTextFields) {
    // The table holds names with underscores, as in the JSON, so customer_name is matched as
    // --customer-name.
    std::string name = std::string("--") + known.name;
    std::replace(name.begin(), name.end(), '_', '-');
    if (option != name) continue;
    // Only --expires turns "none" into the empty string; a customer name of "none" is kept as
    // typed.
    fields.*known.field = option == "--expires" && value == "none" ? std::string() : value;
    ++i;
    return true;
  }
  return false;
}

// One of list's options with its value; false when it is none, or the state is not one.
bool TakeFilterOption(const std::string& option, const std::string& value,
                      store::EntitlementFilter& filter) {
  // Unlike TakeFieldOption, this does not move past the value; the caller does. An empty or
  // unknown state returns false, which ends in the usage text rather than in an unfiltered list.
  if (option == "--reference") filter.reference = value;
  if (option == "--search") filter.text = value;
  if (option == "--state") return !value.empty() && store::ParseState(value, filter.state);
  return option == "--reference" || option == "--search";
}

bool ReadArguments(const std::vector<std::string>& arguments, EntitlementArguments& read) {
  if (arguments.empty()) return false;
  read.action = arguments[0];
  std::size_t i = 1;
  if (read.action == "show" || read.action == "update") {
    // An ID is 1 to 18 digits with no sign. The largest, 999999999999999999, is below the 64-bit
    // limit of 9223372036854775807, so strtoll cannot overflow.
    if (arguments.size() < 2 || arguments[1].empty() || arguments[1].size() > 18 ||
        arguments[1].find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    read.id = std::strtoll(arguments[1].c_str(), nullptr, 10);
    i = 2;
  } else if (read.action != "create" && read.action != "list") {
    return false;
  }
  // Each branch must leave i on the last argument it used. An option that does not belong to the
  // action ends in the last branch, so show takes nothing but --store, and "list --seats 2" is a
  // usage error.
  for (; i < arguments.size(); ++i) {
    if (arguments[i] == "--store" && i + 1 < arguments.size()) {
      read.store = arguments[++i];
    } else if (read.action == "list" && i + 1 < arguments.size() &&
               TakeFilterOption(arguments[i], arguments[i + 1], read.filter)) {
      ++i;
    } else if ((read.action == "create" || read.action == "update") &&
               TakeFieldOption(arguments, i, read.fields)) {
      // TakeFieldOption has already moved i over a value, and continue still runs the loop's own
      // increment.
      continue;
    } else {
      return false;
    }
  }
  // The store has no default: leaving --store out, or giving it an empty value, is a usage error
  // for every action.
  return !read.store.empty();
}

// Exit status is 0 for kDone, 2 for kInvalid (the user can correct the arguments) and 1 for any
// other result, such as kNotFound or kStoreFailed. The JSON is printed for kDone only, so callers
// may pass an empty or meaningless one with a failure.
int Answer(serve::EntitlementChange change, const serve::EntitlementError& error,
           const std::string& json) {
  if (change != serve::EntitlementChange::kDone) {
    if (error.field.empty()) {
      std::fprintf(stderr, "pasteline entitlement: %s\n", error.text.c_str());
    } else {
      std::string option = error.field;  // the JSON member's name, as the option writes it
      std::replace(option.begin(), option.end(), '_', '-');
      std::fprintf(stderr, "pasteline entitlement: --%s: %s\n", option.c_str(), error.text.c_str());
    }
    return change == serve::EntitlementChange::kInvalid ? kExitUsage : kExitInvalid;
  }
  std::printf("%s\n", json.c_str());
  return kExitOk;
}

int RunAction(const EntitlementArguments& read, store::ReceiptStore& opened) {
  // This works on the store the caller opened and keeps alive. Its calls report failure through
  // error.text, where empty means success.
  store::EntitlementStore entitlements(opened);
  serve::Entitlement entitlement;
  std::string key;
  serve::EntitlementError error;
  if (read.action == "create") {
    const auto change = serve::CreateEntitlement(opened, store::kFromCommandLine, read.fields,
                                                 entitlement, key, error);
    return Answer(change, error, serve::RenderEntitlementJson(entitlement, key));
  }
  if (read.action == "update") {
    const auto change = serve::UpdateEntitlement(opened, store::kFromCommandLine, read.id,
                                                 read.fields, entitlement, key, error);
    // Stop here so that a failed update keeps its own error and no activations are read for it.
    if (change != serve::EntitlementChange::kDone) return Answer(change, error, "");
    const serve::ActivationPage activations = EveryActivation(entitlements, read.id, error.text);
    // The update is already done at this point. A kStoreFailed from here means that the
    // activations could not be read, not that the update was refused.
    return Answer(error.text.empty() ? change : serve::EntitlementChange::kStoreFailed, error,
                  serve::RenderEntitlementJson(entitlement, key, &activations));
  }
  if (read.action == "show") {
    const std::optional<serve::Entitlement> found = entitlements.Find(read.id, error.text);
    serve::ActivationPage activations;
    // Both reads write to error.text, so the second runs only if the first left it empty. A store
    // failure is thus told apart from an ID that is not found.
    if (error.text.empty()) activations = EveryActivation(entitlements, read.id, error.text);
    if (!error.text.empty()) return Answer(serve::EntitlementChange::kStoreFailed, error, "");
    // The "no such entitlement" text is passed in either case; Answer ignores it when the
    // entitlement was found.
    return Answer(found ? serve::EntitlementChange::kDone : serve::EntitlementChange::kNotFound,
                  {"", "no such entitlement"},
                  found ? serve::RenderEntitlementJson(*found, {}, &activations) : "");
  }
  // ReadArguments lets only four actions through, so what remains is list. It asks for everything
  // at once, from 0 with INT32_MAX as the limit, and renders the result as page 1.
  std::int64_t total = 0;
  const std::vector<serve::Entitlement> listed =
      entitlements.List(read.filter, 0, INT32_MAX, total, error.text);
  if (!error.text.empty()) return Answer(serve::EntitlementChange::kStoreFailed, error, "");
  return Answer(serve::EntitlementChange::kDone, {},
                serve::RenderEntitlementListJson(listed, total, 1, INT32_MAX));
}

}  // namespace

int RunEntitlement(const std::vector<std::string>& arguments) {
  // Help is looked for before any parsing, so it works without --store and anywhere on the line,
  // even where an option's value would stand.
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      std::fputs(kEntitlementUsage, stdout);
      return kExitOk;
    }
  }
  EntitlementArguments read;
  if (!ReadArguments(arguments, read)) {
    std::fputs(kEntitlementUsage, stderr);
    return kExitUsage;
  }
  // The pointer owns the store until RunAction returns. A store that cannot be opened gives status
  // 1, not the usage text.
  std::unique_ptr<store::ReceiptStore> opened = OpenExistingStoreFor("entitlement", read.store);
  if (!opened) return kExitInvalid;
  return RunAction(read, *opened);
}

}  // namespace machinedata::cli
