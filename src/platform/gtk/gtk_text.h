#pragma once

// Text for the engine through Pango and cairo, drawn straight into the
// kit's canvas (its pixel layout is cairo's ARGB32).

#include <memory>

#include "skin/text.h"

namespace kavo::gtk {

std::unique_ptr<ITextRenderer> MakePangoTextRenderer();

}  // namespace kavo::gtk
