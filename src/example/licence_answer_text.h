// What licence_example.exe shows after a check: whose licence it is and until when, or why it does
// not hold and which groups of the machine's facts differ; in English or Polish.
#pragma once

#include <cstdint>
#include <string>

#include "licence/machinedata_licence.h"

namespace machinedata {

// The answer line as UTF-8. today is the day the check ran (days since 2000-01-01), from which
// days_left gives the licence's last day; interface_language is kLanguageEnglish or
// kLanguagePolish.
std::string LicenceAnswerText(const machinedata_licence_answer& answer, int32_t today,
                              int32_t interface_language);

}  // namespace machinedata
