// The skin archive reader on any bytes: open, list, find and read every member.
#include <vector>

#include "fuzz_common.h"
#include "skin/wstring.h"
#include "skin/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kavo::SkinArchive archive;
    if (!archive.Open(data, size)) return 0;
    for (int i = 0; i < archive.GetCount(); ++i) {
        std::vector<uint8_t> out;
        const bool read = archive.ReadIndex(i, out, 1 << 20);
        kavo::fuzz::Require(read ? out.size() == archive.GetSize(i) : out.empty());
        const int found = archive.Find(kavo::WString::FromUtf8(archive.GetName(i)).str());
        kavo::fuzz::Require(found < archive.GetCount());
    }
    return 0;
}
