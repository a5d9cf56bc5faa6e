#include "CInstrumentScan.h"

#include "QInstrumentFile.h"

namespace CInstrumentScan
{
juce::StringArray splitFolders(const juce::String& folders)
{
    juce::StringArray tokens;
    tokens.addTokens(folders, ";", "\"");
    tokens.trim();
    tokens.removeEmptyStrings();
    for (auto& token : tokens)
        token = token.unquoted();
    return tokens;
}

juce::Array<juce::File> findInstrumentFiles(const juce::StringArray& folders)
{
    juce::Array<juce::File> files;
    for (const auto& folder : folders)
    {
        if (!juce::File::isAbsolutePath(folder))
            continue;
        const juce::File root(folder);
        if (!root.isDirectory() || root.getParentDirectory() == root) // "/" is its own parent
            continue;
        for (const auto& entry : juce::RangedDirectoryIterator(
                 root, true, "*.qse", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
            files.add(entry.getFile());
    }
    return files;
}

void sortNaturally(juce::Array<juce::File>& files)
{
    std::stable_sort(files.begin(), files.end(),
                     [](const juce::File& a, const juce::File& b)
                     {
                         return a.getFullPathName().toUpperCase().compareNatural(
                                    b.getFullPathName().toUpperCase()) < 0;
                     });
}

std::vector<Entry> scan(const juce::String& folders)
{
    auto files = findInstrumentFiles(splitFolders(folders));
    sortNaturally(files);
    std::vector<Entry> entries;
    for (const auto& file : files)
    {
        const std::string path = file.getFullPathName().toStdString();
        std::string vendor; // a fresh text per file: an unreadable header leaves it empty
        readInstrumentHeader(path, true, vendor);
        if (vendor.empty())
            continue;
        std::string name;
        readInstrumentHeader(path, false, name);
        entries.push_back(
            {file, juce::String::fromUTF8(name.c_str()), juce::String::fromUTF8(vendor.c_str())});
    }
    return entries;
}
} // namespace CInstrumentScan
