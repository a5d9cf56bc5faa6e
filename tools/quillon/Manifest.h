#pragma once
#include "InstrumentWriter.h"

#include <map>
#include <string>

// Reads an instrument manifest: the JSON text that `quillon build` turns into a .qse file (the
// format is described in docs/manifest.md). Fields are named as `quillon info --json` names them.
struct ManifestResult
{
    qse::Instrument instrument;
    std::map<std::string, std::string> sampleFiles; // stored path -> the file on disk
    std::string error; // one line naming the JSON path (or the line) at fault; empty on success
};

// text: the manifest; manifestFolder: where its relative paths start; outputPath: the absolute
// path of the .qse file, which sample paths are stored relative to.
ManifestResult readManifest(const std::string& text, const std::string& manifestFolder,
                            const std::string& outputPath);
