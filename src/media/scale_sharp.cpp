// src/media/scale_sharp.cpp - the page at any size with a sharp filter.
//
// Page pixel i covers the screen span [i*dst/src, (i+1)*dst/src); a screen
// pixel takes the average of the page pixels under it, weighted by how much
// of it each covers. Above factor 1 a screen pixel lies under at most two
// page pixels, so most screen pixels are one page pixel's colour alone and
// only those on a page pixel's edge mix two: this is the page repeated by
// the whole factor below and the rest filtered, with every page pixel
// taking the same width on screen. The weights of every column and row are
// worked out once for a size (sharp_axis_make); each frame is integer
// arithmetic on them. A source row is widened once into a line buffer and
// that line is copied (or two lines blended) into the screen rows.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include "media/scale.h"

void fit_size(int w, int h, int page_w, int page_h, int limit, int whole, int *out_w, int *out_h)
{
    int k = fit_factor(w, h, page_w, page_h, limit);
    *out_w = page_w * k;
    *out_h = page_h * k;
    if (whole || page_w <= 0 || page_h <= 0)
        return;
    long long wl = w, hl = h;
    int cap = limit > 0 && limit < SCALE_MAX ? limit : SCALE_MAX;
    if (wl > (long long)page_w * cap)
        wl = (long long)page_w * cap;
    if (hl > (long long)page_h * cap)
        hl = (long long)page_h * cap;
    long long fw, fh;
    if (wl * page_h <= hl * page_w) {   // the width decides
        fw = wl;
        fh = wl * page_h / page_w;
    } else {
        fh = hl;
        fw = hl * page_w / page_h;
    }
    if (fw < page_w || fh < page_h)
        return;   // smaller than the page: factor 1
    *out_w = (int)fw;
    *out_h = (int)fh;
}

int sharp_axis_make(sharp_axis *a, int src_n, int dst_n)
{
    if (src_n <= 0 || dst_n < src_n || dst_n > SCALED_MAX)
        return 0;
    a->src_n = src_n;
    a->dst_n = dst_n;
    for (int x = 0; x < dst_n; x++) {
        long long start = (long long)x * src_n;           // in 1/dst_n of a page pixel
        int i = (int)(start / dst_n);
        long long edge = (long long)(i + 1) * dst_n;       // page pixel i ends here
        int w = 256;
        if (edge < start + src_n && i + 1 < src_n) {
            w = (int)(((edge - start) * 256 + src_n / 2) / src_n);
            if (w < 1)
                w = 1;
        }
        a->from[x] = i;
        a->weight[x] = (unsigned short)w;
    }
    // The pure runs, counted from the right: a run ends at a mixed pixel or
    // where the next page pixel begins.
    for (int x = dst_n - 1; x >= 0; x--) {
        int more = x + 1 < dst_n && a->weight[x + 1] == 256 && a->from[x + 1] == a->from[x] ? a->run[x + 1] : 0;
        a->run[x] = (unsigned char)(a->weight[x] == 256 ? (more < 255 ? more + 1 : 255) : 0);
    }
    int longest = 1;
    for (int i = 0; i <= src_n; i++)
        a->start[i] = (int)(((long long)i * dst_n + src_n - 1) / src_n);
    for (int i = 0; i < src_n; i++) {
        int s = a->start[i], e = a->start[i + 1];
        int mixed = e > s && a->weight[e - 1] != 256;
        a->pure[i] = (unsigned char)(e - s - mixed);
        a->edge[i] = mixed ? a->weight[e - 1] : 256;
        if (a->pure[i] > longest)
            longest = a->pure[i];
    }
    a->stores = (longest + 3) / 4;
    return 1;
}

int sharp_to_page(const sharp_axis *a, int screen)
{
    if (a->dst_n <= 0)
        return screen;
    return (int)((long long)screen * a->src_n / a->dst_n);
}

