#include "QWaveFile.h"

#include "QFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace
{
constexpr std::int64_t riffHeaderBytes = 12; // "RIFF", size, "WAVE"
constexpr std::int64_t chunkHeaderBytes = 8; // id, size
constexpr std::int32_t fmtUsualBytes = 16;   // the fields up to bits per sample
constexpr std::int32_t samplerHeaderBytes = 36;
constexpr std::int32_t samplerLoopBytes = 24;
constexpr std::uint16_t formatIntegerPcm = 1;

std::uint16_t readU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t readU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t readI32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(readU32(p));
}

bool hasId(const std::uint8_t* p, const char (&id)[5])
{
    return std::memcmp(p, id, 4) == 0;
}

// How much the four bytes at p look like a chunk id: 0 when they cannot be one (a byte that is
// not printable ASCII), 2 for an id this reader or common writers use, 1 for any other.
int chunkIdLikeness(const std::uint8_t* p)
{
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E)
            return 0;
    for (const char* known : {"fmt ", "data", "smpl", "cue ", "inst", "LIST", "fact", "JUNK",
                              "bext", "id3 ", "ID3 ", "PAD ", "acid", "iXML"})
        if (std::memcmp(p, known, 4) == 0)
            return 2;
    return 1;
}

// Where the chunk after one ending at bodyEnd begins. RIFF puts a pad byte after an odd-sized
// body, and most writers write it (as zero); some older ones wrote none. The chunk id at each of
// the two positions decides: the unpadded one is taken only when it looks more like an id than
// the padded one, so a zero pad byte (never part of an id) always keeps the RIFF rule.
std::int64_t nextChunk(QFile& in, std::int64_t bodyEnd, std::int32_t size)
{
    if ((size & 1) == 0)
        return bodyEnd;
    std::uint8_t ids[5] = {};
    if (!in.seek(bodyEnd) || in.read(ids, sizeof ids) != sizeof ids)
        return bodyEnd + 1;
    return chunkIdLikeness(ids) > chunkIdLikeness(ids + 1) ? bodyEnd : bodyEnd + 1;
}

// The raw bytes of one portion. Each reading thread gets its own, allocated on its first read
// and freed when the thread ends, so a load on one thread never converts into the buffer that a
// stream refill on another thread is using.
std::uint8_t* conversionBuffer() noexcept
{
    thread_local std::unique_ptr<std::uint8_t[]> buffer;
    if (buffer == nullptr)
        buffer.reset(new (std::nothrow) std::uint8_t[QWaveFile::conversionBufferBytes]);
    return buffer.get();
}

// One stored value as a signed integer (8-bit values stay unsigned, 0..255).
template <int Bytes> std::int32_t storedValue(const std::uint8_t* p)
{
    if constexpr (Bytes == 1)
        return p[0];
    else if constexpr (Bytes == 2)
        return static_cast<std::int16_t>(readU16(p));
    else if constexpr (Bytes == 3)
    {
        // Into the top three bytes, then an arithmetic shift brings bit 23's sign down with it.
        const std::uint32_t top = (static_cast<std::uint32_t>(p[0]) << 8) |
                                  (static_cast<std::uint32_t>(p[1]) << 16) |
                                  (static_cast<std::uint32_t>(p[2]) << 24);
        return static_cast<std::int32_t>(top) >> 8;
    }
    else
        return readI32(p);
}

template <int Bytes> std::int16_t toInt16(std::int32_t v)
{
    // Integer division rounds toward zero, so -1 in 24 bits becomes 0, not -1.
    if constexpr (Bytes == 1)
        return static_cast<std::int16_t>((v - 128) * 256);
    else if constexpr (Bytes == 2)
        return static_cast<std::int16_t>(v);
    else if constexpr (Bytes == 3)
        return static_cast<std::int16_t>(v / 256);
    else
        return static_cast<std::int16_t>(v / 65536);
}

