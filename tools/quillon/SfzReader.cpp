/*
 * Turns SFZ text into a flat list of regions, each holding every opcode that applies to it.
 * Parser::readFile loads a whole file, blanks its comments and walks it line by line: #define
 * lines feed the $name table, other lines are substituted, #include lines recurse into readFile
 * one level deeper, and the rest go to tokenize. tokenize passes headers to header, which closes
 * any open region and moves the current Level, and opcodes to opcode, which files them in that
 * level's list. finishRegion copies the lists into a Region; read calls it once more after the
 * last line.
 */
#include "SfzReader.h"

#include "QFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sfz
{
namespace
{
// The top file is read at depth 0 and each include adds one, so a chain of 33 files is read and
// the next is refused; a file that includes itself stops there.
constexpr int maxIncludeDepth = 32; // deeper than any library nests; stops include loops
// #define expansion: a line never grows past this, and the whole document never costs more than
// this many bytes of substitution work (every pass over a line counts its length). Libraries
// use a few short defines; a chain of defines that each double the next grows exponentially.
constexpr std::size_t maxExpandedLineBytes = std::size_t{1} << 20;
// Counted in one Parser member that is never reset, so this budget covers the top file and all its
// includes together.
constexpr std::size_t maxExpansionWork = std::size_t{256} << 20;
// Octaves a note name may name: c-1 is key 0, g9 key 127.
constexpr int lowestOctave = -1, highestOctave = 9;

// The header whose opcodes are being collected. It starts as other, so opcodes written before the
// first header are dropped, like those under a header that is not imported.
enum class Level
{
    control,
    global,
    master,
    group,
    region,
    other,
};

// The cast keeps bytes above 127 from reaching isalnum as negative values.
bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string trim(const std::string& s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && isSpace(s[a]))
        ++a;
    while (b > a && isSpace(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// Blanks out comments, keeping line breaks so that line numbers stay true.
std::string withoutComments(const std::string& text)
{
    std::string out = text;
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
    {
        if (out[i] == '/' && out[i + 1] == '/')
        {
            while (i < out.size() && out[i] != '\n')
                out[i++] = ' ';
        }
        else if (out[i] == '/' && out[i + 1] == '*')
        {
            out[i] = out[i + 1] = ' ';
            i += 2;
            while (i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/'))
            {
                if (out[i] != '\n')
                    out[i] = ' ';
                ++i;
            }
            if (i + 1 < out.size())
                out[i] = out[i + 1] = ' ';
        }
    }
    return out;
}

class Parser
{
public:
    explicit Parser(Document& target, std::filesystem::path rootFolder)
        : doc(target), root(std::move(rootFolder))
    {
    }

    bool readFile(const std::filesystem::path& path, int depth)
    {
        if (depth > maxIncludeDepth)
        {
            doc.error = "includes nest deeper than " + std::to_string(maxIncludeDepth) +
                        " files (an include loop?) at '" + pathToUtf8(path) + "'";
            return false;
        }
        std::ifstream in(path, std::ios::binary);
        std::error_code ec;
        if (!in || !std::filesystem::is_regular_file(path, ec))
        {
            doc.error = "cannot read '" + pathToUtf8(path) + "'";
            return false;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        std::string text = withoutComments(bytes.str());
        if (text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3);

        std::istringstream lines(text);
        std::string line;
        int number = 0;
        const std::string shownName = pathToUtf8(path.filename());
        while (std::getline(lines, line))
        {
            ++number;
            const std::string body = trim(line);
            // body is trimmed, so indented directives count. #define lines are stored
            // unsubstituted, so a value may hold $names that are expanded where it is used.
            if (body.rfind("#define", 0) == 0)
            {
                define(body.substr(7));
                continue;
            }
            // For #include only the words after the directive are substituted, so a $name may
            // build the included file's name.
            std::string expanded = body.rfind("#include", 0) == 0 ? body.substr(8) : line;
            if (!substitute(expanded, shownName, number))
                return false;
            if (body.rfind("#include", 0) == 0)
            {
                if (!include(expanded, path, number, depth))
                    return false;
                continue;
            }
            tokenize(expanded, shownName, number);
        }
        return true;
    }

    // The lists are copied, not moved, so the next region under the same group inherits the same
    // control, global, master and group opcodes; only the region's own list is emptied.
    void finishRegion()
    {
        if (!inRegion)
            return;
        Region region;
        region.file = regionFile;
        region.line = regionLine;
        for (const auto* opcodes : {&control, &global, &master, &group, &own})
            region.opcodes.insert(region.opcodes.end(), opcodes->begin(), opcodes->end());
        doc.regions.push_back(std::move(region));
        own.clear();
        inRegion = false;
    }

private:
    Document& doc;
    std::filesystem::path root;
    // Longest first so that a name that is a prefix of another cannot eat it: with $a=1 and $ab=2,
    // "$ab" becomes 2, where shortest first would give 1b.
    std::vector<std::pair<std::string, std::string>> defines; // longest names first
    std::size_t expansionWork = 0;
    std::vector<Opcode> control, global, master, group, own;
    Level level = Level::other;
    bool inRegion = false;
    std::string regionFile;
    int regionLine = 0;

    // The name is the first word and the value the trimmed rest of the line; a name not starting
    // with '$', or only '$', counts as stray text. Redefining replaces the value in place, and the
    // stable sort keeps definition order among equal lengths. Defines hold for every later line,
    // included files too.
    void define(const std::string& rest)
    {
        std::istringstream words(rest);
        std::string name;
        words >> name;
        std::string value;
        std::getline(words, value);
        value = trim(value);
        if (name.size() < 2 || name[0] != '$')
        {
            ++doc.strayTexts;
            return;
        }
        const auto known = std::find_if(defines.begin(), defines.end(),
                                        [&](const auto& d) { return d.first == name; });
        if (known != defines.end())
            known->second = value;
        else
            defines.emplace_back(name, value);
        std::stable_sort(defines.begin(), defines.end(),
                         [](const auto& a, const auto& b)
                         { return a.first.size() > b.first.size(); });
    }

    // Replaces every defined $name in text, longest names first, each define once over the
    // text as the ones before it left it. False (with the document's error naming the line) when
    // the expansion grows past its bounds.
    bool substitute(std::string& text, const std::string& file, int line)
    {
        // Every name starts with '$', so a line without one has nothing to replace.
        if (text.find('$') == std::string::npos)
            return true;
        for (const auto& [name, value] : defines)
        {
            // Each define costs the line's length even when it is not found, so many defines over
            // long lines also use up the budget.
            expansionWork += text.size();
            const std::size_t first = text.find(name);
            if (first != std::string::npos)
            {
                // out gets the text before the first match, then per match its value and the text
                // up to the next match. Searching continues in text, not out, so a value holding
                // its own name is not expanded again. Example: "x=$v $v" with $v=ab gives "x=ab
                // ab".
                std::string out(text, 0, first);
                std::size_t at = first;
                while (at != std::string::npos)
                {
                    out += value;
                    const std::size_t next = text.find(name, at + name.size());
                    out.append(text, at + name.size(),
                               (next == std::string::npos ? text.size() : next) - at - name.size());
                    at = next;
                    if (out.size() > maxExpandedLineBytes)
                        break;
                }
                expansionWork += out.size();
                text = std::move(out);
            }
            if (text.size() > maxExpandedLineBytes || expansionWork > maxExpansionWork)
            {
                doc.error = file + ":" + std::to_string(line) +
                            ": #define expansion grows too large (past " +
                            std::to_string(maxExpandedLineBytes) + " bytes in a line or " +
                            std::to_string(maxExpansionWork) + " bytes of expansion in all)";
                return false;
            }
        }
        return true;
    }

    // Included names are relative to the first file's folder, as most players read them; a name
    // found only beside the including file is taken from there.
    bool include(const std::string& rest, const std::filesystem::path& from, int line, int depth)
    {
        const std::string file = pathToUtf8(from.filename());
        // The name is what lies between the first two double quotes; anything after them is
        // ignored.
        const auto open = rest.find('"');
        const auto close = open == std::string::npos ? open : rest.find('"', open + 1);
        if (close == std::string::npos)
        {
            doc.error = file + ":" + std::to_string(line) + ": #include needs a \"file name\"";
            return false;
        }
        std::string name = rest.substr(open + 1, close - open - 1);
        std::replace(name.begin(), name.end(), '\\', '/');
        std::error_code ec;
        const auto besideRoot = root / pathFromUtf8(name),
                   besideFile = from.parent_path() / pathFromUtf8(name);
        // The including file's folder is used only when the root lacks the name and that folder
        // has it; otherwise the root path is kept even when missing, so the error names it.
        const bool fromFile =
            !std::filesystem::exists(besideRoot, ec) && std::filesystem::exists(besideFile, ec);
        const auto target = fromFile ? besideFile : besideRoot;
        if (!std::filesystem::is_regular_file(target, ec))
        {
            // Where the include is written, so the user knows which line to mend.
            const int reason = std::filesystem::is_directory(target, ec) ? EISDIR : ENOENT;
            doc.error = file + ":" + std::to_string(line) + ": cannot include '" + name +
                        "': " + std::strerror(reason);
            return false;
        }
        return readFile(target, depth + 1);
    }

    // Names are compared in lower case. <control> and <global> empty the global, master and group
    // lists, <master> empties master and group, <group> only group. The control list is never
    // emptied, so it gathers opcodes across every <control>. <region> clears nothing, since
    // finishRegion has already emptied its list.
    void header(const std::string& name, const std::string& file, int line)
    {
        finishRegion();
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "control")
        {
            level = Level::control;
            global.clear();
            master.clear();
            group.clear();
        }
        else if (lower == "global")
        {
            level = Level::global;
            global.clear();
            master.clear();
            group.clear();
        }
        else if (lower == "master")
        {
            level = Level::master;
            master.clear();
            group.clear();
        }
        else if (lower == "group")
        {
            level = Level::group;
            group.clear();
        }
        else if (lower == "region")
        {
            level = Level::region;
            inRegion = true;
            regionFile = file;
            regionLine = line;
        }
        else
        {
            level = Level::other;
            // Counted under the lower-cased name in angle brackets; the header's opcodes are
            // dropped until the next known header.
            ++doc.ignoredHeaders["<" + lower + ">"];
        }
    }

    void opcode(Opcode op)
    {
        switch (level)
        {
        case Level::control:
            control.push_back(std::move(op));
            break;
        case Level::global:
            global.push_back(std::move(op));
            break;
        case Level::master:
            master.push_back(std::move(op));
            break;
        case Level::group:
            group.push_back(std::move(op));
            break;
        case Level::region:
            own.push_back(std::move(op));
            break;
        case Level::other:
            break; // opcodes of headers that are not imported go with them
        }
    }

    // Where the next opcode ("name=" with optional spaces before '=') or header starts at or
    // after from, or npos. A value runs up to there, so sample names may hold spaces.
    static std::size_t nextToken(const std::string& line, std::size_t from)
    {
        // A name counts only after whitespace, so "a=1b=2" stays one opcode with value "1b=2". In
        // "sample=My Piano C4.wav lokey=60" the words Piano and C4 are passed over, as no '='
        // follows them, and the value ends before lokey.
        for (std::size_t i = from; i < line.size(); ++i)
        {
            if (line[i] == '<')
                return i;
            if (!isSpace(line[i]) || i + 1 >= line.size() || !isNameChar(line[i + 1]))
                continue;
            std::size_t j = i + 1;
            while (j < line.size() && isNameChar(line[j]))
                ++j;
            while (j < line.size() && (line[j] == ' ' || line[j] == '\t'))
                ++j;
            if (j < line.size() && line[j] == '=')
                return i + 1;
        }
        return std::string::npos;
    }

    // Each line is tokenized alone, so a value never runs on to the next line, while the level
    // carries over between lines and files.
    void tokenize(const std::string& line, const std::string& file, int number)
    {
        std::size_t i = 0;
        while (i < line.size())
        {
            if (isSpace(line[i]))
            {
                ++i;
                continue;
            }
            if (line[i] == '<')
            {
                const auto close = line.find('>', i);
                if (close == std::string::npos)
                {
                    ++doc.strayTexts;
                    return;
                }
                header(trim(line.substr(i + 1, close - i - 1)), file, number);
                i = close + 1;
                continue;
            }
            std::size_t j = i;
            while (j < line.size() && isNameChar(line[j]))
                ++j;
            std::size_t eq = j;
            // Spaces or tabs may sit between name and '=', so "lokey = 60" is an opcode.
            while (eq < line.size() && (line[eq] == ' ' || line[eq] == '\t'))
                ++eq;
            if (j == i || eq >= line.size() || line[eq] != '=')
            {
                // Not an opcode: skip to the next thing that is.
                ++doc.strayTexts;
                const auto next = nextToken(line, i);
                if (next == std::string::npos)
                    return;
                i = next;
                continue;
            }
            const auto end = nextToken(line, eq + 1);
            const std::string value = trim(
                line.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1));
            opcode({line.substr(i, j - i), value, file, number});
            if (end == std::string::npos)
                return;
            i = end;
        }
    }
};
} // namespace

// The top file's folder is the include root. When reading fails, doc.error is set, regions
// finished so far stay, and any open region is dropped.
Document read(const std::string& path)
{
    Document doc;
    const std::filesystem::path file = pathFromUtf8(path);
    Parser parser(doc, file.parent_path());
    if (parser.readFile(file, 0))
        parser.finishRegion();
    return doc;
}

// A number must fill the whole text: "60" is 60, while "+60", "60 " or "128" give -1. A note name
// is a letter a to g in either case, an optional '#' or lowercase 'b', then an octave from -1 to
// 9. "C#4" is 1 + 5 × 12 = 61; "cb-1" works out to -1 and "g#9" to 128, both refused.
int parseKey(const std::string& text)
{
    if (text.empty())
        return -1;
    const char* first = text.data();
    const char* last = first + text.size();
    int value = 0;
    if (std::isdigit(static_cast<unsigned char>(text[0])) != 0 || text[0] == '-')
    {
        const auto [end, error] = std::from_chars(first, last, value);
        return error == std::errc() && end == last && value >= 0 && value <= 127 ? value : -1;
    }
    static const int steps[] = {9, 11, 0, 2, 4, 5, 7}; // a b c d e f g
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (letter < 'a' || letter > 'g')
        return -1;
    int key = steps[letter - 'a'];
    std::size_t i = 1;
    if (i < text.size() && text[i] == '#')
    {
        ++key;
        ++i;
    }
    else if (i < text.size() && text[i] == 'b')
    {
        --key;
        ++i;
    }
    int octave = 0;
    const auto [end, error] = std::from_chars(first + i, last, octave);
    // i >= size means the text ended after its letter or accidental, so "c" and "c#" are refused.
    if (i >= text.size() || error != std::errc() || end != last || octave < lowestOctave ||
        octave > highestOctave)
        return -1;
    value = (octave + 1) * 12 + key; // c4 is 60, c-1 is 0
    return value >= 0 && value <= 127 ? value : -1;
}
} // namespace sfz
