#pragma once

// A small Windows executable made in memory for the tests that read or
// rewrite one: headers, a code section, an empty resource section, then the
// sections asked for.

#include <cstdint>
#include <string>
#include <vector>

namespace kavo::brand::pe_fixture {

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr size_t kPe = 0x80;
constexpr size_t kOptional = kPe + 24;
constexpr size_t kOptionalSize = 240;  // PE32+ with 16 directories
constexpr size_t kSections = kOptional + kOptionalSize;
constexpr size_t kChecksum = kOptional + 64;
constexpr size_t kDirectories = kOptional + 112;

inline uint32_t Get32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
inline void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void Put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

struct SectionSpec {
    const char* name;
    uint32_t characteristics;
    std::string data;
};

// An executable whose sections follow one another in the usual way: .text,
// .rsrc (an empty resource directory), then `after`.
inline std::string MakeImage(const std::vector<SectionSpec>& after, bool signedImage = false) {
    std::vector<SectionSpec> sections = {{".text", 0x60000020, std::string(0x300, '\x90')},
                                         {".rsrc", 0x40000040, std::string(16, '\0')}};
    sections.insert(sections.end(), after.begin(), after.end());
    std::string b(0x400, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kPe);
    b.replace(kPe, 4, std::string("PE\0\0", 4));
    Put16(b, kPe + 4, 0x8664);
    Put16(b, kPe + 6, static_cast<uint16_t>(sections.size()));
    Put16(b, kPe + 20, kOptionalSize);
    Put16(b, kOptional, 0x20B);
    Put32(b, kOptional + 32, kSectionAlignment);
    Put32(b, kOptional + 36, kFileAlignment);
    Put32(b, kOptional + 60, 0x400);
    Put32(b, kOptional + 108, 16);
    uint32_t rva = kSectionAlignment;
    for (size_t i = 0; i < sections.size(); ++i) {
        const size_t h = kSections + 40 * i;
        b.replace(h, std::string(sections[i].name).size(), sections[i].name);
        const uint32_t raw = (static_cast<uint32_t>(sections[i].data.size()) + kFileAlignment - 1) /
                             kFileAlignment * kFileAlignment;
        Put32(b, h + 8, static_cast<uint32_t>(sections[i].data.size()));
        Put32(b, h + 12, rva);
        Put32(b, h + 16, raw);
        Put32(b, h + 20, static_cast<uint32_t>(b.size()));
        Put32(b, h + 36, sections[i].characteristics);
        if (std::string(sections[i].name) == ".rsrc") {
            Put32(b, kDirectories + 8 * 2, rva);
            Put32(b, kDirectories + 8 * 2 + 4, 16);
        }
        if (std::string(sections[i].name) == ".reloc") {
            Put32(b, kDirectories + 8 * 5, rva + 4);
            Put32(b, kDirectories + 8 * 5 + 4, 8);
        }
        std::string data = sections[i].data;
        data.resize(raw, '\0');
        b += data;
        rva += (static_cast<uint32_t>(sections[i].data.size()) + kSectionAlignment - 1) / kSectionAlignment *
               kSectionAlignment;
    }
    Put32(b, kOptional + 56, rva);
    if (signedImage) {
        Put32(b, kDirectories + 8 * 4, static_cast<uint32_t>(b.size()));
        Put32(b, kDirectories + 8 * 4 + 4, 8);
        b += std::string(8, '\x01');
    }
    return b;
}

}  // namespace kavo::brand::pe_fixture
