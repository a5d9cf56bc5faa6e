#include "QInstrumentFile.h"

#include "QFile.h"
#include "QFileSystem.h"
#include "QInstrument.h"
#include "QMemory.h"
#include "QSEDelegate.h"
#include "QZone.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
constexpr char qseMagic[4] = {'Q', 'S', 'E', ' '};
constexpr std::size_t sampleBlockHeaderBytes = 24;

// Folders of an instrument's own path are separated by either: stored paths use '\\', and hosts
// hand over paths with '/' on Windows too ("C:/Libs/x.qse").
bool isFolderSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Counts that cannot be read count as 0.
std::int32_t readCount(QFile& file)
{
    std::int32_t value = 0;
    return file.readExactly(&value, sizeof value) ? value : 0;
}

// A record that cannot be read whole keeps its previous content.
template <typename Record> void readRecord(QFile& file, Record& record)
{
    std::uint8_t bytes[sizeof(Record)];
    if (file.readExactly(bytes, sizeof bytes))
        record = recordFromBytes<Record>(bytes);
}

bool readMagic(QFile& file)
{
    char magic[4] = {};
    return file.readExactly(magic, sizeof magic) && std::memcmp(magic, qseMagic, sizeof magic) == 0;
}

// Ends the reading of a file as its end would: every later read comes up short.
void stopReading(QFile& file)
{
    file.seek(file.size());
}
} // namespace

std::string readString(QFile& file, std::size_t maxBytes)
{
    std::string text;
    char chunk[4096];
    while (text.size() < maxBytes)
    {
        const std::size_t want = std::min(sizeof chunk, maxBytes - text.size());
        const std::size_t got = file.read(chunk, want);
        if (got == 0)
            break;
        const void* zero = std::memchr(chunk, 0, got);
        if (zero != nullptr)
        {
            const std::size_t length =
                static_cast<std::size_t>(static_cast<const char*>(zero) - chunk);
            text.append(chunk, length);
            // Give back what was read past the terminator.
            file.skip(-static_cast<std::int64_t>(got - length - 1));
            return text;
        }
        text.append(chunk, got);
    }
    return text;
}

std::int32_t readInstrumentHeader(const std::string& path, bool wantVendor, std::string& text)
{
    const auto file = QFile::openForReading(path);
    if (!file || !readMagic(*file))
        return 0;
    readCount(*file); // version, not checked here
    std::uint8_t embedded = 0;
    file->read(&embedded, 1);
    std::string instrumentName = readString(*file, qseTextBytes);
    std::string instrumentVendor = readString(*file, qseTextBytes);
    text = wantVendor ? std::move(instrumentVendor) : std::move(instrumentName);
    QInstrumentSettings settings{}; // zero where the file ends early
    file->read(&settings, sizeof settings);
    return static_cast<std::int32_t>(settings.colour);
}

std::string resolveSamplePath(const std::string& storedPath, const std::string& instrumentPath)
{
    std::string result;
    std::string s = storedPath;
    const bool absolute = !s.empty() && (s[0] == '\\' || (posixFileSystem && s[0] == '/') ||
                                         (s.size() > 1 && s[1] == ':'));
    if (s.empty() || (!instrumentPath.empty() && instrumentPath[0] == '.') || absolute)
    {
        result = s;
    }
    else
    {
        std::replace(s.begin(), s.end(), '/', '\\');
        int climbs = 0;
        std::size_t afterLast = 0;
        for (std::size_t at = s.find("..\\"); at != std::string::npos; at = s.find("..\\", at + 3))
        {
            ++climbs;
            afterLast = at + 3;
        }
        if (climbs > 0)
            s = s.substr(afterLast);

        const auto lastSeparator = [](const std::string& p)
        {
            for (std::size_t i = p.size(); i > 0; --i)
                if (isFolderSeparator(p[i - 1]))
                    return i - 1;
            return std::string::npos;
        };
        std::string folder = instrumentPath;
        if (const auto cut = lastSeparator(folder); cut != std::string::npos)
            folder.resize(cut);
        for (int i = 0; i < climbs; ++i)
        {
            const auto cut = lastSeparator(folder);
            if (cut == std::string::npos)
                break;
            folder.resize(cut);
        }
        result = folder + "\\" + s;
    }
    std::replace(result.begin(), result.end(), '\\', nativeFolderSeparator);
    return result;
}

