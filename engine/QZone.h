#pragma once
#include "QRecords.h"
#include "QSampleCache.h"

#include <cstdint>
#include <memory>
#include <string>

class QFile;
class QGroup;
class QInstrument;
class QSoundFile;

// Where frames read from a source go: the int16 or the float array of the zone's format.
struct QFrameBuffer
{
    std::int16_t* ints = nullptr;
    float* floats = nullptr;
};

// One sample region: its record, its sample source and the sample data that plays it: the whole
// sample, or, when the instrument streams and the sample is longer than the stream length, the
// preloaded head of streamFrames frames. A streaming instrument plays a zone held whole from
// memory, with its loop's wrap made to sound as streamed. Zones that read the same source the same
// way share their data.
class QZone
{
public:
    // A zone whose sample is the WAV file at samplePath (file null) or the sample block at
    // position of the open instrument file. Usable when loaded() is true.
    QZone(QInstrument& instrument, const std::string& samplePath, std::shared_ptr<QFile> file,
          std::uint64_t position);
    ~QZone();
    QZone(const QZone&) = delete;
    QZone& operator=(const QZone&) = delete;

    QZoneRecord record{};
    std::string storedPath;   // the sample path as the instrument file holds it
    std::string resolvedPath; // where it was looked for (empty for embedded samples)

    bool loaded() const noexcept { return isLoaded; }
    bool mono() const noexcept { return monoSource; }
    // The source's sample rate, kept at opening: the worker reopens WAV sources while voices
    // start on the audio thread.
    int sampleRate() const noexcept { return sourceRate; }
    // Voices stream this zone: the instrument streams and the zone holds only a head.
    bool streams() const noexcept { return streaming && !heldWhole; }
    bool isSixteenBit() const noexcept { return sixteenBit; }
    std::int32_t getStreamFrames() const noexcept { return streamFrames; }
    QGroup* group() const noexcept { return owner; }
    void setGroup(QGroup* g) noexcept { owner = g; }
    QInstrument& getInstrument() const noexcept { return instrument; }
    QSoundFile* source() const noexcept { return sound.get(); }
    // Source length in frames, 0 without a source.
    std::uint64_t sourceLength() const noexcept;
    double getLastAccess() const noexcept { return lastAccess; }

    // Derived values the voices use.
    float attackCoefficient = 1.0f;
    float decayCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float sustainGain = 1.0f;
    float panGainLeft = 1.0f, panGainRight = 1.0f;
    float gain = 1.0f;

    void refreshDerived() noexcept;
    // Brings start, end and the loop inside the source; a streaming zone then reloads its head.
    void clampToSource();
    // Clamps the record against n frames without touching the sample data.
    void clampRecord(std::uint64_t frames) noexcept;

    // Reads every frame of the source into memory.
    void loadWholeSample();
    // Reads streamFrames frames from start into memory (loops shorter than that unrolled).
    void preloadHead();
    // Fills a buffer of `frames` frames (the zone's stream length unless given) from position,
    // following the loop; returns the next position. Runs on the loader and the worker thread.
    std::uint64_t readStream(std::uint64_t position, QFrameBuffer buffer, std::uint64_t frames);
    std::uint64_t readStream(std::uint64_t position, QFrameBuffer buffer)
    {
        return readStream(position, buffer, static_cast<std::uint64_t>(streamFrames));
    }
    // Reads frames into buffer starting at frame offset, in the zone's format.
    std::uint64_t readFrames(QFrameBuffer buffer, std::uint64_t frames, std::uint64_t offset);
    // One frame from memory; the index is clamped to the head or to the sample. Audio thread.
    void frameAt(std::uint64_t index, float& left, float& right) const noexcept
    {
        if (memoryFrames == 0)
        {
            left = right = 0.0f;
            return;
        }
        if (index >= memoryFrames)
            index = memoryFrames - 1;
        const std::uint64_t first = monoSource ? index : 2 * index;
        const std::uint64_t second = monoSource ? index : first + 1;
        if (intData)
        {
            left = static_cast<float>(intData[first]) * (1.0f / 32768.0f);
            right = static_cast<float>(intData[second]) * (1.0f / 32768.0f);
        }
        else
        {
            left = floatData[first];
            right = floatData[second];
        }
    }

