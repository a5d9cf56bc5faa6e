#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

// Sample frames held in memory: a whole sample, or a streaming zone's head. One of the two
// arrays is allocated, interleaved, in the zone's format.
struct QSampleData
{
    std::unique_ptr<std::int16_t[]> ints;
    std::unique_ptr<float[]> floats;
    std::uint64_t frames = 0;
    std::size_t bytes = 0;
};

// What makes two zones' data the same: the source, what was read from it and how.
struct QSampleKey
{
    std::string source; // the canonical WAV path, or the embedded block's position
    bool whole = false; // the whole sample; otherwise a head of `frames` frames from `start`
    std::uint64_t start = 0, frames = 0;
    bool loops = false; // a head unrolls the loop, so the loop belongs to it
    std::uint64_t loopStart = 0, loopEnd = 0;
    bool sixteenBit = false;
    int channels = 0;
    auto operator<=>(const QSampleKey&) const = default;
};

// The instrument's shared sample data. Zones that read the same source the same way (many
// groups reuse one sample) hold one copy between them. Loader thread only.
class QSampleCache
{
public:
    // Preloaded heads of all zones together stay within the budget (this by default); past it a
    // zone's stream length falls to shortStreamFrames (a real instrument's heads are a small
    // part of it).
    static constexpr std::size_t defaultHeadBudgetBytes = std::size_t{1} << 30;
    static constexpr std::int32_t shortStreamFrames = 4096;

    std::shared_ptr<const QSampleData> find(const QSampleKey& key) const;
    void add(const QSampleKey& key, const std::shared_ptr<const QSampleData>& data, bool head);
    std::size_t headBudget() const noexcept { return budget; }
    void setHeadBudget(std::size_t bytes) noexcept { budget = bytes; }
    // Bytes of the distinct heads held now.
    std::size_t headBytes() const noexcept { return heads; }
    // A head of that many bytes was let go by its last zone.
    void headReleased(std::size_t bytes) noexcept { heads -= bytes < heads ? bytes : heads; }
    void clear() noexcept;

private:
    std::map<QSampleKey, std::weak_ptr<const QSampleData>> known;
    std::size_t heads = 0;
    std::size_t budget = defaultHeadBudgetBytes;
};
