// The instrument loader on any bytes, then a short performance: once with the file as it is and
// once with its disk streaming setting turned over, so that both kinds of voice play it.
//
// Most mutations of the settings record ask for the largest voice pool the engine allows
// (256 MiB of stream buffers, which the tests cover); allocating it twice per input would make
// every run crawl, so the harness shortens the stored stream length to keep the pool within
// 16 MiB.
#include "FuzzSupport.h"
#include "QInstrument.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Where the settings record starts: after the magic, the version, the embedded flag and two
// zero-terminated strings of at most 1024 bytes. None for a file too short to hold it.
std::size_t settingsOffset(const std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 9;
    for (int text = 0; text < 2; ++text)
    {
        const std::size_t limit = std::min(bytes.size(), at + 1024);
        while (at < limit && bytes[at] != 0)
            ++at;
        if (at >= bytes.size())
            return 0;
        ++at; // the zero, or the 1024th byte of an unterminated field
    }
    return at + 592 <= bytes.size() ? at : 0;
}

template <typename T> T fieldAt(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    T value;
    std::memcpy(&value, &bytes[at], sizeof value);
    return value;
}

void keepPoolSmall(std::vector<std::uint8_t>& bytes, std::size_t at)
{
    constexpr std::int64_t poolBytes = 16 << 20;
    QInstrumentSettings s = defaultSettings();
    s.streamFrames = fieldAt<std::int32_t>(bytes, at + 4);
    s.sixteenBit = fieldAt<std::int32_t>(bytes, at + 12);
    s.diskStreaming = 1;
    s.voiceCount = fieldAt<std::int32_t>(bytes, at + 28);
    QInstrument::clampPoolSettings(s);
    if (QInstrument::streamBufferBytes(s) <= poolBytes)
        return;
    const auto frames = static_cast<std::int32_t>(
        std::max<std::int64_t>(poolBytes * s.streamFrames / QInstrument::streamBufferBytes(s),
                               QInstrument::minStreamFrames));
    std::memcpy(&bytes[at + 4], &frames, 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::writeSamples();
    static QInstrument instrument; // built once: a load replaces everything it holds
    std::vector<std::uint8_t> bytes(data, data + size);
    if (const std::size_t at = settingsOffset(bytes); at != 0)
        keepPoolSmall(bytes, at);
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1)
        {
            const std::size_t at = settingsOffset(bytes);
            if (at == 0)
                break;
            constexpr std::size_t storedDiskStreaming = 20;
            std::int32_t streaming;
            std::memcpy(&streaming, &bytes[at + storedDiskStreaming], 4);
            streaming = streaming != 0 ? 0 : 1;
            std::memcpy(&bytes[at + storedDiskStreaming], &streaming, 4);
        }
        const std::string path = fuzz::writeScratch("input.qse", bytes.data(), bytes.size());
        instrument.setSuspended(true);
        instrument.load(path);
        instrument.setSuspended(false);
        fuzz::perform(instrument);
    }
    return 0;
}
