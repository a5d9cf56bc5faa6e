/*
 * Resolves the user's configuration and data folders from the XDG variables, falling back to
 * folders under the home directory when a variable is unset, empty or relative. keepPlayerFilesIn
 * works only through the environment: it points the settings-folder variable and both XDG
 * variables into one folder, so it affects only processors made after it runs.
 */
#include "CUserFolders.h"

#include "CQSP.h"
#include "QProcess.h"

namespace
{
// The folder an XDG variable names when it holds an absolute path, otherwise fallback inside the
// home folder.
juce::File xdgFolder(const char* variable, const char* fallback)
{
    const auto value = juce::SystemStats::getEnvironmentVariable(variable, {});
    if (juce::File::isAbsolutePath(value))
        return juce::File(value);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(fallback);
}
} // namespace

bool CUserFolders::followsXdg()
{
    // The Linux flag is tested as a bit rather than by equality with the whole type value.
    return (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Linux) != 0;
}

juce::File CUserFolders::configHome()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

juce::File CUserFolders::dataHome()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

void CUserFolders::keepPlayerFilesIn(const juce::File& folder)
{
    const auto at = [&](const char* variable, const juce::File& place)
    { setEnvironmentVariable(variable, place.getFullPathName().toStdString()); };
    at(CQSP::settingsFolderVariable, folder);
    // Config and data go to separate child folders, so a processor's config and data lookups never
    // share one folder.
    at("XDG_CONFIG_HOME", folder.getChildFile("config"));
    at("XDG_DATA_HOME", folder.getChildFile("data"));
}
