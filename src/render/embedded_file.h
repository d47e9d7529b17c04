// A file of the website compiled into the program: its name and its bytes. The files are named
// constants in the generated "page_files.h" (page_files::kPasteHtml for pages/paste.html).
#pragma once

#include <cstddef>
#include <string_view>

namespace machinedata::serve {

struct EmbeddedFile {
  std::string_view name;
  std::string_view content;
};

}  // namespace machinedata::serve