template <int Bytes> float toFloat(std::int32_t v)
{
    // Scaling by a power of two is exact, so this rounds only once, in the int-to-float step.
    if constexpr (Bytes == 1)
        return static_cast<float>(v - 128) * (1.0f / 128.0f);
    else if constexpr (Bytes == 2)
        return static_cast<float>(v) * (1.0f / 32768.0f);
    else if constexpr (Bytes == 3)
        return static_cast<float>(v) * (1.0f / 8388608.0f);
    else
        return static_cast<float>(v) * (1.0f / 2147483648.0f);
}

template <int Bytes, typename Sample>
void convertFrames(const std::uint8_t* source, Sample* destination, std::uint64_t frames,
                   int channels, std::uint64_t blockAlign)
{
    for (std::uint64_t f = 0; f < frames; ++f)
    {
        const std::uint8_t* frame = source + f * blockAlign;
        for (int c = 0; c < channels; ++c)
        {
            const std::int32_t v = storedValue<Bytes>(frame + c * Bytes);
            if constexpr (std::is_same_v<Sample, std::int16_t>)
                *destination++ = toInt16<Bytes>(v);
            else
                *destination++ = toFloat<Bytes>(v);
        }
    }
}

template <typename Sample>
void convertFrames(int bytesPerSample, const std::uint8_t* source, Sample* destination,
                   std::uint64_t frames, int channels, std::uint64_t blockAlign)
{
    switch (bytesPerSample)
    {
    case 1:
        convertFrames<1>(source, destination, frames, channels, blockAlign);
        break;
    case 2:
        convertFrames<2>(source, destination, frames, channels, blockAlign);
        break;
    case 3:
        convertFrames<3>(source, destination, frames, channels, blockAlign);
        break;
    case 4:
        convertFrames<4>(source, destination, frames, channels, blockAlign);
        break;
    default:
        break; // open refuses every other size
    }
}
} // namespace

QWaveFile::QWaveFile() = default;

QWaveFile::~QWaveFile()
{
    endAccess();
    if (!readerPath.empty())
        sharedFilePool().removeReader(readerPath);
}

bool QWaveFile::open(const std::string& newPath, std::shared_ptr<QFile>, std::uint64_t)
{
    endAccess();
    QFilePool& pool = sharedFilePool();
    const bool newReader = newPath != readerPath;
    if (newReader)
        pool.addReader(newPath);
    const QFilePool::Lease lease = pool.lease(newPath);
    if (!lease.file)
    {
        if (newReader)
            pool.removeReader(newPath);
        return false;
    }
    if (newReader)
    {
        if (!readerPath.empty())
            pool.removeReader(readerPath);
        readerPath = newPath;
    }
    path = newPath;

    const auto parsed = layoutOf(lease);
    if (!parsed)
        return false;
    layout = *parsed;
    checkedOpen = lease.openId;
    file = lease.file;
    nextFrame = 0;
    return true;
}

std::string QWaveFile::fileIdentity() const
{
    if (!file || (file->stamp().device == 0 && file->stamp().number == 0))
        return {};
    return "\x02file " + std::to_string(file->stamp().device) + ":" +
           std::to_string(file->stamp().number);
}

std::shared_ptr<const QWaveFile::Layout> QWaveFile::layoutOf(const QFilePool::Lease& lease)
{
    if (lease.attached)
        return std::static_pointer_cast<const Layout>(lease.attached);
    auto parsed = std::make_shared<Layout>();
    {
        // Parsing moves the file's own position, which other readers of the same open may move
        // too; frames are read with readAt, which leaves it alone.
        const std::lock_guard<std::mutex> hold(lease.file->lock());
        if (!parse(*lease.file, *parsed))
            return nullptr;
    }
    sharedFilePool().attach(path, lease.openId, parsed);
    return parsed;
}

bool QWaveFile::sameData(const Layout& a, const Layout& b) noexcept
{
    return a.dataOffset == b.dataOffset && a.sampleRate == b.sampleRate &&
           a.channels == b.channels && a.bytesPerSample == b.bytesPerSample &&
           a.blockAlign == b.blockAlign && a.frames == b.frames;
}

