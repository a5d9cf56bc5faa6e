#include "QEmbeddedSoundFile.h"

#include "QFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

bool QEmbeddedSoundFile::open(const std::string&, std::shared_ptr<QFile> instrumentFile,
                              std::uint64_t position)
{
    valid = false;
    framePosition = 0;
    file = std::move(instrumentFile);
    blockPosition = position;
    if (file == nullptr ||
        position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return false;

    std::uint8_t header[headerBytes];
    {
        const std::lock_guard<std::mutex> hold(file->lock());
        if (!file->seek(static_cast<std::int64_t>(position)) ||
            !file->readExactly(header, sizeof header))
            return false;
    }
    // Little-endian as stored, and so is the machine (QRecords.h checks it).
    std::memcpy(&bytesPerSample, header + 0, 4);
    std::memcpy(&sampleRate, header + 4, 4);
    std::memcpy(&channels, header + 8, 4);
    std::memcpy(&frames, header + 16, 8);
    // Zones hold one or two values a frame; a block with other channel counts cannot be played.
    valid = (bytesPerSample == 2 || bytesPerSample == 4) && (channels == 1 || channels == 2);
    return valid;
}

std::int64_t QEmbeddedSoundFile::getStoredSize() const
{
    return static_cast<std::int64_t>(frames * static_cast<std::uint64_t>(bytesPerSample) +
                                     headerBytes);
}

std::uint64_t QEmbeddedSoundFile::readInt16(std::int16_t* destination, std::uint64_t frameCount)
{
    return readRaw(destination, frameCount, 2);
}

std::uint64_t QEmbeddedSoundFile::readFloat(float* destination, std::uint64_t frameCount)
{
    const std::uint64_t got = readRaw(destination, frameCount, 4);
    // Float data is whatever the file holds: a value that is not finite reads as silence, and
    // one past 24 dB over full scale is held there, so that no gain can make it infinite.
    constexpr float loudest = 16.0f;
    const std::uint64_t values = got * static_cast<std::uint64_t>(channels);
    for (std::uint64_t i = 0; i < values; ++i)
    {
        float& v = destination[i];
        v = std::isfinite(v) ? std::clamp(v, -loudest, loudest) : 0.0f;
    }
    return got;
}

// Reads whole frames only, as many as the file holds from the current frame on, so a block cut
// short by the end of the file leaves the rest of destination untouched. Reads are not stopped
// at the block's last frame: the zone's end keeps voices from playing beyond it.
std::uint64_t QEmbeddedSoundFile::readRaw(void* destination, std::uint64_t frameCount,
                                          int wantedBytesPerSample)
{
    if (!valid || bytesPerSample != wantedBytesPerSample || channels <= 0 || destination == nullptr)
        return 0;
    const std::uint64_t frameBytes =
        static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(bytesPerSample);
    const std::uint64_t dataStart = blockPosition + headerBytes;
    const auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // In 64 bits: a 32-bit product wraps past 4 GiB into another zone's frames.
    if (dataStart > largest || framePosition > (largest - dataStart) / frameBytes)
        return 0;
    const auto byteOffset = static_cast<std::int64_t>(dataStart + framePosition * frameBytes);

    const std::lock_guard<std::mutex> hold(file->lock());
    if (!file->seek(byteOffset))
        return 0;
    const std::uint64_t wholeFramesLeft =
        static_cast<std::uint64_t>(file->remaining()) / frameBytes;
    const std::uint64_t wanted = std::min(frameCount, wholeFramesLeft);
    const auto bytes = static_cast<std::size_t>(wanted * frameBytes);
    const std::uint64_t got = file->read(destination, bytes) / frameBytes;
    framePosition += got;
    return got;
}
