#pragma once

// Text for the engine through Pango and cairo, drawn straight into the
// kit's canvas (its pixel layout is cairo's ARGB32).

#include <functional>
#include <memory>

#include "skin/text.h"

namespace kavo::gtk {

// The desktop's font resolution in dots per inch (Xft.dpi, scaled by
// GDK_DPI_SCALE), or 0 when there is no screen or it sets none.
double ScreenFontResolution();

// Text sizes grow with the font resolution relative to 96, as the desktop's
// own text does when the user enlarges it; at 96 (or 0: unknown) sizes are
// the kit's. `resolution` is asked at every use, so a change applies to the
// text drawn after it.
std::unique_ptr<ITextRenderer> MakePangoTextRenderer(
    std::function<double()> resolution = ScreenFontResolution);

}  // namespace kavo::gtk
