// The SFZ reader on any text, then the import that makes an instrument of it, which the engine
// then loads. Samples named a.wav and b.wav and an include file inc.sfz lie beside the input.
#include "FuzzSupport.h"
#include "ImportSfzCommand.h"
#include "QInstrument.h"
#include "SfzReader.h"

#include <string>
#include <vector>

namespace
{
void writeNeighbours()
{
    fuzz::writeSamples();
    const std::string include = "<group> lovel=64\n<region> sample=b.wav key=c5\n";
    fuzz::writeScratch("inc.sfz", reinterpret_cast<const std::uint8_t*>(include.data()),
                       include.size());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = (writeNeighbours(), true);
    (void)ready;
    const std::string path = fuzz::writeScratch("input.sfz", data, size);
    const sfz::Document doc = sfz::read(path);
    for (const auto& region : doc.regions)
        for (const auto& op : region.opcodes)
            sfz::parseKey(op.value);

    const std::string out = fuzz::scratchFolder() + "/imported.qse";
    std::vector<std::string> args = {path, "-o", out};
    if (size % 2 == 1)
        args.push_back("--embed");
    if (runImportSfz(args) == 0)
    {
        static QInstrument instrument;
        instrument.setSuspended(true);
        instrument.load(out);
        instrument.setSuspended(false);
        fuzz::perform(instrument);
    }
    return 0;
}
