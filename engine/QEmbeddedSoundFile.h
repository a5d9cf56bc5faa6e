#pragma once
#include "QSoundFile.h"

#include <cstdint>
#include <memory>
#include <string>

class QFile;

// A sample block inside the instrument file: a 24-byte header, then interleaved frames of int16
// (2 bytes per sample) or float (4 bytes per sample). The instrument file is shared by every zone
// and by the engine worker, so each source keeps its own frame position and every read seeks
// and reads under the file's lock. The file is never opened or closed here.
class QEmbeddedSoundFile : public QSoundFile
{
public:
    static constexpr std::uint64_t headerBytes = 24;

    // Reads the block header at position of file (path is not used); false without a file, with a
    // header cut off by the end of the file, or with bytes per sample other than 2 or 4.
    bool open(const std::string& path, std::shared_ptr<QFile> file,
              std::uint64_t position) override;
    // Reads only from 16-bit blocks; other blocks read nothing.
    std::uint64_t readInt16(std::int16_t* destination, std::uint64_t frames) override;
    // Reads only from float blocks; other blocks read nothing.
    std::uint64_t readFloat(float* destination, std::uint64_t frames) override;
    // Sets the frame the next read starts from; the file itself is positioned by each read.
    void seek(std::uint64_t frame) override { framePosition = frame; }
    bool isOpen() const override { return valid; }
    int getSampleRate() const override { return sampleRate; }
    int getNumChannels() const override { return channels; }
    std::uint64_t getLength() const override { return frames; }
    std::int64_t getStoredSize() const override;
    int getBytesPerSample() const override { return bytesPerSample; }

private:
    std::uint64_t readRaw(void* destination, std::uint64_t frameCount, int wantedBytesPerSample);

    std::shared_ptr<QFile> file;     // the instrument file, shared with the other zones
    std::uint64_t blockPosition = 0; // where the 24-byte header starts
    std::uint64_t framePosition = 0; // the next frame to read
    bool valid = false;
    // The header as stored.
    std::int32_t bytesPerSample = 0;
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::uint64_t frames = 0;
};
