#pragma once

#include <memory>

#include "skin/text.h"

namespace kavo::fake {

// The text renderer the fake platform hands to the engine.
std::unique_ptr<ITextRenderer> MakeFakeTextRenderer();

}  // namespace kavo::fake
