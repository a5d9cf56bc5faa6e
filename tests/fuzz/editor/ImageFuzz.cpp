// The image decoders on a picture file from an instrument or a layout: the input is the file.
// It goes through the guarded path the panel takes, then to each decoder on its own, without the
// header check in front (each must be safe by itself). The pixel budget is smaller than the
// panel's, so that a header declaring a vast picture does not make every run slow; the caps
// themselves are tested in the editor tests.
#include "CImageDecoders.h"
#include "CLayoutGuards.h"

#include <cstddef>
#include <cstdint>

namespace
{
constexpr std::int64_t budgetPixels = std::int64_t{1} << 20;

void check(const juce::Image& image)
{
    if (!image.isValid())
        return;
    const std::int64_t pixels = std::int64_t{image.getWidth()} * image.getHeight();
    if (image.getFormat() != juce::Image::ARGB || pixels > budgetPixels ||
        !CLayoutGuards::isAcceptableImageSize({image.getWidth(), image.getHeight()}))
        __builtin_trap();
    // Every row is there: the first and the last pixel read back.
    (void)image.getPixelAt(0, 0);
    (void)image.getPixelAt(image.getWidth() - 1, image.getHeight() - 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    check(CLayoutGuards::decodeImage(data, size, budgetPixels));
    check(CImageDecoders::decodePng(data, size, budgetPixels));
    check(CImageDecoders::decodeJpeg(data, size, budgetPixels));
    check(CImageDecoders::decodeGif(data, size, budgetPixels));
    return 0;
}
