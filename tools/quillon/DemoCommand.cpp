#include "DemoCommand.h"

#include "Cli.h"
#include "DemoInstrument.h"
#include "Options.h"
#include "QFile.h"
#include "SafeFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace
{
constexpr int ticksPerQuarter = 480;

// A short phrase for the demo instrument, as a type 1 file (tempo in track 0, notes in
// track 1): a soft arpeggio, loud notes over the sustain pedal, then a chord to ring out under
// repeated bell notes (the bells take their three strikes in turn). Every let-go key below the
// bells also sounds the release group.
bool writeDemoSong(const std::string& path)
{
    juce::MidiMessageSequence tempoTrack, notes;
    tempoTrack.addEvent(juce::MidiMessage::tempoMetaEvent(600000)); // 100 bpm

    const auto note = [&](int key, int velocity, int startTick, int lengthTicks)
    {
        notes.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(velocity)),
                       startTick);
        notes.addEvent(juce::MidiMessage::noteOff(1, key), startTick + lengthTicks);
    };
    constexpr int eighth = ticksPerQuarter / 2, bar = 4 * ticksPerQuarter;
    const int arpeggio[] = {48, 52, 55, 60, 64, 60, 55, 52};
    for (int i = 0; i < 8; ++i)
        note(arpeggio[i], 64 + 4 * i, i * eighth, eighth);
    notes.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), bar);
    const int melody[] = {64, 67, 72, 76};
    for (int i = 0; i < 4; ++i)
        note(melody[i], 100 + 6 * i, bar + i * ticksPerQuarter, ticksPerQuarter / 2);
    notes.addEvent(juce::MidiMessage::controllerEvent(1, 64, 0), 2 * bar - 1);
    for (const int key : {48, 55, 64, 72})
        note(key, 90, 2 * bar, bar);
    for (int i = 0; i < 6; ++i)
        note(i % 2 == 0 ? 91 : 86, 80, 2 * bar + i * eighth, eighth);
    notes.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarter);
    file.addTrack(tempoTrack);
    file.addTrack(notes);
    juce::MemoryOutputStream bytes;
    if (!file.writeTo(bytes, 1))
        return false;
    const auto* data = static_cast<const std::uint8_t*>(bytes.getData());
    return writeFileAtomically(path, std::vector<std::uint8_t>(data, data + bytes.getDataSize()));
}
} // namespace

int runDemo(const std::vector<std::string>& args)
{
    cli::Arguments parsed;
    if (const auto code = cli::parseArguments("demo", args, {}, parsed))
        return *code;
    if (parsed.positional.size() != 1)
        return cli::usage("demo: give one output folder (quillon demo FOLDER)");
    const std::string& folder = parsed.positional[0];
    errno = 0;
    const std::string path = writeDemoInstrument(folder);
    if (path.empty())
        return cli::fail(cli::outputNotWritten,
                         "cannot write the demo into '" + folder +
                             "': " + (errno != 0 ? std::strerror(errno) : "write failed"));
    const std::string song = pathToUtf8(pathFromUtf8(folder) / "demo.mid");
    if (!writeDemoSong(song))
        return cli::fail(cli::outputNotWritten, "cannot write '" + song + "'");
    std::printf("%s\n", path.c_str());
    return cli::done;
}