void sharp_span(const sharp_axis *a, int from, int n, int *first, int *end)
{
    if (a->src_n <= 0) {
        *first = *end = 0;
        return;
    }
    long long f = (long long)from * a->dst_n / a->src_n;
    long long e = ((long long)(from + n) * a->dst_n + a->src_n - 1) / a->src_n;
    // A partly covered screen pixel at either end mixes in the neighbour.
    *first = f < 0 ? 0 : f > a->dst_n ? a->dst_n : (int)f;
    *end = e < 0 ? 0 : e > a->dst_n ? a->dst_n : (int)e;
}

// Mixes a (weight w of 256) with b (the rest), 32-bit pixels, all four bytes.
static inline uint32_t mix32(uint32_t a, uint32_t b, uint32_t w)
{
    uint32_t v = 256 - w;
    uint32_t rb = (((a & 0xff00ffu) * w + (b & 0xff00ffu) * v + 0x800080u) >> 8) & 0xff00ffu;
    uint32_t ag = (((a >> 8) & 0xff00ffu) * w + ((b >> 8) & 0xff00ffu) * v + 0x800080u) & 0xff00ff00u;
    return rb | ag;
}

// 16-bit pixels: the channels spread apart into 32 bits (mask m keeps
// them apart, half of 32 in each channel rounds), mixed with a weight of 32.
static inline uint16_t mix16(uint16_t a, uint16_t b, uint32_t w, uint32_t m)
{
    uint32_t wa = (w + 4) >> 3, wb = 32 - wa;
    uint32_t half = m == 0x03e07c1fu ? 0x02004010u : 0x02008010u;
    uint32_t xa = (a | ((uint32_t)a << 16)) & m, xb = (b | ((uint32_t)b << 16)) & m;
    uint32_t r = ((xa * wa + xb * wb + half) >> 5) & m;
    return (uint16_t)(r | (r >> 16));
}

static inline void mix24(const unsigned char *a, const unsigned char *b, unsigned char *d, int w)
{
    for (int c = 0; c < 3; c++)
        d[c] = (unsigned char)((a[c] * w + b[c] * (256 - w) + 128) >> 8);
}

// Screen columns x0..x1-1 of page row `s` into `d` (the line buffer, whose
// first pixel is column x0).
static void widen(const unsigned char *s, unsigned char *d, const sharp_axis *ax, int x0, int x1,
                  int bytes, uint32_t m16)
{
    const int *from = ax->from;
    const unsigned short *wt = ax->weight;
    if (bytes == 4) {
        const uint32_t *p = (const uint32_t *)s;
        uint32_t *o = (uint32_t *)d;
#ifdef __SSE2__
        // Whole page pixels without a branch that depends on the pixel: its
        // colour stored four screen pixels at a time over its pure run, the
        // screen pixel after the run mixed with the next page pixel (weight
        // 256 gives the pixel itself, written over by the next page pixel's
        // run). Stores past a run land where later pixels are written, or in
        // the line buffer's spare end.
        int x = x0;
        int i = from[x];
        if (ax->start[i] != x)
            i++;   // x0 inside page pixel from[x]: that pixel's rest one by one below
        int xs = x0 < ax->start[i] ? ax->start[i] : x0;
        for (; x < xs; x++)
            *o++ = wt[x] == 256 ? p[from[x]] : mix32(p[from[x]], p[from[x] + 1], wt[x]);
        int stores = ax->stores;
        // Four page pixels at a time: their four edge pixels mixed at once
        // (each with its own weight), each colour spread over its run.
        const __m128i zero = _mm_setzero_si128(), c256 = _mm_set1_epi16(256), half = _mm_set1_epi16(128);
        const int *start = ax->start;
        while (i + 4 < ax->src_n && start[i + 4] <= x1) {
            __m128i va = _mm_loadu_si128((const __m128i *)(p + i));
            __m128i vb = _mm_loadu_si128((const __m128i *)(p + i + 1));
            __m128i e = _mm_loadl_epi64((const __m128i *)(ax->edge + i));
            e = _mm_unpacklo_epi16(e, e);
            __m128i wlo = _mm_unpacklo_epi32(e, e), whi = _mm_unpackhi_epi32(e, e);
            __m128i lo = _mm_add_epi16(
                _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wlo),
                              _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), _mm_sub_epi16(c256, wlo))),
                half);
            __m128i hi = _mm_add_epi16(
                _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), whi),
                              _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), _mm_sub_epi16(c256, whi))),
                half);
            __m128i mixed = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
            uint32_t *base = o - start[i];
