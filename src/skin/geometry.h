/*
 * Integer point, size and rectangle values in pixels, compared member by member. Rect adds
 * half-open hit testing, intersection, union and offset.
 */
#pragma once

#include <algorithm>

namespace kavo {

struct Point {
    int x = 0, y = 0;
    friend bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
};

struct Size {
    int cx = 0, cy = 0;
    friend bool operator==(const Size& a, const Size& b) { return a.cx == b.cx && a.cy == b.cy; }
};

// Left, top, right, bottom in pixels; right and bottom are exclusive.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    // Zero or negative width or height counts as empty, which also covers the inverted rects that
    // intersect can produce.
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // May return an inverted rect: {0,0,10,10} with {20,0,30,10} gives {20,0,10,10}, so test the
    // result with empty() rather than by its size.
    Rect intersect(const Rect& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
    bool intersects(const Rect& o) const { return !intersect(o).empty(); }
    // Empty operands are skipped so that a zero rect does not stretch the union to the origin:
    // {0,0,0,0} united with {5,5,8,8} stays {5,5,8,8}.
    Rect unite(const Rect& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
    }
    Rect offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    friend bool operator==(const Rect& a, const Rect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    friend bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }
};

}  // namespace kavo
