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
    // The new zone is the last in order, so setting its bits gives the same lookup as a
    // rebuild, without the cost of one (a rebuild per zone made large instruments load in
    // quadratic time).
    addToLookup(zones.size() - 1);
    return true;
}

void QGroup::refreshZones() noexcept
{
    for (auto& z : zones)
        z->refreshDerived();
}

void QGroup::addToLookup(std::size_t index)
{
    const std::size_t word = index / zonesPerWord;
    if (keyBits.size() <= word * keys)
    {
        keyBits.resize((word + 1) * keys, 0);
        velocityBits.resize((word + 1) * velocities, 0);
    }
    const QZoneRecord& r = zones[index]->record;
    const std::uint64_t bit = std::uint64_t{1} << (index % zonesPerWord);
    // A zone whose low bound lies above its high one covers nothing: its rows stay clear.
    for (int k = std::max(r.lowKey, 0); k <= std::min(r.highKey, keys - 1); ++k)
        keyBits[word * keys + static_cast<std::size_t>(k)] |= bit;
    for (int v = std::max(r.lowVelocity, 0); v <= std::min(r.highVelocity, velocities - 1); ++v)
        velocityBits[word * velocities + static_cast<std::size_t>(v)] |= bit;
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

std::size_t QGroup::lookupBytes() const noexcept
{
    return (keyBits.capacity() + velocityBits.capacity()) * sizeof(std::uint64_t);
}

void QGroup::rebuildLookup()
{
    keyBits.clear();
    velocityBits.clear();
    for (std::size_t i = 0; i < zones.size(); ++i)
        addToLookup(i);
}

void QGroup::clearZones()
{
    selected.clear();
    // The lookup goes first, so it never names a destroyed zone; then the zones one by one
    // from the back, so the list never holds one either.
    keyBits.clear();
    keyBits.shrink_to_fit();
    velocityBits.clear();
    velocityBits.shrink_to_fit();
    while (!zones.empty())
        zones.pop_back();
}

QZone* QGroup::zone(int index) const noexcept
{
    return index >= 0 && index < zoneCount() ? zones[static_cast<std::size_t>(index)].get()
                                             : nullptr;
}
