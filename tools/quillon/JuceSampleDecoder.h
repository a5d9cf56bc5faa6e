#pragma once
#include "SampleDecoder.h"

#include <string>
#include <vector>

// The tool's sample decoder: JUCE's audio-format readers (WAV in all its encodings, AIFF and,
// where the build has it, FLAC), with the root key and first loop of a WAV's "smpl" chunk.
class JuceSampleDecoder final : public SampleDecoder
{
public:
    bool decode(const std::string& path, DecodedSample& out, std::string& error) const override;
};

// quillon import-sfz with the decoder above.
int runImportSfzConverting(const std::vector<std::string>& args);
