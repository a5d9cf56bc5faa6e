// The WAV reader on any bytes: the source read whole in both formats, then as zones read it, held
// whole and streamed (a head from a start inside the sample, refills that follow its loop).
#include "FuzzSupport.h"
#include "QInstrument.h"
#include "QWaveFile.h"
#include "QZone.h"

#include <algorithm>
#include <vector>

namespace
{
// 2^18 = 262144 frames. Reads stop there, so a header that claims a huge length never sizes the
// buffers beyond 262144 × 2 values of each kind.
constexpr std::uint64_t maxFramesRead = 1 << 18; // enough to reach every conversion path

// Returns at once if the file does not open. Otherwise it reads from the start as 16-bit and then
// as float, and then reads the second half again from the middle. For 5 frames it seeks to 2 and
// reads 3. The buffers hold two values per frame.
void readWhole(const std::string& path)
{
    QWaveFile wave;
    if (!wave.open(path, nullptr, 0))
        return;
    const std::uint64_t frames = std::min<std::uint64_t>(wave.getLength(), maxFramesRead);
    const auto values = static_cast<std::size_t>(frames) * 2;
    std::vector<std::int16_t> ints(values);
    std::vector<float> floats(values);
    wave.seek(0);
    wave.readInt16(ints.data(), frames);
    wave.seek(0);
    wave.readFloat(floats.data(), frames);
    wave.seek(frames / 2);
    wave.readInt16(ints.data(), frames - frames / 2);
    wave.endAccess();
}

// Builds a zone four times: held whole and streamed, each in 16-bit and in float. The shape byte
// sets the stream length from bits 0 to 2, turns looping on with bit 3, and sets the loop length
// from bits 4 to 7.
void readAsZones(QInstrument& instrument, const std::string& path, std::uint8_t shape)
{
    for (const bool streaming : {false, true})
        for (const bool sixteenBit : {true, false})
        {
            instrument.settings.diskStreaming = streaming ? 1 : 0;
            instrument.settings.sixteenBit = sixteenBit ? 1 : 0;
            instrument.settings.streamFrames = 64 << (shape & 7); // 64 .. 8192 frames
            QZone zone(instrument, path, nullptr, 0);
            if (!zone.loaded())
                continue;
            const std::uint64_t n = zone.sourceLength();
            zone.record.start = n / 3;
            if ((shape & 8) != 0)
            {
                zone.record.loopMode = loopForward;
                zone.record.loopStart = n / 2;
                // The loop is 1 to 16 frames long. For shape 0x2B the stream is 64 << 3 = 512
                // frames, looping is on, and the loop ends at n / 2 + 3.
                zone.record.loopEnd = n / 2 + 1 + (shape >> 4);
            }
            // The start and the loop were derived from n with no bounds applied, so they are
            // clamped before any frame is read.
            zone.clampToSource();
            float left, right;
            zone.frameAt(0, left, right);
            // n is one past the last frame, so this asks for the frame just beyond the end.
            zone.frameAt(n, left, right);
            if (!zone.streams())
                continue;
            const auto frames = static_cast<std::size_t>(zone.getStreamFrames());
            std::vector<std::int16_t> ints(frames * 2);
            std::vector<float> floats(frames * 2);
            // The first refill starts where a head of one stream length from the start ends. Each
            // readStream call returns the position the next call continues from.
            std::uint64_t position = zone.record.start + frames;
            for (int refill = 0; refill < 3; ++refill)
                position = zone.readStream(position, {sixteenBit ? ints.data() : nullptr,
                                                      sixteenBit ? nullptr : floats.data()});
        }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The instrument lives on across inputs, and zones are built while it is suspended. An empty
    // input gives shape 0.
    static QInstrument instrument;
    const std::string path = fuzz::writeScratch("input.wav", data, size);
    readWhole(path);
    instrument.setSuspended(true);
    readAsZones(instrument, path, size > 0 ? data[size / 2] : 0);
    instrument.setSuspended(false);
    return 0;
}
