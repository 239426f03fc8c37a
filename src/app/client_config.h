#pragma once

#include <string_view>

#include "windows/client_settings.h"

namespace kavo {

class XmlDocument;

// The process-wide record of the configuration (its type is the windows'
// view of it, windows/client_settings.h).
CClientConfig& ClientConfig();

// Applies every direct child of the document's root whose first attribute is
// named `value`. False, with nothing changed, when the document holds no
// element (not loaded, malformed or empty).
bool ReadClientConfig(const XmlDocument& document, CClientConfig& config);

// Stores one setting by its exact name; unknown names do nothing.
void ApplyConfigValue(CClientConfig& config, std::u16string_view name, std::u16string_view value);

// Reads four numbers, left, top, right, bottom, each followed by one skipped
// separator character; missing or malformed numbers read as 0.
void ParseRectValue(std::u16string_view value, Rect& rect);

// The same number rules for two numbers, width and height.
void ParseSizeValue(std::u16string_view value, Size& size);

}  // namespace kavo
