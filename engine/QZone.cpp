/*
 * Opens a zone's sample source (an embedded block when a file is given, else a WAV file), sets the
 * record's defaults from the first source, and loads either the whole sample or a head of
 * streamFrames frames. Both loads first try shareData, which takes data another zone put in the
 * instrument's sample cache under the same QSampleKey; only when none is found do newData and
 * readOrClear read the file. readStream fills voice buffers from the source, unrolling the loop
 * and padding past the sample's end with its last frame. holdData keeps the raw arrays that
 * frameAt reads in step with the held shared_ptr, and refreshDerived turns the record and its
 * group's scales into envelope coefficients, gain and pan gains.
 */
#include "QZone.h"

#include "QClock.h"
#include "QEmbeddedSoundFile.h"
#include "QFile.h"
#include "QGroup.h"
#include "QInstrument.h"
#include "QWaveFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>

QZone::QZone(QInstrument& inst, const std::string& samplePath, std::shared_ptr<QFile> file,
             std::uint64_t position)
    : instrument(inst), streaming(inst.settings.diskStreaming != 0),
      sixteenBit(inst.settings.sixteenBit != 0),
      streamFrames(QInstrument::clampStreamFrames(inst.settings.streamFrames))
{
    // Runs after the member initializers because it reads streaming, sixteenBit and streamFrames,
    // which are copied from the settings once here.
    openSample(samplePath, std::move(file), position);
}

QZone::~QZone()
{
    // Any voice may be reading this zone, or waiting to start it.
    instrument.stopVoicesNow();
    sound.reset();
    // Clears intData, floatData and memoryFrames along with the held reference.
    releaseData();
}

std::uint64_t QZone::sourceLength() const noexcept
{
    return sound ? sound->getLength() : 0;
}

void QZone::openSample(const std::string& samplePath, std::shared_ptr<QFile> file,
                       std::uint64_t position)
{
    // A non-null file selects the embedded reader and a null one the WAV reader.
    sound.reset();
    if (file)
        sound = std::make_unique<QEmbeddedSoundFile>();
    else
        sound = std::make_unique<QWaveFile>();

    const bool embedded = file != nullptr;
    // Set before open, so an embedded zone has its name even when the open fails.
    if (embedded)
        sourceId = "\x01embedded block at " + std::to_string(position);
    if (sound->open(samplePath, std::move(file), position))
    {
        // One name for one file, so that zones naming it differently share it: the file
        // system's identity for it, or else its path with every link resolved.
        if (!embedded)
        {
            sourceId = sound->fileIdentity();
            if (sourceId.empty())
            {
                std::error_code error;
                const auto canonical = std::filesystem::weakly_canonical(samplePath, error);
                // When weakly_canonical fails, the path is kept as it was given.
                sourceId = error ? samplePath : canonical.string();
            }
        }
        // hadSource is set only by a successful open, so a reopened source keeps the loop mode,
        // envelope and root key already in the record, while the end and the loop points are
        // always taken again.
        const bool first = !hadSource;
        hadSource = true;
        // end is the index of the last frame: a 1000-frame source gives 999.
        record.end = sound->getLength() - 1;
        if (first)
        {
            record.loopMode = loopNone;
            record.attack = 0.0f;
            record.decay = 0.0f;
            record.sustain = 0.0f;
            record.release = 100.0f;
        }
        if (sound->hasLoop())
        {
            if (first)
                record.loopMode = loopForward;
            record.loopStart = sound->getLoopStart();
            record.loopEnd = sound->getLoopEnd();
        }
        else
        {
            // Without a source loop the loop spans the whole sample, 0 to 999 in the example, and
            // the loop mode stays as it was.
            record.loopStart = 0;
            record.loopEnd = record.end;
        }
        if (sound->hasRootKey() && first)
            record.rootKey = static_cast<std::int8_t>(sound->getRootKey());

        // Example: with streamFrames at 65536, a 50000-frame sample is held whole even when the
        // instrument streams.
        heldWhole = !streaming || sound->getLength() <= static_cast<std::uint64_t>(streamFrames);
        if (heldWhole)
            loadWholeSample();
        else
            preloadHead();
        refreshDerived();
        isLoaded = true;
    }
    // Runs whether the open succeeded or not; any channel count other than one plays as stereo.
    channels = sound->getNumChannels() == 1 ? 1 : 2;
    monoSource = sound->getNumChannels() == 1;
    sourceRate = sound->getSampleRate();
}

