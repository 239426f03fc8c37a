#pragma once

#include <string>

#include "skin/canvas.h"

namespace kavo {

// Writes a premultiplied bitmap as an 8-bit RGBA PNG. With `keepAlpha` the
// colours are unpremultiplied and the alpha kept; otherwise every pixel is
// written opaque. False (with a one-line reason) when the file cannot be
// written.
bool WritePng(const std::string& path, const Bitmap& bitmap, bool keepAlpha,
              std::string* error = nullptr);

// The same picture as the bytes of a PNG file, for a caller that writes them
// itself; false when the image is empty.
bool EncodePng(const Bitmap& bitmap, bool keepAlpha, std::string& out);

}  // namespace kavo
