// Which file a path names, by its device and inode.
#include "store/store_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace machinedata::store {

// Leaves identity untouched when stat fails, so a file not found keeps known false, and errno
// still holds the reason that Note puts in its error.
bool StoreFile::IdentityOf(const std::string& path, Identity& identity) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  identity = {status.st_dev, status.st_ino, true};
  return true;
}

bool StoreFile::Note(const std::string& path, std::string& error) {
  path_ = path;
  if (IdentityOf(path, file_)) return true;
  error = "cannot find the store " + path + ": " + std::strerror(errno);
  return false;
}

// A missing log is no error here: log_ stays unknown, and StillThere then checks the store's file
// alone.
void StoreFile::NoteLog() { IdentityOf(path_ + "-wal", log_); }

bool StoreFile::StillThere(std::string& why) const {
  for (const auto& [suffix, noted] : {std::pair{"", &file_}, std::pair{"-wal", &log_}}) {
    if (!noted->known) continue;
    Identity now;
    const bool found = IdentityOf(path_ + suffix, now);
    // An inode number is unique only within one file system, so the device must match too; a file
    // renamed over the path fails here though the name is unchanged.
    if (found && now.device == noted->device && now.inode == noted->inode) continue;
    why = std::string("the store's file was ") + (found ? "replaced" : "deleted") +
          " while it was open: " + path_ + suffix +
          "; its receipts are refused until pasteline serve is started again";
    return false;
  }
  return true;
}

}  // namespace machinedata::store
