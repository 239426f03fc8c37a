// The update manifest's reader (what a client parses once a signature
// checks, and what publish reads back from a feed) on any bytes: whatever it
// accepts writes out to a document that reads back the same.
#include "fuzz_common.h"
#include "update/manifest.h"
#include "update/update_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kavo::update::ParseState(bytes);
    kavo::update::Manifest manifest, again;
    std::string error;
    if (!kavo::update::ParseManifest(bytes, manifest, error)) return 0;
    const std::string written = kavo::update::WriteManifest(manifest);
    kavo::fuzz::Require(kavo::update::ParseManifest(written, again, error));
    kavo::fuzz::Require(kavo::update::WriteManifest(again) == written);
    return 0;
}
