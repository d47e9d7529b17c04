// `pasteline store copy`: everything one store holds put into another, empty one, as it is: the
// receipts with their licences, and the entitlements with their keys and activations.
#include <unistd.h>

#include <string>

#include "cli/commands.h"
#include "cli/open_store.h"
#include "store/entitlement_rows.h"
#include "store/entitlement_store.h"
#include "store/store_location.h"

namespace machinedata::cli {
namespace {

// Copies one store's contents into another from the command line. RunStore parses the options,
// opens the source and then the target through OpenStoreFor, exports everything into memory and
// hands it to the target in a single Import call. Each failing step prints its reason to stderr
// and returns an exit code, so the steps after it never run.
constexpr char kStoreUsage[] =
    "usage: pasteline store copy --from STORE --to STORE\n"
    "       (a STORE is a SQLite file or a postgresql:// address)\n";

}  // namespace

std::unique_ptr<store::ReceiptStore> OpenStoreFor(const char* command, const std::string& location,
                                                  int connections,
                                                  std::chrono::milliseconds deadline) {
  std::string error;
  std::unique_ptr<store::ReceiptStore> opened =
      store::ReceiptStore::Open(location, error, connections, deadline);
  if (!opened) std::fprintf(stderr, "pasteline %s: %s\n", command, error.c_str());
  return opened;
}

std::unique_ptr<store::ReceiptStore> OpenExistingStoreFor(const char* command,
                                                          const std::string& location) {
  // A keyword string is refused on opening, as by the other commands.
  if (!store::IsDatabaseAddress(location) && !store::IsKeywordConnectionString(location) &&
      access(location.c_str(), F_OK) != 0) {
    std::fprintf(stderr, "pasteline %s: there is no store %s\n", command,
                 store::WithPasswordsHidden(location).c_str());
    return nullptr;
  }
  return OpenStoreFor(command, location, 1);
}

int RunStore(const std::vector<std::string>& arguments) {
  std::string from;
  std::string to;
  if (arguments.empty() || arguments[0] != "copy") {
    std::fputs(kStoreUsage, stderr);
    return kExitUsage;
  }
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    // An option counts only when a value follows it; a trailing --from falls through to the usage
    // message. A repeated option overwrites the earlier value.
    if (arguments[i] == "--from" && i + 1 < arguments.size()) {
      from = arguments[++i];
    } else if (arguments[i] == "--to" && i + 1 < arguments.size()) {
      to = arguments[++i];
    } else {
      std::fputs(kStoreUsage, stderr);
      return kExitUsage;
    }
  }
  // An option that was never given is still empty here. The equality test compares the text of the
  // two locations as typed.
  if (from.empty() || to.empty() || from == to) {
    std::fputs(kStoreUsage, stderr);
    return kExitUsage;
  }
  std::unique_ptr<store::ReceiptStore> source = OpenStoreFor("store copy", from, 1);
  if (!source) return kExitInvalid;
  std::unique_ptr<store::ReceiptStore> target = OpenStoreFor("store copy", to, 1);
  if (!target) return kExitInvalid;
  std::string error;
  std::vector<store::Receipt> receipts;
  store::EntitlementTableRows entitlements;
  const std::string shown_from = store::WithPasswordsHidden(from);
  const std::string shown_to = store::WithPasswordsHidden(to);
  if (!source->Export(receipts, entitlements, error)) {
    std::fprintf(stderr, "pasteline store copy: cannot read %s: %s\n", shown_from.c_str(),
                 error.c_str());
    return kExitInvalid;
  }
  if (!target->Import(receipts, &entitlements, error)) {
    std::fprintf(stderr, "pasteline store copy: nothing copied to %s: %s\n", shown_to.c_str(),
                 error.c_str());
    return kExitInvalid;
  }
  std::printf("pasteline store copy: %zu receipts and %d entitlements copied from %s to %s\n",
              receipts.size(), entitlements.tables[0].size(), shown_from.c_str(), shown_to.c_str());
  return kExitOk;
}

}  // namespace machinedata::cli
