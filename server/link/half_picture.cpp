#include "server/link/half_picture.h"

#include "server/link/gray_palette.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define K6_HALF_SSE2 1
#endif

// The wide steps are also built VEX-encoded, and taken where the processor has AVX: the plain
// SSE encoding runs several times slower whenever code before it (Qt's painting among it) left
// the upper halves of the vector registers in use, which on the main thread is almost always.
#if defined(K6_HALF_SSE2) && (defined(__GNUC__) || defined(__clang__))                             \
    && (defined(__x86_64__) || defined(__i386__))
#define K6_HALF_VEX 1
#define K6_KERNEL inline __attribute__((always_inline))
#else
#define K6_KERNEL inline
#endif

namespace k6 {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kRedBlue = 0x00FF00FFu;
constexpr uint32_t kGreen = 0x0000FF00u;

// Red and blue are summed side by side in one word, green in another: a channel's sum of four
// with the rounding (at most 1022) never reaches its neighbour.
K6_KERNEL uint32_t average4(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    const uint32_t rb
        = (p0 & kRedBlue) + (p1 & kRedBlue) + (p2 & kRedBlue) + (p3 & kRedBlue) + 0x00020002u;
    const uint32_t g = (p0 & kGreen) + (p1 & kGreen) + (p2 & kGreen) + (p3 & kGreen) + 0x200u;
    return kOpaque | ((rb >> 2) & kRedBlue) | ((g >> 2) & kGreen);
}

} // namespace

// Whether any of the n bytes is above the last grey level (251 to 255), eight bytes at a time:
// a byte is above 250 when its top bit is set and its low seven bits exceed 122.
bool hasMarkingColour(const uint8_t* p, int n)
{
    static_assert(GrayPalette::kLastGrey == 250);
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kTop = 0x8080808080808080ull;
    constexpr uint64_t kPast122 = 0x0505050505050505ull; // 123 + 5 reaches the top bit
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // memcpy because p + i need not be aligned for a 64-bit read.
        std::memcpy(&w, p + i, sizeof w);
        // For 251 the low bits are 123, and 123 + 5 = 128 sets the top bit; for 250 the sum stops
        // at 127. The & w rejects bytes such as 123, which reach 128 without being above 250. A
        // byte's sum is at most 132, so nothing carries into the next one.
        if (((w & kLow7) + kPast122) & w & kTop)
            return true;
    }
    for (; i < n; ++i)
        if (p[i] > GrayPalette::kLastGrey)
            return true;
    return false;
}

namespace {

#ifdef K6_HALF_SSE2
// Sixteen grey bytes as sixteen opaque grey pixels.
K6_KERNEL void sixteenGreysToRgb32(__m128i v, __m128i opaque, uint32_t* out)
{
    const __m128i lo16 = _mm_unpacklo_epi8(v, v);
    const __m128i hi16 = _mm_unpackhi_epi8(v, v);
    auto* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_or_si128(_mm_unpacklo_epi16(lo16, lo16), opaque));
    _mm_storeu_si128(o + 1, _mm_or_si128(_mm_unpackhi_epi16(lo16, lo16), opaque));
    _mm_storeu_si128(o + 2, _mm_or_si128(_mm_unpacklo_epi16(hi16, hi16), opaque));
    _mm_storeu_si128(o + 3, _mm_or_si128(_mm_unpackhi_epi16(hi16, hi16), opaque));
}
#endif

// The grey conversion of n bytes; false (with out partly written) when a byte is a marking
// colour, found on the way instead of in a pass of its own.
K6_KERNEL bool greyToRgb32IfGrey(const uint8_t* grey, uint32_t* out, int n)
{
    int i = 0;
#ifdef K6_HALF_SSE2
    const __m128i opaque = _mm_set1_epi32(int(kOpaque));
    __m128i highest = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + i));
        highest = _mm_max_epu8(highest, v);
        sixteenGreysToRgb32(v, opaque, out + i);
    }
    // Some byte above the last grey level: its saturated excess over 250 is not zero.
    const __m128i over = _mm_subs_epu8(highest, _mm_set1_epi8(char(GrayPalette::kLastGrey)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) != 0xFFFF)
        return false;
#endif
    for (; i < n; ++i) {
        if (grey[i] > GrayPalette::kLastGrey)
            return false;
        out[i] = kOpaque | (uint32_t(grey[i]) * 0x010101u);
    }
    return true;
}

} // namespace

void greyToRgb32(const uint8_t* grey, uint32_t* out, int n)
{
    int i = 0;
#ifdef K6_HALF_SSE2
    const __m128i opaque = _mm_set1_epi32(int(kOpaque));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + i));
        sixteenGreysToRgb32(v, opaque, out + i);
    }
#endif
    for (; i < n; ++i)
        out[i] = kOpaque | (uint32_t(grey[i]) * 0x010101u);
}

