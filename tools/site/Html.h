// Small pieces for the site's HTML pages.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::site {

// Escapes text for element content and quoted attribute values.
std::string escapeHtml(std::string_view text);
// A whole page in the site's look, `body` already escaped.
std::string htmlPage(std::string_view title, std::string_view body);

} // namespace zelvo::site
