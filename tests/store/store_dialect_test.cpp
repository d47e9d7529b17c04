// The shared statements written in a dialect's placeholders: marks outside quoted literals only,
// reused where the dialect reuses placeholders, and else one placeholder and one copy of the
// parameter for each place, in the order the places stand.
#include "store/store_dialect.h"

#include <gtest/gtest.h>

namespace machinedata::store {
namespace {

std::string Dollar(int number) { return "$" + std::to_string(number); }
std::string Question(int) { return "?"; }

// Each parameter given, as the text or number it carries, in order.
std::string Given(const SqlParameters& parameters) {
  std::string list;
  for (const SqlParameters::Value& value : parameters.values()) {
    list +=
        (list.empty() ? "" : " ") +
        (value.kind == SqlParameters::Kind::kInteger ? std::to_string(value.integer) : value.bytes);
  }
  return list;
}

TEST(WriteInDialect, WritesEachMarkAsTheDialectsPlaceholder) {
  const SqlFeatures reuses = {Dollar, true, true, nullptr, nullptr};
  const SqlFeatures single = {Question, false, false, "SELECT 1", "SELECT 1"};
  const SqlParameters parameters = SqlParameters().Text("a").Integer(7).Text("c");
  const struct {
    const char* shared;
    const SqlFeatures& features;
    const char* native;
    const char* given;
  } cases[] = {
      {"WHERE x = $1 AND y = $2", reuses, "WHERE x = $1 AND y = $2", "a 7 c"},
      {"WHERE x = $1 AND y = $2", single, "WHERE x = ? AND y = ?", "a 7"},
      {"WHERE ($1 = '' OR r = $1) AND (id < $2 OR $2 = 0)", single,
       "WHERE (? = '' OR r = ?) AND (id < ? OR ? = 0)", "a a 7 7"},
      {"SET l = $2 WHERE id = $1", single, "SET l = ? WHERE id = ?", "7 a"},
      {"WHERE t = '$1' AND u = $3", single, "WHERE t = '$1' AND u = ?", "c"},
      {"WHERE t = 'it''s $2' AND u = $1", single, "WHERE t = 'it''s $2' AND u = ?", "a"},
      {"SELECT $ AS cost, $12", reuses, "SELECT $ AS cost, $12", "a 7 c"},
  };
  for (const auto& c : cases) {
    std::string native;
    SqlParameters given;
    WriteInDialect(c.features, c.shared, parameters, native, given);
    EXPECT_EQ(native, c.native) << c.shared;
    if (c.features.reuses_placeholders) given = parameters;
    EXPECT_EQ(Given(given), c.given) << c.shared;
  }
}

}  // namespace
}  // namespace machinedata::store
