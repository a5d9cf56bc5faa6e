#include "QGroup.h"

#include "QZone.h"

#include <algorithm>

QGroup::QGroup(std::string groupName) : name(std::move(groupName)) {}

QGroup::~QGroup()
{
    clearZones();
}

bool QGroup::addZone(std::unique_ptr<QZone> zone)
{
    if (!zone)
        return false;
    QZone* z = zone.get();
    zones.push_back(std::move(zone));
    z->setGroup(this);
    z->refreshDerived();
    selected.assign(1, z);
    // The new zone is the last in order, so appending it to its cells gives the same lookup as
    // a rebuild, without the cost of one (a rebuild per zone made large instruments load in
    // quadratic time).
    addToLookup(z);
    return true;
}

void QGroup::refreshZones() noexcept
{
    for (auto& z : zones)
        z->refreshDerived();
}

void QGroup::addToLookup(QZone* z)
{
    const QZoneRecord& r = z->record;
    const int lowKey = std::max(r.lowKey, 0);
    const int highKey = std::min(r.highKey, keys - 1);
    const int lowVelocity = std::max(r.lowVelocity, 0);
    const int highVelocity = std::min(r.highVelocity, velocities - 1);
    if (lowKey > highKey || lowVelocity > highVelocity)
        return;
    if (lookup.empty())
        lookup.resize(keys);
    for (int k = lowKey; k <= highKey; ++k)
        lookup[static_cast<std::size_t>(k)].push_back(z);
}

bool QGroup::coversVelocity(const QZone* z, int velocity) noexcept
{
    return z->record.lowVelocity <= velocity && velocity <= z->record.highVelocity;
}

int QGroup::countZonesAt(int key, int velocity) const noexcept
{
    int n = 0;
    forEachZoneAt(key, velocity, [&n](QZone*) { ++n; });
    return n;
}

QZone* QGroup::zoneAt(int key, int velocity, int index) const noexcept
{
    QZone* found = nullptr;
    int n = 0;
    forEachZoneAt(key, velocity,
                  [&](QZone* z)
                  {
                      if (n++ == index)
                          found = z;
                  });
    return found;
}

std::vector<QZone*> QGroup::zonesAt(int key, int velocity) const
{
    std::vector<QZone*> found;
    forEachZoneAt(key, velocity, [&found](QZone* z) { found.push_back(z); });
    return found;
}

std::size_t QGroup::lookupEntries() const noexcept
{
    std::size_t n = 0;
    for (const auto& cell : lookup)
        n += cell.size();
    return n;
}

void QGroup::rebuildLookup()
{
    lookup.clear();
    for (auto& z : zones)
        addToLookup(z.get());
}

void QGroup::clearZones()
{
    selected.clear();
    // Zones go one by one from the back, so the list never holds a destroyed zone.
    while (!zones.empty())
        zones.pop_back();
    lookup.clear();
    lookup.shrink_to_fit();
}

QZone* QGroup::zone(int index) const noexcept
{
    return index >= 0 && index < zoneCount() ? zones[static_cast<std::size_t>(index)].get()
                                             : nullptr;
}
