// The document reader on any bytes: it loads them whole or holds nothing.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kavo::XmlDocument document;
    const bool loaded = document.LoadFromMem(data, size);
    kavo::fuzz::Require(loaded == document.IsValid());
    kavo::fuzz::Require(loaded || !document.GetRoot().IsValid());
    kavo::fuzz::Require(loaded || !document.GetLastErrorMessage().IsEmpty());
    kavo::fuzz::WalkTree(document);
    return 0;
}
