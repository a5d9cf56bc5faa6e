#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QFile;

// Receives the bytes of an embedded sample block as writeEmbedded produces them; false stops it.
using QByteSink = std::function<bool(const void* bytes, std::size_t count)>;

// A sample source: a WAV file on disk or a sample block inside the instrument file. Gives a zone
// one interface for opening, describing, seeking and reading frames as 16-bit integers or floats.
// Sources are read on the loader thread and the engine worker, never on the audio thread.
class QSoundFile
{
public:
    virtual ~QSoundFile() = default;

    // WAV: parses the file at path (file and position unused). Embedded: reads the block header at
    // position of the shared instrument file (path unused).
    virtual bool open(const std::string& path, std::shared_ptr<QFile> file,
                      std::uint64_t position) = 0;
    // A closed WAV source reopens (and re-parses) its file; embedded sources do nothing.
    virtual void beginAccess() {}
    virtual void endAccess() {}
    // Writes the 24-byte block header and the frames in the given format (2: int16, 4: float).
    void writeEmbedded(const QByteSink& sink, int bytesPerSample);
    // Frames actually read from the current frame position; the rest of destination is left as
    // it was. A closed source reads nothing.
    virtual std::uint64_t readInt16(std::int16_t* destination, std::uint64_t frames) = 0;
    virtual std::uint64_t readFloat(float* destination, std::uint64_t frames) = 0;
    virtual void seek(std::uint64_t frame) = 0;
    virtual bool isOpen() const = 0;
    virtual int getSampleRate() const = 0;
    virtual int getNumChannels() const = 0;
    virtual std::uint64_t getLength() const = 0;
    virtual std::int64_t getStoredSize() const = 0;
    virtual int getBytesPerSample() const = 0;
    virtual std::string getPath() const { return name; }
    // What tells this source's file from any other while it is open (the file system's own
    // identity for it), or empty where the system gives none.
    virtual std::string fileIdentity() const { return {}; }
    // The part of getPath() after its last '\' (or all of it).
    std::string getFileName();
    virtual bool hasRootKey() const { return false; }
    virtual bool hasLoop() const { return false; }
    virtual std::uint64_t getLoopStart() const { return 0; }
    virtual std::uint64_t getLoopEnd() const { return 0; }
    virtual std::uint8_t getRootKey() const { return 0; }

protected:
    std::string name;
};
