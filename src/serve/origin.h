// The site's own origin, and whether a post came from a page of another site.
#pragma once

#include <string>

#include "http/http_message.h"

namespace machinedata::serve {

// "https://licences.example:8443" as a browser writes it in Origin: scheme http or https, the host
// in lower case, the port only when it is not the scheme's own; false for anything else (a path,
// a user, a port out of range).
bool ParsePublicOrigin(const std::string& text, std::string& origin);

// A post that a page of another site made: its Origin is not the site's (public_origin when the
// site is behind a proxy, else what Host names), or it hides its origin and the browser says it
// came from elsewhere. Clients that are not browsers send neither.
bool IsCrossSite(const http::HttpRequest& request, const std::string& public_origin);

}  // namespace machinedata::serve
