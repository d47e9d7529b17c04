// One JSON POST to the vendor's site and what came back (Windows builds: WinHTTP).
#pragma once

#include <string_view>

#include "licence/site_exchange.h"

namespace machinedata {

// Posts the JSON body to the path on the site: HTTPS verified against the system's certificate
// store, the system's proxy (none for a loopback host), each step of the exchange within
// timeout_ms, no redirect followed, an answer longer than kMaxSiteAnswerBytes not read.
SiteExchange PostToSite(const SiteAddress& address, std::string_view path, std::string_view json,
                        int timeout_ms);

}  // namespace machinedata
