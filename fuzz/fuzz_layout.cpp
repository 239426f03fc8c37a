// A layout from any document, built inside the shipped skin archive, laid out,
// painted, hovered and pressed in a small window.
#include "fuzz_common.h"
#include "skin/skin_preview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kavo::fuzz::ShippedSkin skin;
    const kavo::WString layout =
        kavo::WString::FromUtf8({reinterpret_cast<const char*>(data), size});
    if (layout.IsEmpty() || layout[0] != u'<') return 0;
    kavo::WindowPreview window(&skin.text);
    std::string error;
    if (!window.Build(layout.view(), error)) return 0;
    kavo::fuzz::Exercise(window);
    return 0;
}
