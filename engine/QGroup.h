#pragma once
#include "QRecords.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QZone;

// A group of zones with its record and a lookup from key and velocity to the zones that cover
// them. The lookup holds one bit per zone for each key and each velocity, so it costs the same
// however a file sets the zones' ranges: 2 KiB for every 64 zones (4 KiB with the room it grows
// into), nothing for a group without zones.
class QGroup
{
public:
    static constexpr int keys = 128;
    static constexpr int velocities = 128;

    explicit QGroup(std::string groupName);
    ~QGroup();
    QGroup(const QGroup&) = delete;
    QGroup& operator=(const QGroup&) = delete;

    QGroupRecord record = defaultGroupRecord();
    std::string name;
    std::int32_t roundRobinPosition = 0; // index of the zone last picked from a cell
    std::int32_t stackCursor = 0;

    // Takes ownership; false (and the zone is destroyed) for none. Refreshes the zone's derived
    // values, selects it and adds it to the lookup.
    bool addZone(std::unique_ptr<QZone> zone);
    void refreshZones() noexcept;
    void rebuildLookup();
    void clearZones();

    int zoneCount() const noexcept { return static_cast<int>(zones.size()); }
    QZone* zone(int index) const noexcept;
    const std::vector<QZone*>& selection() const noexcept { return selected; }
    // Audio thread, no allocation: calls visit(zone) for every zone that covers key and
    // velocity, in zone order. Out-of-range arguments find none.
    template <typename Visit> void forEachZoneAt(int key, int velocity, Visit&& visit) const
    {
        if (key < 0 || key >= keys || velocity < 0 || velocity >= velocities)
            return;
        const std::size_t words = keyBits.size() / keys;
        for (std::size_t w = 0; w < words; ++w)
        {
            std::uint64_t hits = keyBits[w * keys + static_cast<std::size_t>(key)] &
                                 velocityBits[w * velocities + static_cast<std::size_t>(velocity)];
            while (hits != 0)
            {
                const std::size_t bit = static_cast<std::size_t>(std::countr_zero(hits));
                visit(zones[w * zonesPerWord + bit].get());
                hits &= hits - 1;
            }
        }
    }
    // How many zones cover key and velocity, and the index-th of them (none past the last).
    int countZonesAt(int key, int velocity) const noexcept;
    QZone* zoneAt(int key, int velocity, int index) const noexcept;
    // The zones that cover key and velocity, as a list (allocates: not for the audio thread).
    std::vector<QZone*> zonesAt(int key, int velocity) const;
    // Bytes the lookup holds (for the memory bound: at most 4 KiB for every 64 zones begun).
    std::size_t lookupBytes() const noexcept;

private:
    static constexpr std::size_t zonesPerWord = 64;
    // Sets the bits of the zone at index in zone order.
    void addToLookup(std::size_t index);

    std::vector<std::unique_ptr<QZone>> zones;
    std::vector<QZone*> selected;
    // Zone i's bit is bit i % 64 of word i / 64 of a key's or a velocity's row; the words of
    // one index lie together (keyBits[w * keys + key]), so a new word for zone 64n appends one
    // stretch and moves nothing. A zone covers a key and a velocity when both its bits are set.
    std::vector<std::uint64_t> keyBits;
    std::vector<std::uint64_t> velocityBits;
};
