#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace kavo {

// How an attribute's value is written. The setters read every value
// leniently (attribute_values.h); the kind says what a careful layout
// writes, so that tools can point at values that only read by accident.
enum class AttributeKind {
    Text,       // any text
    Bool,       // "true" or "false"
    Int,        // one decimal number
    Length,     // one decimal number, not negative (negative ones are ignored)
    Pair,       // two numbers, "cx,cy"
    Quad,       // four numbers, "l,t,r,b"
    Color,      // "#AARRGGBB"
    BkColor,    // a colour that may follow leading whitespace
    IntOrQuad,  // one number, or four separated by commas
    Align,      // words among left, center, right, top, vcenter, bottom
    Image,      // an image description
    Unused,     // recognised, without effect here: any value
};

// One row of a class's table: the attribute's name, its kind, and what
// applying a value does to a `C` (null: recognised, no effect).
template <class C>
struct AttributeRow {
    std::u16string_view name;
    AttributeKind kind;
    void (*set)(C& target, std::u16string_view value);
};

// The names a class knows and the kinds of their values, its own first,
// then those of its base class's table, and so on up the chain. Tools read
// this side; the class applies values through AttributeTable.
class AttributeSchema {
public:
    // The kind of `name` for the first table of the chain that knows it.
    std::optional<AttributeKind> Find(std::u16string_view name) const;
    // Every name of the chain, this table's first.
    std::vector<std::u16string_view> Names() const;

protected:
    struct RowView {
        std::u16string_view name;
        AttributeKind kind;
    };
    using RowAt = RowView (*)(const void* rows, size_t index);

    AttributeSchema(const void* rows, size_t count, RowAt rowAt, const AttributeSchema* base)
        : m_rows(rows), m_count(count), m_rowAt(rowAt), m_base(base) {}

    // The table of the chain that knows `name` and the row's index in it;
    // null when none does.
    const AttributeSchema* Locate(std::u16string_view name, size_t& index) const;

    const void* m_rows;

private:
    size_t m_count;
    RowAt m_rowAt;
    const AttributeSchema* m_base;
};

// A class's attribute table for targets of type `T` (a control, the window
// settings, a font being declared). Rows may be written for a class derived
// from `T`: the table is only ever applied to objects of the class whose
// rows it holds (or of classes derived from it).
template <class T>
class AttributeTable : public AttributeSchema {
public:
    template <class C, size_t N>
    AttributeTable(const AttributeRow<C> (&rows)[N], const AttributeTable<T>* base = nullptr)
        : AttributeSchema(rows, N, &ViewRow<C>, base), m_apply(&ApplyRow<C>) {}

    // Applies `value` through the first table of the chain that knows
    // `name`. False when none does; the attribute is then ignored.
    bool Apply(T& target, std::u16string_view name, std::u16string_view value) const {
        size_t index = 0;
        const AttributeSchema* owner = Locate(name, index);
        if (!owner) return false;
        const auto* table = static_cast<const AttributeTable<T>*>(owner);
        table->m_apply(table->m_rows, index, target, value);
        return true;
    }

private:
    template <class C>
    static RowView ViewRow(const void* rows, size_t index) {
        const AttributeRow<C>& row = static_cast<const AttributeRow<C>*>(rows)[index];
        return {row.name, row.kind};
    }
    template <class C>
    static void ApplyRow(const void* rows, size_t index, T& target, std::u16string_view value) {
        const AttributeRow<C>& row = static_cast<const AttributeRow<C>*>(rows)[index];
        if (row.set) row.set(static_cast<C&>(target), value);
    }

    void (*m_apply)(const void* rows, size_t index, T& target, std::u16string_view value);
};

}  // namespace kavo
