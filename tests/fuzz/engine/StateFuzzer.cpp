// A saved state from any bytes applied onto a loaded instrument, which then plays. The
// instrument is the project's own: two groups of zones over looping WAV samples, streaming, made
// by the writer when the harness starts; every input starts from it as loaded.
#include "FuzzSupport.h"
#include "InstrumentWriter.h"
#include "QGroup.h"
#include "QInstrument.h"
#include "QStateBlob.h"

#include <vector>

namespace
{
QInstrument* loaded = nullptr;
QInstrumentSettings loadedSettings;
std::vector<QGroupRecord> loadedGroups;

void loadFixture()
{
    fuzz::writeSamples();

    qse::Instrument instrument;
    instrument.settings.streamFrames = 1024;
    instrument.settings.voiceCount = 8;
    for (int g = 0; g < 2; ++g)
    {
        qse::Group group;
        group.name = "G" + std::to_string(g);
        group.record.zoneOrder = g == 0 ? orderStack : orderRoundRobin;
        for (int z = 0; z < 2; ++z)
        {
            qse::Zone zone;
            zone.samplePath = z == 0 ? "a.wav" : "b.wav";
            zone.record.loopMode = loopForward;
            zone.record.loopStart = 500;
            zone.record.loopEnd = 1000 + 100 * static_cast<std::uint64_t>(z);
            group.zones.push_back(zone);
        }
        instrument.groups.push_back(group);
    }
    const auto bytes = qse::make(instrument);
    loaded = new QInstrument;
    loaded->load(fuzz::writeScratch("fixture.qse", bytes.data(), bytes.size()));
    loadedSettings = loaded->settings;
    for (int g = 0; g < loaded->groupCount(); ++g)
        loadedGroups.push_back(loaded->group(g)->record);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (loaded == nullptr)
        loadFixture();
    QInstrument& instrument = *loaded;
    // Back to the instrument as loaded, so that every input is tried from the same start.
    instrument.settings = loadedSettings;
    for (int g = 0; g < instrument.groupCount(); ++g)
        instrument.group(g)->record = loadedGroups[static_cast<std::size_t>(g)];
    instrument.updateSettings();
    for (int g = 0; g < instrument.groupCount(); ++g)
        instrument.group(g)->refreshZones();

    const QStateBlob::Parts parts = QStateBlob::split(data, size);
    QStateBlob::apply(instrument, parts.rest);
    fuzz::perform(instrument);
    return 0;
}