#define PAGINOR_SPREAD(k)                                                                     \
    do {                                                                                      \
        __m128i v = _mm_shuffle_epi32(va, _MM_SHUFFLE(k, k, k, k));                           \
        uint32_t *q = base + start[i + k];                                                    \
        for (int s4 = 0; s4 < stores; s4++)                                                   \
            _mm_storeu_si128((__m128i *)(q + 4 * s4), v);                                     \
        q[ax->pure[i + k]] = (uint32_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(mixed, _MM_SHUFFLE(k, k, k, k))); \
    } while (0)
            PAGINOR_SPREAD(0);
            PAGINOR_SPREAD(1);
            PAGINOR_SPREAD(2);
            PAGINOR_SPREAD(3);
#undef PAGINOR_SPREAD
            o = base + start[i + 4];
            x = start[i + 4];
            i += 4;
        }
        while (i + 1 < ax->src_n && ax->start[i + 1] <= x1) {
            __m128i v = _mm_set1_epi32((int)p[i]);
            for (int k = 0; k < stores; k++)
                _mm_storeu_si128((__m128i *)(o + 4 * k), v);
            int n = ax->pure[i];
            o[n] = mix32(p[i], p[i + 1], ax->edge[i]);
            o += ax->start[i + 1] - ax->start[i];
            x = ax->start[i + 1];
            i++;
        }
        for (; x < x1;) {
            int i = from[x];
            if (wt[x] == 256) {
                int n = ax->run[x];
                if (n > x1 - x)
                    n = x1 - x;
                __m128i v = _mm_set1_epi32((int)p[i]);
                for (int k = 0; k < n; k += 4)
                    _mm_storeu_si128((__m128i *)(o + k), v);
                o += n;
                x += n;
            } else {
                *o++ = mix32(p[i], p[i + 1], wt[x]);
                x++;
            }
        }
        return;
#endif
        for (int x = x0; x < x1; x++) {
            int i = from[x];
            uint32_t w = wt[x];
            *o++ = w == 256 ? p[i] : mix32(p[i], p[i + 1], w);
        }
    } else if (bytes == 2) {
        const uint16_t *p = (const uint16_t *)s;
        uint16_t *o = (uint16_t *)d;
        for (int x = x0; x < x1; x++) {
            int i = from[x];
            uint32_t w = wt[x];
            *o++ = w == 256 ? p[i] : mix16(p[i], p[i + 1], w, m16);
        }
    } else if (bytes == 3) {
        for (int x = x0; x < x1; x++, d += 3) {
            const unsigned char *p = s + (ptrdiff_t)from[x] * 3;
            if (wt[x] == 256)
                memcpy(d, p, 3);
            else
                mix24(p, p + 3, d, wt[x]);
        }
    } else {
        for (int x = x0; x < x1; x++) {
            int i = from[x];
            *d++ = wt[x] >= 128 || i + 1 >= ax->src_n ? s[i] : s[i + 1];
        }
    }
}

static void put_line(unsigned char *d, const unsigned char *s, size_t n);

// Copies n bytes of a line into a screen row. The scaled frame is several
// times the cache and is read next by the X server, not by us: whole
// 16-byte vectors go to memory with streaming stores, without first being
// read into the cache.
void scale_put_done(void)
{
#ifdef __SSE2__
    _mm_sfence();
#endif
}

void scale_put_row(unsigned char *d, const unsigned char *s, size_t n)
{
    put_line(d, s, n);
}

