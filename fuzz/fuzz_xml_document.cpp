// The document reader on any bytes: it loads them whole or holds nothing; kept
// source lines never change what is read and never run backwards.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kavo::XmlDocument document;
    const bool loaded = document.LoadFromMem(data, size);
    kavo::fuzz::Require(loaded == document.IsValid());
    kavo::fuzz::Require(loaded || !document.GetRoot().IsValid());
    kavo::fuzz::Require(loaded || !document.GetLastErrorMessage().IsEmpty());
    const size_t elements = kavo::fuzz::WalkTree(document);

    kavo::XmlDocument lined;
    lined.SetKeepLines(true);
    kavo::fuzz::Require(lined.LoadFromMem(data, size) == loaded);
    kavo::fuzz::Require(kavo::fuzz::WalkTree(lined) == elements);
    const kavo::XmlNode root = lined.GetRoot();
    kavo::fuzz::Require(!root.IsValid() || root.GetLine() >= 1);
    int previous = root.GetLine();
    for (int i = 0; i < root.GetAttributeCount(); ++i) {
        kavo::fuzz::Require(root.GetAttributeLine(i) >= previous);
        previous = root.GetAttributeLine(i);
    }
    return 0;
}
