#pragma once

#include <string>
#include <vector>

#include "windows/client_settings.h"

namespace kavo {

// The program's operator addresses (the record is the windows' own): the
// operator document's (resource IDR_OPERATOR, a brand's operator.xml), each
// one it lacks as the build set it.
const OperatorUrls& GetOperatorUrls();

// The player's options of the operator document (its `keys` and
// `documentMode` elements); the defaults where it has none.
const PlayerOptions& GetPlayerOptions();

class XmlDocument;
// Takes `<keys mute="F7" screenshot="F9" boss="Ctrl+Alt+Z"/>` (each
// attribute absent keeps its default, an empty one switches the key off)
// and `<documentMode value="11001"/>` from the document's root. What cannot
// be read keeps the default and is described in `problems`.
void ReadPlayerOptions(const XmlDocument& document, PlayerOptions& options,
                       std::vector<std::string>& problems);

// Takes officialURL, forumURL, supportURL and rechargeURL from the direct
// children of the document's root whose first attribute is `value`.
void ReadOperatorUrls(const XmlDocument& document, OperatorUrls& urls);

}  // namespace kavo
