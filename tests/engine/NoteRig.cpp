/*
 * Helpers shared by the note tests: a zone builder, loaders that set up the quarter-scale
 * instrument, and readers that turn a list of Sounding records into sorted keys, joined group
 * names, newly started voices or the zone a key plays. Each loader edits the instrument, adds one
 * group of one quarter zone, loads it and then renders one block. Tests call a loader first, post
 * notes and controllers through the rig, render, and then read rig.sounding() with the readers.
 */
#include "NoteRig.h"

#include "QGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

// The sample holds 20000 frames of the same value, so a note never reaches its end during a test;
// fixedPitch keeps every key at the sample's own speed.
qse::Zone quarterZone(SoundRig& rig)
{
    qse::Zone zone =
        fullZone(rig.sample("quarter.wav", wav16(constantValues(20000, quarterScale))));
    zone.record.fixedPitch = 1;
    return zone;
}

bool loadQuarterInstrument(SoundRig& rig, const std::function<void(qse::Instrument&)>& edit)
{
    qse::Instrument spec = soundInstrument();
    // edit runs before the group is pushed, so it can change the instrument's settings but never
    // sees the quarter zone's group.
    if (edit)
        edit(spec);
    spec.groups.push_back(groupOf("G", {quarterZone(rig)}));
    if (!rig.load(spec))
        return false;
    // This render applies the controller resets that the load queues, so a test's first events are
    // not mixed with them.
    rig.render(16);
    return true;
}

void loadPlayMode(SoundRig& rig, std::int32_t playMode, int voices)
{
    ASSERT_TRUE(loadQuarterInstrument(rig,
                                      [&](qse::Instrument& s)
                                      {
                                          s.settings.playMode = playMode;
                                          s.settings.voiceCount = voices;
                                      }));
}

std::vector<int> keysOf(const std::vector<Sounding>& voices)
{
    std::vector<int> keys;
    for (const auto& v : voices)
        keys.push_back(v.key);
    // Duplicates stay: two voices on key 60 give {60, 60}, which lets tests count voices per key.
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::string groupsOf(const SoundRig& rig, const std::vector<Sounding>& voices)
{
    std::set<std::string> names;
    for (const auto& v : voices)
        if (v.group >= 0)
            names.insert(rig.instrument.group(v.group)->name);
    std::string joined;
    for (const auto& n : names)
        joined += n;
    return joined;
}

std::string activeGroupNames(const QInstrument& instrument)
{
    std::set<std::string> names;
    for (const QGroup* g : instrument.getActiveGroups())
        names.insert(g->name);
    std::string joined;
    for (const auto& n : names)
        joined += n;
    return joined;
}

std::vector<Sounding> startedBetween(const std::vector<Sounding>& before,
                                     const std::vector<Sounding>& after)
{
    std::vector<Sounding> started;
    // A voice counts as known only when voice, key, zone and group all match, so a voice slot that
    // moved to another note counts as started.
    for (const auto& a : after)
    {
        const bool known = std::any_of(before.begin(), before.end(),
                                       [&](const Sounding& b) {
                                           return b.voice == a.voice && b.key == a.key &&
                                                  b.zone == a.zone && b.group == a.group;
                                       });
        if (!known)
            started.push_back(a);
    }
    return started;
}

int zoneOfKey(const std::vector<Sounding>& voices, int key)
{
    // The first voice on the key wins; this is -1 when no voice plays the key.
    for (const auto& v : voices)
        if (v.key == key)
            return v.zone;
    return -1;
}