void QZone::refreshDerived() noexcept
{
    const double fs = instrument.getSampleRate();
    const QGroupRecord* g = owner != nullptr ? &owner->record : nullptr;

    const double attackMs = (g ? g->attackScale : 1.0f) * record.attack;
    double decayMs = (g ? g->decayScale : 1.0f) * record.decay;
    double releaseMs = (g ? g->releaseScale : 1.0f) * record.release;
    // Each 0.1 of sustainScale above 1 adds 3 dB: a scale of 0.5 with sustain 0 gives -15 dB. The
    // result is capped at 0 dB, so a scale of 2 with sustain -10 gives 0 dB rather than +20.
    const float sustainDb =
        std::min(0.0f, (g ? (g->sustainScale - 1.0f) * 30.0f : 0.0f) + record.sustain);

    // A sustain below full needs some decay to reach it, so a zero decay becomes 1 ms; a release
    // of zero is kept only for one-shot zones.
    if (sustainDb < 0.0f && decayMs == 0.0)
        decayMs = 1.0;
    if (releaseMs <= 0.0 && record.loopMode != loopOneShot)
        releaseMs = 1.0;

    // A one-pole coefficient for a time constant of ms*fs/1000 samples: 10 ms at 44100 Hz is 441
    // samples and gives about 0.00227. A zero time gives `otherwise`: 1 makes the attack jump at
    // once, and 0 is used for decay and release.
    const auto coefficient = [fs](double ms, double otherwise)
    { return ms > 0.0 ? 1.0 - std::exp(-1.0 / (ms * fs / 1000.0)) : otherwise; };
    attackCoefficient = static_cast<float>(coefficient(attackMs, 1.0));
    decayCoefficient = static_cast<float>(coefficient(decayMs, 0.0));
    releaseCoefficient = static_cast<float>(coefficient(releaseMs, 0.0));
    // 10^(dB/20): -6 dB gives about 0.501.
    sustainGain = static_cast<float>(std::pow(10.0, sustainDb / 20.0));

    // A group volume at or below -30 dB mutes the zone; otherwise the group and zone volumes add
    // in dB, so -6 and +3 give -3 dB, about 0.708.
    if (g != nullptr)
        gain = g->volume <= -30.0f
                   ? 0.0f
                   : static_cast<float>(std::pow(10.0, (g->volume + record.volume) / 20.0));
    else
        gain = static_cast<float>(std::pow(10.0, record.volume / 20.0));

    const float p = std::clamp(record.pan + (g ? g->pan : 0.0f), -1.0f, 1.0f);
    QInstrument::panGains(p, panGainLeft, panGainRight);
}

// Order matters: the end is brought inside the source first, then the start under it, then the
// loop under the end. Example with n = 1000, end 5000 and start 2000: end becomes 999 and start
// 999, then 998. For n of at least 2 the result keeps start < end and loopStart < loopEnd <= end.
void QZone::clampRecord(std::uint64_t n) noexcept
{
    QZoneRecord& r = record;
    if (r.end >= n)
        r.end = n - 1;
    if (r.start >= n)
        r.start = n - 1;
    if (r.end < 1)
        r.end = 1;
    if (r.end <= r.start)
        r.start = r.end - 1;
    if (r.loopEnd > r.end)
        r.loopEnd = r.end;
    if (r.loopStart < r.start)
        r.loopStart = r.start;
    if (r.loopEnd < 1)
        r.loopEnd = 1;
    if (r.loopEnd <= r.loopStart)
        r.loopStart = r.loopEnd - 1;
}

void QZone::clampToSource()
{
    clampRecord(sourceLength());
    // A streaming zone reloads its head because the head is keyed by the start and the loop; a
    // zone held whole by a streaming instrument rebuilds its loop copy instead.
    if (streams())
        preloadHead();
    else if (streaming)
        guardLoopEnd();
}