    // Where a voice playing from memory wraps (from playedLoopEnd to playedLoopStart) and stops:
    // the record's loop and end, or all three moved on by the loop's length when the data holds
    // the loop a second time after loopEnd (a zone held whole by a streaming instrument).
    std::uint64_t playedLoopStart() const noexcept { return record.loopStart + loopShift; }
    std::uint64_t playedLoopEnd() const noexcept { return record.loopEnd + loopShift; }
    std::uint64_t playedEnd() const noexcept { return record.end + loopShift; }

    // Number of frames of sample data held in memory, and the data (one of the two is null).
    std::uint64_t framesInMemory() const noexcept { return memoryFrames; }
    const std::int16_t* intSamples() const noexcept { return intData; }
    const float* floatSamples() const noexcept { return floatData; }
    // The data itself, shared with other zones reading the same source the same way.
    const std::shared_ptr<const QSampleData>& sampleData() const noexcept { return data; }

private:
    void openSample(const std::string& samplePath, std::shared_ptr<QFile> file,
                    std::uint64_t position);
    // A key for this zone's data: the whole sample, or a head from start.
    QSampleKey dataKey(bool whole, std::uint64_t frames) const;
    // Takes the data another zone made for key; false when there is none.
    bool shareData(const QSampleKey& key);
    // New data of `frames` frames in the zone's format, not cleared: whoever makes it writes
    // every frame (a read falling short clears the rest). Null when it cannot be had.
    std::shared_ptr<QSampleData> newData(std::uint64_t frames) const;
    void holdData(std::shared_ptr<const QSampleData> held) noexcept;
    // A streaming instrument plays a zone held whole from memory. A streamed voice reads the
    // loop unrolled (its head and buffers hold pass after pass), so across each wrap it
    // interpolates with the loop's first frames after its last and its last before its first; a
    // voice wrapping in the sample itself would read the frames after loopEnd and before
    // loopStart instead. So a looping zone takes a copy of its data that is unrolled as well: the
    // sample up to loopEnd, the loop once more, and its first two frames again. Voices play on
    // from the first pass into the second and wrap within it (loopShift).
    void guardLoopEnd();
    // Copies frames within a buffer; the two ranges never overlap.
    void copyFrames(QFrameBuffer buffer, std::uint64_t from, std::uint64_t to,
                    std::uint64_t frames) noexcept;
    void padWithLastFrame(QFrameBuffer buffer, std::uint64_t from, std::uint64_t frames);
    // Silence in frames [from, to) of a buffer.
    void clearFrames(QFrameBuffer buffer, std::uint64_t from, std::uint64_t to) noexcept;
    // Reads frames into buffer at offset; what the source does not give is cleared, so that the
    // buffer never keeps what an earlier note left there.
    std::uint64_t readOrClear(QFrameBuffer buffer, std::uint64_t frames, std::uint64_t offset);
    void releaseData() noexcept;

    QInstrument& instrument;
    QGroup* owner = nullptr;
    bool isLoaded = false;
    double lastAccess = 0.0;
    std::unique_ptr<QSoundFile> sound;
    bool monoSource = false;
    int sourceRate = 44100;
    bool streaming;
    bool sixteenBit;
    std::int32_t streamFrames;
    int channels = 1;
    bool heldWhole = true; // the data is the whole sample (not a head)
    std::string sourceId;  // what identifies the source for sharing
    std::shared_ptr<const QSampleData> data;
    const float* floatData = nullptr; // data's arrays, read by the audio thread
    const std::int16_t* intData = nullptr;
    std::uint64_t memoryFrames = 0;
    bool hadSource = false;      // the zone's first source sets the record's defaults
    std::uint64_t loopShift = 0; // see playedLoopStart
};
