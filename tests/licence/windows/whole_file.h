// A file's whole contents, for the Windows licence tests and timer; empty when it cannot be read.
#pragma once

#include <cstdio>
#include <string>

inline std::string WholeFile(const std::string& path) {
  std::string contents;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return contents;
  char chunk[1024];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) contents.append(chunk, got);
  std::fclose(file);
  return contents;
}