void QZone::guardLoopEnd()
{
    // Reset first, so every early return leaves voices wrapping at the record's own loop.
    loopShift = 0;
    // A start past the loop's end plays frames the copy does not keep.
    if (!zoneLoops(record) || record.start >= record.loopEnd || !data ||
        memoryFrames != sourceLength())
        return;
    const std::uint64_t length = record.loopEnd - record.loopStart;
    // Example: a loop from 1000 to 1500 gives length 500 and 1500 + 500 + 2 = 2002 frames. Frames
    // 0 to 1499 come from the sample, 1500 to 1999 repeat the loop, and 2000 and 2001 hold frames
    // 1000 and 1001.
    const std::uint64_t frames = record.loopEnd + length + 2;
    QSampleKey key = dataKey(true, frames);
    // The loop is written into the key so that copies made for different loops of one source are
    // told apart.
    key.loops = true;
    key.loopStart = record.loopStart;
    key.loopEnd = record.loopEnd;
    if (!shareData(key))
    {
        // Each distinct loop takes a copy, so the copies count as heads: past the heads' budget
        // a zone keeps playing the plain sample, whose wrap reads on past loopEnd.
        QSampleCache& cache = instrument.getSampleCache();
        // In the example, stereo float data costs 2002 * 2 * 4 = 16016 bytes.
        const std::size_t bytes = static_cast<std::size_t>(frames) *
                                  static_cast<std::size_t>(channels) * (sixteenBit ? 2 : 4);
        if (cache.headBytes() + bytes > cache.headBudget())
            return;
        auto fresh = newData(frames);
        if (!fresh)
            return;
        const std::uint64_t values = record.loopEnd * static_cast<std::uint64_t>(channels);
        if (sixteenBit)
            std::memcpy(fresh->ints, intData, values * sizeof(std::int16_t));
        else
            std::memcpy(fresh->floats, floatData, values * sizeof(float));
        // The loop once more, then its first two frames as a stream unrolls them.
        const QFrameBuffer buffer{fresh->ints, fresh->floats};
        copyFrames(buffer, record.loopStart, record.loopEnd, length);
        for (std::uint64_t k = 0; k < 2; ++k)
            copyFrames(buffer, record.loopStart + k % length, record.loopEnd + length + k, 1);
        cache.add(key, fresh, true);
        holdData(std::move(fresh));
    }
    // Also reached when the copy was shared. Voices then wrap from 2000 back to 1500 in the
    // example, which is inside the second pass.
    loopShift = length;
}

// A whole-sample key names the source, frame count, format and channels. A head key adds the start
// and, for a looping zone, the loop, because a head holds the loop unrolled.
QSampleKey QZone::dataKey(bool whole, std::uint64_t frames) const
{
    QSampleKey key;
    key.source = sourceId;
    key.whole = whole;
    key.frames = frames;
    key.sixteenBit = sixteenBit;
    key.channels = channels;
    if (!whole)
    {
        key.start = record.start;
        key.loops = zoneLoops(record);
        if (key.loops)
        {
            key.loopStart = record.loopStart;
            key.loopEnd = record.loopEnd;
        }
    }
    return key;
}

bool QZone::shareData(const QSampleKey& key)
{
    auto shared = instrument.getSampleCache().find(key);
    if (!shared)
        return false;
    holdData(std::move(shared));
    return true;
}

std::shared_ptr<QSampleData> QZone::newData(std::uint64_t frames) const
{
    const std::uint64_t values = frames * static_cast<std::uint64_t>(channels);
    // The division check catches a frames * channels product that wraps around.
    if (frames == 0 || values / static_cast<std::uint64_t>(channels) != frames)
        return nullptr;
    // Not cleared: the read then writes every value, and clearing would touch every page of a
    // large sample twice.
    auto fresh = std::make_shared<QSampleData>();
    const std::size_t width = sixteenBit ? sizeof(std::int16_t) : sizeof(float);
    if (values > SIZE_MAX / width)
        return nullptr;
    // Memory comes from the cache's allocator; a failed take gives null data.
    fresh->memory =
        instrument.getSampleCache().memory().take(static_cast<std::size_t>(values) * width);
    if (!fresh->memory)
        return nullptr;
    if (sixteenBit)
        fresh->ints = reinterpret_cast<std::int16_t*>(fresh->memory.get());
    else
        fresh->floats = reinterpret_cast<float*>(fresh->memory.get());
    fresh->frames = frames;
    fresh->bytes = static_cast<std::size_t>(values) * (sixteenBit ? 2 : 4);
    return fresh;
}

void QZone::holdData(std::shared_ptr<const QSampleData> held) noexcept
{
    data = std::move(held);
    // The raw pointers come from the held data, so they stay valid exactly as long as data holds
    // it.
    intData = data ? data->ints : nullptr;
    floatData = data ? data->floats : nullptr;
    memoryFrames = data ? data->frames : 0;
}

