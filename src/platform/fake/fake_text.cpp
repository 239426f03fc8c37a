/*
 * Hands the engine a headless text renderer as this platform's renderer.
 */
#include "platform/fake/fake_text.h"

#include "skin/text_headless.h"

namespace kavo::fake {

std::unique_ptr<ITextRenderer> MakeFakeTextRenderer() {
    return std::make_unique<HeadlessTextRenderer>();
}

}  // namespace kavo::fake
