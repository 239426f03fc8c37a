#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "skin/xml_document.h"

namespace kavo::fuzz {

// A broken promise of the code under test: libFuzzer records it as a crash.
inline void Require(bool condition) {
    if (!condition) std::abort();
}

// Visits every element of a document without recursion and reads every name,
// value and attribute, so that a tree pointing outside its text shows up
// under AddressSanitizer. Returns the number of elements seen.
inline size_t WalkTree(const XmlDocument& document) {
    size_t count = 0, characters = 0;
    XmlNode node = document.GetRoot();
    while (node.IsValid()) {
        ++count;
        characters += node.GetName().size() + node.GetValue().size();
        for (int i = 0; i < node.GetAttributeCount(); ++i) {
            characters += node.GetAttributeName(i).size() + node.GetAttributeValue(i).size();
        }
        Require(node.GetAttributeName(node.GetAttributeCount()).empty());
        if (node.HasChildren()) {
            node = node.GetChild();
            continue;
        }
        while (node.IsValid() && !node.GetSibling().IsValid()) node = node.GetParent();
        if (node.IsValid()) node = node.GetSibling();
    }
    Require(characters < SIZE_MAX);
    return count;
}

}  // namespace kavo::fuzz
