// The website's page templates, texts and stylesheet, compiled into the program.
#pragma once

#include <cstddef>
#include <string_view>

namespace machinedata::serve {

struct EmbeddedFile {
  std::string_view name;
  std::string_view content;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

// The file's content; empty when no file has that name.
std::string_view EmbeddedFileContent(std::string_view name);

}  // namespace machinedata::serve
