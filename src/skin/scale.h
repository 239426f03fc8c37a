#pragma once

#include <climits>
#include <cstdint>

#include "skin/geometry.h"

namespace kavo {

// A display scale: device pixels per logical pixel, kept as a fraction so
// that the scales platforms report (Windows: DPI ÷ 96; GTK: a whole number)
// are exact.
//
// Layouts, configuration rectangles and every placement number stay in
// logical pixels. Only drawing (and a platform that works in device pixels)
// converts, always by one rule: the logical coordinate x lands on the device
// coordinate ⌊x·s + ½⌋ (halves rounded up). Rectangles map edge by edge, so
// rectangles that share an edge in logical pixels share it in device pixels
// and nothing is drawn twice or left out between them; a size is the mapped
// far edge of a rectangle that starts at 0. At whole-number scales every
// length is exactly s times longer.
struct Scale {
    int num = 1;
    int den = 1;

    static Scale FromDpi(int dpi) { return dpi > 0 ? Scale{dpi, 96}.Reduced() : Scale{}; }

    bool IsOne() const { return num == den; }
    bool IsWhole() const { return den > 0 && num % den == 0; }
    // Whether this scale is above 1.
    bool Enlarges() const { return num > den; }
    double AsDouble() const { return den > 0 ? double(num) / den : 1.0; }

    int ToDevice(int x) const {
        if (num == den) return x;
        return Clamp(FloorDiv(2 * int64_t(x) * num + den, 2 * int64_t(den)));
    }
    Rect ToDevice(const Rect& r) const {
        return {ToDevice(r.left), ToDevice(r.top), ToDevice(r.right), ToDevice(r.bottom)};
    }
    Size ToDevice(Size s) const { return {ToDevice(s.cx), ToDevice(s.cy)}; }
    Point ToDevice(Point p) const { return {ToDevice(p.x), ToDevice(p.y)}; }

    // The logical pixel that device pixel x belongs to (the inverse of
    // ToDevice for hit tests: a device point lies in a mapped rectangle
    // exactly when its logical point lies in the logical one). That is the
    // last logical edge mapped at or before x: ⌈(x + ½) ÷ s⌉ − 1.
    int ToLogical(int x) const {
        if (num == den) return x;
        return Clamp(-FloorDiv(-(2 * int64_t(x) + 1) * den, 2 * int64_t(num)) - 1);
    }
    Point ToLogical(Point p) const { return {ToLogical(p.x), ToLogical(p.y)}; }
    // The smallest logical rectangle whose mapping covers the device one.
    Rect ToLogicalCover(const Rect& r) const {
        if (num == den) return r;
        if (r.empty()) return {};
        return {ToLogical(r.left), ToLogical(r.top), ToLogical(r.right - 1) + 1,
                ToLogical(r.bottom - 1) + 1};
    }
    // A length in logical pixels given in device pixels, rounded to nearest.
    int LengthToLogical(int x) const {
        if (num == den) return x;
        return Clamp(FloorDiv(2 * int64_t(x) * den + num, 2 * int64_t(num)));
    }
    Size ToLogical(Size s) const { return {LengthToLogical(s.cx), LengthToLogical(s.cy)}; }

    Scale Reduced() const {
        int a = num, b = den;
        while (b != 0) {
            const int t = a % b;
            a = b;
            b = t;
        }
        return a > 0 ? Scale{num / a, den / a} : Scale{};
    }

    friend bool operator==(const Scale& a, const Scale& b) {
        return int64_t(a.num) * b.den == int64_t(b.num) * a.den;
    }
    friend bool operator!=(const Scale& a, const Scale& b) { return !(a == b); }

private:
    static int64_t FloorDiv(int64_t a, int64_t b) {
        const int64_t q = a / b;
        return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
    }
    static int Clamp(int64_t v) {
        return static_cast<int>(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v));
    }
};

// Reads a scale written as a decimal number with at most two decimals
// ("1", "1.5", "1.25"), from 0.5 to 8. False for anything else.
inline bool ParseScale(const char* text, Scale& out) {
    if (!text || !*text) return false;
    int64_t whole = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        whole = whole * 10 + (*p - '0');
        if (whole > 8) return false;
    }
    if (p == text) return false;
    int hundredths = 0;
    if (*p == '.') {
        ++p;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
            if (digits >= 2) return false;
            hundredths = hundredths * 10 + (*p - '0');
        }
        if (digits == 0) return false;
        if (digits == 1) hundredths *= 10;
    }
    if (*p != '\0') return false;
    const int64_t num = whole * 100 + hundredths;
    if (num < 50 || num > 800) return false;
    out = Scale{static_cast<int>(num), 100}.Reduced();
    return true;
}

}  // namespace kavo
