/*
 * Builds the HTML text of the site's pages: one function escapes text, the other wraps a body in
 * the shared head, styles and header. The page title is escaped here, while the body goes in as it
 * is, so callers escape what they put into it.
 */
#include "Html.h"

namespace zelvo::site {

std::string escapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the ampersands written by these replacements are not escaped a
    // second time.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string htmlPage(std::string_view title, std::string_view body)
{
    std::string page = R"(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)";
    page += escapeHtml(title);
    page += R"( · 栎映台</title>
<style>
body{margin:0;background:#f4efe6;color:#2b2520;font-family:"Noto Serif CJK SC",serif}
header{padding:18px 32px;border-bottom:1px solid #d9cfbf;font-size:20px}
main{max-width:960px;margin:0 auto;padding:24px 32px}
a{color:#8a3b12}
video{width:100%;max-height:60vh;background:#000;margin:8px 0 24px}
.muted{color:#7a6f64}
li{margin:6px 0}
</style></head><body><header>栎映台</header><main>
)";
    page += body;
    page += "\n</main></body></html>\n";
    return page;
}

} // namespace zelvo::site
