/*
 * Turns the state file's bytes into an UpdateState and back. Reading walks the root's children in
 * order and keeps each usable counter, bucket and setAside entry, so a later valid counter
 * replaces an earlier one. Bytes that fail to load, or that carry another root, give the default
 * state.
 */
#include "update/update_state.h"

#include "skin/wstring.h"
#include "skin/xml_document.h"

namespace kavo::update {

UpdateState ParseState(std::string_view bytes) {
    UpdateState state;
    XmlDocument document;
    if (bytes.empty() || !document.LoadFromMem(bytes.data(), bytes.size())) return state;
    const XmlNode root = document.GetRoot();
    if (root.GetName() != u"kavoUpdateState") return state;
    for (XmlNode child = root.GetChild(); child.IsValid(); child = child.GetSibling()) {
        const std::string value = WString(child.GetAttributeValue(u"value")).ToUtf8();
        if (child.GetName() == u"counter") {
            uint64_t n = 0;
            // At most 17 digits keeps n below 10^17, well inside uint64_t. A single non-digit
            // leaves the counter as it was.
            bool ok = !value.empty() && value.size() <= 17;
            for (char c : value) {
                ok = ok && c >= '0' && c <= '9';
                if (ok) n = n * 10 + static_cast<uint64_t>(c - '0');
            }
            if (ok) state.highestCounter = n;
        } else if (child.GetName() == u"bucket") {
            // One or two digits bound the bucket to 0..99 and keep stoi from throwing.
            if (value.size() >= 1 && value.size() <= 2 && value.find_first_not_of("0123456789") == std::string::npos)
                state.bucket = std::stoi(value);
        } else if (child.GetName() == u"setAside") {
            Version v;
            if (ParseVersion(value, v)) state.setAside.push_back(v);
        }
    }
    return state;
}

std::string WriteState(const UpdateState& state) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kavoUpdateState>\n";
    out += "\t<counter value=\"" + std::to_string(state.highestCounter) + "\"/>\n";
    // A bucket of -1 is left out, and a file without one reads back as -1.
    if (state.bucket >= 0) out += "\t<bucket value=\"" + std::to_string(state.bucket) + "\"/>\n";
    for (const Version& v : state.setAside) out += "\t<setAside value=\"" + FormatVersion(v) + "\"/>\n";
    out += "</kavoUpdateState>\n";
    return out;
}

}  // namespace kavo::update