void QZone::releaseData() noexcept
{
    holdData(nullptr);
}

void QZone::loadWholeSample()
{
    if (!sound || !sound->isOpen())
        return;
    // Set before the key is built, since the key includes the channel count.
    channels = sound->getNumChannels() == 1 ? 1 : 2;
    const QSampleKey key = dataKey(true, sound->getLength());
    if (!shareData(key))
    {
        releaseData();
        if (auto fresh = newData(sound->getLength()))
        {
            sound->seek(0);
            // Fills every frame, clearing whatever the read does not deliver, then the data is
            // cached as a whole sample rather than a head.
            readOrClear({fresh->ints, fresh->floats}, fresh->frames, 0);
            instrument.getSampleCache().add(key, fresh, false);
            holdData(std::move(fresh));
        }
    }
    // Gives the WAV file back to the pool whether the data was shared or read.
    sound->endAccess();
}

void QZone::preloadHead()
{
    if (!sound)
        return;
    channels = sound->getNumChannels() == 1 ? 1 : 2;
    QSampleKey key = dataKey(false, static_cast<std::uint64_t>(streamFrames));
    // When the start or loop has moved, the old head's key no longer finds it. If this zone holds
    // the only reference, the cache is told its bytes are freed.
    if (data && data.use_count() == 1 && instrument.getSampleCache().find(key) != data)
        instrument.getSampleCache().headReleased(data->bytes); // the head from the last start
    // A head already in memory (another zone's, or this one's from its opening) is not read
    // again, and its file is not touched.
    if (!shareData(key))
    {
        sound->beginAccess();
        // If the source stays closed (file gone or changed), the zone keeps whatever data it held.
        if (!sound->isOpen())
            return;
        releaseData();
        // Past the heads' budget a zone streams in short stretches: its head costs little.
        const std::size_t bytes = static_cast<std::size_t>(streamFrames) *
                                  static_cast<std::size_t>(channels) * (sixteenBit ? 2 : 4);
        if (instrument.getSampleCache().headBytes() + bytes >
                instrument.getSampleCache().headBudget() &&
            streamFrames > QSampleCache::shortStreamFrames)
        {
            // The shorter length stays with the zone, so later readStream calls without a length
            // use it too. The key is rebuilt because it holds the frame count.
            streamFrames = QSampleCache::shortStreamFrames;
            key = dataKey(false, static_cast<std::uint64_t>(streamFrames));
        }
        if (!shareData(key))
            if (auto fresh = newData(static_cast<std::uint64_t>(streamFrames)))
            {
                // Reads from the start with the loop unrolled, exactly as a voice's stream would.
                readStream(record.start, {fresh->ints, fresh->floats});
                instrument.getSampleCache().add(key, fresh, true);
                holdData(std::move(fresh));
            }
    }
    sound->endAccess();
    lastAccess = engineNowMs();
}

std::uint64_t QZone::readFrames(QFrameBuffer buffer, std::uint64_t frames, std::uint64_t offset)
{
    // The offset is in frames and is scaled by the channel count, 1 or 2, to index values.
    const std::uint64_t valueOffset = offset * static_cast<std::uint64_t>(channels);
    if (sixteenBit)
        return buffer.ints != nullptr ? sound->readInt16(buffer.ints + valueOffset, frames) : 0;
    return buffer.floats != nullptr ? sound->readFloat(buffer.floats + valueOffset, frames) : 0;
}