bool QInstrument::load(const std::string& path)
{
    // The samples this load frees make room for the ones it reads.
    const QBulkMemoryReuse reuse;
    std::shared_ptr<QFile> file = QFile::openForReading(path);
    if (!file)
        return false;
    // A file that is not an instrument, or one of a version before this reader's, leaves the
    // loaded instrument as it was.
    if (!readMagic(*file))
        return false;
    const std::int32_t fileVersion = readCount(*file);
    if (fileVersion < qseMinimumVersion)
        return false;

    clear();
    resetAllControllers();
    version = fileVersion;

    std::uint8_t embeddedFlag = 0;
    file->read(&embeddedFlag, 1);
    const bool embedded = embeddedFlag != 0;
    name = readString(*file, qseTextBytes);
    vendor = readString(*file, qseTextBytes);
    readRecord(*file, settings);
    comment = readString(*file, qseTextBytes);

    std::int32_t imageBytes = std::max(readCount(*file), 0);
    if (imageBytes > file->remaining())
    {
        imageBytes = 0;
        stopReading(*file);
    }
    if (imageBytes > 0)
    {
        backgroundImage.resize(static_cast<std::size_t>(imageBytes));
        file->readExactly(backgroundImage.data(), backgroundImage.size());
    }
    layout = readString(*file, qseLayoutBytes);

    const std::int32_t stringCount = readCount(*file);
    for (std::int32_t i = 0; i < stringCount && !file->atEnd(); ++i)
        strings.push_back(readString(*file, qseTextBytes));

    settings.streamFrames = settings.storedStreamFrames;
    settings.sixteenBit = settings.storedSixteenBit;
    settings.diskStreaming = settings.storedDiskStreaming;
    settings.voiceCount = settings.storedVoiceCount;
    allocateVoices(); // clamps the pool's settings to sizes this player can hold

    if (embedded)
        embeddedFile = file;

    std::vector<std::pair<std::string, std::uint64_t>> sampleMap;
    int missCount = 0;
    QCaseBlindFinder spellings; // folders listed for this load only
    bool countsUnread = false;  // the file ended before a count's groups or zones
    const std::int32_t groupTotal = readCount(*file);
    std::int32_t gi = 0;
    for (; gi < groupTotal && !file->atEnd(); ++gi)
    {
        QGroup& g = addGroup(readString(*file, qseTextBytes));
        readRecord(*file, g.record);
        const std::int32_t zoneTotal = readCount(*file);
        std::int32_t zi = 0;
        for (; zi < zoneTotal && !file->atEnd(); ++zi)
            if (!readZoneEntry(*file, g, zi, zoneTotal, gi, groupTotal, path, embedded, sampleMap,
                               missCount, spellings))
                return false;
        countsUnread = countsUnread || zi < zoneTotal;
        g.refreshZones();
        if (g.record.active == 1)
        {
            g.record.active = 0; // activateGroup sets it again, once the group is in the list
            activateGroup(&g);
        }
    }

    // A file cut short keeps what was read; the owner can tell the user.
    endedEarly =
        countsUnread || gi < groupTotal || file->cameUpShort() || file->tell() > file->size();
    file.reset(); // without embedded samples this closes the file
    if (activeGroups.empty())
        activateGroup(group(0));
    currentGroup = group(0);
    updateSettings();
    return true;
}

