#include "pe_image.h"

#include "le_bytes.h"

#include <algorithm>
#include <cstring>

namespace kavo::brand {

namespace {

constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint32_t kScnMemDiscardable = 0x02000000u;
constexpr size_t kSectionHeaderBytes = 40;
constexpr size_t kDirectoryBytes = 16;
constexpr size_t kEntryBytes = 8;
constexpr size_t kDataEntryBytes = 16;
constexpr int kResourceDirectory = 2;
constexpr int kSecurityDirectory = 4;
// More resources than any executable carries; a tree that claims more is
// damaged (or built to make us copy without end).
constexpr size_t kMaxResources = 65536;

uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    return alignment ? (value + alignment - 1) / alignment * alignment : value;
}
bool Fits(const std::string& b, size_t at, size_t length) {
    return at <= b.size() && length <= b.size() - at;
}

struct Section {
    size_t headerAt = 0;
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
    uint32_t characteristics = 0;
};

struct Directory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

// What Save needs of the headers, read and checked once.
struct Headers {
    size_t coff = 0;
    size_t optional = 0;
    size_t checksumAt = 0;
    size_t directoriesAt = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    std::vector<Directory> directories;
    std::vector<Section> sections;
    int resourceSection = -1;  // index into sections

    size_t RvaToOffset(uint32_t rva, uint32_t length, bool& ok) const {
        for (const Section& s : sections) {
            if (rva < s.virtualAddress) continue;
            const uint32_t within = rva - s.virtualAddress;
            if (within < s.rawSize && length <= s.rawSize - within) {
                ok = true;
                return static_cast<size_t>(s.rawPointer) + within;
            }
        }
        ok = false;
        return 0;
    }
};

bool Failed(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// The headers up to the data directories.
bool ReadDirectories(const std::string& b, Headers& h, std::string* error) {
    if (!Fits(b, 0, 0x40) || b[0] != 'M' || b[1] != 'Z') return Failed(error, "not a Windows executable (no MZ header)");
    const size_t pe = Get32(b, 0x3C);
    if (!Fits(b, pe, 24) || std::memcmp(b.data() + pe, "PE\0\0", 4) != 0)
        return Failed(error, "not a Windows executable (no PE header)");
    h.coff = pe + 4;
    const uint16_t optionalSize = Get16(b, h.coff + 16);
    h.optional = h.coff + 20;
    if (!Fits(b, h.optional, optionalSize) || optionalSize < 96)
        return Failed(error, "damaged executable: optional header cut short");
    const uint16_t magic = Get16(b, h.optional);
    if (magic != 0x10B && magic != 0x20B) return Failed(error, "damaged executable: unknown optional header");
    const bool plus = magic == 0x20B;
    h.sectionAlignment = Get32(b, h.optional + 32);
    h.fileAlignment = Get32(b, h.optional + 36);
    h.checksumAt = h.optional + 64;
    const size_t countAt = h.optional + (plus ? 108 : 92);
    h.directoriesAt = h.optional + (plus ? 112 : 96);
    if (countAt + 4 > h.optional + optionalSize) return Failed(error, "damaged executable: no data directories");
    const uint32_t directoryCount = Get32(b, countAt);
    if (directoryCount > (h.optional + optionalSize - h.directoriesAt) / 8)
        return Failed(error, "damaged executable: data directories cut short");
    for (uint32_t i = 0; i < directoryCount; ++i)
        h.directories.push_back({Get32(b, h.directoriesAt + 8 * i), Get32(b, h.directoriesAt + 8 * i + 4)});
    if (h.fileAlignment == 0 || h.sectionAlignment == 0)
        return Failed(error, "damaged executable: zero alignment");
    return true;
}

// The headers; `forWriting` adds what a rewrite of the resources needs
// (no signature, only movable sections after them).
bool ReadHeaders(const std::string& b, Headers& h, std::string* error, bool forWriting = true) {
    if (!ReadDirectories(b, h, error)) return false;
    const uint16_t sectionCount = Get16(b, h.coff + 2);
    const uint16_t optionalSize = Get16(b, h.coff + 16);

    const size_t table = h.optional + optionalSize;
    if (!Fits(b, table, sectionCount * kSectionHeaderBytes))
        return Failed(error, "damaged executable: section table cut short");
    for (uint16_t i = 0; i < sectionCount; ++i) {
        Section s;
        s.headerAt = table + i * kSectionHeaderBytes;
        s.virtualSize = Get32(b, s.headerAt + 8);
        s.virtualAddress = Get32(b, s.headerAt + 12);
        s.rawSize = Get32(b, s.headerAt + 16);
        s.rawPointer = Get32(b, s.headerAt + 20);
        s.characteristics = Get32(b, s.headerAt + 36);
        if (s.rawSize && !Fits(b, s.rawPointer, s.rawSize))
            return Failed(error, "damaged executable: a section lies beyond the end of the file");
        h.sections.push_back(s);
    }
    if (forWriting && h.directories.size() > kSecurityDirectory && h.directories[kSecurityDirectory].size)
        return Failed(error, "the executable is signed: brand it before signing");
    if (h.directories.size() <= kResourceDirectory || h.directories[kResourceDirectory].rva == 0)
        return Failed(error, "the executable has no resources");
    for (size_t i = 0; i < h.sections.size(); ++i)
        if (h.sections[i].virtualAddress == h.directories[kResourceDirectory].rva)
            h.resourceSection = static_cast<int>(i);
    if (h.resourceSection < 0) return Failed(error, "the resources do not start a section of their own");
    if (!forWriting) return true;

    // The sections behind the resources are moved when the resources change
    // size; only data nothing points into by address may be moved.
    const Section& rsrc = h.sections[h.resourceSection];
    for (const Section& s : h.sections) {
        if (s.virtualAddress <= rsrc.virtualAddress) continue;
        if (!(s.characteristics & kScnMemDiscardable))
            return Failed(error, "a section that cannot be moved follows the resources");
        if (s.rawSize && s.rawPointer < rsrc.rawPointer + rsrc.rawSize)
            return Failed(error, "the sections after the resources are out of file order");
    }
    return true;
}

class TreeReader {
public:
    TreeReader(const std::string& bytes, const Headers& headers, std::vector<Resource>& out)
        : m_bytes(bytes), m_headers(headers), m_out(out) {
        const Section& s = headers.sections[headers.resourceSection];
        m_base = s.rawPointer;
        m_size = std::min(s.rawSize, s.virtualSize ? s.virtualSize : s.rawSize);
    }

    bool Read(std::string* error) {
        Resource path;
        return Directory(0, 0, path, error);
    }

private:
    bool Directory(uint32_t offset, int level, Resource& path, std::string* error) {
        if (offset > m_size || m_size - offset < kDirectoryBytes)
            return Failed(error, "damaged resource directory");
        const size_t at = m_base + offset;
        const size_t count = size_t{Get16(m_bytes, at + 12)} + Get16(m_bytes, at + 14);
        if ((m_size - offset - kDirectoryBytes) / kEntryBytes < count)
            return Failed(error, "damaged resource directory");
        for (size_t i = 0; i < count; ++i) {
            const size_t entry = at + kDirectoryBytes + i * kEntryBytes;
            ResourceKey key;
            if (!Key(Get32(m_bytes, entry), key, error)) return false;
            const uint32_t target = Get32(m_bytes, entry + 4);
            if (level == 0) path.type = key;
            if (level == 1) path.name = key;
            if (level < 2) {
                if (!(target & kHighBit)) return Failed(error, "damaged resource directory");
                if (!Directory(target & ~kHighBit, level + 1, path, error)) return false;
                continue;
            }
            if (target & kHighBit) return Failed(error, "damaged resource directory");
            path.language = key.IsText() ? 0 : key.id;
            if (!Data(target, path, error)) return false;
        }
        return true;
    }

    bool Key(uint32_t field, ResourceKey& key, std::string* error) {
        if (!(field & kHighBit)) {
            key = ResourceKey::Id(static_cast<uint16_t>(field & 0xFFFF));
            return true;
        }
        const uint32_t offset = field & ~kHighBit;
        if (offset > m_size || m_size - offset < 2) return Failed(error, "damaged resource name");
        const size_t length = Get16(m_bytes, m_base + offset);
        if ((m_size - offset - 2) / 2 < length) return Failed(error, "damaged resource name");
        std::u16string text;
        for (size_t i = 0; i < length; ++i)
            text += static_cast<char16_t>(Get16(m_bytes, m_base + offset + 2 + 2 * i));
        key = text.empty() ? ResourceKey::Id(0) : ResourceKey::Text(text);
        return true;
    }

    bool Data(uint32_t offset, Resource& path, std::string* error) {
        if (offset > m_size || m_size - offset < kDataEntryBytes)
            return Failed(error, "damaged resource entry");
        if (m_out.size() >= kMaxResources) return Failed(error, "too many resources");
        const size_t at = m_base + offset;
        const uint32_t rva = Get32(m_bytes, at);
        const uint32_t size = Get32(m_bytes, at + 4);
        bool ok = false;
        const size_t file = m_headers.RvaToOffset(rva, size, ok);
        if (!ok || !Fits(m_bytes, file, size)) return Failed(error, "resource data outside the file");
        path.codePage = Get32(m_bytes, at + 8);
        path.data = m_bytes.substr(file, size);
        m_out.push_back(path);
        return true;
    }

    const std::string& m_bytes;
    const Headers& m_headers;
    std::vector<Resource>& m_out;
    size_t m_base = 0;
    uint32_t m_size = 0;
};

std::u16string UpperAscii(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return s;
}

// Directory order: named entries first, by name; then numbered ones, by number.
bool KeyLess(const ResourceKey& a, const ResourceKey& b) {
    if (a.IsText() != b.IsText()) return a.IsText();
    if (a.IsText()) return UpperAscii(a.text) < UpperAscii(b.text);
    return a.id < b.id;
}

// The resource section: every directory table first (root, types, names),
// then the data entries, the name strings and the data, each aligned.
std::string WriteTree(const std::vector<Resource>& resources, uint32_t sectionRva) {
    std::vector<const Resource*> sorted;
    for (const Resource& r : resources) sorted.push_back(&r);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Resource* a, const Resource* b) {
        if (KeyLess(a->type, b->type)) return true;
        if (KeyLess(b->type, a->type)) return false;
        if (KeyLess(a->name, b->name)) return true;
        if (KeyLess(b->name, a->name)) return false;
        return a->language < b->language;
    });
    struct NameNode {
        const ResourceKey* key;
        std::vector<const Resource*> languages;
    };
    struct TypeNode {
        const ResourceKey* key;
        std::vector<NameNode> names;
    };
    std::vector<TypeNode> types;
    for (const Resource* r : sorted) {
        if (types.empty() || !types.back().key->Matches(r->type)) types.push_back({&r->type, {}});
        auto& names = types.back().names;
        if (names.empty() || !names.back().key->Matches(r->name)) names.push_back({&r->name, {}});
        names.back().languages.push_back(r);
    }

