// A seat's transaction: the seats of one locked entitlement read and changed.
#include "store/seat_transaction.h"

#include "store/entitlement_rows.h"
#include "store/receipt_rows.h"
#include "store/store_dialect.h"

namespace machinedata::store {
namespace {

// How many of an activation's group hashes equal $2 to $5.
constexpr char kSameGroups[] =
    "(CASE WHEN network_adapter_hash = $2 THEN 1 ELSE 0 END + "
    "CASE WHEN processor_hash = $3 THEN 1 ELSE 0 END + "
    "CASE WHEN windows_hash = $4 THEN 1 ELSE 0 END + "
    "CASE WHEN drive_c_hash = $5 THEN 1 ELSE 0 END)";

constexpr char kHeldSeatNumber[] =
    "SELECT 1 FROM activation AS held WHERE held.entitlement_id = $1 AND held.released_at IS NULL "
    "AND held.seat_number = ";

SqlParameters& WithHashes(SqlParameters& parameters, const MachineGroupHashes& hashes) {
  for (std::uint32_t hash : hashes) parameters.Integer(hash);
  return parameters;
}

}  // namespace

SeatTransaction::SeatTransaction(SqlSession& session, Entitlement entitlement,
                                 std::string client_address)
    : session_(session),
      entitlement_(std::move(entitlement)),
      client_address_(std::move(client_address)) {}

bool SeatTransaction::RecordSeat(const char* kind, std::int64_t activation_id) {
  EntitlementEvent event;
  event.entitlement_id = entitlement_.id;
  event.kind = kind;
  event.client_address = client_address_;
  return SelectInteger(session_, "SELECT seat_number FROM activation WHERE id = $1",
                       SqlParameters().Integer(activation_id), event.seat_number) &&
         InsertEvent(session_, event);
}

bool SeatTransaction::Load() {
  std::int64_t moves = 0;
  if (!SelectInteger(
          session_,
          "SELECT count(*) FROM activation WHERE entitlement_id = $1 AND "
          "released_by = $2 AND released_at >= $3",
          SqlParameters().Integer(entitlement_.id).Text(kReleasedByMove).Text(UtcDaysAgo(365)),
          moves)) {
    return false;
  }
  moves_ = static_cast<int>(moves);
  return true;
}

bool SeatTransaction::LoadActive() {
  return SelectActivations(session_, kActiveOfEntitlement, SqlParameters().Integer(entitlement_.id),
                           active_);
}

bool SeatTransaction::FindSameMachine(const MachineGroupHashes& hashes, int tolerance,
                                      std::optional<Activation>& found) {
  SqlParameters parameters;
  parameters.Integer(entitlement_.id);
  std::int64_t id = 0;
  if (!SelectInteger(session_,
                     std::string("SELECT min(id) FROM activation WHERE entitlement_id = $1 AND "
                                 "released_at IS NULL AND ") +
                         kSameGroups + " >= $6",
                     WithHashes(parameters, hashes).Integer(4 - tolerance), id)) {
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
  return InsertActivation(session_, activation) && RecordSeat(kEventSeatTaken, activation.id);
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
         RecordSeat(by == kReleasedByMove      ? kEventMoved
                    : by == kReleasedByMachine ? kEventGivenBack
                                               : kEventReleased,
                    activation_id);
}

}  // namespace machinedata::store
