// A seat's transaction: one entitlement locked, its seats read, one taken, renewed, moved or
// released, and one commit, so that two machines never get the last seat. Each change goes into
// the entitlement's history in the same transaction.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/records.h"

namespace machinedata::store {

class SqlSession;

// What a seat's transaction sees and may change: one entitlement, locked until the transaction
// ends.
class SeatTransaction {
 public:
  // client_address: where the changes come from, as the history keeps it.
  SeatTransaction(SqlSession& session, Entitlement entitlement, std::string client_address);

  // The entitlement as the transaction found it, its seats_used counted then.
  const Entitlement& entitlement() const { return entitlement_; }
  // Seats the customer moved within the last 365 days.
  int moves_in_last_year() const { return moves_; }
  // After LoadActive: the activations that hold a seat, oldest first.
  const std::vector<Activation>& active() const { return active_; }

  bool Load();
  bool LoadActive();
  // The oldest activation holding a seat whose machine differs in at most `tolerance` groups from
  // the hashes; none when there is none. False when the store fails.
  bool FindSameMachine(const MachineGroupHashes& hashes, int tolerance,
                       std::optional<Activation>& found);
  // Sets the receipt's id and time.
  bool AddReceipt(Receipt& receipt);
  bool AddLicence(const IssuedLicence& licence, std::int64_t& id);
  // Sets the activation's id and time, and its seat number when it has none: the smallest that no
  // seat held has.
  bool AddActivation(Activation& activation);
  // The seat's licence is the renewed one; its receipt and machine stay those that took it.
  bool RenewLicence(std::int64_t activation_id, std::int64_t licence_id);
  bool Release(std::int64_t activation_id, const std::string& by);

 private:
  bool FreeSeatNumber(std::int64_t& number);
  // The change of the activation's seat, into the history.
  bool RecordSeat(const char* kind, std::int64_t activation_id);

  SqlSession& session_;
  Entitlement entitlement_;
  std::string client_address_;
  std::vector<Activation> active_;
  int moves_ = 0;
};

}  // namespace machinedata::store
