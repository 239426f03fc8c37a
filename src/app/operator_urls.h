#pragma once

#include "skin/wstring.h"

namespace kavo {

// The operator's four web addresses that the login window's and the game
// toolbar's link buttons open in the user's default browser. They belong to
// the deployment, not to the configuration document: they are fixed when the
// client is built.
struct OperatorUrls {
    WString official;
    WString forum;
    WString support;
    WString recharge;
};

const OperatorUrls& GetOperatorUrls();

}  // namespace kavo
