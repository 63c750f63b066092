/*
 * Works out from the environment alone which proxy a URL would be sent through. proxyFor splits
 * the URL with libcurl's own parser, lets exemptFromProxy test the host against the no_proxy list,
 * and only then looks for a proxy variable, whose value it cuts down to host and port. Nothing is
 * kept between calls, so a changed variable counts from the next call on.
 */
#include "Proxy.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>

#include "CurlUrl.h"
#include "common/AsciiText.h"

namespace zelvo {

namespace {

// As libcurl reads a variable: an empty value is no value.
std::optional<std::string> env(const std::string& name)
{
    const char* v = std::getenv(name.c_str());
    if (!v || !*v)
        return std::nullopt;
    // Copied because a later change of the environment may invalidate the pointer getenv returned.
    return std::string(v);
}

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Whether the first `bits` bits of two addresses of `family` agree; 0 bits
// (no prefix given) means the whole address.
bool sameNetwork(int family, const std::string& address, const std::string& network, unsigned bits)
{
    std::array<unsigned char, 16> a{}, n{};
    const unsigned total = family == AF_INET ? 32 : 128;
    if (bits > total || ::inet_pton(family, address.c_str(), a.data()) != 1 ||
        ::inet_pton(family, network.c_str(), n.data()) != 1)
        return false;
    // bits is now at most 32 or 128, so the byte indexes below stay inside the 16-byte arrays.
    if (bits == 0)
        bits = total;
    for (unsigned i = 0; i < bits / 8; ++i)
        if (a[i] != n[i])
            return false;
    if (const unsigned rest = bits % 8) {
        const unsigned mask = (0xFFu << (8 - rest)) & 0xFFu;
        if ((a[bits / 8] ^ n[bits / 8]) & mask)
            return false;
    }
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

bool exemptFromProxy(std::string_view host, std::string_view noProxy)
{
    if (host.empty() || noProxy.empty())
        return false;
    if (noProxy == "*")
        return true;
    // Stays 0 for a host name; otherwise it picks the address comparison in the loop below.
    int family = 0;
    std::string name;
    if (host.front() == '[') {
        const auto end = host.find(']');
        if (end == std::string_view::npos)
            return false;
        name = std::string(host.substr(1, end - 1));
        family = AF_INET6;
    } else {
        name = std::string(host);
        // Only whether the host parses as IPv4 matters; the bytes are not used. A name loses one
        // trailing dot, so "example.com." matches like "example.com".
        std::array<unsigned char, 4> v4{};
        if (::inet_pton(AF_INET, name.c_str(), v4.data()) == 1)
            family = AF_INET;
        else if (name.back() == '.')
            name.pop_back();
    }
    const std::string lowerName = asciiLower(name);

    std::size_t i = 0;
    while (i < noProxy.size()) {
        // After this the token is empty only at the end of the list.
        while (i < noProxy.size() && (isBlank(noProxy[i]) || noProxy[i] == ','))
            ++i;
        std::size_t end = i;
        while (end < noProxy.size() && !isBlank(noProxy[end]) && noProxy[end] != ',')
            ++end;
        std::string_view token = noProxy.substr(i, end - i);
        i = end;
        if (token.empty())
            continue;
        if (family == 0) {
            if (token.back() == '.')
                token.remove_suffix(1);
            if (!token.empty() && token.front() == '.')
                token.remove_prefix(1);
            const std::string t = asciiLower(token);
            if (t.empty() || t.size() > lowerName.size())
                continue;
            if (t.size() == lowerName.size()
                    ? t == lowerName
                    : lowerName.ends_with(t) && lowerName[lowerName.size() - t.size() - 1] == '.')
                return true;
        } else {
            std::string network(token);
            unsigned bits = 0;
            // inet_pton refuses a prefix, so it is cut off the address. Without a slash bits stays
            // 0 and the whole address must match.
            if (const auto slash = network.find('/'); slash != std::string::npos) {
                bits = static_cast<unsigned>(std::strtoul(network.c_str() + slash + 1, nullptr, 10));
                network.resize(slash);
            }
            if (sameNetwork(family, name, network, bits))
                return true;
        }
    }
    return false;
}

std::optional<std::string> proxyFor(std::string_view url)
{
    CurlUrl u = parseCurlUrl(url);
    if (!u)
        return std::nullopt;
    const std::optional<std::string> scheme = curlUrlPart(u.get(), CURLUPART_SCHEME);
    const std::optional<std::string> host = curlUrlPart(u.get(), CURLUPART_HOST);
    if (!scheme || !host)
        return std::nullopt;
    const std::optional<std::string> noProxy = env("no_proxy") ? env("no_proxy") : env("NO_PROXY");
    if (noProxy && exemptFromProxy(*host, *noProxy))
        return std::nullopt;

    const std::string name = asciiLower(*scheme) + "_proxy";
    std::optional<std::string> proxy = env(name);
    // An upper-case HTTP_PROXY may come from a web server's request (CGI):
    // libcurl never reads it, nor does this.
    if (!proxy && name != "http_proxy")
        proxy = env(upper(name));
    if (!proxy)
        proxy = env("all_proxy");
    if (!proxy)
        proxy = env("ALL_PROXY");
    if (!proxy)
        return std::nullopt;

    // The flags let a value without a scheme, such as "proxy.example:3128", or with one libcurl
    // does not know, still be parsed.
    CurlUrl p = parseCurlUrl(*proxy, CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME);
    const std::optional<std::string> proxyHost = p ? curlUrlPart(p.get(), CURLUPART_HOST) : std::nullopt;
    if (!proxyHost)
        return std::string();
    const std::optional<std::string> port = curlUrlPart(p.get(), CURLUPART_PORT);
    return port ? *proxyHost + ":" + *port : *proxyHost;
}

} // namespace zelvo