static void put_line(unsigned char *d, const unsigned char *s, size_t n)
{
#ifdef __SSE2__
    size_t head = (16 - ((uintptr_t)d & 15)) & 15;
    if (n < 64 || head % 4 != 0) {
        memcpy(d, s, n);
        return;
    }
    memcpy(d, s, head);
    size_t i = head;
    for (; i + 16 <= n; i += 16)
        _mm_stream_si128((__m128i *)(d + i), _mm_loadu_si128((const __m128i *)(s + i)));
    memcpy(d + i, s + i, n - i);
#else
    memcpy(d, s, n);
#endif
}

#ifdef __SSE2__
// 32-bit pixels of two lines mixed, four at a time, into a 16-byte aligned
// row with streaming stores: (a * w + b * (256 - w) + 128) / 256 per byte,
// exact in 16 bits.
template <bool STREAM>
static int mix_lines_32(const unsigned char *a, const unsigned char *b, unsigned char *d, int n, int w)
{
    size_t head = ((16 - ((uintptr_t)d & 15)) & 15) / 4;
    if (((uintptr_t)d & 3) != 0)
        return 0;
    for (size_t x = 0; x < head && (int)x < n; x++)
        ((uint32_t *)d)[x] = mix32(((const uint32_t *)a)[x], ((const uint32_t *)b)[x], (uint32_t)w);
    const __m128i zero = _mm_setzero_si128(), wa = _mm_set1_epi16((short)w),
                  wb = _mm_set1_epi16((short)(256 - w)), half = _mm_set1_epi16(128);
    int x = (int)head;
    for (; x + 4 <= n; x += 4) {
        __m128i va = _mm_loadu_si128((const __m128i *)(a + x * 4));
        __m128i vb = _mm_loadu_si128((const __m128i *)(b + x * 4));
        __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                                                 _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb)), half);
        __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                                                 _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb)), half);
        __m128i v = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
        if (STREAM)
            _mm_stream_si128((__m128i *)(d + x * 4), v);
        else
            _mm_store_si128((__m128i *)(d + x * 4), v);
    }
    for (; x < n; x++)
        ((uint32_t *)d)[x] = mix32(((const uint32_t *)a)[x], ((const uint32_t *)b)[x], (uint32_t)w);
    return 1;
}
#endif

// Screen row d = line a weighted w of 256, line b the rest, n pixels;
// `stream`: d goes to memory, not to be read again soon.
static void mix_lines(const unsigned char *a, const unsigned char *b, unsigned char *d, int n, int w,
                      int bytes, uint32_t m16, int stream = 1)
{
#ifdef __SSE2__
    if (bytes == 4 && (stream ? mix_lines_32<true>(a, b, d, n, w) : mix_lines_32<false>(a, b, d, n, w)))
        return;
#endif
    if (bytes == 4) {
        const uint32_t *pa = (const uint32_t *)a, *pb = (const uint32_t *)b;
        uint32_t *o = (uint32_t *)d;
        for (int x = 0; x < n; x++)
            o[x] = mix32(pa[x], pb[x], (uint32_t)w);
    } else if (bytes == 2) {
        const uint16_t *pa = (const uint16_t *)a, *pb = (const uint16_t *)b;
        uint16_t *o = (uint16_t *)d;
        for (int x = 0; x < n; x++)
            o[x] = mix16(pa[x], pb[x], (uint32_t)w, m16);
    } else if (bytes == 3) {
        for (int x = 0; x < n; x++)
            mix24(a + x * 3, b + x * 3, d + x * 3, w);
    } else {
        memcpy(d, w >= 128 ? a : b, (size_t)n);
    }
}

void scale_sharp(const unsigned char *src, int src_pitch, unsigned char *dst, int dst_pitch,
                 const sharp_axis *ax, const sharp_axis *ay, int x0, int y0, int x1, int y1, int bytes,
                 unsigned green_mask)
{
    sharp_options o = { 1, NULL, NULL, 0, 0, NULL };
    scale_sharp_with(src, src_pitch, dst, dst_pitch, ax, ay, x0, y0, x1, y1, bytes, green_mask, &o);
}

