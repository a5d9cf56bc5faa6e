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

bool open(const juce::String& url, const Launcher& launch)
{
    if (!isSafe(url) || !launch)
        return false;
    return launch(url);
}
} // namespace CSafeLink
