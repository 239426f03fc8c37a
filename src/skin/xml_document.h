#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "skin/wstring.h"

namespace kavo {

namespace xml_detail {

constexpr uint32_t kNone = UINT32_MAX;
constexpr uint32_t kRoot = 0;  // the first element of the document

// Names and values are spans of the tree's one UTF-16 text buffer.
struct Span {
    uint32_t at = 0;
    uint32_t length = 0;
};

struct Element {
    Span name;
    Span value;
    uint32_t parent = kNone;
    uint32_t firstChild = kNone;
    uint32_t nextSibling = kNone;
    uint32_t firstAttribute = 0;
    uint32_t attributeCount = 0;  // visible ones only
};

struct Attribute {
    Span name;
    Span value;
};

// An array of the tree that starts in storage it is given (a part of the
// tree's one block) and moves to the heap if it outgrows it.
template <typename T>
class TreeArray {
public:
    void Reset(T* storage = nullptr, size_t capacity = 0) {
        m_pItems = storage;
        m_nSize = 0;
        m_nCapacity = capacity;
        m_pHeap.reset();
    }
    size_t size() const { return m_nSize; }
    const T& operator[](size_t i) const { return m_pItems[i]; }
    T& operator[](size_t i) { return m_pItems[i]; }
    T& Add() {
        if (m_nSize == m_nCapacity) Grow();
        return *new (&m_pItems[m_nSize++]) T();
    }

private:
    void Grow() {
        m_nCapacity = m_nCapacity * 2 + 16;
        std::unique_ptr<T[]> heap(new T[m_nCapacity]);
        std::copy(m_pItems, m_pItems + m_nSize, heap.get());
        m_pHeap = std::move(heap);
        m_pItems = m_pHeap.get();
    }

    T* m_pItems = nullptr;
    size_t m_nSize = 0;
    size_t m_nCapacity = 0;
    std::unique_ptr<T[]> m_pHeap;
};

// A loaded document: the names and decoded values of its elements and
// visible attributes, one after the other in a UTF-16 text, and the elements
// and attributes in document order; all in one block (see LoadFromMem).
struct Tree {
    std::unique_ptr<uint32_t[]> block;
    char16_t* text = nullptr;
    TreeArray<Element> elements;
    TreeArray<Attribute> attributes;

    // Source lines (from 1) of the elements' and kept attributes' names, by
    // index; filled only when the document was asked to keep them.
    std::vector<uint32_t> elementLines;
    std::vector<uint32_t> attributeLines;

    std::u16string_view View(Span s) const { return {text + s.at, s.length}; }
    void Clear() {
        elements.Reset();
        attributes.Reset();
        text = nullptr;
        block.reset();
        elementLines.clear();
        attributeLines.clear();
    }
};

}  // namespace xml_detail

// A handle to one element of a loaded XmlDocument. Cheap to copy; valid while
// the document holds the tree it came from. An invalid node (none found, or
// the document released) answers every question with an empty value, so
// lookups can be chained without checks.
class XmlNode {
public:
    XmlNode() = default;

    bool IsValid() const;
    XmlNode GetChild() const;                          // first child element
    XmlNode GetChild(std::u16string_view name) const;  // first child with that name
    XmlNode GetSibling() const;                        // next sibling element
    XmlNode GetParent() const;
    std::u16string_view GetName() const;
    std::u16string_view GetValue() const;  // the element's text, entities decoded
    bool HasChildren() const;

    // Attributes in document order; only the first kMaxAttributes of an
    // element are visible.
    int GetAttributeCount() const;
    std::u16string_view GetAttributeName(int index) const;                  // "" when out of range
    std::u16string_view GetAttributeValue(int index) const;                 // "" when out of range
    std::u16string_view GetAttributeValue(std::u16string_view name) const;  // "" when absent
    bool HasAttribute(std::u16string_view name) const;

    // The source line (from 1) of the element's start tag, or of an
    // attribute's name; 0 unless the document keeps lines.
    int GetLine() const;
    int GetAttributeLine(int index) const;

    static constexpr int kMaxAttributes = 64;

private:
    friend class XmlDocument;
    XmlNode(const xml_detail::Tree* tree, uint32_t index) : m_pTree(tree), m_nIndex(index) {}
    XmlNode At(uint32_t index) const;
    const xml_detail::Element* Get() const;  // nullptr when invalid
    int FindAttribute(std::u16string_view name) const;

    const xml_detail::Tree* m_pTree = nullptr;
    uint32_t m_nIndex = 0;
};

// The reader of every document of the client: the configuration document and
// the skin layouts. It reads a lenient XML dialect (UTF-8, double-quoted
// attributes, five named entities, comments and processing instructions
// skipped, whitespace kept) and loads all or nothing: after an error it holds
// no document and keeps a message and the text where reading stopped.
//
// Nodes handed out refer to the document object; they must not outlive it
// (Release and a new load only turn them invalid). Loading allocates the
// text block and the two arrays and nothing else; nesting depth costs no
// call stack.
class XmlDocument {
public:
    XmlDocument();
    ~XmlDocument();
    // Nodes point at the document object, so it stays where it is.
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Reads a UTF-8 document (a leading byte-order mark is dropped). True when
    // the whole document was read; false after an error, holding nothing.
    bool LoadFromMem(const void* bytes, size_t length);
    // Loads after this record the source line of every element and kept
    // attribute, for tools that point at places in a document. Off by
    // default: the client never asks, and loading stays lean.
    void SetKeepLines(bool keep) { m_bKeepLines = keep; }

    bool IsValid() const;     // a document is held
    XmlNode GetRoot() const;  // the first element; invalid when there is none
    void Release();

    // After a failed load: one of the eight syntax messages (or "Document too
    // large" for a block over 64 MiB), up to 49 characters of the document
    // text from the point of failure, and that point as an offset in UTF-16
    // code units of the decoded text. Empty (and 0) after success.
    const WString& GetLastErrorMessage() const { return m_sErrorMessage; }
    const WString& GetLastErrorLocation() const { return m_sErrorLocation; }
    size_t GetLastErrorOffset() const { return m_nErrorOffset; }

    static constexpr int kErrorLocationLength = 49;

private:
    xml_detail::Tree m_tree;
    WString m_sErrorMessage;
    WString m_sErrorLocation;
    size_t m_nErrorOffset = 0;
    bool m_bKeepLines = false;
};

}  // namespace kavo
