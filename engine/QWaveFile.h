#pragma once
#include "QSoundFile.h"

#include <cstdint>
#include <memory>
#include <string>

class QFile;

// A sample read from a RIFF/WAVE file of integer PCM: 8-bit unsigned or 16/24/32-bit signed, mono
// or stereo, with the root key and first loop of an optional "smpl" chunk. Frames are converted
// to int16 or float in portions through a conversion buffer owned by the reading thread, so two
// threads may read two WAV sources at once. One source is used by one thread at a time.
class QWaveFile : public QSoundFile
{
public:
    // Bytes of raw PCM converted per portion: 44100 frames of 24-bit stereo.
    static constexpr std::size_t conversionBufferBytes = 264600;

    QWaveFile();
    ~QWaveFile() override;
    QWaveFile(const QWaveFile&) = delete;
    QWaveFile& operator=(const QWaveFile&) = delete;

    // Parses the file at path (the file and position arguments are not used); on success the file
    // stays open, positioned at the first frame. A failed open leaves the source closed and its
    // description as it was.
    bool open(const std::string& path, std::shared_ptr<QFile> file,
              std::uint64_t position) override;
    // Reopens and re-parses the file when it is closed.
    void beginAccess() override;
    void endAccess() override;
    std::uint64_t readInt16(std::int16_t* destination, std::uint64_t frames) override;
    std::uint64_t readFloat(float* destination, std::uint64_t frames) override;
    void seek(std::uint64_t frame) override;
    bool isOpen() const override { return openFlag; }
    int getSampleRate() const override { return static_cast<int>(layout.sampleRate); }
    int getNumChannels() const override { return layout.channels; }
    std::uint64_t getLength() const override { return layout.frames; }
    std::int64_t getStoredSize() const override
    {
        return static_cast<std::int64_t>(layout.riffSize);
    }
    int getBytesPerSample() const override { return layout.bytesPerSample; }
    std::string getPath() const override { return path; }
    bool hasRootKey() const override { return layout.hasRootKey; }
    bool hasLoop() const override { return layout.hasLoop; }
    std::uint64_t getLoopStart() const override { return layout.loopStart; }
    std::uint64_t getLoopEnd() const override { return layout.loopEnd; }
    std::uint8_t getRootKey() const override { return layout.rootKey; }

private:
    // What the chunk walk finds; replaced whole by a successful open.
    struct Layout
    {
        std::int64_t dataOffset = 0; // true file position of the first sample byte
        std::uint32_t sampleRate = 44100;
        int channels = 2;
        int bytesPerSample = 0;
        std::uint64_t blockAlign = 0; // bytes per frame, as the "fmt " chunk says
        std::uint64_t riffSize = 0;
        std::uint64_t frames = 0;
        std::uint64_t loopStart = 0;
        std::uint64_t loopEnd = 0;
        std::uint8_t rootKey = 0;
        bool hasRootKey = false;
        bool hasLoop = false;
    };

    static bool parse(QFile& in, Layout& out);
    static bool readFormat(QFile& in, std::int32_t size, Layout& out);
    static void readSampler(QFile& in, std::int32_t size, Layout& out);
    template <typename Sample>
    std::uint64_t readConverted(Sample* destination, std::uint64_t frames);

    std::unique_ptr<QFile> file; // null while closed
    Layout layout;
    std::string path; // UTF-8, kept so that beginAccess can reopen
    bool openFlag = false;
};