// Walks the chunks by their true file positions: a chunk of odd size is followed by a pad byte
// unless the file shows it has none (nextChunk), and the walk ends at the end of the RIFF chunk or
// of the file, whichever comes first. Each step moves forward by at least the 8 header bytes, so
// the walk always ends.
bool QWaveFile::parse(QFile& in, Layout& out)
{
    std::uint8_t header[riffHeaderBytes];
    if (!in.seek(0) || !in.readExactly(header, sizeof header))
        return false;
    if (!hasId(header, "RIFF") || !hasId(header + 8, "WAVE"))
        return false;
    out.riffSize = readU32(header + 4);

    const std::int64_t fileSize = in.size();
    // A RIFF size larger than the file (a recording cut short) walks to the end of the file.
    const std::int64_t walkEnd = std::min(8 + static_cast<std::int64_t>(out.riffSize), fileSize);
    bool haveFormat = false;
    bool haveData = false;

    for (std::int64_t chunk = riffHeaderBytes; chunk + chunkHeaderBytes <= walkEnd;)
    {
        std::uint8_t head[chunkHeaderBytes];
        if (!in.seek(chunk) || !in.readExactly(head, sizeof head))
            break;
        const std::int32_t size = readI32(head + 4);
        if (size < 0)
            break; // nothing sensible follows a size of 2 GiB or more
        const std::int64_t body = chunk + chunkHeaderBytes;
        const std::int64_t bodyEnd = body + size;

        if (hasId(head, "data"))
        {
            if (!haveFormat)
                return false; // the frames cannot be measured without the format
            if (!haveData)
            {
                // A data chunk claiming more than the file holds keeps the whole frames present,
                // so the memory a zone allocates stays bounded by the file's size.
                haveData = true;
                out.dataOffset = body;
                out.frames =
                    static_cast<std::uint64_t>(std::min(bodyEnd, fileSize) - body) / out.blockAlign;
            }
            if (bodyEnd > fileSize)
                break;
        }
        else if (bodyEnd > fileSize)
        {
            break; // a chunk cut off by the end of the file
        }
        else if (hasId(head, "fmt "))
        {
            // The first format chunk describes the data; a later one cannot change it.
            if (!haveFormat)
            {
                if (!readFormat(in, size, out))
                    return false;
                haveFormat = true;
            }
        }
        else if (hasId(head, "smpl"))
        {
            readSampler(in, size, out);
        }
        // "cue ", "inst", "LIST" and the rest are skipped by their size; a "cue " count is never
        // trusted over the chunk's own size.
        chunk = nextChunk(in, bodyEnd, size);
    }
    return haveData && out.frames > 0; // no frames would make the zone's end 2^64 - 1
}

// Reads the usual 16 bytes of a "fmt " chunk (the file positioned at its body); longer chunks
// carry extra fields that integer PCM does not need.
bool QWaveFile::readFormat(QFile& in, std::int32_t size, Layout& out)
{
    std::uint8_t fmt[fmtUsualBytes];
    if (size < fmtUsualBytes || !in.readExactly(fmt, sizeof fmt))
        return false;
    const std::uint16_t formatTag = readU16(fmt);
    const std::uint16_t channels = readU16(fmt + 2);
    const std::uint16_t blockAlign = readU16(fmt + 12);
    const std::uint16_t bits = readU16(fmt + 14);
    if (formatTag != formatIntegerPcm || channels < 1 || channels > 2)
        return false;
    if (bits == 0 || bits % 8 != 0 || bits > 32)
        return false;

    out.sampleRate = readU32(fmt + 4);
    out.channels = channels;
    out.bytesPerSample = bits / 8;
    out.blockAlign = blockAlign != 0 ? blockAlign : static_cast<std::uint64_t>(bits * channels / 8);
    // Frames narrower than their values would make conversion read past each frame.
    return out.blockAlign >= static_cast<std::uint64_t>(out.bytesPerSample * out.channels);
}

