#pragma once
#include <map>
#include <string>
#include <vector>

// Reads SFZ text as sample libraries write it: comments (// and /* */), #define with $names,
// #include (nested, relative to the first file's folder), the headers <control>, <global>,
// <master>, <group> and <region>, opcodes with odd spacing and sample names holding spaces.
// The result is each region with the opcodes that apply to it, in the order they apply.
namespace sfz
{
struct Opcode
{
    std::string name, value;
    std::string file; // where it was written, for messages
    int line = 0;
};

struct Region
{
    // <control>, <global>, <master>, <group> and then the region's own opcodes: applying them in
    // this order gives the region its values, later ones overriding earlier ones.
    std::vector<Opcode> opcodes;
    std::string file;
    int line = 0;
};

struct Document
{
    std::vector<Region> regions;
    std::map<std::string, int> ignoredHeaders; // <curve>, <effect>, <midi>, ... and how often
    int strayTexts = 0;                        // text that is neither a header nor an opcode
    std::string error; // an unreadable file or an include loop; empty when read
};

Document read(const std::string& path);

// A key written as a number (60) or a note name (c4, C#4, db-1; c4 is 60). -1 when neither.
int parseKey(const std::string& text);
} // namespace sfz
