#include "CInstrumentScan.h"

#include "CFileText.h"

#include "QFileSystem.h"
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

namespace
{
// The folder a token names, or an empty File when it must not be searched: relative, missing,
// or a file-system root ("/" is its own parent).
juce::File searchableFolder(const juce::String& token)
{
    if (!juce::File::isAbsolutePath(token))
        return {};
    const juce::File root(token);
    if (!root.isDirectory() || root.getParentDirectory() == root)
        return {};
    return root;
}

juce::RangedDirectoryIterator filesBelow(const juce::File& root, const juce::String& pattern)
{
    return juce::RangedDirectoryIterator(root, true, pattern, juce::File::findFiles,
                                         juce::File::FollowSymlinks::noCycles);
}
} // namespace

juce::Array<juce::File> findInstrumentFiles(const juce::StringArray& folders)
{
    juce::Array<juce::File> files;
    for (const auto& folder : folders)
        if (const auto root = searchableFolder(folder); root != juce::File())
            for (const auto& entry : filesBelow(root, "*.qse"))
                files.add(entry.getFile());
    return files;
}

juce::File findFileNamed(const juce::StringArray& folders, const juce::String& name)
{
    if (name.isEmpty())
        return {};
    const std::string wanted = name.toStdString();
    for (const auto& folder : folders)
        if (const auto root = searchableFolder(folder); root != juce::File())
        {
            // Failing the exact name, the name but for letter case (a library copied from
            // Windows): the first such file in byte order of its path, whatever order the
            // folder lists in.
            juce::File caseBlind;
            std::string caseBlindPath;
            for (const auto& entry : filesBelow(root, "*"))
            {
                const juce::File file = entry.getFile();
                const std::string found = file.getFileName().toStdString();
                if (found == wanted)
                    return file;
                if (!sameNameIgnoringCase(found, wanted))
                    continue;
                const std::string path = file.getFullPathName().toStdString();
                if (caseBlindPath.empty() || path < caseBlindPath)
                {
                    caseBlind = file;
                    caseBlindPath = path;
                }
            }
            if (caseBlind != juce::File())
                return caseBlind;
        }
    return {};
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

std::vector<Entry> scan(const juce::String& folders, juce::String* lastVendor)
{
    auto files = findInstrumentFiles(splitFolders(folders));
    sortNaturally(files);
    std::vector<Entry> entries;
    for (const auto& file : files)
    {
        const std::string path = file.getFullPathName().toStdString();
        std::string vendor; // a fresh text per file: an unreadable header leaves it empty
        readInstrumentHeader(path, true, vendor);
        // Header texts are bytes from the file: written on Windows they are often not UTF-8,
        // which JUCE's own conversion would read past its buffer.
        if (lastVendor != nullptr)
            *lastVendor = CFileText::toString(vendor);
        if (vendor.empty())
            continue;
        std::string name;
        readInstrumentHeader(path, false, name);
        entries.push_back({file, CFileText::toString(name), CFileText::toString(vendor)});
    }
    return entries;
}

bool isSamePath(const juce::String& a, const juce::String& b)
{
    return samePathSpelling(a.toStdString(), b.toStdString());
}

juce::String fileNameOf(const juce::String& path)
{
    const std::string utf8 = path.toStdString();
    return juce::String::fromUTF8(utf8.c_str() + fileNameStart(utf8));
}

} // namespace CInstrumentScan
