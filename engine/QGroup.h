#pragma once
#include "QRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QZone;

// A group of zones with its record and a lookup from key to the zones that cover it, so that a
// note-on looks only at the zones of its key. The lookup costs one entry per key a zone covers
// (at most 128 pointers a zone), however the file sets its ranges.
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
        if (lookup.empty() || key < 0 || key >= keys || velocity < 0 || velocity >= velocities)
            return;
        for (QZone* z : lookup[static_cast<std::size_t>(key)])
            if (coversVelocity(z, velocity))
                visit(z);
    }
    // How many zones cover key and velocity, and the index-th of them (none past the last).
    int countZonesAt(int key, int velocity) const noexcept;
    QZone* zoneAt(int key, int velocity, int index) const noexcept;
    // The zones that cover key and velocity, as a list (allocates: not for the audio thread).
    std::vector<QZone*> zonesAt(int key, int velocity) const;
    // Zone references the lookup holds (for the memory bound: at most 128 a zone).
    std::size_t lookupEntries() const noexcept;

private:
    void addToLookup(QZone* zone);
    static bool coversVelocity(const QZone* zone, int velocity) noexcept;

    std::vector<std::unique_ptr<QZone>> zones;
    std::vector<QZone*> selected;
    // One list per key of the zones covering it; allocated when the first zone arrives, so
    // groups without zones cost nothing.
    std::vector<std::vector<QZone*>> lookup;
};
