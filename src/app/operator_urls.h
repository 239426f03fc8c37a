#pragma once

#include "windows/client_settings.h"

namespace kavo {

// The program's operator addresses (the record is the windows' own): the
// operator document's (resource IDR_OPERATOR, a brand's operator.xml), each
// one it lacks as the build set it.
const OperatorUrls& GetOperatorUrls();

class XmlDocument;
// Takes officialURL, forumURL, supportURL and rechargeURL from the direct
// children of the document's root whose first attribute is `value`.
void ReadOperatorUrls(const XmlDocument& document, OperatorUrls& urls);

}  // namespace kavo
