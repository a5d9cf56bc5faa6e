/*
 * Gives the engine and tool harnesses a folder of their own for the files their readers open,
 * fills it once with two generated WAV samples, and plays a fixed script of MIDI events on a
 * loaded instrument. scratchFolder is the root the other functions write under, so the folder
 * exists before any file is written there. perform posts a batch of events and then calls
 * renderChecked, four times over, so each batch is consumed by the blocks rendered after it.
 * renderChecked ends the process with a trap as soon as a block holds a value that is not finite.
 */
#include "FuzzSupport.h"

#include "QInstrument.h"
#include "WavWriter.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fuzz
{
const std::string& scratchFolder()
{
    // The lambda runs once, on the first call. The folder name carries the process id, so harness
    // processes running side by side never write into each other's files. create_directories
    // throws if the folder cannot be made.
    static const std::string folder = []
    {
        const auto path = std::filesystem::temp_directory_path() /
                          ("quillon-fuzz-" + std::to_string(static_cast<long>(getpid())));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

std::string writeScratch(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    const std::string path = scratchFolder() + "/" + name;
    // If the file cannot be opened, nothing is written but the path is still returned. An existing
    // file of that name is truncated.
    if (std::FILE* f = std::fopen(path.c_str(), "wb"))
    {
        // An empty input leaves an empty file and never reads data, so data may be null when size
        // is 0.
        if (size > 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

void writeSamples()
{
    // Both samples are generated and written on the first call only; later calls find the static
    // already set.
    static const bool written = []
    {
        wav::Spec a;
        a.samples = wav::sine(2000, 1, 16, 440.0, 44100.0);
        a.sampler = wav::SamplerInfo{60, {{500, 1500}}};
        wav::Spec b;
        b.bitsPerSample = 24;
        b.channels = 2;
        b.samples = wav::sine(1500, 2, 24, 220.0, 44100.0);
        // Each spec is turned into WAV bytes and written under its name in the scratch folder,
        // beside the inputs that refer to it.
        for (const auto& [name, spec] : {std::pair{"a.wav", a}, std::pair{"b.wav", b}})
        {
            const auto bytes = wav::make(spec);
            writeScratch(name, bytes.data(), bytes.size());
        }
        return true;
    }();
    (void)written;
}

namespace
{
// MIDI status bytes for channel messages, with the channel bits zero.
constexpr int noteOff = 0x80, noteOn = 0x90, keyPressure = 0xA0, controller = 0xB0,
              programChange = 0xC0, pitchBend = 0xE0;

void renderChecked(QInstrument& instrument, int samples)
{
    // Four channels of 128-frame blocks share one buffer that is kept across calls; pointer c
    // starts at c × 128 in it.
    constexpr int channels = 4, block = 128;
    static std::vector<float> storage(channels * block);
    float* pointers[channels];
    for (int c = 0; c < channels; ++c)
        pointers[c] = storage.data() + c * block;
    // Rendering goes in whole blocks, so the count rounds up: 384 gives three blocks, and 300
    // would also give three. All 512 values are checked after each block, before the next one
    // renders.
    for (int done = 0; done < samples; done += block)
    {
        instrument.render(pointers, channels, block);
        for (const float v : storage)
            if (!std::isfinite(v))
                __builtin_trap();
    }
}
} // namespace

void perform(QInstrument& instrument)
{
    // The rate and offline streaming are set before any event is posted.
    instrument.setSampleRate(44100.0f);
    instrument.setOfflineStreaming(true);
    instrument.postMidiEvent(controller, 0, 1, 127, 0);  // modulation: LFO depth
    instrument.postMidiEvent(controller, 0, 91, 90, 0);  // reverb
    instrument.postMidiEvent(controller, 0, 74, 100, 0); // filter cutoff
    instrument.postMidiEvent(noteOn, 0, 60, 100, 0);
    instrument.postMidiEvent(noteOn, 1, 0, 1, 3);
    instrument.postMidiEvent(noteOn, 2, 127, 127, 7);
    instrument.postMidiEvent(noteOn, 0, 64, 64, 9);
    renderChecked(instrument, 256);
    instrument.postMidiEvent(controller, 0, 64, 127, 0); // pedal down
    // Pitch bend with both data bytes 0 is the lowest bend; the later 127, 127 is the highest.
    instrument.postMidiEvent(pitchBend, 0, 0, 0, 1);
    instrument.postMidiEvent(keyPressure, 0, 60, 80, 2);
    instrument.postMidiEvent(noteOff, 0, 60, 0, 4);
    instrument.postMidiEvent(controller, 0, 7, 20, 5);
    instrument.postMidiEvent(controller, 0, 10, 0, 6);
    instrument.postMidiEvent(controller, 0, 11, 50, 7);
    instrument.postMidiEvent(controller, 0, 73, 127, 8);
    instrument.postMidiEvent(noteOn, 0, 67, 127, 10);
    renderChecked(instrument, 384);
    instrument.postMidiEvent(pitchBend, 0, 127, 127, 0);
    instrument.postMidiEvent(controller, 0, 64, 0, 1); // pedal up
    instrument.postMidiEvent(controller, 0, 72, 0, 2);
    instrument.postMidiEvent(controller, 0, 75, 127, 3);
    instrument.postMidiEvent(controller, 0, 76, 1, 4);
    instrument.postMidiEvent(programChange, 0, 5, 0, 5);
    instrument.postMidiEvent(noteOn, 0, 60, 100, 6);
    // A note-off for key 0, which was never started, posted with the same last argument as the
    // note-on just above it.
    instrument.postMidiEvent(noteOff, 0, 0, 0, 6);
    instrument.postMidiEvent(noteOff, 0, 127, 0, 20);
    renderChecked(instrument, 512);
    instrument.postMidiEvent(controller, 0, 123, 0, 0); // all notes off
    instrument.postMidiEvent(controller, 0, 121, 0, 1); // reset controllers
    renderChecked(instrument, 256);
}
} // namespace fuzz
