#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The demo instrument's face, drawn in code: its background picture (PNG) and its layout text,
// which carries its own images (a filmstrip knob, a fader thumb, a meter, a note button).
struct DemoPanel
{
    std::vector<std::uint8_t> background;
    std::string layout;
};

// padGroupIndex: the pad group's place in the group list, which its button's mask names.
DemoPanel makeDemoPanel(int padGroupIndex);