std::uint64_t QZone::readStream(std::uint64_t position, QFrameBuffer buffer, std::uint64_t frames)
{
    // Without a source the position is returned unchanged and the buffer is left untouched.
    if (!sound)
        return position;
    const QZoneRecord& r = record;
    std::uint64_t next;

    sound->beginAccess();
    sound->seek(position);
    if (zoneLoops(r) && r.loopEnd > r.loopStart && position + frames > r.loopEnd)
    {
        // Unroll the loop into the buffer: the rest of this pass, whole loops, then a partial one.
        const std::uint64_t head = position < r.loopEnd ? r.loopEnd - position : 0;
        const std::uint64_t rest = frames - head;
        const std::uint64_t length = r.loopEnd - r.loopStart;
        const std::uint64_t repeats = rest / length;
        const std::uint64_t tail = rest % length;
        if (head > 0)
            readOrClear(buffer, head, 0);
        sound->seek(r.loopStart);
        next = r.loopStart;
        // Example: 200 frames from 1400 read 100 up to loopEnd, then 100 from 1000; next is 1100.
        if (repeats == 0)
        {
            if (tail > 0)
                next += readOrClear(buffer, tail, head);
        }
        else
        {
            // The loop is read once; every further pass is copied from the passes before it,
            // so a short loop costs what the frames filled cost, not one read per pass.
            readOrClear(buffer, length, head);
            std::uint64_t done = length;
            while (done < rest)
            {
                // Source and destination never overlap because the copy is at most `done`. In the
                // example, 424 frames are copied from offset 100 to offset 600.
                const std::uint64_t copy = std::min(done, rest - done);
                copyFrames(buffer, head, head + done, copy);
                done += copy;
            }
            next += tail;
        }
    }
    else
    {
        // Only the sample's own frames: what follows them in the file is not audio.
        const std::uint64_t length = sourceLength();
        // Example: a 1000-frame source read at 900 for 256 frames reads 100. Frames 100 to 255 are
        // padded with frame 999, and next is 1000.
        const std::uint64_t available = position < length ? length - position : 0;
        const std::uint64_t got = readFrames(buffer, std::min(frames, available), 0);
        next = position + got;
        if (got < frames)
            padWithLastFrame(buffer, got, frames);
    }
    // Gives the WAV file back to the pool between reads.
    sound->endAccess();
    lastAccess = engineNowMs();
    return next;
}

void QZone::copyFrames(QFrameBuffer buffer, std::uint64_t from, std::uint64_t to,
                       std::uint64_t frames) noexcept
{
    const auto values = static_cast<std::uint64_t>(channels);
    // memcpy needs the two ranges apart, as every caller here arranges.
    if (sixteenBit && buffer.ints != nullptr)
        std::memcpy(buffer.ints + to * values, buffer.ints + from * values,
                    frames * values * sizeof(std::int16_t));
    else if (!sixteenBit && buffer.floats != nullptr)
        std::memcpy(buffer.floats + to * values, buffer.floats + from * values,
                    frames * values * sizeof(float));
}

void QZone::padWithLastFrame(QFrameBuffer buffer, std::uint64_t from, std::uint64_t frames)
{
    // Past the end of the sample a buffer holds its last frame, as a sample held in memory
    // repeats it, rather than whatever an earlier note left there.
    const std::uint64_t length = sourceLength();
    if (length == 0)
    {
        clearFrames(buffer, from, frames);
        return;
    }
    const auto values = static_cast<std::uint64_t>(channels);
    // Moves the source's position; readStream has already computed its next position.
    sound->seek(length - 1);
    if (readFrames(buffer, 1, from) != 1)
    {
        clearFrames(buffer, from, frames);
        return;
    }
    // The last frame is read into slot `from` and then copied to every slot after it.
    for (std::uint64_t f = from + 1; f < frames; ++f)
        for (std::uint64_t v = 0; v < values; ++v)
        {
            if (buffer.ints != nullptr && sixteenBit)
                buffer.ints[f * values + v] = buffer.ints[from * values + v];
            else if (buffer.floats != nullptr && !sixteenBit)
                buffer.floats[f * values + v] = buffer.floats[from * values + v];
        }
}

void QZone::clearFrames(QFrameBuffer buffer, std::uint64_t from, std::uint64_t to) noexcept
{
    if (to <= from)
        return;
    const auto values = static_cast<std::uint64_t>(channels);
    // The range is in frames; it is scaled by the channel count to give values.
    if (sixteenBit && buffer.ints != nullptr)
        std::fill(buffer.ints + from * values, buffer.ints + to * values, std::int16_t{0});
    else if (!sixteenBit && buffer.floats != nullptr)
        std::fill(buffer.floats + from * values, buffer.floats + to * values, 0.0f);
}

std::uint64_t QZone::readOrClear(QFrameBuffer buffer, std::uint64_t frames, std::uint64_t offset)
{
    // Example: reading 512 frames that yields 300 clears frames 300 to 511 past the offset and
    // returns 300.
    const std::uint64_t got = readFrames(buffer, frames, offset);
    clearFrames(buffer, offset + got, offset + frames);
    return got;
}
