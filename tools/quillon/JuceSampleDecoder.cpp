/*
 * Opens the sample at path with JUCE's basic format readers, rejects lengths, channel counts and
 * sample rates outside fixed limits, and returns its frames as interleaved floats in out along
 * with channel count, rounded sample rate, bit depth and whether the source was floating point. A
 * root key and first loop are copied from the reader's metadata when present. Every failure
 * returns false with a reason in error and leaves out untouched. runImportSfzConverting hands this
 * decoder to runImportSfz.
 */
#include "JuceSampleDecoder.h"

#include "ImportSfzCommand.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

bool JuceSampleDecoder::decode(const std::string& path, DecodedSample& out,
                               std::string& error) const
{
    // A fresh manager on each call, so decode keeps no state between files.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(
        formats.createReaderFor(juce::File(juce::String::fromUTF8(path.c_str()))));
    if (reader == nullptr)
    {
        error = "not a sample file it can convert (" +
                formats.getWildcardForAllFormats().toStdString() + ")";
        return false;
    }
    const juce::int64 frames = reader->lengthInSamples;
    const auto channels = static_cast<int>(reader->numChannels);
    // frames times channels is compared in 64 bits against maxValues, so a huge header is refused
    // before any buffer is allocated.
    if (frames <= 0 || channels < 1 ||
        static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels) > maxValues ||
        !std::isfinite(reader->sampleRate) || reader->sampleRate < 1.0 ||
        reader->sampleRate > 1.0e6)
    {
        error = "its length, channels or sample rate are out of range";
        return false;
    }
    juce::AudioBuffer<float> buffer(channels, static_cast<int>(frames));
    if (!reader->read(buffer.getArrayOfWritePointers(), channels, 0, static_cast<int>(frames)))
    {
        error = "its sample data cannot be read";
        return false;
    }
    out = DecodedSample{};
    out.channels = channels;
    out.sampleRate = static_cast<int>(std::lround(reader->sampleRate));
    out.bitsPerSample = static_cast<int>(reader->bitsPerSample);
    out.floatingPoint = reader->usesFloatingPointData;
    out.samples.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    // JUCE's buffer holds one array per channel; this loop interleaves them frame by frame, so for
    // stereo, frame 3 of channel 1 lands at index 3*2+1 = 7.
    for (int c = 0; c < channels; ++c)
    {
        const float* from = buffer.getReadPointer(c);
        for (juce::int64 f = 0; f < frames; ++f)
            out.samples[static_cast<std::size_t>(f * channels + c)] = from[f];
    }

    // A WAV's "smpl" chunk, as JUCE's reader names its fields.
    const juce::StringPairArray& meta = reader->metadataValues;
    if (meta.containsKey("MidiUnityNote"))
        out.rootKey = meta["MidiUnityNote"].getIntValue();
    if (meta["NumSampleLoops"].getIntValue() > 0 && meta.containsKey("Loop0Start") &&
        meta.containsKey("Loop0End"))
        out.loop = std::pair{static_cast<std::uint64_t>(meta["Loop0Start"].getLargeIntValue()),
                             static_cast<std::uint64_t>(meta["Loop0End"].getLargeIntValue())};
    return true;
}

int runImportSfzConverting(const std::vector<std::string>& args)
{
    // The decoder lives on this frame, so it outlives the whole runImportSfz call that borrows its
    // address.
    const JuceSampleDecoder decoder;
    return runImportSfz(args, &decoder);
}
