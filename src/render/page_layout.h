// What every page shares: the site's layout around a page's content, the notice page, a value
// written into a link's query, and the names of groups of facts.
#pragma once

#include <string>
#include <string_view>

#include "render/page_template.h"

namespace machinedata::serve {

// The content in the site's layout, with its title.
std::string Page(Language language, std::string_view title, const Html& content);

// A page with a heading and one paragraph, both page texts: not found, vendor pages off.
std::string RenderNoticePage(Language language, std::string_view heading_key,
                             std::string_view text_key);

// The text as a URL query's value: letters, digits and "-_.~" as they are, every other byte
// %-escaped.
std::string QueryValue(std::string_view text);

// The names of the groups (bit n: group n) in the language, "network adapter, Windows"; the
// check's "none" for no group.
std::string GroupsText(Language language, unsigned groups);

}  // namespace machinedata::serve
