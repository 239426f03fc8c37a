#pragma once

#include <string_view>

namespace kavo {

// Compiled-in program resources, found by number and type name (type names
// compare without regard to ASCII case). The Windows platform answers from
// the executable's resource section; the others from arrays linked in.
class IResourceProvider {
public:
    virtual ~IResourceProvider() = default;
    // The resource's bytes, valid for the process's lifetime; empty when absent.
    virtual std::string_view FindResource(int id, std::u16string_view type) = 0;
};

}  // namespace kavo
