/*
 * Runs the row loops declared in render_rows.h on premultiplied pixels. With SSE2, each function
 * widens four pixels to 16-bit channels per step and hands the last n mod 4 pixels to the scalar
 * helpers in render_pixels.h, so both paths round the same way. Under GCC on x86, Blend first runs
 * an AVX2 loop over whole groups of eight when the processor reports AVX2, tested once per
 * process. Without SSE2 the plain per-pixel loops at the end are compiled instead.
 */
#include "skin/render_rows.h"

#include "skin/render_pixels.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// On MSVC, _M_X64 stands in for __SSE2__, since every x86-64 processor has SSE2.
#define KAVO_ROWS_SSE2 1
#endif

namespace kavo::rows {

#ifdef KAVO_ROWS_SSE2
namespace {

// Two pixels widened to 16-bit channels, and back.
inline __m128i Widen(__m128i p, __m128i zero, bool high) {
    // Interleaving with zero puts each byte in its own 16-bit lane: the low half yields pixels 0
    // and 1, the high half pixels 2 and 3.
    return high ? _mm_unpackhi_epi8(p, zero) : _mm_unpacklo_epi8(p, zero);
}

// x × f ÷ 255 rounded, for 16-bit channels holding x × f products:
// (p + 128) × 257 ÷ 65536 equals (t + (t >> 8)) >> 8 with t = p + 128.
inline __m128i Div255(__m128i product) {
    // The largest input is 255 × 255 + 128 = 65153, which still fits an unsigned 16-bit lane; for
    // example (65025 + 128) × 257 >> 16 = 255.
    return _mm_mulhi_epu16(_mm_add_epi16(product, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Each pixel's alpha copied to its four channels (16-bit lanes).
inline __m128i SpreadAlpha(__m128i wide) {
    // Selector 0xFF copies lane 3 of each group of four into all four, and lane 3 is the alpha
    // byte of a little-endian 0xAARRGGBB pixel.
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(wide, 0xFF), 0xFF);
}

// Four pixels of s over four pixels of d.
inline __m128i Over4(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ff = _mm_set1_epi16(255);
    __m128i out[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i sw = Widen(s, zero, half);
        const __m128i dw = Widen(d, zero, half);
        // 255 minus source alpha, in every channel lane of both pixels.
        const __m128i inverse = _mm_sub_epi16(ff, SpreadAlpha(sw));
        out[half] = _mm_add_epi16(sw, Div255(_mm_mullo_epi16(dw, inverse)));
    }
    return _mm_packus_epi16(out[0], out[1]);  // saturates ill-formed input
}

// Each channel × fade ÷ 255, rounded like pixels::Scale; fade must be 0..255 or the 16-bit
// products overflow.
inline __m128i Scale4(__m128i s, __m128i fade) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = Div255(_mm_mullo_epi16(Widen(s, zero, false), fade));
    const __m128i hi = Div255(_mm_mullo_epi16(Widen(s, zero, true), fade));
    return _mm_packus_epi16(lo, hi);
}

// The 16-bit byte mask of four alpha comparisons; 0xFFFF means all four alphas equal `value`.
inline int AlphaMask(__m128i p, __m128i value) {
    const __m128i alpha = _mm_and_si128(p, _mm_set1_epi32(int(0xFF000000u)));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, value));
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KAVO_ROWS_AVX2 1
#include <immintrin.h>

// The same blend eight pixels at a time, for processors that have AVX2.
__attribute__((target("avx2"))) int BlendAvx2(uint32_t* dst, const uint32_t* src, int n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ff = _mm256_set1_epi16(255);
    const __m256i round = _mm256_set1_epi16(128);
    const __m256i by257 = _mm256_set1_epi16(257);
    const __m256i alphaBits = _mm256_set1_epi32(int(0xFF000000u));
    int i = 0;
    // Only whole groups of eight; the returned count tells Blend where the SSE2 and scalar loops
    // take over.
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i alpha = _mm256_and_si256(s, alphaBits);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, alphaBits)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
            continue;
        }
        // testz of s with itself is true only when all eight pixels are 0 (fully clear), which
        // leaves the destination as it was.
        if (_mm256_testz_si256(s, s)) continue;
        __m256i* d = reinterpret_cast<__m256i*>(dst + i);
        const __m256i dv = _mm256_loadu_si256(d);
        __m256i half[2];
        for (int h = 0; h < 2; ++h) {
            // AVX2 unpack and pack work within each 128-bit half, so the low half holds pixels 0,
            // 1, 4 and 5; the pack at the end restores the original order.
            const __m256i sw = h ? _mm256_unpackhi_epi8(s, zero) : _mm256_unpacklo_epi8(s, zero);
            const __m256i dw = h ? _mm256_unpackhi_epi8(dv, zero) : _mm256_unpacklo_epi8(dv, zero);
            const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sw, 0xFF), 0xFF);
            // Same rounded ÷ 255 as Div255, written inline.
            const __m256i scaled = _mm256_mulhi_epu16(
                _mm256_add_epi16(_mm256_mullo_epi16(dw, _mm256_sub_epi16(ff, a)), round), by257);
            half[h] = _mm256_add_epi16(sw, scaled);
        }
        _mm256_storeu_si256(d, _mm256_packus_epi16(half[0], half[1]));
    }
    return i;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

