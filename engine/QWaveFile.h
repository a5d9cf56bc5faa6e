#pragma once
#include "QFilePool.h"
#include "QSoundFile.h"

#include <cstdint>
#include <memory>
#include <string>

class QFile;

// A sample read from a RIFF/WAVE file of integer PCM: 8-bit unsigned or 16/24/32-bit signed, mono
// or stereo, with the root key and first loop of an optional "smpl" chunk. Frames are converted
// to int16 or float in portions through a conversion buffer owned by the reading thread, so two
// threads may read two WAV sources at once. One source is used by one thread at a time.
//
// The file itself comes from the process's pool of open files (sharedFilePool()): closing the
// source (endAccess) gives it back there, still open, and reopening it (beginAccess) takes it
// again without parsing it, unless the pool had to open the file anew. A file found changed is
// parsed again, and a source whose file no longer has the layout it was opened with stays closed:
// it reads nothing, as when its file is gone.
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
    // Takes the file from the pool again when the source is closed (see above).
    void beginAccess() override;
    void endAccess() override;
    std::uint64_t readInt16(std::int16_t* destination, std::uint64_t frames) override;
    std::uint64_t readFloat(float* destination, std::uint64_t frames) override;
    void seek(std::uint64_t frame) override;
    bool isOpen() const override { return file != nullptr; }
    std::string fileIdentity() const override;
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

    static bool sameData(const Layout& a, const Layout& b) noexcept;
    // The layout of the file a lease holds: the one attached to its open, or parsed now (and
    // attached); null when the file is not a WAV this reader takes.
    std::shared_ptr<const Layout> layoutOf(const QFilePool::Lease& lease);
    static bool parse(QFile& in, Layout& out);
    static bool readFormat(QFile& in, std::int32_t size, Layout& out);
    static void readSampler(QFile& in, std::int32_t size, Layout& out);
    template <typename Sample>
    std::uint64_t readConverted(Sample* destination, std::uint64_t frames);

    std::shared_ptr<QFile> file; // leased from the pool; null while closed
    Layout layout;
    std::string path;              // UTF-8, kept so that beginAccess can reopen
    std::string readerPath;        // the path registered with the pool, empty before any open
    std::uint64_t checkedOpen = 0; // the pool's open whose layout matched this one
    std::uint64_t nextFrame = 0;   // where the next read begins
};
