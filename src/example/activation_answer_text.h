// What licence_example.exe shows after Activate or Give back: the activation's outcome in the
// customer's words, with the licence's own answer when one came, and on an unreachable site the
// way by hand (the site's /activate page); in English or Polish.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "licence/machinedata_licence.h"

namespace machinedata {

// The answer as UTF-8. site_url is the site the program asked (for the address of its
// /activate page); today and interface_language as LicenceAnswerText takes them.
std::string ActivationAnswerText(const machinedata_activation_answer& answer,
                                 std::string_view site_url, int32_t today,
                                 int32_t interface_language);

}  // namespace machinedata
