// What every JSON answer shares: the error object, a page of a list, and features and groups as
// arrays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machinedata::serve {

// Features as a JSON array of their numbers, "[0, 3]" (bit n: feature n).
void AppendFeatureArray(std::string& out, std::uint32_t features);

// Groups of facts as a JSON array of their keys, "["windows", "drive_c"]" (bit n: group n).
void AppendGroupArray(std::string& out, unsigned groups);

// {"status": 404, "reason": "not_found", "error": "Not Found"}: the status again, a reason that
// programs can tell apart, and words for a person; with "field": "seats" after them when a field
// of the request is to blame.
std::string RenderJsonError(int status, std::string_view reason, std::string_view message,
                            std::string_view field = {});

// {"total": 120, "page": 2, "page_size": 50, "NAME": [...]}: a page of a list with the count of
// all that match, each item written by render.
template <typename Item, typename Render>
std::string RenderPagedListJson(std::string_view name, const std::vector<Item>& items,
                                std::int64_t total, int page, int page_size, Render render) {
  std::string out = "{\"total\": " + std::to_string(total) + ", \"page\": " + std::to_string(page) +
                    ", \"page_size\": " + std::to_string(page_size) + ", \"" + std::string(name) +
                    "\": [";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += render(items[i]);
  }
  return out + "]}";
}

}  // namespace machinedata::serve
