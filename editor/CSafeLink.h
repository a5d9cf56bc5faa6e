#pragma once
#include <juce_core/juce_core.h>

#include <functional>

// Opens web and mail links named by an instrument's layout (a button's text binding, the
// panel's website). A layout is outside input, so only http and https addresses with a host and
// mailto addresses are opened, and never through a shell: JUCE's launchInDefaultBrowser hands
// the text to /bin/sh on Linux, where "$(...)" in a layout would run a command.
//
// Message thread.
namespace CSafeLink
{
// Longer texts are refused: no real address comes near it.
constexpr int maxLength = 2048;

// True for "http://host...", "https://host..." (scheme in any case) and "mailto:..." made of
// printable ASCII without spaces, quotes, backslash, backtick or '$'.
bool isSafe(const juce::String& url);

// Hands an accepted address to the system; returns false when it could not be started.
using Launcher = std::function<bool(const juce::String& url)>;

// On Linux `xdg-open` started with an argument vector (no shell); elsewhere JUCE's browser
// launch, which involves no shell there.
bool launchWithSystem(const juce::String& url);

// Layouts name their links as people write them: a web address without its scheme
// ("www.vendor.com", "vendor.com/support") gets "https://" and a mail address without "mailto:"
// ("sales@vendor.com") gets "mailto:"; anything else comes back as it is. Blanks around the
// text are dropped.
juce::String withScheme(const juce::String& text);

// Opens url, completed by withScheme, when it is then safe; false (and nothing started)
// otherwise.
bool open(const juce::String& url, const Launcher& launch = launchWithSystem);
} // namespace CSafeLink