    // Sizes and places.
    size_t directories = kDirectoryBytes + types.size() * kEntryBytes;
    size_t dataEntries = 0, strings = 0;
    auto stringBytes = [](const ResourceKey& k) { return k.IsText() ? 2 + 2 * k.text.size() : 0; };
    for (const TypeNode& t : types) {
        strings += stringBytes(*t.key);
        directories += kDirectoryBytes + t.names.size() * kEntryBytes;
        for (const NameNode& n : t.names) {
            strings += stringBytes(*n.key);
            directories += kDirectoryBytes + n.languages.size() * kEntryBytes;
            dataEntries += n.languages.size() * kDataEntryBytes;
        }
    }
    std::string out(directories + dataEntries, '\0');
    size_t nextDirectory = 0, nextDataEntry = directories;
    std::string stringArea;
    const size_t stringBase = out.size();

    auto directory = [&](size_t count) {
        const size_t at = nextDirectory;
        Put16(out, at + 14, static_cast<uint16_t>(count));  // numbered entries, fixed below
        nextDirectory += kDirectoryBytes + count * kEntryBytes;
        return at;
    };
    auto setEntry = [&](size_t dir, size_t index, const ResourceKey& key, uint32_t target) {
        uint32_t nameField = key.id;
        if (key.IsText()) {
            nameField = kHighBit | static_cast<uint32_t>(stringBase + stringArea.size());
            Append16(stringArea, static_cast<uint16_t>(key.text.size()));
            for (char16_t c : key.text) Append16(stringArea, c);
            Put16(out, dir + 12, static_cast<uint16_t>(Get16(out, dir + 12) + 1));
            Put16(out, dir + 14, static_cast<uint16_t>(Get16(out, dir + 14) - 1));
        }
        Put32(out, dir + kDirectoryBytes + index * kEntryBytes, nameField);
        Put32(out, dir + kDirectoryBytes + index * kEntryBytes + 4, target);
    };

