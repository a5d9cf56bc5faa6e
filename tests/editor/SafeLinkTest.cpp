#include "CSafeLink.h"

#include <gtest/gtest.h>

namespace
{
struct LinkCase
{
    const char* what;
    const char* url;
    bool opens;
    const char* opened = nullptr; // what is handed to the system; null: url as it is
};

// Refused cases include shell metacharacters, whitespace, control and non-ASCII bytes, non-web
// schemes and malformed hosts or ports.
const LinkCase linkCases[] = {
    {"http with a host", "http://example.com", true},
    {"https with path, query and fragment", "https://example.com/a/b?x=1&y=2#top", true},
    {"scheme in capitals", "HTTPS://Example.COM/", true},
    {"port and user", "http://user@example.com:8080/x", true},
    {"IPv4 host", "http://192.168.0.1/", true},
    {"IPv6 host", "http://[::1]:80/", true},
    {"mail", "mailto:someone@example.com", true},
    {"command substitution", "http://x/$(touch /tmp/p)", false},
    {"backticks", "http://x/`id`", false},
    {"closing quote", "http://a\"; touch /tmp/p; echo \"", false},
    {"single quote", "http://x/'a'", false},
    {"backslash", "http://x\\y", false},
    {"space", "http://x/a b", false},
    {"tab", "http://x/a\tb", false},
    {"newline", "http://x/\nrm", false},
    {"control character", "http://x/\x01", false},
    {"non-ASCII", "http://ex\xc3\xa4mple.com", false},
    {"no host", "http://", false},
    {"empty host before path", "https:///etc/passwd", false},
    {"port that is not a number", "http://x:y/", false},
    {"host starting with a dash", "http://-x/", false},
    {"local file", "file:///etc/passwd", false},
    {"plain path", "/usr/bin/xterm", false},
    {"relative name", "xterm", false},
    {"other scheme", "javascript:alert(1)", false},
    {"scheme-less", "//example.com", false},
    {"empty mail", "mailto:", false},
    {"empty", "", false},
    {"option-like", "--help", false},
    // Written without a scheme, as people write them.
    {"web address without a scheme", "www.vendor.com", true, "https://www.vendor.com"},
    {"domain with a path", "vendor.com/support?a=1", true, "https://vendor.com/support?a=1"},
    {"domain with a port", "shop.vendor.co.uk:8080", true, "https://shop.vendor.co.uk:8080"},
    {"blanks around", " www.vendor.com\n", true, "https://www.vendor.com"},
    {"mail address without mailto", "sales@vendor.com", true, "mailto:sales@vendor.com"},
    {"mail address with a subject", "a.b@vendor.com?subject=Hi", true,
     "mailto:a.b@vendor.com?subject=Hi"},
    {"domain with a command", "www.vendor.com/$(id)", false},
    {"domain with a space", "www.vendor.com/a b", false},
    {"domain whose last label is a number", "1.5", false},
    {"name without a dot", "localhost", false},
    {"host starting with a dot", ".vendor.com", false},
    {"port that is not a number", "vendor.com:x", false},
    {"two at signs", "a@b@vendor.com", false},
    {"at sign alone", "@vendor.com", false},
    {"mail address with a command", "`id`@vendor.com", false},
    {"a number before the address", "-1 https://example.com/", false},
};
} // namespace

TEST(SafeLink, OpensOnlyWebAndMailAddresses)
{
    for (const auto& c : linkCases)
    {
        SCOPED_TRACE(c.what);
        // The bytes are decoded as UTF-8, so the non-ASCII case reaches open as a decoded
        // character rather than as raw bytes.
        const juce::String url = juce::String::fromUTF8(c.url);
        juce::StringArray launched;
        // The launcher always reports success here, so open's result depends only on whether the
        // address passes its checks.
        const bool opened = CSafeLink::open(url,
                                            [&](const juce::String& u)
                                            {
                                                launched.add(u);
                                                return true;
                                            });
        EXPECT_EQ(opened, c.opens);
        // A refused address must never reach the launcher, and an accepted one must be launched
        // exactly once.
        EXPECT_EQ(launched.size(), c.opens ? 1 : 0);
        if (c.opens)
            EXPECT_EQ(launched[0], c.opened != nullptr ? juce::String(c.opened) : url);
    }
}

TEST(SafeLink, RefusesAbsurdlyLongAddresses)
{
    const juce::String base = "https://example.com/";
    // The base is 20 characters, so fits is exactly maxLength long and must pass, while one more
    // character must fail; the limit is inclusive.
    const auto fits =
        base + juce::String::repeatedString("a", CSafeLink::maxLength - base.length());
    EXPECT_TRUE(CSafeLink::isSafe(fits));
    EXPECT_FALSE(CSafeLink::isSafe(fits + "a"));
}

TEST(SafeLink, AFailedLaunchIsReported)
{
    // Even an address that passes the checks yields false when the launcher reports failure.
    EXPECT_FALSE(CSafeLink::open("https://example.com", [](const juce::String&) { return false; }));
}
