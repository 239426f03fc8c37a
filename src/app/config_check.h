#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavo {

class XmlDocument;
struct CClientConfig;

// What an operator who edits the configuration document would want to know:
// one line per setting that was not taken as written (a malformed document,
// an unknown or misspelt setting, a first attribute other than `value`, a
// number list that does not read as its numbers) and per essential setting
// left empty. The record itself is read as always; this only reports.
// `bytes` is the document, `document` what the reader made of it and
// `config` the record filled from it.
std::vector<std::string> CheckClientConfig(std::string_view bytes, const XmlDocument& document,
                                           const CClientConfig& config);

}  // namespace kavo
