#pragma once

// Reading and rewriting the resources of a built Windows executable (PE32 or
// PE32+), without Windows and without a compiler: the resource section is
// parsed into a flat list, edited, and written back as a new section.

#include <cstdint>
#include <string>
#include <vector>

namespace kavo::brand {

// A resource type or name: a number, or a string when `text` is not empty.
struct ResourceKey {
    uint16_t id = 0;
    std::u16string text;

    static ResourceKey Id(uint16_t id) { return {id, {}}; }
    static ResourceKey Text(std::u16string text) { return {0, std::move(text)}; }
    bool IsText() const { return !text.empty(); }
    // Windows looks names up in upper case, so two keys that differ only in
    // ASCII case are the same resource.
    bool Matches(const ResourceKey& other) const;
};

struct Resource {
    ResourceKey type;
    ResourceKey name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    std::string data;
};

// Standard resource types.
inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtMenu = 4;
inline constexpr uint16_t kRtGroupIcon = 14;
inline constexpr uint16_t kRtVersion = 16;
inline constexpr uint16_t kRtManifest = 24;

class PeImage {
public:
    // False (and a one-line reason) when the bytes are not an executable whose
    // resources this writer can replace: not a PE, damaged headers or resource
    // tree, a signature (changing the file would break it), or a section
    // after the resources that is not discardable (it could not be moved).
    bool Load(std::string bytes, std::string* error);

    std::vector<Resource>& Resources() { return m_resources; }
    const std::vector<Resource>& Resources() const { return m_resources; }

    // The first resource of that type and name, any language; null if none.
    Resource* Find(const ResourceKey& type, const ResourceKey& name);
    // Replaces the data of every language of that type and name; when there is
    // none, adds it in `language`.
    void Set(const ResourceKey& type, const ResourceKey& name, std::string data,
             uint16_t language);
    // Removes every language of that type and name.
    void Remove(const ResourceKey& type, const ResourceKey& name);

    // The executable with the resource section written from Resources(): the
    // sections after it move up or down, the image size, the data directories
    // and the header checksum follow.
    bool Save(std::string& out, std::string* error) const;

private:
    std::string m_bytes;
    std::vector<Resource> m_resources;
};

// The resources of any executable, signed or not, for reading only.
bool ReadPeResources(const std::string& bytes, std::vector<Resource>& resources, std::string* error);

// The checksum the PE optional header carries, over `bytes` with the checksum
// field at `checksumOffset` counted as zero.
uint32_t PeChecksum(const std::string& bytes, size_t checksumOffset);

// The executable's Authenticode signature (the PKCS#7 signed data of its
// certificate table's first entry); empty when it is not signed. False when
// the headers or the table are damaged.
bool PeSignature(const std::string& bytes, std::string& signature, std::string* error);

}  // namespace kavo::brand
