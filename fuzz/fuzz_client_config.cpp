// The configuration reader on any document: all settings applied or none.
#include "app/client_config.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kavo::XmlDocument document;
    document.LoadFromMem(data, size);
    kavo::CClientConfig config;
    const bool applied = kavo::ReadClientConfig(document, config);
    kavo::fuzz::Require(applied || (config.loginURL.IsEmpty() && config.clientName.IsEmpty() &&
                                    config.loginFrameSize.cx == 0));
    return 0;
}
