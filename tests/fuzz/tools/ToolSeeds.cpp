// Writes the seed inputs of the tool's harnesses: SFZ texts (headers, defines, includes, note
// names, odd spacing and comments) and instrument manifests (every record field by name).
//
// fuzz_tool_seeds FOLDER   writes FOLDER/sfz and FOLDER/manifest
#include "RecordFields.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

// Creates FOLDER/subject if needed and writes text there as name, replacing any file already
// present.
void put(const fs::path& root, const std::string& subject, const std::string& name,
         const std::string& text)
{
    fs::create_directories(root / subject);
    std::ofstream(root / subject / name, std::ios::binary) << text;
}

// A JSON object of every field of a record table, each at a value of its kind.
std::string allFields(std::span<const RecordField> fields, const char* indent)
{
    std::string out;
    for (const auto& f : fields)
    {
        // A separator goes before every field except the first, so the list has no trailing comma.
        // An empty table gives an empty string.
        if (!out.empty())
            out += ",\n";
        // Floating-point fields get 0.5 and every other kind gets 1, so each field is written with
        // a value of its own kind.
        out += std::string(indent) + "\"" + f.name +
               "\": " + (f.kind == RecordField::Kind::float32 ? "0.5" : "1");
    }
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument, the output folder, is accepted. Anything else prints the usage line
    // and returns 1.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    const fs::path root = argv[1];
    put(root, "sfz", "plain.sfz",
        "<control> default_path=./\n<global> ampeg_release=0.3\n<group> lovel=0 hivel=64\n"
        "<region> sample=a.wav lokey=c3 hikey=b3 pitch_keycenter=c4 tune=-5 volume=-3\n"
        "<region> sample=b.wav key=60 loop_mode=loop_continuous loop_start=10 loop_end=200\n");
    // Includes inc.sfz, the file the SFZ harness writes beside its inputs, so the include resolves
    // when this seed runs there.
    put(root, "sfz", "defines.sfz",
        "#define $KEY 62\n#define $S a.wav\n// a comment\n/* a block\n comment */\n"
        "<group> seq_length=2 trigger=attack\n<region> sample=$S key=$KEY seq_position=1\n"
        "<region> sample=$S key=$KEY seq_position=2 offset=5 end=400\n#include \"inc.sfz\"\n");
    // Note names with sharps and flats, a curve header, and a region header with no space before
    // its first opcode.
    put(root, "sfz", "switches.sfz",
        "<master> sw_lokey=c1 sw_hikey=d1 sw_default=c1\n<group> sw_last=c#1 group=1 off_by=2\n"
        "<region> sample=a.wav lokey=c#4 hikey=db5 amp_veltrack=0 pitch_keytrack=50 "
        "ampeg_attack=0.01 ampeg_decay=1 ampeg_sustain=50 pan=-30 output=1\n"
        "<curve> v000=0\n<region>sample=b.wav lorand=0 hirand=0.5 trigger=release\n");

    put(root, "manifest", "small.json",
        "{\"name\": \"Seed\", \"groups\": [{\"name\": \"G\", \"zones\": [{\"sample\": "
        "\"a.wav\", \"lowKey\": 40, \"highKey\": 80}]}]}");
    // The settings, group and zone objects list every field of their record tables through
    // allFields. The layout and picture named here are the files the manifest harness writes
    // beside its input.
    put(root, "manifest", "every-field.json",
        "{\n \"name\": \"All\", \"vendor\": \"V\", \"comment\": \"c\", \"layout\": "
        "\"layout.xml\",\n"
        " \"background\": \"picture.png\", \"strings\": [\"a\", \"b\"],\n \"settings\": {\n" +
            allFields(settingsFields(), "  ") + "\n },\n \"groups\": [{\n  \"name\": \"G\",\n" +
            allFields(groupFields(), "  ") + ",\n  \"zones\": [{\"sample\": \"a.wav\",\n" +
            allFields(zoneFields(), "   ") + "}]\n }]\n}\n");
    // A manifest that has settings only and an empty group list.
    put(root, "manifest", "colour.json",
        "{\"settings\": {\"colour\": \"#ff2d6a8f\", \"volume\": -3.5}, \"groups\": []}");
    return 0;
}
