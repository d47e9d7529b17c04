// The activation picture's geometry: each day's bar placed by its distance from the first day and
// scaled to the busiest day; every text goes through the page template's escaping.
#include "render/activation_chart.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "licence/licence_record.h"
#include "page_files.h"

namespace machinedata::serve {
namespace {

// Days from first to day; -1 when either is not a date.
int DayIndex(const std::string& first, const std::string& day) {
  std::int32_t from = 0;
  std::int32_t to = 0;
  if (!ParseDate(first, from) || !ParseDate(day, to)) return -1;
  return to - from;
}

// The days of the window with activations: a day's index from the first day, and its count.
std::vector<std::pair<int, std::int64_t>> DaysShown(const store::ActivationPicture& picture) {
  std::vector<std::pair<int, std::int64_t>> shown;
  for (const auto& [day, count] : picture.per_day) {
    const int index = DayIndex(picture.first_day, day);
    if (index >= 0 && index < picture.days && count > 0) shown.emplace_back(index, count);
  }
  return shown;
}

std::vector<TemplateValues> Bars(const store::ActivationPicture& picture,
                                 const std::vector<std::pair<int, std::int64_t>>& shown,
                                 std::int64_t most) {
  std::int32_t first = 0;
  ParseDate(picture.first_day, first);
  std::vector<TemplateValues> bars;
  for (const auto& [index, count] : shown) {
    const int height = static_cast<int>(std::max<std::int64_t>(1, count * kChartHeight / most));
    bars.emplace_back()
        .Text("x", std::to_string(index * kChartDayWidth))
        .Text("y", std::to_string(kChartHeight - height))
        .Text("height", std::to_string(height))
        .Text("day", FormatDate(first + index).chars)
        .Text("count", std::to_string(count));
  }
  return bars;
}

}  // namespace

Html RenderActivationChart(Language language, const store::ActivationPicture& picture) {
  const std::vector<std::pair<int, std::int64_t>> shown = DaysShown(picture);
  std::int64_t most = 0;
  std::int64_t total = 0;
  for (const auto& day : shown) {
    most = std::max(most, day.second);
    total += day.second;
  }
  std::int32_t first = 0;
  ParseDate(picture.first_day, first);
  const int width = picture.days * kChartDayWidth;
  const std::int64_t used_width =
      picture.seats <= 0
          ? 0
          : std::min<std::int64_t>(width, picture.seats_used * width / picture.seats);
  TemplateValues values;
  values.List("bars", Bars(picture, shown, most == 0 ? 1 : most))
      .Text("width", std::to_string(width))
      .Text("height", std::to_string(kChartHeight))
      .Text("axis_text_y", std::to_string(kChartHeight + 12))
      .Text("seats_y", std::to_string(kChartHeight + 20))
      .Text("svg_height", std::to_string(kChartHeight + 34))
      .Text("used_width", std::to_string(used_width))
      .Text("first_day", picture.first_day)
      .Text("last_day", FormatDate(first + picture.days - 1).chars)
      .Text("most", std::to_string(most))
      .Text("total", std::to_string(total))
      .Text("seats_used", std::to_string(picture.seats_used))
      .Text("seats", std::to_string(picture.seats))
      .Text("days", std::to_string(picture.days));
  return RenderTemplate(page_files::kActivationChartHtml, language, values);
}

}  // namespace machinedata::serve