namespace {

K6_KERNEL void convertArea(const uint8_t* bytes, int width, const QRect& area,
    const std::array<uint32_t, 256>& palette, PixelTarget out)
{
    const int n = area.width();
    if (n <= 0)
        return;
    for (int y = 0; y < area.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(out.first + y * out.stride);
        const uint8_t* src = bytes + qsizetype(area.top() + y) * width + area.left();
        // Marking colours are rare: the row is converted as grey and, only when one turns up,
        // again through the palette.
        if (!greyToRgb32IfGrey(src, line, n)) {
            for (int x = 0; x < n; ++x)
                line[x] = palette[src[x]];
        }
    }
}

K6_KERNEL void halveArea(const uint8_t* bytes, int width, const QRect& area,
    const std::array<uint32_t, 256>& palette, PixelTarget target)
{
    const int halfWidth = area.width();
    if (halfWidth <= 0)
        return;
    for (int y = 0; y < area.height(); ++y) {
        const uint8_t* a = bytes + qsizetype(2 * (area.top() + y)) * width + 2 * area.left();
        const uint8_t* b = a + width;
        auto* out = reinterpret_cast<uint32_t*>(target.first + y * target.stride);
        // Grey levels only: the three channels are equal, one sum serves them all. A marking
        // colour in either row, found on the way, sends the pair through the palette instead.
        bool grey = true;
        int x = 0;
#ifdef K6_HALF_SSE2
        // Eight reduced pixels from sixteen bytes of each row at a time.
        const __m128i lowBytes = _mm_set1_epi16(0x00FF);
        const __m128i two = _mm_set1_epi16(2);
        const __m128i opaque = _mm_set1_epi32(int(kOpaque));
        __m128i highest = _mm_setzero_si128();
        for (; x + 8 <= halfWidth; x += 8) {
            const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x));
            const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x));
            highest = _mm_max_epu8(highest, _mm_max_epu8(ra, rb));
            __m128i sum = _mm_add_epi16(_mm_and_si128(ra, lowBytes), _mm_srli_epi16(ra, 8));
            sum = _mm_add_epi16(sum, _mm_and_si128(rb, lowBytes));
            sum = _mm_add_epi16(sum, _mm_srli_epi16(rb, 8));
            const __m128i v = _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
            const __m128i v8 = _mm_packus_epi16(v, v); // eight levels in the low half
            const __m128i v16 = _mm_unpacklo_epi8(v8, v8);
            const __m128i lo = _mm_or_si128(_mm_unpacklo_epi16(v16, v16), opaque);
            const __m128i hi = _mm_or_si128(_mm_unpackhi_epi16(v16, v16), opaque);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), hi);
        }
        const __m128i over = _mm_subs_epu8(highest, _mm_set1_epi8(char(GrayPalette::kLastGrey)));
        grey = _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) == 0xFFFF;
#endif
        // The bytes the wide steps did not reach count too.
        for (int i = 2 * x; grey && i < 2 * halfWidth; ++i)
            grey = a[i] <= GrayPalette::kLastGrey && b[i] <= GrayPalette::kLastGrey;
        if (!grey) {
            for (int x = 0; x < halfWidth; ++x)
                out[x] = average4(palette[a[2 * x]], palette[a[2 * x + 1]], palette[b[2 * x]],
                    palette[b[2 * x + 1]]);
            continue;
        }
        for (; x < halfWidth; ++x) {
            const uint32_t v
                = (uint32_t(a[2 * x]) + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2;
            out[x] = kOpaque | (v * 0x010101u);
        }
    }
}

#ifdef K6_HALF_VEX
__attribute__((target("avx"))) void convertAreaVex(const uint8_t* bytes, int width,
    const QRect& area, const std::array<uint32_t, 256>& palette, PixelTarget out)
{
    convertArea(bytes, width, area, palette, out);
}

__attribute__((target("avx"))) void halveAreaVex(const uint8_t* bytes, int width, const QRect& area,
    const std::array<uint32_t, 256>& palette, PixelTarget out)
{
    halveArea(bytes, width, area, palette, out);
}

bool vexEncoded()
{
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}
#endif

} // namespace

void unitAreaToRgb32(const uint8_t* bytes, int width, const QRect& area,
    const std::array<uint32_t, 256>& palette, PixelTarget out)
{
#ifdef K6_HALF_VEX
    if (vexEncoded()) {
        convertAreaVex(bytes, width, area, palette, out);
        return;
    }
#endif
    convertArea(bytes, width, area, palette, out);
}

void halveUnitArea(const uint8_t* bytes, int width, const QRect& area,
    const std::array<uint32_t, 256>& palette, PixelTarget out)
{
#ifdef K6_HALF_VEX
    if (vexEncoded()) {
        halveAreaVex(bytes, width, area, palette, out);
        return;
    }
#endif
    halveArea(bytes, width, area, palette, out);
}

void unitPictureToRgb32(const uint8_t* bytes, int width, int height,
    const std::array<uint32_t, 256>& palette, QImage& picture)
{
    unitAreaToRgb32(bytes, width, QRect(0, 0, width, height), palette,
        { picture.bits(), picture.bytesPerLine() });
}

void halveRgb32(const QImage& picture, QImage& half)
{
    const int width = half.width();
    for (int y = 0; y < half.height(); ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(picture.constScanLine(2 * y));
        const auto* b = reinterpret_cast<const uint32_t*>(picture.constScanLine(2 * y + 1));
        auto* out = reinterpret_cast<uint32_t*>(half.scanLine(y));
        for (int x = 0; x < width; ++x)
            out[x] = average4(a[2 * x], a[2 * x + 1], b[2 * x], b[2 * x + 1]);
    }
}

void halveUnitPicture(const uint8_t* bytes, int width, int height,
    const std::array<uint32_t, 256>& palette, QImage& half)
{
    halveUnitArea(bytes, width, QRect(0, 0, width / 2, height / 2), palette,
        { half.bits(), half.bytesPerLine() });
}

} // namespace k6
