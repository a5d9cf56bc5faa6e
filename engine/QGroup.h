#pragma once
#include "QRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QZone;

// A group of zones with its record and a lookup from key and velocity to the zones that cover
// them, so that a note-on finds its zones with one cell read.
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
    // The zones that cover key and velocity, in zone order. Out-of-range arguments find none.
    const std::vector<QZone*>& zonesAt(int key, int velocity) const noexcept;

private:
    void addToLookup(QZone* zone);

    std::vector<std::unique_ptr<QZone>> zones;
    std::vector<QZone*> selected;
    // keys * velocities cells, cell k * 128 + v; allocated when the first zone arrives, so
    // groups without zones cost nothing.
    std::vector<std::vector<QZone*>> lookup;
};
