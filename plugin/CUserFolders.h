#pragma once
#include <juce_core/juce_core.h>

// The user's folders under the XDG base directory rules, which Linux desktops follow: settings
// under $XDG_CONFIG_HOME (~/.config when unset), data under $XDG_DATA_HOME (~/.local/share when
// unset); a relative value counts as unset. Other systems keep JUCE's per-user folders and their
// own rules (see CQSP).
namespace CUserFolders
{
// True where the XDG rules apply.
bool followsXdg();

juce::File configHome();
juce::File dataHome();

// For tools, tests and benchmarks that make processors: every processor made afterwards in this
// process keeps its settings file in folder and finds its default instrument folder there (it
// is empty), so the user's own settings and instruments are never read or changed.
void keepPlayerFilesIn(const juce::File& folder);
} // namespace CUserFolders
