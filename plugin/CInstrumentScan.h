#pragma once
#include <juce_core/juce_core.h>

#include <vector>

// Finding the instruments of the instrument folders: the folder setting is one folder or several
// separated by ';' (a ';' inside double quotes does not split), searched at any depth for
// "*.qse" files, sorted by their upper-cased full paths in natural order (x2 before x10), and
// kept only when their header names a vendor.
namespace CInstrumentScan
{
struct Entry
{
    juce::File file;
    juce::String name;
    juce::String vendor;
};

juce::StringArray splitFolders(const juce::String& folders);
// Every regular "*.qse" file below the folders, hidden ones included. Symbolic links are
// followed without cycles, and a folder that is a file-system root is never searched (a state
// or a setting naming "/" must not walk the whole disk on the message thread).
juce::Array<juce::File> findInstrumentFiles(const juce::StringArray& folders);
void sortNaturally(juce::Array<juce::File>& files);
// The whole scan: files found, sorted, read for name and vendor; vendor-less ones left out.
// lastVendor, when given, gets the vendor text of the last file examined (empty when that one
// had none or could not be read) and is left alone when no file was found.
std::vector<Entry> scan(const juce::String& folders, juce::String* lastVendor = nullptr);
// The first regular file below the folders, at any depth, whose name is exactly name (no
// wildcards); failing that in a folder, the file there whose name is name but for the case of
// ASCII letters, the first in byte order of its path. An empty File when there is none.
// Searched like the instrument folders: links without cycles, never a file-system root.
juce::File findFileNamed(const juce::StringArray& folders, const juce::String& name);
// True when two paths name the same instrument file as far as their spelling tells: on Windows
// letter case and the choice of '/' or '\' do not matter (hosts and file choosers write
// "C:/Libs/x.qse").
bool isSamePath(const juce::String& a, const juce::String& b);
// The file name of a path: what follows its last folder separator ('\' too on Windows).
juce::String fileNameOf(const juce::String& path);
} // namespace CInstrumentScan