    struct Pending {
        size_t entry;
        const Resource* resource;
    };
    std::vector<Pending> pending;
    const size_t root = directory(types.size());
    // Breadth first: every type table, then every name table.
    std::vector<size_t> typeTables;
    for (size_t t = 0; t < types.size(); ++t) {
        typeTables.push_back(directory(types[t].names.size()));
        setEntry(root, t, *types[t].key, kHighBit | static_cast<uint32_t>(typeTables.back()));
    }
    for (size_t t = 0; t < types.size(); ++t) {
        for (size_t n = 0; n < types[t].names.size(); ++n) {
            const NameNode& name = types[t].names[n];
            const size_t table = directory(name.languages.size());
            setEntry(typeTables[t], n, *name.key, kHighBit | static_cast<uint32_t>(table));
            for (size_t l = 0; l < name.languages.size(); ++l) {
                setEntry(table, l, ResourceKey::Id(name.languages[l]->language),
                         static_cast<uint32_t>(nextDataEntry));
                pending.push_back({nextDataEntry, name.languages[l]});
                nextDataEntry += kDataEntryBytes;
            }
        }
    }
    out += stringArea;
    for (const Pending& p : pending) {
        out.resize(AlignUp(static_cast<uint32_t>(out.size()), 8), '\0');
        Put32(out, p.entry, sectionRva + static_cast<uint32_t>(out.size()));
        Put32(out, p.entry + 4, static_cast<uint32_t>(p.resource->data.size()));
        Put32(out, p.entry + 8, p.resource->codePage);
        out += p.resource->data;
    }
    out.resize(AlignUp(static_cast<uint32_t>(out.size()), 8), '\0');
    return out;
}

}  // namespace

