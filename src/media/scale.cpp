// src/media/scale.cpp - whole-number scaling of the page: the fitting factor
// and the block copy. One source row is widened once into the first of its
// k destination rows; the other k-1 rows are copies of that one.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include "media/scale.h"

int fit_factor(int w, int h, int page_w, int page_h, int limit)
{
    if (page_w <= 0 || page_h <= 0)
        return 1;
    int k = w / page_w < h / page_h ? w / page_w : h / page_h;
    if (limit > 0 && k > limit)
        k = limit;
    if (k > SCALE_MAX)
        k = SCALE_MAX;
    return k < 1 ? 1 : k;
}

// Widens one row of w pixels by a factor known when compiled.
template <typename T, int K>
static void widen_row_by(const T *s, T *d, int w)
{
    for (int x = 0; x < w; x++) {
        T p = s[x];
        for (int i = 0; i < K; i++)
            d[i] = p;
        d += K;
    }
}

// Widens one row of w pixels by k, for pixels of type T.
template <typename T>
static void widen_row(const unsigned char *src, unsigned char *dst, int w, int k)
{
    const T *s = (const T *)src;
    T *d = (T *)dst;
    switch (k) {
    case 2: widen_row_by<T, 2>(s, d, w); return;
    case 3: widen_row_by<T, 3>(s, d, w); return;
    case 4: widen_row_by<T, 4>(s, d, w); return;
    default: break;
    }
    for (int x = 0; x < w; x++) {
        T p = s[x];
        for (int i = 0; i < k; i++)
            *d++ = p;
    }
}

// 32-bit pixels by 2: one 64-bit store per source pixel.
static void widen_row_32x2(const unsigned char *src, unsigned char *dst, int w)
{
    const uint32_t *s = (const uint32_t *)src;
    uint64_t *d = (uint64_t *)dst;
    for (int x = 0; x < w; x++) {
        uint64_t p = s[x];
        d[x] = p | (p << 32);
    }
}

// 16-bit pixels by 2: one 32-bit store per source pixel.
static void widen_row_16x2(const unsigned char *src, unsigned char *dst, int w)
{
    const uint16_t *s = (const uint16_t *)src;
    uint32_t *d = (uint32_t *)dst;
    for (int x = 0; x < w; x++) {
        uint32_t p = s[x];
        d[x] = p | (p << 16);
    }
}

static void widen_row_24(const unsigned char *src, unsigned char *dst, int w, int k)
{
    for (int x = 0; x < w; x++) {
        for (int i = 0; i < k; i++) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst += 3;
        }
        src += 3;
    }
}

#ifdef __SSE2__
// Factor 2 for 16- and 32-bit pixels, both destination rows written at once
// with streaming stores: the scaled frame is several times the cache and is
// read next by the X server, not by us, so it goes to memory without first
// being read into the cache. Needs 16-byte aligned rows and whole vectors.
static int scale_by_2_streamed(const unsigned char *src, int src_pitch, unsigned char *dst,
                               int dst_pitch, int w, int h, int bytes)
{
    int per_vector = 16 / bytes;
    if ((bytes != 2 && bytes != 4) || w % per_vector != 0 || ((uintptr_t)dst % 16) != 0
        || (dst_pitch % 16) != 0)
        return 0;
    for (int y = 0; y < h; y++) {
        const unsigned char *s = src + (ptrdiff_t)y * src_pitch;
        __m128i *d0 = (__m128i *)(dst + (ptrdiff_t)y * 2 * dst_pitch);
        __m128i *d1 = (__m128i *)(dst + ((ptrdiff_t)y * 2 + 1) * dst_pitch);
        for (int x = 0; x < w; x += per_vector) {
            __m128i v = _mm_loadu_si128((const __m128i *)(s + (ptrdiff_t)x * bytes));
            __m128i lo = bytes == 4 ? _mm_unpacklo_epi32(v, v) : _mm_unpacklo_epi16(v, v);
            __m128i hi = bytes == 4 ? _mm_unpackhi_epi32(v, v) : _mm_unpackhi_epi16(v, v);
            _mm_stream_si128(d0++, lo);
            _mm_stream_si128(d0++, hi);
            _mm_stream_si128(d1++, lo);
            _mm_stream_si128(d1++, hi);
        }
    }
    _mm_sfence();
    return 1;
}

// Any factor: each source row is widened once into a row buffer that stays
// in the cache, then streamed to its k destination rows.
static int scale_streamed(const unsigned char *src, int src_pitch, unsigned char *dst, int dst_pitch,
                          int w, int h, int bytes, int k)
{
    enum { ROW_MAX = 640 * SCALE_MAX * 4 };
    alignas(16) static unsigned char row[ROW_MAX];
    size_t row_bytes = (size_t)w * k * bytes;
    if (row_bytes > ROW_MAX || row_bytes % 16 != 0 || ((uintptr_t)dst % 16) != 0 || (dst_pitch % 16) != 0)
        return 0;
    for (int y = 0; y < h; y++) {
        const unsigned char *s = src + (ptrdiff_t)y * src_pitch;
        if (bytes == 4)
            widen_row<uint32_t>(s, row, w, k);
        else if (bytes == 2)
            widen_row<uint16_t>(s, row, w, k);
        else if (bytes == 3)
            widen_row_24(s, row, w, k);
        else
            widen_row<uint8_t>(s, row, w, k);
        for (int i = 0; i < k; i++) {
            __m128i *d = (__m128i *)(dst + ((ptrdiff_t)y * k + i) * dst_pitch);
            const __m128i *r = (const __m128i *)row;
            for (size_t n = 0; n < row_bytes / 16; n++)
                _mm_stream_si128(d + n, _mm_load_si128(r + n));
        }
    }
    _mm_sfence();
    return 1;
}
#endif

void scale_pixels(const unsigned char *src, int src_pitch, unsigned char *dst, int dst_pitch,
                  int w, int h, int bytes, int k)
{
    if (w <= 0 || h <= 0 || k < 1 || k > SCALE_MAX || bytes < 1 || bytes > 4)
        return;
#ifdef __SSE2__
    if (k == 2 && scale_by_2_streamed(src, src_pitch, dst, dst_pitch, w, h, bytes))
        return;
    if (k > 1 && scale_streamed(src, src_pitch, dst, dst_pitch, w, h, bytes, k))
        return;
#endif
    size_t row = (size_t)w * k * bytes;
    // Wide stores need their alignment; rows that lack it take the plain loop.
    int aligned = ((uintptr_t)src % bytes) == 0 && ((uintptr_t)dst % (2 * bytes)) == 0
        && (src_pitch % bytes) == 0 && (dst_pitch % (2 * bytes)) == 0;
    for (int y = 0; y < h; y++) {
        const unsigned char *s = src + (ptrdiff_t)y * src_pitch;
        unsigned char *d = dst + (ptrdiff_t)y * k * dst_pitch;
        if (k == 1)
            memcpy(d, s, row);
        else if (bytes == 4 && k == 2 && aligned)
            widen_row_32x2(s, d, w);
        else if (bytes == 2 && k == 2 && aligned)
            widen_row_16x2(s, d, w);
        else if (bytes == 4)
            widen_row<uint32_t>(s, d, w, k);
        else if (bytes == 2)
            widen_row<uint16_t>(s, d, w, k);
        else if (bytes == 3)
            widen_row_24(s, d, w, k);
        else
            widen_row<uint8_t>(s, d, w, k);
        for (int i = 1; i < k; i++)
            memcpy(d + (ptrdiff_t)i * dst_pitch, d, row);
    }
}
