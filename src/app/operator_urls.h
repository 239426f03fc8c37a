#pragma once

#include "windows/client_settings.h"

namespace kavo {

// The operator's addresses this client was built with (CMake cache variables
// KAVO_*_URL).
const OperatorUrls& GetOperatorUrls();

}  // namespace kavo
