// The entitlements' and activations' statements, written once for both databases, and the mapping
// between their rows and Entitlement and Activation; the copy of their tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "store/records.h"
#include "store/sql_values.h"

namespace machinedata::store {

class SqlSession;

// The entitlements the condition selects ("WHERE ...").
bool SelectEntitlements(SqlSession& session, const std::string& condition,
                        const SqlParameters& parameters, std::vector<Entitlement>& found);

// The activations the condition selects ("WHERE ... "), oldest first, with the first line of
// their receipt and their licence; a page of them when a limit is given.
bool SelectActivations(SqlSession& session, const std::string& condition,
                       const SqlParameters& parameters, std::vector<Activation>& found,
                       const std::string& page = {});
// The same without the line and licence: the rows of each condition, followed by its order and
// limit, added to `found`, all of them asked in one statement.
bool SelectSeats(SqlSession& session, const std::vector<std::string>& conditions_and_orders,
                 const SqlParameters& parameters, std::vector<Activation>& found);
// Conditions for it: every activation of the entitlement $1, and those of them holding a seat.
inline constexpr char kOfEntitlement[] = "WHERE activation.entitlement_id = $1 ";
inline constexpr char kActiveOfEntitlement[] =
    "WHERE activation.entitlement_id = $1 AND activation.released_at IS NULL ";

// Insert the record with a new id, which they set.
bool InsertEntitlement(SqlSession& session, Entitlement& entitlement);
bool InsertActivation(SqlSession& session, Activation& activation);

// Stores a key's hash for the entitlement.
bool InsertKey(SqlSession& session, std::int64_t entitlement_id, const std::string& key_hash);

// Adds one change to its entitlement's history, at the time now: in the change's own transaction.
bool InsertEvent(SqlSession& session, EntitlementEvent event);
// The entitlement's history, newest first: at most limit changes, older than before_id unless it
// is 0.
bool SelectHistory(SqlSession& session, std::int64_t entitlement_id, std::int64_t before_id,
                   int limit, std::vector<EntitlementEvent>& found);

// The rows of the entitlement, entitlement_key, activation and
// entitlement_history tables as stored, numbers and all:
// what a copy of the store carries besides the receipts.
struct EntitlementTableRows {
  std::array<SqlRows, 4> tables;
};

bool ReadEntitlementTables(SqlSession& session, EntitlementTableRows& rows);
// Into a store that holds the receipts and licences the activations name.
bool WriteEntitlementTables(SqlSession& session, const EntitlementTableRows& rows,
                            std::string& error);

}  // namespace machinedata::store
