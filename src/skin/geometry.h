#pragma once

namespace kavo {

// Device pixels, signed 32-bit. A rectangle's right and bottom edges are
// exclusive; nothing keeps right >= left or bottom >= top, so widths and
// heights may come out negative.
struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int cx = 0;
    int cy = 0;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    // Wrap around like the platform's 32-bit arithmetic instead of
    // overflowing when the edges are far apart.
    int width() const { return Span(left, right); }
    int height() const { return Span(top, bottom); }

private:
    static int Span(int from, int to) {
        return static_cast<int>(static_cast<unsigned>(to) - static_cast<unsigned>(from));
    }
};

inline bool operator==(Point a, Point b) {
    return a.x == b.x && a.y == b.y;
}
inline bool operator!=(Point a, Point b) {
    return !(a == b);
}
inline bool operator==(Size a, Size b) {
    return a.cx == b.cx && a.cy == b.cy;
}
inline bool operator!=(Size a, Size b) {
    return !(a == b);
}
inline bool operator==(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator!=(const Rect& a, const Rect& b) {
    return !(a == b);
}

}  // namespace kavo
