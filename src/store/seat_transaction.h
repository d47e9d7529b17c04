// A seat's transaction: one entitlement's seats read, and in a write transaction with the
// entitlement locked one seat taken, renewed, moved or released, and one commit, so that two
// machines never get the last seat. Every read goes through an index: what it costs does not grow
// with the seats the entitlement holds. Each change goes into the
// entitlement's history in the same transaction.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/records.h"

namespace machinedata::store {

class SqlSession;

// What a seat's transaction sees and may change: one entitlement, locked until the transaction
// ends when it is a write transaction.
class SeatTransaction {
 public:
  // client_address: where the changes come from, as the history keeps it.
  SeatTransaction(SqlSession& session, Entitlement entitlement, std::string client_address);

  // The entitlement as the transaction found it, its seats used counted then.
  const Entitlement& entitlement() const { return entitlement_; }

  // The oldest activation holding a seat whose machine is the one of the hashes, as a licence's
  // check decides it (WithinTolerance): it differs in at most `tolerance` groups, and in none of
  // the required groups (bit n: group n); none when there is none. False when the store fails.
  bool FindSameMachine(const MachineGroupHashes& hashes, int tolerance, unsigned required_groups,
                       std::optional<Activation>& found);
  // Of the seats held, those whose machines differ in the fewest groups from the hashes first,
  // then the oldest first: `count` of them after the first `skip`, without their lines and
  // licences. For a machine that is none of the seats' machines by FindSameMachine.
  bool NearestSeats(const MachineGroupHashes& hashes, int tolerance, unsigned required_groups,
                    int skip, int count, std::vector<Activation>& nearest);
  // Seats the customer moved within the last 365 days.
  bool CountMovesInLastYear(int& moves);
  // The activation that holds the entitlement's seat of that number; 0 when none does.
  bool FindHeldSeat(std::int64_t seat_number, std::int64_t& activation_id);
  // Sets the receipt's id and time.
  bool AddReceipt(Receipt& receipt);
  bool AddLicence(const IssuedLicence& licence, std::int64_t& id);
  // Sets the activation's id and time, and its seat number when it has none: the smallest that no
  // seat held has; the entitlement's seats used count it.
  bool AddActivation(Activation& activation);
  // The seat's licence is the renewed one; its receipt and machine stay those that took it.
  bool RenewLicence(std::int64_t activation_id, std::int64_t licence_id);
  bool Release(std::int64_t activation_id, const std::string& by);

 private:
  bool FreeSeatNumber(std::int64_t& number);
  // The change of the activation's seat, into the history; its seat's number looked up unless
  // given.
  bool RecordSeat(const char* kind, std::int64_t activation_id, std::int64_t seat_number = 0);

  SqlSession& session_;
  Entitlement entitlement_;
  std::string client_address_;
};

}  // namespace machinedata::store
