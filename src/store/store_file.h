// The SQLite store's file as it was opened, told apart from whatever is at its path now: a store
// deleted or replaced under a running server would take writes that no one will ever read.
#pragma once

#include <sys/types.h>

#include <string>

namespace machinedata::store {

class StoreFile {
 public:
  // Notes which file is at the path now; false with the reason when there is none.
  bool Note(const std::string& path, std::string& error);
  // Notes the write-ahead log beside it too, once it is there.
  void NoteLog();
  // Whether the file, and its log once noted, are still the ones at their paths (one stat each);
  // false with the reason when either was deleted or replaced.
  bool StillThere(std::string& why) const;

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
  };
  static bool IdentityOf(const std::string& path, Identity& identity);

  std::string path_;
  Identity file_;
  Identity log_;
};

}  // namespace machinedata::store
