// A seat's transaction: the seats of one entitlement read through their indexes, and changed.
#include "store/seat_transaction.h"

#include <algorithm>
#include <bitset>

#include "licence/licence_check.h"
#include "store/entitlement_rows.h"
#include "store/receipt_rows.h"
#include "store/store_dialect.h"

namespace machinedata::store {
namespace {

constexpr int kGroups = 4;
// The group hash columns, each compared with its parameter $2 to $5.
constexpr const char* kHashColumns[kGroups] = {"network_adapter_hash", "processor_hash",
                                               "windows_hash", "drive_c_hash"};
constexpr char kHeld[] = "activation.entitlement_id = $1 AND activation.released_at IS NULL";

// How many of an activation's group hashes equal $2 to $5.
constexpr char kSameGroups[] =
    "(CASE WHEN network_adapter_hash = $2 THEN 1 ELSE 0 END + "
    "CASE WHEN processor_hash = $3 THEN 1 ELSE 0 END + "
    "CASE WHEN windows_hash = $4 THEN 1 ELSE 0 END + "
    "CASE WHEN drive_c_hash = $5 THEN 1 ELSE 0 END)";

constexpr char kHeldSeatNumber[] =
    "SELECT 1 FROM activation AS held WHERE held.entitlement_id = $1 AND held.released_at IS NULL "
    "AND held.seat_number = ";

// Bit n: group n (network adapter, processor, Windows, drive C:).
constexpr unsigned kNetworkAdapter = 1;
constexpr unsigned kProcessor = 2;
constexpr unsigned kWindows = 4;
constexpr unsigned kDriveC = 8;

// The groups whose hashes a search looks a seat up by, for a machine that may differ in at most
// `tolerance` groups: every such machine shares all the groups of at least one of them. The
// network adapter and drive C: come first, as they tell machines apart; processor and Windows
// are often those of a whole fleet, so that only both at once are looked up (with tolerance 2, a
// machine that differs in both of the others shares both).
std::vector<unsigned> ToleratedLookups(int tolerance) {
  switch (tolerance) {
    case 0:
      return {kNetworkAdapter};
    case 1:
      return {kNetworkAdapter, kDriveC};
    case 2:
      return {kNetworkAdapter, kDriveC, kProcessor | kWindows};
    case 3:
      return {kNetworkAdapter, kDriveC, kProcessor, kWindows};
    default:
      return {0};  // any seat is the same machine: the oldest held
  }
}

// The same, for a machine that must also share the required groups: each lookup shares them too,
// and when one of them tells machines apart, that one lookup finds every such machine.
std::vector<unsigned> LookupsFor(int tolerance, unsigned required) {
  if ((required & (kNetworkAdapter | kDriveC)) != 0) return {required};
  std::vector<unsigned> lookups = ToleratedLookups(tolerance);
  for (unsigned& shared : lookups) shared |= required;
  return lookups;
}

SqlParameters HashParameters(std::int64_t entitlement_id, const MachineGroupHashes& hashes) {
  SqlParameters parameters;
  parameters.Integer(entitlement_id);
  for (std::uint32_t hash : hashes) parameters.Integer(hash);
  return parameters;
}

// The held seats of the groups in `shared` equal the machine's and, when `exactly`, the others'
// not. Only one index is looked up, the network adapter's or drive C:'s when one of them is
// shared, as they tell machines apart: the other equal groups are written "+column", which no
// index serves, so that the database (which may not know which groups are common) cannot pick a
// fleet-wide one.
std::string HeldSharing(unsigned shared, bool exactly) {
  const unsigned indexed = (shared & kNetworkAdapter) != 0 ? kNetworkAdapter
                           : (shared & kDriveC) != 0       ? kDriveC
                                                           : shared;
  std::string condition = kHeld;
  for (int group = 0; group < kGroups; ++group) {
    const unsigned bit = 1u << group;
    if ((shared & bit) == 0 && !exactly) continue;
    condition += std::string(" AND ") + ((indexed & bit) != 0 ? "" : "+") + kHashColumns[group] +
                 ((shared & bit) != 0 ? " = $" : " <> $") + std::to_string(group + 2);
  }
  return condition;
}

}  // namespace

SeatTransaction::SeatTransaction(SqlSession& session, Entitlement entitlement,
                                 std::string client_address)
    : session_(session),
      entitlement_(std::move(entitlement)),
      client_address_(std::move(client_address)) {}

bool SeatTransaction::RecordSeat(const char* kind, std::int64_t activation_id,
                                 std::int64_t seat_number) {
  EntitlementEvent event;
  event.entitlement_id = entitlement_.id;
  event.kind = kind;
  event.client_address = client_address_;
  event.seat_number = seat_number;
  return (seat_number != 0 ||
          SelectInteger(session_, "SELECT seat_number FROM activation WHERE id = $1",
                        SqlParameters().Integer(activation_id), event.seat_number)) &&
         InsertEvent(session_, event);
}

// One index lookup a group set, each the oldest seat of the set that is within the tolerance.
bool SeatTransaction::FindSameMachine(const MachineGroupHashes& hashes, int tolerance,
                                      unsigned required_groups, std::optional<Activation>& found) {
  std::string lookups;
  for (unsigned shared : LookupsFor(tolerance, required_groups)) {
    lookups += std::string(lookups.empty() ? "" : " UNION ALL ") + "SELECT (SELECT id FROM " +
               "activation WHERE " + HeldSharing(shared, false) + " AND " + kSameGroups +
               " >= $6 ORDER BY id LIMIT 1) AS id";
  }
  std::int64_t id = 0;
  if (!SelectInteger(session_, "SELECT min(id) FROM (" + lookups + ") AS same",
                     HashParameters(entitlement_.id, hashes).Integer(4 - tolerance), id)) {
    return false;
  }
  found.reset();
  if (id == 0) return true;
  std::vector<Activation> same;
  if (!SelectActivations(session_, "WHERE activation.id = $1 ", SqlParameters().Integer(id),
                         same) ||
      same.size() != 1) {
    return false;
  }
  found = std::move(same.front());
  return true;
}

// Tier by tier, from the most groups shared down, each tier the seats sharing exactly a set of
// groups, oldest first; a set whose seats would be this machine's is none to look up. A tier's
// lookups read besides its own seats only those of the tiers before it, which were fewer than
// skip + count, so that what a page reads grows with how far in it is, never with the seats held.
bool SeatTransaction::NearestSeats(const MachineGroupHashes& hashes, int tolerance,
                                   unsigned required_groups, int skip, int count,
                                   std::vector<Activation>& nearest) {
  const std::size_t wanted = static_cast<std::size_t>(skip) + static_cast<std::size_t>(count);
  const SqlParameters parameters = HashParameters(entitlement_.id, hashes);
  constexpr unsigned kAllGroups = (1u << kGroups) - 1;
  std::vector<Activation> listed;
  for (int shared = kGroups - 1; shared >= 0 && listed.size() < wanted; --shared) {
    std::vector<std::string> tier_sets;
    for (unsigned groups = 0; groups <= kAllGroups; ++groups) {
      if (static_cast<int>(std::bitset<kGroups>(groups).count()) != shared ||
          WithinTolerance(kAllGroups & ~groups, tolerance, required_groups)) {
        continue;
      }
      tier_sets.push_back("WHERE " + HeldSharing(groups, true) + " ORDER BY id LIMIT $6");
    }
    std::vector<Activation> tier;
    if (!SelectSeats(session_, tier_sets, SqlParameters(parameters).Integer(wanted - listed.size()),
                     tier)) {
      return false;
    }
    std::sort(tier.begin(), tier.end(),
              [](const Activation& a, const Activation& b) { return a.id < b.id; });
    for (Activation& seat : tier) {
      if (listed.size() == wanted) break;
      listed.push_back(std::move(seat));
    }
  }
  nearest.assign(
      std::make_move_iterator(listed.begin() + std::min(listed.size(), std::size_t(skip))),
      std::make_move_iterator(listed.end()));
  return true;
}

bool SeatTransaction::CountMovesInLastYear(int& moves) {
  std::int64_t counted = 0;
  if (!SelectInteger(
          session_,
          "SELECT count(*) FROM activation WHERE entitlement_id = $1 AND "
          "released_by = $2 AND released_at >= $3",
          SqlParameters().Integer(entitlement_.id).Text(kReleasedByMove).Text(UtcDaysAgo(365)),
          counted)) {
    return false;
  }
  moves = static_cast<int>(counted);
  return true;
}

bool SeatTransaction::FindHeldSeat(std::int64_t seat_number, std::int64_t& activation_id) {
  return SelectInteger(session_,
                       std::string("SELECT coalesce(min(id), 0) FROM activation WHERE ") + kHeld +
                           " AND activation.seat_number = $2",
                       SqlParameters().Integer(entitlement_.id).Integer(seat_number),
                       activation_id);
}

bool SeatTransaction::AddReceipt(Receipt& receipt) {
  receipt.received_at = UtcNow();
  return InsertReceipt(session_, receipt, false);
}

bool SeatTransaction::AddLicence(const IssuedLicence& licence, std::int64_t& id) {
  return InsertLicence(session_, licence, &id);
}

// While the seats held are numbered 1 to their count the next is one more; after a release, the
// first gap.
bool SeatTransaction::FreeSeatNumber(std::int64_t& number) {
  const SqlParameters entitlement = SqlParameters().Integer(entitlement_.id);
  std::int64_t highest = 0;
  if (!SelectInteger(session_,
                     "SELECT coalesce(max(seat_number), 0) FROM activation WHERE entitlement_id = "
                     "$1 AND released_at IS NULL",
                     entitlement, highest)) {
    return false;
  }
  if (highest == entitlement_.seats_used) {
    number = highest + 1;
    return true;
  }
  return SelectInteger(
      session_,
      std::string("SELECT CASE WHEN NOT EXISTS (") + kHeldSeatNumber +
          "1) THEN 1 ELSE (SELECT min(seat_number) + 1 FROM activation WHERE entitlement_id = $1 "
          "AND released_at IS NULL AND NOT EXISTS (" +
          kHeldSeatNumber + "activation.seat_number + 1)) END",
      entitlement, number);
}

bool SeatTransaction::AddActivation(Activation& activation) {
  activation.activated_at = UtcNow();
  activation.entitlement_id = entitlement_.id;
  if (activation.seat_number == 0 && !FreeSeatNumber(activation.seat_number)) return false;
  return InsertActivation(session_, activation) &&
         session_.Run("UPDATE entitlement SET seats_used = seats_used + 1 WHERE id = $1",
                      SqlParameters().Integer(entitlement_.id)) &&
         RecordSeat(kEventSeatTaken, activation.id, activation.seat_number);
}

bool SeatTransaction::RenewLicence(std::int64_t activation_id, std::int64_t licence_id) {
  return session_.Run("UPDATE activation SET licence_id = $2 WHERE id = $1",
                      SqlParameters().Integer(activation_id).Integer(licence_id)) &&
         RecordSeat(kEventRenewed, activation_id);
}

bool SeatTransaction::Release(std::int64_t activation_id, const std::string& by) {
  std::int64_t released = 0;
  return session_.Update(
             "UPDATE activation SET released_at = $1, released_by = $2 WHERE id = $3 "
             "AND entitlement_id = $4 AND released_at IS NULL",
             SqlParameters()
                 .Text(UtcNow())
                 .Text(by)
                 .Integer(activation_id)
                 .Integer(entitlement_.id),
             released) &&
         released == 1 &&
         session_.Run("UPDATE entitlement SET seats_used = seats_used - 1 WHERE id = $1",
                      SqlParameters().Integer(entitlement_.id)) &&
         RecordSeat(by == kReleasedByMove      ? kEventMoved
                    : by == kReleasedByMachine ? kEventGivenBack
                                               : kEventReleased,
                    activation_id);
}

}  // namespace machinedata::store
