// Image decoding, premultiplying and the colour key on any bytes, and the
// icon decoder with the rendering of its result onto black.
#include <vector>

#include "fuzz_common.h"
#include "skin/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kavo::ImageData image;
    if (kavo::DecodeImage(data, size, 0xFFFF00FFu, image)) kavo::fuzz::RequirePremultiplied(image);
    std::vector<uint32_t> argb;
    int width = 0, height = 0;
    if (kavo::DecodeIcon(data, size, 16, argb, width, height)) {
        kavo::fuzz::Require(argb.size() == static_cast<size_t>(width) * height);
        kavo::fuzz::RequirePremultiplied(kavo::ImageOnBlack(argb.data(), width, height));
    }
    return 0;
}
