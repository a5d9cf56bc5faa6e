// The editor's work on a new instrument: checking a layout text before JUCE parses it (beside
// JUCE's own parse of the same text), and building the player panel of the demo instrument
// (its background, images and controls) and of the built-in default layout.
#include "CLayoutGuards.h"
#include "CPlayerGUI.h"
#include "DemoPanel.h"
#include "QInstrument.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

namespace
{
// A layout of n labels, as a large hand-written panel would have them.
juce::String flatLayout(int elements)
{
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<player width=\"600\">\n";
    for (int i = 0; i < elements; ++i)
        text << "<label x=\"" << i % 600 << "\" y=\"10\" width=\"40\" height=\"12\" 2=\"1\" "
             << "16777957=\"ffffffff\" 8=\"caption\"/>\n";
    return text + "</player>\n";
}

void layoutCheck(benchmark::State& state)
{
    const auto text = flatLayout(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CLayoutGuards::checkLayoutText(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.getNumBytesAsUTF8()));
}

void juceParse(benchmark::State& state)
{
    const auto text = flatLayout(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(juce::XmlDocument::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.getNumBytesAsUTF8()));
}

void panelBuild(benchmark::State& state, bool demo)
{
    QInstrument instrument;
    if (demo)
    {
        const auto panel = makeDemoPanel(1);
        instrument.layout = panel.layout;
        instrument.backgroundImage = panel.background;
    }
    CPlayerGUI gui(&instrument, nullptr);
    gui.onLayoutError = [](const juce::String&, const juce::String&) {};
    for (auto _ : state)
    {
        gui.rebuildLayout();
        benchmark::DoNotOptimize(gui.getAllControls().size());
    }
}
} // namespace

BENCHMARK(layoutCheck)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(juceParse)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(panelBuild, demoInstrument, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(panelBuild, defaultLayout, false)->Unit(benchmark::kMillisecond);