// Takes the root key and the first loop of a "smpl" chunk (the file positioned at its body),
// reading only what lies inside the chunk: a loop count larger than the records present is
// believed only as far as the records go. A chunk too short for its header is ignored.
void QWaveFile::readSampler(QFile& in, std::int32_t size, Layout& out)
{
    std::uint8_t header[samplerHeaderBytes];
    if (size < samplerHeaderBytes || !in.readExactly(header, sizeof header))
        return;
    out.rootKey = header[12]; // the low byte of the unity note
    out.hasRootKey = true;
    out.hasLoop = false;
    out.loopStart = 0;
    out.loopEnd = 0;

    std::uint8_t loop[samplerLoopBytes];
    const bool loopPresent = size - samplerHeaderBytes >= samplerLoopBytes;
    if (readI32(header + 28) == 0 || !loopPresent || !in.readExactly(loop, sizeof loop))
        return;
    // Points are stored as int32: a negative one keeps its sign as a 64-bit value.
    out.loopStart = static_cast<std::uint64_t>(static_cast<std::int64_t>(readI32(loop + 8)));
    out.loopEnd = static_cast<std::uint64_t>(static_cast<std::int64_t>(readI32(loop + 12)));
    out.hasLoop = true;
}

void QWaveFile::beginAccess()
{
    if (file != nullptr || readerPath.empty())
        return;
    const QFilePool::Lease lease = sharedFilePool().lease(path);
    if (!lease.file)
        return; // gone: the source stays closed and reads nothing
    if (lease.openId != checkedOpen)
    {
        // Opened anew (after the pool closed it, or because it changed): frames are read with
        // the layout the zone was made with, so a file that no longer has it is not read.
        const auto parsed = layoutOf(lease);
        if (!parsed || !sameData(*parsed, layout))
            return;
        checkedOpen = lease.openId;
    }
    file = lease.file;
}

void QWaveFile::endAccess()
{
    file.reset();
}

void QWaveFile::seek(std::uint64_t frame)
{
    nextFrame = frame;
}

std::uint64_t QWaveFile::readInt16(std::int16_t* destination, std::uint64_t frames)
{
    return readConverted(destination, frames);
}

std::uint64_t QWaveFile::readFloat(float* destination, std::uint64_t frames)
{
    return readConverted(destination, frames);
}

// Reads in portions of at most conversionBufferBytes and only whole frames that the file holds,
// so a read cut short by the end of the file leaves the rest of destination untouched. The end
// of the data chunk does not stop a read: the zone's end keeps voices from playing beyond it.
template <typename Sample>
std::uint64_t QWaveFile::readConverted(Sample* destination, std::uint64_t frames)
{
    if (file == nullptr || destination == nullptr)
        return 0;
    const std::uint64_t blockAlign = layout.blockAlign;
    const int channels = layout.channels;
    // A frame so far out that its byte position overflows lies past the end: it reads nothing.
    const auto largest =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - layout.dataOffset);
    if (nextFrame > largest / blockAlign)
        return 0;
    std::int64_t position = layout.dataOffset + static_cast<std::int64_t>(nextFrame * blockAlign);
    const std::int64_t size = file->size();
    const std::uint64_t wholeFramesLeft =
        position < size ? static_cast<std::uint64_t>(size - position) / blockAlign : 0;
    frames = std::min(frames, wholeFramesLeft);

    // 16-bit frames without padding are already int16: they go straight to the destination, in
    // one read however long the run.
    const bool direct = std::is_same_v<Sample, std::int16_t> && layout.bytesPerSample == 2 &&
                        blockAlign == static_cast<std::uint64_t>(2 * channels);
    std::uint8_t* buffer = direct ? nullptr : conversionBuffer();
    if (!direct && buffer == nullptr)
        return 0;

    const std::uint64_t portionFrames =
        direct ? std::max<std::uint64_t>(frames, 1) : conversionBufferBytes / blockAlign;
    std::uint64_t done = 0;
    while (done < frames)
    {
        const std::uint64_t portion = std::min(frames - done, portionFrames);
        const auto bytes = static_cast<std::size_t>(portion * blockAlign);
        Sample* out = destination + done * static_cast<std::uint64_t>(channels);
        const std::size_t got =
            file->readAt(position, direct ? static_cast<void*>(out) : buffer, bytes);
        const std::uint64_t gotFrames = got / blockAlign;
        if (!direct)
            convertFrames(layout.bytesPerSample, buffer, out, gotFrames, channels, blockAlign);
        done += gotFrames;
        position += static_cast<std::int64_t>(gotFrames * blockAlign);
        if (got < bytes)
            break;
    }
    nextFrame += done;
    return done;
}
