// The instrument manifest reader on any text; a manifest it accepts is written as an instrument,
// which the engine loads and plays. A sample a.wav, a layout and a picture lie beside the input.
#include "FuzzSupport.h"
#include "InstrumentWriter.h"
#include "Manifest.h"
#include "QInstrument.h"

#include <string>

namespace
{
void writeNeighbours()
{
    fuzz::writeSamples();
    const std::string layout = "<Player><Label text=\"x\"/></Player>";
    fuzz::writeScratch("layout.xml", reinterpret_cast<const std::uint8_t*>(layout.data()),
                       layout.size());
    const std::uint8_t picture[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    fuzz::writeScratch("picture.png", picture, sizeof picture);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = (writeNeighbours(), true);
    (void)ready;
    const std::string folder = fuzz::scratchFolder();
    const ManifestResult result = readManifest(
        std::string(reinterpret_cast<const char*>(data), size), folder, folder + "/built.qse");
    if (!result.error.empty())
        return 0;
    const auto bytes = qse::make(result.instrument);
    static QInstrument instrument;
    instrument.setSuspended(true);
    instrument.load(fuzz::writeScratch("built.qse", bytes.data(), bytes.size()));
    instrument.setSuspended(false);
    fuzz::perform(instrument);
    return 0;
}