bool ResourceKey::Matches(const ResourceKey& other) const {
    if (IsText() != other.IsText()) return false;
    return IsText() ? UpperAscii(text) == UpperAscii(other.text) : id == other.id;
}

bool PeImage::Load(std::string bytes, std::string* error) {
    Headers headers;
    if (!ReadHeaders(bytes, headers, error)) return false;
    std::vector<Resource> resources;
    if (!TreeReader(bytes, headers, resources).Read(error)) return false;
    m_bytes = std::move(bytes);
    m_resources = std::move(resources);
    return true;
}

bool ReadPeResources(const std::string& bytes, std::vector<Resource>& resources, std::string* error) {
    Headers headers;
    resources.clear();
    return ReadHeaders(bytes, headers, error, false) && TreeReader(bytes, headers, resources).Read(error);
}

Resource* PeImage::Find(const ResourceKey& type, const ResourceKey& name) {
    for (Resource& r : m_resources)
        if (r.type.Matches(type) && r.name.Matches(name)) return &r;
    return nullptr;
}

void PeImage::Set(const ResourceKey& type, const ResourceKey& name, std::string data,
                  uint16_t language) {
    bool found = false;
    for (Resource& r : m_resources) {
        if (r.type.Matches(type) && r.name.Matches(name)) {
            r.data = data;
            found = true;
        }
    }
    if (!found) m_resources.push_back({type, name, language, 0, std::move(data)});
}

void PeImage::Remove(const ResourceKey& type, const ResourceKey& name) {
    m_resources.erase(std::remove_if(m_resources.begin(), m_resources.end(),
                                     [&](const Resource& r) {
                                         return r.type.Matches(type) && r.name.Matches(name);
                                     }),
                      m_resources.end());
}

