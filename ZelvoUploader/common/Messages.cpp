#include "common/Messages.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <libintl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace zelvo {

namespace {

std::once_flag started;
bool english = false;
std::string domainName = "zelvo";

// Installed programs find the catalogue beside them (bin/../share/locale),
// each package under its own name: the window's media module, which opens
// the catalogue by itself, takes whichever of the two is there. Programs
// and tests run from the build tree read the build's own.
void bindCatalogue(const char* domain)
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto installed = exe.parent_path().parent_path() / "share" / "locale";
    for (const std::string& name : {std::string(domain), std::string("zelvo"), std::string("zelvo-uploader")}) {
        if (ec || !installed.is_absolute())
            break;
        if (std::filesystem::exists(installed / "en" / "LC_MESSAGES" / (name + ".mo"), ec)) {
            domainName = name;
            bindtextdomain(name.c_str(), installed.c_str());
            bind_textdomain_codeset(name.c_str(), "UTF-8");
            return;
        }
    }
    bindtextdomain(domain, ZELVO_BUILD_LOCALE_DIR);
    bind_textdomain_codeset(domain, "UTF-8");
}

// glibc reads no catalogue under the C locale, which an unset environment
// or a locale that is not installed leaves.
void keepMessagesOutOfC()
{
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (!messages || std::string_view(messages) == "C" || std::string_view(messages) == "POSIX")
        std::setlocale(LC_MESSAGES, "C.UTF-8");
}

void open(const char* domain)
{
    domainName = domain;
    english = !chineseDesktop();
    if (!english)
        return;
    // The words follow the choice made above whatever the locale names:
    // glibc looks at LANGUAGE first.
    setenv("LANGUAGE", "en", 1);
    keepMessagesOutOfC();
    bindCatalogue(domain);
}

} // namespace

bool chineseDesktop()
{
    std::string_view first;
    if (const char* language = std::getenv("LANGUAGE"); language && *language)
        first = std::string_view(language).substr(0, std::string_view(language).find(':'));
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!first.empty())
            break;
        if (const char* value = std::getenv(name); value && *value)
            first = value;
    }
    return first == "zh" || first.starts_with("zh_") || first.starts_with("zh.");
}

void startMessages(const char* domain)
{
    // An unknown locale leaves the C one, where the words still come.
    std::setlocale(LC_ALL, "");
    // Figures in options, JSON and the settings are read and written as
    // scripts expect, whatever the desktop's decimal mark.
    std::setlocale(LC_NUMERIC, "C");
    std::call_once(started, open, domain);
    // Again after a toolkit set the locale from the environment once more.
    if (english)
        keepMessagesOutOfC();
}

const char* translated(const char* chinese)
{
    std::call_once(started, open, "zelvo");
    return english ? dgettext(domainName.c_str(), chinese) : chinese;
}

const char* translatedPlural(const char* chinese, const char* chinesePlural, unsigned long n)
{
    std::call_once(started, open, "zelvo");
    return english ? dngettext(domainName.c_str(), chinese, chinesePlural, n) : chinese;
}

std::string fill(std::string_view format, std::initializer_list<std::string_view> arguments)
{
    std::string out;
    out.reserve(format.size() + 32);
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(format[i + 1] - '1');
            if (n < arguments.size()) {
                out += *(arguments.begin() + n);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace zelvo
