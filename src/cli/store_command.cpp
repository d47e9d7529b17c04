// `pasteline store copy`: every receipt of one store put into another, empty one, as it is.
#include <string>

#include "cli/commands.h"
#include "cli/open_store.h"
#include "store/entitlement_store.h"

namespace machinedata::cli {
namespace {

constexpr char kStoreUsage[] =
    "usage: pasteline store copy --from STORE --to STORE\n"
    "       (a STORE is a SQLite file or a postgresql:// address)\n";

// Copying the receipts without the store's entitlements would lose customers' seats without a
// word: such a store is refused, and said so.
bool HoldsEntitlements(store::ReceiptStore& source, const std::string& from) {
  std::int64_t entitlements = 0;
  store::EntitlementStore(source).List("", 0, 1, entitlements);
  if (entitlements == 0) return false;
  std::fprintf(stderr,
               "pasteline store copy: %s holds entitlements, which store copy does not carry: "
               "nothing copied\n",
               from.c_str());
  return true;
}

}  // namespace

std::unique_ptr<store::ReceiptStore> OpenStoreFor(const char* command, const std::string& location,
                                                  int connections) {
  std::string error;
  std::unique_ptr<store::ReceiptStore> opened =
      store::ReceiptStore::Open(location, error, connections);
  if (!opened) std::fprintf(stderr, "pasteline %s: %s\n", command, error.c_str());
  return opened;
}

int RunStore(const std::vector<std::string>& arguments) {
  std::string from;
  std::string to;
  if (arguments.empty() || arguments[0] != "copy") {
    std::fputs(kStoreUsage, stderr);
    return kExitUsage;
  }
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--from" && i + 1 < arguments.size()) {
      from = arguments[++i];
    } else if (arguments[i] == "--to" && i + 1 < arguments.size()) {
      to = arguments[++i];
    } else {
      std::fputs(kStoreUsage, stderr);
      return kExitUsage;
    }
  }
  if (from.empty() || to.empty() || from == to) {
    std::fputs(kStoreUsage, stderr);
    return kExitUsage;
  }
  std::unique_ptr<store::ReceiptStore> source = OpenStoreFor("store copy", from, 1);
  if (!source) return kExitInvalid;
  if (HoldsEntitlements(*source, from)) return kExitInvalid;
  std::unique_ptr<store::ReceiptStore> target = OpenStoreFor("store copy", to, 1);
  if (!target) return kExitInvalid;
  std::string error;
  std::int64_t total = 0;
  const std::vector<store::Receipt> receipts = source->List({}, 0, INT32_MAX, total);
  if (static_cast<std::int64_t>(receipts.size()) != total) {
    std::fprintf(stderr, "pasteline store copy: cannot read every receipt of %s\n", from.c_str());
    return kExitInvalid;
  }
  if (!target->Import(receipts, error)) {
    std::fprintf(stderr, "pasteline store copy: nothing copied to %s: %s\n", to.c_str(),
                 error.c_str());
    return kExitInvalid;
  }
  std::printf("pasteline store copy: %zu receipts copied from %s to %s\n", receipts.size(),
              from.c_str(), to.c_str());
  return kExitOk;
}

}  // namespace machinedata::cli