// With AVX2, n = 13 goes 8 pixels to BlendAvx2, 4 to the SSE2 loop and 1 to the scalar tail.
void Blend(uint32_t* dst, const uint32_t* src, int n) {
#ifdef KAVO_ROWS_AVX2
    if (HasAvx2()) {
        const int done = BlendAvx2(dst, src, n);
        dst += done;
        src += done;
        n -= done;
    }
#endif
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // Four opaque pixels are copied straight over; four pixels that are all 0 leave dst
        // untouched; any other mix is blended.
        if (AlphaMask(s, opaque) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
        } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) != 0xFFFF) {
            __m128i* d = reinterpret_cast<__m128i*>(dst + i);
            _mm_storeu_si128(d, Over4(s, _mm_loadu_si128(d)));
        }
    }
    for (; i < n; ++i) {
        const uint32_t s = src[i];
        if ((s >> 24) == 255) {
            dst[i] = s;
        } else if (s != 0) {
            dst[i] = pixels::Over(s, dst[i]);
        }
    }
}

// No opaque or clear shortcut here, because fading lowers the alpha of opaque pixels too.
void BlendFaded(uint32_t* dst, const uint32_t* src, int n, uint32_t fade) {
    const __m128i f = _mm_set1_epi16(static_cast<short>(fade));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = Scale4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), f);
        __m128i* d = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(d, Over4(s, _mm_loadu_si128(d)));
    }
    for (; i < n; ++i) dst[i] = pixels::Over(pixels::Scale(src[i], fade), dst[i]);
}

void BlendPixel(uint32_t* dst, uint32_t pixel, int n) {
    // The same pixel in all four lanes, blended over four destination pixels at a time.
    const __m128i s = _mm_set1_epi32(static_cast<int>(pixel));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i* d = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(d, Over4(s, _mm_loadu_si128(d)));
    }
    for (; i < n; ++i) dst[i] = pixels::Over(pixel, dst[i]);
}

// Each product is at most 255 × 256 = 65280, so a channel sum fits an unsigned 16-bit lane; for a
// = 0, b = 255, w = 128 the result is 32640 >> 8 = 127.
void Lerp(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t w, int n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wb = _mm_set1_epi16(static_cast<short>(w));
    const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - w));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        __m128i half[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(Widen(pa, zero, h), wa),
                                              _mm_mullo_epi16(Widen(pb, zero, h), wb));
            // A logical shift truncates, as pixels::Lerp does.
            half[h] = _mm_srli_epi16(sum, 8);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(half[0], half[1]));
    }
    for (; i < n; ++i) out[i] = pixels::Lerp(a[i], b[i], w);
}

// True when n is 0 or negative.
bool AllOpaque(const uint32_t* p, int n) {
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    int i = 0;
    for (; i + 4 <= n; i += 4)
        if (AlphaMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), opaque) != 0xFFFF)
            return false;
    for (; i < n; ++i)
        if ((p[i] >> 24) != 255) return false;
    return true;
}

#else

// The plain loops keep the same rules as the vector ones: opaque source pixels are stored and
// pixels that are 0 are skipped.
void Blend(uint32_t* dst, const uint32_t* src, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t s = src[i];
        if ((s >> 24) == 255) {
            dst[i] = s;
        } else if (s != 0) {
            dst[i] = pixels::Over(s, dst[i]);
        }
    }
}

void BlendFaded(uint32_t* dst, const uint32_t* src, int n, uint32_t fade) {
    for (int i = 0; i < n; ++i) dst[i] = pixels::Over(pixels::Scale(src[i], fade), dst[i]);
}

void BlendPixel(uint32_t* dst, uint32_t pixel, int n) {
    for (int i = 0; i < n; ++i) dst[i] = pixels::Over(pixel, dst[i]);
}

void Lerp(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t w, int n) {
    for (int i = 0; i < n; ++i) out[i] = pixels::Lerp(a[i], b[i], w);
}

bool AllOpaque(const uint32_t* p, int n) {
    for (int i = 0; i < n; ++i)
        if ((p[i] >> 24) != 255) return false;
    return true;
}

#endif

}  // namespace kavo::rows
