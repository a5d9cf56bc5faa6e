/*
 * Collects what the build and import commands share about samples. probeSample first refuses paths
 * that are not regular files, then opens the WAV with QWaveFile and copies out its length, layout,
 * rate, depth and optional smpl root key and loop. storedSamplePath rewrites an absolute sample
 * path relative to the output file's folder with backslashes. embedSamples reads each distinct
 * stored path once and attaches the data to its zone, and writeInstrument serialises with
 * qse::make and writes through writeFileAtomically, turning failure into a cli exit code.
 */
#include "Authoring.h"

#include "Cli.h"
#include "QFile.h"
#include "QWaveFile.h"
#include "WavWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace authoring
{
std::optional<SampleFacts> probeSample(const std::string& path, std::string& error)
{
    std::error_code ec;
    const auto file = pathFromUtf8(path);
    // Folders and other non-regular paths are refused before QWaveFile sees them; the message
    // tells a missing path from one that exists but is not a file.
    if (!std::filesystem::is_regular_file(file, ec))
    {
        error =
            std::filesystem::exists(file, ec) ? "not a regular file" : "No such file or directory";
        return std::nullopt;
    }
    QWaveFile wave;
    if (!wave.open(path, nullptr, 0))
    {
        error = "not a WAV file the player reads (integer PCM, mono or stereo)";
        return std::nullopt;
    }
    SampleFacts facts;
    facts.frames = wave.getLength();
    facts.channels = wave.getNumChannels();
    facts.sampleRate = wave.getSampleRate();
    // Bit depth comes from bytes per sample, e.g. 3 bytes gives 24.
    facts.bitsPerSample = wave.getBytesPerSample() * 8;
    if (wave.hasRootKey())
        facts.rootKey = wave.getRootKey();
    if (wave.hasLoop())
        facts.loop = std::make_pair(wave.getLoopStart(), wave.getLoopEnd());
    return facts;
}

std::string storedSamplePath(const std::string& sampleAbsolute, const std::string& outputAbsolute)
{
    namespace fs = std::filesystem;
    const fs::path sample = pathFromUtf8(sampleAbsolute).lexically_normal();
    const fs::path folder = pathFromUtf8(outputAbsolute).lexically_normal().parent_path();
    // Purely textual; e.g. sample /a/s/x.wav with output /a/out/i.qse gives folder /a/out and
    // "../s/x.wav". An empty result means no relative path exists, and the absolute sample path is
    // stored instead.
    const fs::path relative = sample.lexically_relative(folder);
    std::string text = pathToUtf8(relative.empty() ? sample : relative);
    for (char& c : text)
        if (c == '/')
            c = '\\';
    return text;
}

namespace
{
// The buffer holds frames times channels interleaved values, e.g. 1000 stereo frames need 2000;
// Value's size picks the 16-bit or float reader, and success means every frame came back.
template <typename Value> bool readAll(QWaveFile& wave, std::vector<Value>& values)
{
    const std::uint64_t frames = wave.getLength();
    values.resize(
        static_cast<std::size_t>(frames * static_cast<std::uint64_t>(wave.getNumChannels())));
    std::uint64_t got = 0;
    if constexpr (sizeof(Value) == 2)
        got = wave.readInt16(values.data(), frames);
    else
        got = wave.readFloat(values.data(), frames);
    return got == frames;
}
} // namespace

bool embedSamples(qse::Instrument& instrument, const std::map<std::string, std::string>& files,
                  bool showProgress, std::string& error)
{
    const bool sixteenBit = instrument.settings.sixteenBit != 0;
    // Marks each stored path on first sight, so a sample shared by several zones is read once and
    // attached only to the first; paths with no entry in files are marked and skipped.
    std::map<std::string, bool> done;
    cli::ProgressBar progress(showProgress, "Embedding");
    std::int64_t count = 0;
    for (auto& group : instrument.groups)
        for (auto& zone : group.zones)
        {
            if (done[zone.samplePath])
                continue;
            done[zone.samplePath] = true;
            const auto file = files.find(zone.samplePath);
            if (file == files.end())
                continue;
            QWaveFile wave;
            bool read = wave.open(file->second, nullptr, 0);
            const auto channels = static_cast<std::uint32_t>(wave.getNumChannels());
            const auto rate = static_cast<std::uint32_t>(wave.getSampleRate());
            if (read && sixteenBit)
            {
                std::vector<std::int16_t> values;
                read = readAll(wave, values);
                zone.sample = qse::EmbeddedSample::fromInt16(values, channels, rate);
            }
            else if (read)
            {
                std::vector<float> values;
                read = readAll(wave, values);
                zone.sample = qse::EmbeddedSample::fromFloat(values, channels, rate);
            }
            if (!read)
            {
                error = "cannot read the sample '" + file->second + "'";
                return false;
            }
            progress.update(++count, static_cast<std::int64_t>(files.size()));
        }
    return true;
}

int writeInstrument(const qse::Instrument& instrument, const std::string& shownPath)
{
    // Cleared so a nonzero errno after a failed write comes from that write; otherwise the message
    // falls back to "write failed".
    errno = 0;
    if (writeFileAtomically(cli::absolutePath(shownPath), qse::make(instrument)))
        return cli::done;
    return cli::fail(cli::outputNotWritten,
                     "cannot write '" + shownPath +
                         "': " + (errno != 0 ? std::strerror(errno) : "write failed"));
}
} // namespace authoring
