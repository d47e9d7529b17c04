// What every JSON answer shares: the error object and a page of a list, written by the one JSON
// writer (decode/json_writer.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decode/json_writer.h"

namespace machinedata::serve {

// "status": 404, "reason": "not_found", "error": "Not Found" within the object being written: the
// status again, a reason that programs can tell apart, and words for a person; with "field":
// "seats" after them when a field of the request is to blame.
void WriteJsonErrorMembers(JsonWriter& json, int status, std::string_view reason,
                           std::string_view message, std::string_view field = {});

// {"status": 404, "reason": "not_found", "error": "Not Found"}, as above.
std::string RenderJsonError(int status, std::string_view reason, std::string_view message,
                            std::string_view field = {});

// {"total": 120, "page": 2, "page_size": 50, "NAME": [...]}: a page of a list with the count of
// all that match, each item written by write(json, item).
template <typename Item, typename Write>
std::string RenderPagedListJson(std::string_view name, const std::vector<Item>& items,
                                std::int64_t total, int page, int page_size, Write write) {
  std::string out;
  JsonWriter json(out);
  json.BeginObject().Key("total").Integer(total).Key("page").Integer(page);
  json.Key("page_size").Integer(page_size).Key(name).BeginArray();
  for (const Item& item : items) write(json, item);
  json.EndArray().EndObject();
  return out;
}

}  // namespace machinedata::serve
