#pragma once

#include "skin/wstring.h"

namespace kavo {

// The operator's four web addresses that the login window's and the game
// toolbar's link buttons open in the user's default browser. They belong to
// the deployment, not to the configuration document: the operator document
// (resource IDR_OPERATOR, a brand's operator.xml) carries them.
struct OperatorUrls {
    WString official;
    WString forum;
    WString support;
    WString recharge;
};

// The program's addresses: the operator document's, each one it lacks as the
// build set it.
const OperatorUrls& GetOperatorUrls();

class XmlDocument;
// Takes officialURL, forumURL, supportURL and rechargeURL from the direct
// children of the document's root whose first attribute is `value`.
void ReadOperatorUrls(const XmlDocument& document, OperatorUrls& urls);

}  // namespace kavo