bool QInstrument::readZoneEntry(QFile& file, QGroup& g, int zi, int zoneTotal, int gi,
                                int groupTotal, const std::string& instrumentPath, bool embedded,
                                std::vector<std::pair<std::string, std::uint64_t>>& sampleMap,
                                int& missCount, QCaseBlindFinder& spellings)
{
    const std::string stored = readString(file, qseTextBytes);
    const std::string resolved = resolveSamplePath(stored, instrumentPath);

    std::unique_ptr<QZone> zone;
    if (embedded)
    {
        const std::int64_t blockPosition = file.tell();
        std::int64_t next = blockPosition;
        std::uint64_t position = static_cast<std::uint64_t>(blockPosition);
        const auto known =
            std::find_if(sampleMap.begin(), sampleMap.end(),
                         [&stored](const auto& entry) { return entry.first == stored; });
        if (known != sampleMap.end())
        {
            position = known->second;
        }
        else
        {
            // The block is sized by the instrument's sample format, not by its own header.
            std::uint8_t header[sampleBlockHeaderBytes] = {};
            if (!file.readExactly(header, sizeof header))
                return true; // cut inside the header: nothing more to read
            std::int32_t channels = 0;
            std::uint64_t frames = 0;
            std::memcpy(&channels, header + 8, sizeof channels);
            std::memcpy(&frames, header + 16, sizeof frames);
            const std::uint64_t bytesPerValue = settings.sixteenBit != 0 ? 2 : 4;
            const std::uint64_t remaining = static_cast<std::uint64_t>(file.remaining());
            if (channels < 1 || channels > 2 ||
                frames > remaining / (bytesPerValue * static_cast<std::uint64_t>(channels)))
            {
                stopReading(file); // a block that cannot be right ends the file here
                return true;
            }
            sampleMap.emplace_back(stored, position);
            next =
                blockPosition + static_cast<std::int64_t>(
                                    sampleBlockHeaderBytes +
                                    bytesPerValue * static_cast<std::uint64_t>(channels) * frames);
        }
        zone = std::make_unique<QZone>(*this, std::string(), embeddedFile, position);
        file.seek(next);
    }
    else
    {
        zone = std::make_unique<QZone>(*this, resolved, nullptr, 0);
        zone->resolvedPath = resolved;
        // Instruments made on Windows may spell a sample in another letter case than the disk.
        if (const std::string spelled = zone->loaded() ? std::string() : spellings.find(resolved);
            !spelled.empty() && spelled != resolved)
        {
            zone = std::make_unique<QZone>(*this, spelled, nullptr, 0);
            zone->resolvedPath = spelled;
        }
    }

    if (delegate != nullptr)
    {
        const float progress = static_cast<float>(zi) / static_cast<float>(zoneTotal) /
                                   static_cast<float>(groupTotal) +
                               static_cast<float>(gi) / static_cast<float>(groupTotal);
        if (!delegate->loadProgress(progress, g.name.c_str(), stored.c_str()))
            return false;
    }

    const auto adopt = [&](std::unique_ptr<QZone> z)
    {
        z->storedPath = stored;
        readRecord(file, z->record);
        const std::int64_t resume = file.tell();
        z->clampToSource();
        file.seek(resume); // the zone may have read its samples from this file
        g.addZone(std::move(z));
    };

    if (zone->loaded())
    {
        adopt(std::move(zone));
        return true;
    }
    zone.reset();

    if (delegate != nullptr && missCount < 3)
    {
        char answer[QSEDelegate::answerBytes] = {};
        delegate->locateMissingSample(resolved.c_str(), answer);
        const std::string replacement(answer, std::find(answer, answer + sizeof answer, '\0'));
        if (!replacement.empty())
        {
            auto found = std::make_unique<QZone>(*this, replacement, nullptr, 0);
            if (found->loaded())
            {
                found->resolvedPath = replacement;
                adopt(std::move(found));
                return true;
            }
        }
        ++missCount;
    }
    file.skip(static_cast<std::int64_t>(sizeof(QZoneRecord)));
    givenUp.push_back({stored, resolved});
    return true;
}
