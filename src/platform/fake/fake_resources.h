#pragma once

#include <map>
#include <string>
#include <utility>

#include "skin/resources.h"
#include "skin/wstring.h"

namespace kavo::fake {

// Resources held in memory, by number and type name (compared without
// regard to ASCII case). Tests put in what they need, or the shipped data.
class FakeResources : public IResourceProvider {
public:
    std::string_view FindResource(int id, std::u16string_view type) override;

    void Set(int id, std::u16string_view type, std::string bytes);
    void Remove(int id, std::u16string_view type);
    void Clear() { m_items.clear(); }
    // The program's own data under its identifiers (resource_ids.h):
    // configuration ("XML"), skin archive ("ZIPRES"), icon ("ICON"), tray
    // menu ("MENU") and operator document ("XML").
    void AddShipped();

private:
    std::map<std::pair<int, std::u16string>, std::string> m_items;
};

// Type names the fake platform looks resources up with.
inline constexpr std::u16string_view kMenuResourceType = u"MENU";
inline constexpr std::u16string_view kIconResourceType = u"ICON";

}  // namespace kavo::fake