bool PeImage::Save(std::string& out, std::string* error) const {
    Headers h;
    if (!ReadHeaders(m_bytes, h, error)) return false;
    const Section rsrc = h.sections[h.resourceSection];
    const std::string tree = WriteTree(m_resources, rsrc.virtualAddress);
    const uint32_t treeSize = static_cast<uint32_t>(tree.size());
    const uint32_t rawSize = AlignUp(treeSize, h.fileAlignment);

    // The sections behind the resources, in address order, keep their order
    // and follow the new resources directly.
    std::vector<size_t> later;
    for (size_t i = 0; i < h.sections.size(); ++i)
        if (h.sections[i].virtualAddress > rsrc.virtualAddress) later.push_back(i);
    std::sort(later.begin(), later.end(), [&](size_t a, size_t b) {
        return h.sections[a].virtualAddress < h.sections[b].virtualAddress;
    });

    out = m_bytes.substr(0, rsrc.rawPointer);
    out += tree;
    out.resize(out.size() + (rawSize - treeSize), '\0');
    uint32_t nextRva = AlignUp(rsrc.virtualAddress + treeSize, h.sectionAlignment);
    size_t oldEnd = size_t{rsrc.rawPointer} + rsrc.rawSize;
    std::vector<Section> moved = h.sections;
    for (size_t i : later) {
        Section& s = moved[i];
        const Section& old = h.sections[i];
        s.virtualAddress = nextRva;
        nextRva = AlignUp(nextRva + std::max(old.virtualSize, old.rawSize), h.sectionAlignment);
        if (old.rawSize) {
            s.rawPointer = static_cast<uint32_t>(out.size());
            out.append(m_bytes, old.rawPointer, old.rawSize);
            oldEnd = std::max(oldEnd, size_t{old.rawPointer} + old.rawSize);
        }
    }
    // What follows the last section (a symbol table, other appended data)
    // moves with it.
    const size_t newEnd = out.size();
    if (oldEnd < m_bytes.size()) out.append(m_bytes, oldEnd, std::string::npos);
    const uint32_t symbols = Get32(m_bytes, h.coff + 8);
    if (symbols >= oldEnd) Put32(out, h.coff + 8, static_cast<uint32_t>(symbols - oldEnd + newEnd));

    for (size_t i = 0; i < moved.size(); ++i) {
        Put32(out, moved[i].headerAt + 12, moved[i].virtualAddress);
        Put32(out, moved[i].headerAt + 20, moved[i].rawPointer);
    }
    Put32(out, rsrc.headerAt + 8, treeSize);
    Put32(out, rsrc.headerAt + 16, rawSize);
    // Directories that point into a moved section move with it.
    for (size_t d = 0; d < h.directories.size(); ++d) {
        const Directory& dir = h.directories[d];
        for (size_t i : later) {
            const Section& old = h.sections[i];
            if (dir.rva >= old.virtualAddress &&
                dir.rva - old.virtualAddress < std::max(old.virtualSize, old.rawSize))
                Put32(out, h.directoriesAt + 8 * d,
                      dir.rva - old.virtualAddress + moved[i].virtualAddress);
        }
    }
    Put32(out, h.directoriesAt + 8 * kResourceDirectory + 4, treeSize);
    uint32_t imageEnd = AlignUp(rsrc.virtualAddress + treeSize, h.sectionAlignment);
    for (size_t i : later)
        imageEnd = AlignUp(moved[i].virtualAddress +
                               std::max(h.sections[i].virtualSize, h.sections[i].rawSize),
                           h.sectionAlignment);
    Put32(out, h.optional + 56, imageEnd);
    const uint32_t initialized = Get32(m_bytes, h.optional + 8);
    Put32(out, h.optional + 8, initialized - rsrc.rawSize + rawSize);
    Put32(out, h.checksumAt, PeChecksum(out, h.checksumAt));
    return true;
}

uint32_t PeChecksum(const std::string& bytes, size_t checksumOffset) {
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        if (i == checksumOffset || i == checksumOffset + 2) continue;
        uint32_t word = static_cast<uint8_t>(bytes[i]);
        if (i + 1 < bytes.size()) word |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + bytes.size());
}

bool PeSignature(const std::string& bytes, std::string& signature, std::string* error) {
    Headers h;
    if (!ReadDirectories(bytes, h, error)) return false;
    signature.clear();
    if (h.directories.size() <= kSecurityDirectory || h.directories[kSecurityDirectory].size == 0) return true;
    // The certificate table's address is a file offset; its first entry is a
    // WIN_CERTIFICATE: length, revision, type (2: PKCS#7 signed data), data.
    const Directory& table = h.directories[kSecurityDirectory];
    if (!Fits(bytes, table.rva, table.size) || table.size < 8)
        return Failed(error, "damaged executable: the signature lies beyond the end of the file");
    const uint32_t length = Get32(bytes, table.rva);
    if (length < 8 || length > table.size) return Failed(error, "damaged executable: the signature is cut short");
    if (Get16(bytes, table.rva + 6) != 2) return Failed(error, "the executable's signature is not Authenticode");
    signature = bytes.substr(table.rva + 8, length - 8);
    return true;
}

}  // namespace kavo::brand
