/*
 * Looks names up along a chain of attribute tables, each linked to its base class's table. Rows
 * are read through the table's m_rowAt function, which sees the typed rows without knowing their
 * class.
 */
#include "skin/attribute_table.h"

namespace kavo {

const AttributeSchema* AttributeSchema::Locate(std::u16string_view name, size_t& index) const {
    for (const AttributeSchema* table = this; table; table = table->m_base) {
        for (size_t i = 0; i < table->m_count; ++i) {
            // The first match wins, so a derived class's row hides a base row of the same name.
            if (table->m_rowAt(table->m_rows, i).name == name) {
                index = i;
                return table;
            }
        }
    }
    return nullptr;
}

std::optional<AttributeKind> AttributeSchema::Find(std::u16string_view name) const {
    size_t index = 0;
    const AttributeSchema* owner = Locate(name, index);
    if (!owner) return std::nullopt;
    return owner->m_rowAt(owner->m_rows, index).kind;
}

std::vector<std::u16string_view> AttributeSchema::Names() const {
    std::vector<std::u16string_view> names;
    for (const AttributeSchema* table = this; table; table = table->m_base) {
        for (size_t i = 0; i < table->m_count; ++i) {
            names.push_back(table->m_rowAt(table->m_rows, i).name);
        }
    }
    return names;
}

}  // namespace kavo
