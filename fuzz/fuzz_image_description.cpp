// The image description parser and drawing on any text, with three fixed
// images, into a small canvas whose pixels outside the clip must stay as they were.
#include "fuzz_common.h"
#include "skin/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kavo::ImageTable table = kavo::fuzz::FixedImages();
    const kavo::WString description =
        kavo::WString::FromUtf8({reinterpret_cast<const char*>(data), size});
    kavo::fuzz::ClippedCanvas target;
    kavo::RenderEngine::DrawImageString(target.canvas, table,
                                        kavo::ImageSource{nullptr, nullptr, false}, size % 2 == 0,
                                        {4, 4, 40, 30}, {2, 3, 36, 28}, description.view());
    target.RequireOutsideUntouched();
    return 0;
}
