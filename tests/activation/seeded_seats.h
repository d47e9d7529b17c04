// Held seats put into a store with SQL, for the tests and the benchmark of a large entitlement:
// 100,000 seats in a second or two rather than 100,000 activations.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "activation_test_support.h"
#include "decode/paste_decoder.h"
#include "licence/licence_record.h"
#include "sample_lines.h"
#include "store/store_dialect.h"

namespace machinedata::serve::testing_support {

// Ids of the seeded rows: far above those the store numbers itself.
constexpr std::int64_t kSeededIds = 1000000000;

// Puts `count` held seats into the entitlement (ids first_id + 1 on), each with its receipt and
// licence, numbered 1 to count, and counts them on it. Each seat's network adapter and drive C: are
// its own, its processor and Windows those of the sample machines (MachineLine), as in a fleet of
// one model. The store at the location has this program's schema.
inline bool SeedHeldSeats(const std::string& location, std::int64_t entitlement, int count,
                          std::string& error, std::int64_t first_id = kSeededIds) {
  const bool postgres = location.rfind("postgres", 0) == 0;
  std::unique_ptr<store::StoreDialect> dialect =
      postgres ? store::OpenPostgresDialect(location, 1, std::chrono::seconds(60), error)
               : store::OpenSqliteDialect(location, error);
  if (!dialect) return false;
  GroupHashes sample;
  HashMachineGroups(0, MachineLine(0), sample);
  const std::string bytes = postgres ? "convert_to('seeded', 'UTF8')" : "CAST('seeded' AS BLOB)";
  const std::string numbers =
      "WITH RECURSIVE n(i) AS (SELECT CAST(1 AS BIGINT) UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(count) + ") SELECT ";
  const std::string id = std::to_string(first_id) + " + i";
  const std::string script =
      "BEGIN;"
      "INSERT INTO receipt (id, received_at, reference, client_address, status, text) " +
      numbers + id + ", '2026-12-01T00:00:00Z', '', '127.0.0.1', '" +
      DecodeStatusName(DecodeStatus::kDecoded) + "', " + bytes +
      " FROM n;"
      "INSERT INTO receipt_line (receipt_id, reading, line, hardware_address) " +
      numbers + id + ", 1, " + bytes + ", " + bytes +
      " FROM n;"
      "INSERT INTO licence (id, receipt_id, serial, product, issued, expires, features, "
      "tolerance, text, key_id) " +
      numbers + id + ", " + id +
      ", i, 'Acme', '2026-12-01', '', 0, 1, 'seeded licence', 1 FROM n;"
      "INSERT INTO activation (id, entitlement_id, receipt_id, licence_id, activated_at, "
      "network_adapter_hash, processor_hash, windows_hash, drive_c_hash, seat_number) " +
      numbers + id + ", " + std::to_string(entitlement) + ", " + id + ", " + id +
      ", '2026-12-01T00:00:00Z', i * 2654435761 % 4294967296, " + std::to_string(sample[1]) + ", " +
      std::to_string(sample[2]) + ", (i * 40503 + 12345) % 4294967296, i FROM n;" +
      "UPDATE entitlement SET seats_used = seats_used + " + std::to_string(count) +
      " WHERE id = " + std::to_string(entitlement) + ";COMMIT;" + (postgres ? "ANALYZE;" : "");
  return dialect->WithSession(
      [&](store::SqlSession& session, std::string& why) {
        if (session.RunScript(script)) return true;
        why = session.Error();
        return false;
      },
      error);
}

}  // namespace machinedata::serve::testing_support
