#pragma once

#include "platform/win32/win32_headers.h"
#include "skin/resources.h"

namespace kavo::win32 {

// Resources of a module (the executable), found by number and type name.
class ModuleResources final : public IResourceProvider {
public:
    explicit ModuleResources(HMODULE module) : m_module(module) {}
    std::string_view FindResource(int id, std::u16string_view type) override;

private:
    HMODULE m_module;
};

}  // namespace kavo::win32