void scale_sharp_patched(const unsigned char *src, int src_pitch, unsigned char *dst, int dst_pitch,
                         const sharp_axis *ax, const sharp_axis *ay, int x0, int y0, int x1, int y1,
                         int bytes, unsigned green_mask, sharp_row_patch patch, void *ctx)
{
    sharp_options o = { 1, patch, ctx, y0, y1, NULL };
    scale_sharp_with(src, src_pitch, dst, dst_pitch, ax, ay, x0, y0, x1, y1, bytes, green_mask, &o);
}

// The line buffers of one level of scaling: two widened page rows, kept
// from one screen row to the next, and the screen row being patched. The
// spare end takes the widening's last vector store.
enum { LINE_BYTES = SCALED_MAX * 4 + 64, LEVELS = 2 };
struct sharp_lines {
    alignas(16) unsigned char line[2][LINE_BYTES];
    alignas(16) unsigned char patched[LINE_BYTES];
    alignas(16) unsigned char mixed[LINE_BYTES];
    int line_row[2];
};

void scale_sharp_with(const unsigned char *src, int src_pitch, unsigned char *dst, int dst_pitch,
                      const sharp_axis *ax, const sharp_axis *ay, int x0, int y0, int x1, int y1, int bytes,
                      unsigned green_mask, const sharp_options *o)
{
    static sharp_lines levels[LEVELS];
    static int depth;
    if (bytes < 1 || bytes > 4 || depth >= LEVELS)
        return;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > ax->dst_n) x1 = ax->dst_n;
    if (y1 > ay->dst_n) y1 = ay->dst_n;
    if (x0 >= x1 || y0 >= y1)
        return;
    sharp_lines *L = &levels[depth++];
    uint32_t m16 = green_mask == 0x3e0 ? 0x03e07c1fu : 0x07e0f81fu;
    size_t n = (size_t)(x1 - x0) * bytes;
    int stream = o->stream;
    L->line_row[0] = L->line_row[1] = -1;
    // The line buffer holding page row j, widened now if it is not there.
    auto row_line = [&](int j) -> const unsigned char * {
        for (int b = 0; b < 2; b++)
            if (L->line_row[b] == j)
                return L->line[b];
        int b = L->line_row[0] < L->line_row[1] ? 0 : 1;   // the older row gives way
        widen(src + (ptrdiff_t)j * src_pitch, L->line[b], ax, x0, x1, bytes, m16);
        L->line_row[b] = j;
        return L->line[b];
    };
    for (int y = y0; y < y1; y++) {
        unsigned char *d = dst + (ptrdiff_t)y * dst_pitch + (ptrdiff_t)x0 * bytes;
        int j = ay->from[y], w = ay->weight[y];
        const unsigned char *a = row_line(j);
        if (o->compose && y >= o->patch_y0 && y < o->patch_y1) {
            if (w != 256) {
                mix_lines(a, row_line(j + 1), L->mixed, x1 - x0, w, bytes, m16, 0);
                a = L->mixed;
            }
            o->compose(o->ctx, y, a, L->patched, x0, x1);
            if (stream)
                put_line(d, L->patched, n);
            else
                memcpy(d, L->patched, n);
        } else if (o->patch && y >= o->patch_y0 && y < o->patch_y1) {
            // Made in a row that stays in the cache, patched, then sent on.
            if (w == 256)
                memcpy(L->patched, a, n);
            else
                mix_lines(a, row_line(j + 1), L->patched, x1 - x0, w, bytes, m16, 0);
            o->patch(o->ctx, y, L->patched, x0, x1);
            if (stream)
                put_line(d, L->patched, n);
            else
                memcpy(d, L->patched, n);
        } else if (w == 256) {
            if (stream)
                put_line(d, a, n);
            else
                memcpy(d, a, n);
        } else {
            mix_lines(a, row_line(j + 1), d, x1 - x0, w, bytes, m16, stream);
        }
    }
    depth--;
#ifdef __SSE2__
    if (stream)
        _mm_sfence();
#endif
}
