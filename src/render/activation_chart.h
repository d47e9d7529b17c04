// The picture of an entitlement's activations, or all of them: a bar a day over the days counted
// and seats used against seats, drawn as SVG on the server so that the page needs no script.
#pragma once

#include "render/language.h"
#include "render/page_template.h"
#include "store/records.h"

namespace machinedata::serve {

// The bars' drawing area, in the SVG's own units: a bar is kChartDayWidth wide, the highest day
// kChartHeight high.
inline constexpr int kChartDayWidth = 4;
inline constexpr int kChartHeight = 100;

Html RenderActivationChart(Language language, const store::ActivationPicture& picture);

}  // namespace machinedata::serve
