#include "CSafeLink.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace CSafeLink
{
namespace
{
bool isAllowedCharacter(juce::juce_wchar c)
{
    if (c <= 0x20 || c >= 0x7f) // whitespace, control characters and anything past ASCII
        return false;
    switch (c)
    {
    case '"':
    case '\'':
    case '\\':
    case '`':
    case '$':
        return false;
    default:
        return true;
    }
}

// Host names, IPv4 addresses and bracketed IPv6 addresses.
bool isHost(const juce::String& host)
{
    if (host.isEmpty())
        return false;
    if (host.startsWithChar('['))
        return host.endsWithChar(']') && host.length() > 2 &&
               host.substring(1, host.length() - 1).containsOnly("0123456789abcdefABCDEF:.");
    return host.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") &&
           !host.startsWithChar('-') && !host.startsWithChar('.');
}

// "vendor.com", "www.vendor.com:8080/support": a domain name (two labels or more, the last of
// letters alone, as every top-level domain is) with an optional port, then the end or a path,
// query or fragment.
bool startsWithDomainName(const juce::String& text)
{
    const int end = text.indexOfAnyOf("/?#");
    const auto authority = end < 0 ? text : text.substring(0, end);
    if (authority.containsChar('@'))
        return false;
    const auto host = authority.upToFirstOccurrenceOf(":", false, false);
    if (authority.containsChar(':'))
    {
        const auto port = authority.fromFirstOccurrenceOf(":", false, false);
        if (port.isEmpty() || !port.containsOnly("0123456789"))
            return false;
    }
    const auto topLevel = host.fromLastOccurrenceOf(".", false, false);
    return host.containsChar('.') && isHost(host) && topLevel.length() >= 2 &&
           topLevel.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

// "sales@vendor.com": one '@' with text on both sides, and nothing a scheme or path would have.
bool isBareMailAddress(const juce::String& text)
{
    const int at = text.indexOfChar('@');
    return at > 0 && at < text.length() - 1 && text.lastIndexOfChar('@') == at &&
           !text.containsAnyOf(":/");
}

bool hasWebHost(const juce::String& url, int schemeLength)
{
    const juce::String rest = url.substring(schemeLength);
    const int end = rest.indexOfAnyOf("/?#");
    juce::String authority = end < 0 ? rest : rest.substring(0, end);
    authority = authority.fromLastOccurrenceOf("@", false, false); // drop any user information
    juce::String host = authority;
    // A port follows the last ':' (outside an IPv6 literal) and is all digits.
    const int colon = authority.lastIndexOfChar(':');
    if (colon >= 0 && colon > authority.lastIndexOfChar(']'))
    {
        if (!authority.substring(colon + 1).containsOnly("0123456789"))
            return false;
        host = authority.substring(0, colon);
    }
    return isHost(host);
}
} // namespace

bool isSafe(const juce::String& url)
{
    if (url.isEmpty() || url.length() > maxLength)
        return false;
    for (auto p = url.getCharPointer(); !p.isEmpty(); ++p)
        if (!isAllowedCharacter(*p))
            return false;
    if (url.startsWithIgnoreCase("http://"))
        return hasWebHost(url, 7);
    if (url.startsWithIgnoreCase("https://"))
        return hasWebHost(url, 8);
    if (url.startsWithIgnoreCase("mailto:"))
        return url.length() > 7;
    return false;
}

bool launchWithSystem(const juce::String& url)
{
#if JUCE_LINUX || JUCE_BSD
    // Children whose start we asked for, kept until they end: asking whether one still runs
    // collects its exit status, so no zombie stays behind for the host's lifetime.
    static std::vector<std::unique_ptr<juce::ChildProcess>> launched;
    launched.erase(std::remove_if(launched.begin(), launched.end(),
                                  [](const auto& p) { return !p->isRunning(); }),
                   launched.end());
    auto process = std::make_unique<juce::ChildProcess>();
    // execvp with these two arguments: the address is never seen by a shell.
    if (!process->start(juce::StringArray{"xdg-open", url}, 0))
        return false;
    launched.push_back(std::move(process));
    return true;
#else
    return juce::URL(url).launchInDefaultBrowser();
#endif
}

juce::String withScheme(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.startsWithIgnoreCase("http://") || trimmed.startsWithIgnoreCase("https://") ||
        trimmed.startsWithIgnoreCase("mailto:"))
        return trimmed;
    if (startsWithDomainName(trimmed))
        return "https://" + trimmed;
    if (isBareMailAddress(trimmed))
        return "mailto:" + trimmed;
    return trimmed;
}

bool open(const juce::String& url, const Launcher& launch)
{
    const auto address = withScheme(url);
    if (!isSafe(address) || !launch)
        return false;
    return launch(address);
}
} // namespace CSafeLink
