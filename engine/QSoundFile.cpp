/*
 * Copies a sample source out as an embedded block and gives its file name. writeEmbedded writes a
 * 24-byte header, then reads the source in chunks and hands each chunk to the sink. It opens the
 * source itself when the source is closed, and ends access afterwards.
 */
#include "QSoundFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

void QSoundFile::writeEmbedded(const QByteSink& sink, int bytesPerSample)
{
    // The header holds bytes per sample at offset 0, sample rate at 4, channel count at 8, four
    // zero bytes, and the frame count at 16, all in the host's byte order.
    std::uint8_t header[24] = {};
    const std::uint32_t bps = static_cast<std::uint32_t>(bytesPerSample);
    const std::uint32_t rate = static_cast<std::uint32_t>(getSampleRate());
    const std::uint32_t channels = static_cast<std::uint32_t>(getNumChannels());
    const std::uint64_t frames = getLength();
    std::memcpy(header + 0, &bps, 4);
    std::memcpy(header + 4, &rate, 4);
    std::memcpy(header + 8, &channels, 4);
    std::memcpy(header + 16, &frames, 8);
    if (!sink(header, sizeof header))
        return;

    const bool openedHere = !isOpen();
    if (openedHere && !open(getPath(), nullptr, 0))
        return;
    seek(0);

    constexpr std::uint64_t chunkFrames = 16384;
    const std::size_t valuesPerChunk = static_cast<std::size_t>(chunkFrames) * channels;
    std::vector<std::int16_t> ints;
    std::vector<float> floats;
    // A size other than 2 or 4 writes the header alone. A read of zero frames or a refused sink
    // ends the copy early. Example: 40000 frames go out as 16384, 16384 and 7232.
    for (std::uint64_t done = 0; done < frames && (bps == 2 || bps == 4);)
    {
        const std::uint64_t want = std::min(chunkFrames, frames - done);
        std::uint64_t got = 0;
        bool ok = true;
        if (bps == 2)
        {
            ints.assign(valuesPerChunk, 0);
            got = readInt16(ints.data(), want);
            ok = got > 0 && sink(ints.data(), static_cast<std::size_t>(got) * channels * 2);
        }
        else
        {
            floats.assign(valuesPerChunk, 0.0f);
            got = readFloat(floats.data(), want);
            ok = got > 0 && sink(floats.data(), static_cast<std::size_t>(got) * channels * 4);
        }
        if (!ok)
            break;
        done += got;
    }
    if (openedHere)
        endAccess();
}

std::string QSoundFile::getFileName()
{
    const std::string path = getPath();
    const auto slash = path.rfind('\\');
    // The part after the last backslash is stored in name, which is then returned.
    if (slash != std::string::npos)
        name = path.substr(slash + 1);
    return name;
}
