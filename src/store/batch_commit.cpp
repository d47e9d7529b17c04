// The batch's transaction: all receipts in one commit; after a refused receipt each one in a
// transaction of its own; after a commit whose answer was lost with the connection, the database
// asked whether it was made.
#include "store/batch_commit.h"

#include "store/receipt_rows.h"

namespace machinedata::store {
namespace {

enum class CommitEnd { kCommitted, kRolledBack, kUnknown };

CommitEnd TryCommitBatch(StoreDialect& dialect, SqlSession& session,
                         const std::vector<PendingAdd*>& batch, std::string& error) {
  const auto roll_back = [&] {
    error = session.Error();
    session.Run("ROLLBACK");
    return CommitEnd::kRolledBack;
  };
  if (!session.Run(dialect.BeginWrite())) return roll_back();
  for (PendingAdd* add : batch) {
    add->error.clear();
    if (InsertReceipt(session, *add->receipt, false)) continue;
    if (batch.size() == 1 || session.Lost()) return roll_back();
    roll_back();
    for (PendingAdd* alone : batch) {
      if (session.Lost()) {
        alone->error = "the connection to the database was lost";
        continue;
      }
      TryCommitBatch(dialect, session, {alone}, alone->error);
    }
    // Each receipt's own outcome is final: none may be tried again with the whole batch.
    return CommitEnd::kCommitted;
  }
  if (!session.Run("COMMIT")) {
    if (session.Lost()) {
      error = session.Error();
      return CommitEnd::kUnknown;
    }
    return roll_back();
  }
  for (PendingAdd* add : batch) add->stored = true;
  return CommitEnd::kCommitted;
}

// After a commit whose answer was lost: whether it was made shows in the database, by the first
// receipt of the batch that was not refused.
bool WasCommitted(SqlSession& session, const std::vector<PendingAdd*>& batch, bool& committed) {
  for (const PendingAdd* add : batch) {
    if (!add->error.empty()) continue;
    SqlRows found;
    if (!session.Run("SELECT id FROM receipt WHERE id = $1",
                     SqlParameters().Integer(add->receipt->id), &found)) {
      return false;
    }
    committed = found.size() == 1;
    return true;
  }
  return false;
}

}  // namespace

void CommitBatch(StoreDialect& dialect, const std::vector<PendingAdd*>& batch) {
  bool commit_unknown = false;
  std::string error;
  const bool committed = dialect.WithSession(
      [&](SqlSession& session, std::string& why) {
        if (commit_unknown) {
          bool made = false;
          if (!WasCommitted(session, batch, made)) return false;
          if (made) {
            for (PendingAdd* add : batch) add->stored = add->error.empty();
            return true;
          }
        }
        const CommitEnd end = TryCommitBatch(dialect, session, batch, why);
        commit_unknown = end == CommitEnd::kUnknown;
        return end == CommitEnd::kCommitted;
      },
      error);
  if (committed) return;
  for (PendingAdd* add : batch) {
    add->stored = false;
    if (add->error.empty()) add->error = error;
  }
}

}  // namespace machinedata::store
