// src/issue/jpeg_idct.cpp - the JPEG decoder's inverse transform: the
// accurate integer method of Loeffler, Ligtenberg and Moschytz in 32-bit
// arithmetic, eight columns at once with SSE2 on x86-64, one at a time in
// the portable form; both give the same samples.
#include "issue/jpeg_internal.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The butterfly's cosine terms times 2^13 (0.298631336 -> 2446, 0.390180644
// -> 3196, 0.541196100 -> 4433, 0.765366865 -> 6270, 0.899976223 -> 7373,
// 1.175875602 -> 9633, 1.501321110 -> 12299, 1.847759065 -> 15137,
// 1.961570560 -> 16069, 2.053119869 -> 16819, 2.562915447 -> 20995,
// 3.072711026 -> 25172), gathered per input: each output of the butterfly
// is a sum of the inputs times these whole numbers, the same sums that the
// butterfly's steps add up, so regrouping them changes no result.
//
// Even part, from inputs 0, 2, 4, 6:
//   e10 = 8192 (c0 + c4) + 10703 c2 + 4433 c6      (10703 = 4433 + 6270)
//   e11 = 8192 (c0 - c4) + 4433 c2 - 10704 c6      (10704 = 15137 - 4433)
//   e12 = 8192 (c0 - c4) - 4433 c2 + 10704 c6
//   e13 = 8192 (c0 + c4) - 10703 c2 - 4433 c6
// Odd part, from inputs 1, 3, 5, 7 (z5 = 9633 (c1 + c3 + c5 + c7)):
//   o0 = -11363 c7 + 2260 c1 - 6436 c3 + 9633 c5   (2446 - 7373 - 16069 + 9633, ...)
//   o1 = 9633 c7 + 6437 c1 - 11362 c3 + 2261 c5
//   o2 = -6436 c7 + 9633 c1 - 2259 c3 - 11362 c5
//   o3 = 2260 c7 + 11363 c1 + 9633 c3 + 6437 c5
// Outputs: 0 = e10 + o3, 7 = e10 - o3, 1 = e11 + o2, 6 = e11 - o2,
//          2 = e12 + o1, 5 = e12 - o1, 3 = e13 + o0, 4 = e13 - o0.
//
// Range: with inputs within -32768..32767 every sum stays below
// 61214 * 32768 + 2^17 < 2^31, so 32 bits hold it. The first pass's
// results are limited to the same range before the second pass; real
// pictures stay far inside it (about +-2^14 after the first pass).
enum {
    K_8192 = 8192, K_10703 = 10703, K_4433 = 4433, K_10704 = 10704,
    K_11363 = 11363, K_2260 = 2260, K_6436 = 6436, K_9633 = 9633,
    K_6437 = 6437, K_11362 = 11362, K_2261 = 2261, K_2259 = 2259
};

// First pass: (value + 2^10) >> 11; second: (value + 2^17) >> 18, plus 128.
enum { PASS1_SHIFT = 11, PASS2_SHIFT = 18 };

static inline int limit16(int v)
{
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

// One 8-point butterfly over in[0], in[step], ... in[7 * step], sums before
// descaling into out[0..7].
static inline void butterfly(const int *c, int *out)
{
    int even_a = K_8192 * (c[0] + c[4]), even_b = K_8192 * (c[0] - c[4]);
    int e10 = even_a + K_10703 * c[2] + K_4433 * c[6];
    int e13 = even_a - K_10703 * c[2] - K_4433 * c[6];
    int e11 = even_b + K_4433 * c[2] - K_10704 * c[6];
    int e12 = even_b - K_4433 * c[2] + K_10704 * c[6];
    int o0 = -K_11363 * c[7] + K_2260 * c[1] - K_6436 * c[3] + K_9633 * c[5];
    int o1 = K_9633 * c[7] + K_6437 * c[1] - K_11362 * c[3] + K_2261 * c[5];
    int o2 = -K_6436 * c[7] + K_9633 * c[1] - K_2259 * c[3] - K_11362 * c[5];
    int o3 = K_2260 * c[7] + K_11363 * c[1] + K_9633 * c[3] + K_6437 * c[5];
    out[0] = e10 + o3;
    out[7] = e10 - o3;
    out[1] = e11 + o2;
    out[6] = e11 - o2;
    out[2] = e12 + o1;
    out[5] = e12 - o1;
    out[3] = e13 + o0;
    out[4] = e13 - o0;
}

void jpg_idct_portable(const int16_t *coef, int16_t *out)
{
    int work[64], c[8], r[8];
    for (int col = 0; col < 8; col++) {
        for (int k = 0; k < 8; k++)
            c[k] = coef[k * 8 + col];
        if (!c[1] && !c[2] && !c[3] && !c[4] && !c[5] && !c[6] && !c[7]) {
            for (int k = 0; k < 8; k++)
                work[k * 8 + col] = limit16(c[0] * 4);
            continue;
        }
        butterfly(c, r);
        for (int k = 0; k < 8; k++)
            work[k * 8 + col] = limit16((r[k] + (1 << (PASS1_SHIFT - 1))) >> PASS1_SHIFT);
    }
    for (int row = 0; row < 8; row++) {
        butterfly(work + row * 8, r);
        for (int k = 0; k < 8; k++)
            out[row * 8 + k] = (int16_t)(((r[k] + (1 << (PASS2_SHIFT - 1))) >> PASS2_SHIFT) + 128);
    }
}

#if defined(__SSE2__)

// Pairs of 16-bit constants for _mm_madd_epi16 over interleaved inputs.
static inline __m128i pair(int a, int b)
{
    return _mm_set1_epi32((int)(((unsigned)(b & 0xFFFF) << 16) | (unsigned)(a & 0xFFFF)));
}

// The butterfly over eight vectors of eight 16-bit inputs (input k of lane
// n in c[k], lane n), for lanes 0..3 (`lo`) or 4..7: sums into out[0..7].
struct madd_pairs {
    __m128i p04, p26, p71, p35;
};

__attribute__((always_inline)) static inline void butterfly4(const madd_pairs &p, __m128i *out)
{
    const __m128i k_even_a = pair(K_8192, K_8192), k_even_b = pair(K_8192, -K_8192);
    const __m128i k_e10 = pair(K_10703, K_4433), k_e11 = pair(K_4433, -K_10704);
    __m128i even_a = _mm_madd_epi16(p.p04, k_even_a), even_b = _mm_madd_epi16(p.p04, k_even_b);
    __m128i t3 = _mm_madd_epi16(p.p26, k_e10), t2 = _mm_madd_epi16(p.p26, k_e11);
    __m128i e10 = _mm_add_epi32(even_a, t3), e13 = _mm_sub_epi32(even_a, t3);
    __m128i e11 = _mm_add_epi32(even_b, t2), e12 = _mm_sub_epi32(even_b, t2);
    // p71 holds (c7, c1) pairs, p35 (c3, c5) pairs.
    __m128i o0 = _mm_add_epi32(_mm_madd_epi16(p.p71, pair(-K_11363, K_2260)),
                               _mm_madd_epi16(p.p35, pair(-K_6436, K_9633)));
    __m128i o1 = _mm_add_epi32(_mm_madd_epi16(p.p71, pair(K_9633, K_6437)),
                               _mm_madd_epi16(p.p35, pair(-K_11362, K_2261)));
    __m128i o2 = _mm_add_epi32(_mm_madd_epi16(p.p71, pair(-K_6436, K_9633)),
                               _mm_madd_epi16(p.p35, pair(-K_2259, -K_11362)));
    __m128i o3 = _mm_add_epi32(_mm_madd_epi16(p.p71, pair(K_2260, K_11363)),
                               _mm_madd_epi16(p.p35, pair(K_9633, K_6437)));
    out[0] = _mm_add_epi32(e10, o3);
    out[7] = _mm_sub_epi32(e10, o3);
    out[1] = _mm_add_epi32(e11, o2);
    out[6] = _mm_sub_epi32(e11, o2);
    out[2] = _mm_add_epi32(e12, o1);
    out[5] = _mm_sub_epi32(e12, o1);
    out[3] = _mm_add_epi32(e13, o0);
    out[4] = _mm_sub_epi32(e13, o0);
}

// One pass over eight lanes: v[k] holds input k of every lane; the results,
// (sum + round) >> shift (+ bias), as 16-bit values (saturated) into v.
__attribute__((always_inline)) static inline void pass8(__m128i *v, int shift, int round_bias)
{
    madd_pairs lo, hi;
    lo.p04 = _mm_unpacklo_epi16(v[0], v[4]);
    hi.p04 = _mm_unpackhi_epi16(v[0], v[4]);
    lo.p26 = _mm_unpacklo_epi16(v[2], v[6]);
    hi.p26 = _mm_unpackhi_epi16(v[2], v[6]);
    lo.p71 = _mm_unpacklo_epi16(v[7], v[1]);
    hi.p71 = _mm_unpackhi_epi16(v[7], v[1]);
    lo.p35 = _mm_unpacklo_epi16(v[3], v[5]);
    hi.p35 = _mm_unpackhi_epi16(v[3], v[5]);
    __m128i rl[8], rh[8];
    butterfly4(lo, rl);
    butterfly4(hi, rh);
    const __m128i add = _mm_set1_epi32(round_bias);
    for (int k = 0; k < 8; k++) {
        __m128i a = _mm_srai_epi32(_mm_add_epi32(rl[k], add), shift);
        __m128i b = _mm_srai_epi32(_mm_add_epi32(rh[k], add), shift);
        v[k] = _mm_packs_epi32(a, b);
    }
}

// Transposes the 8x8 block of 16-bit values in v[0..7] (rows) in place.
__attribute__((always_inline)) static inline void transpose8(__m128i *v)
{
    __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
    __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
    __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
    __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    v[0] = _mm_unpacklo_epi64(b0, b4);
    v[1] = _mm_unpackhi_epi64(b0, b4);
    v[2] = _mm_unpacklo_epi64(b1, b5);
    v[3] = _mm_unpackhi_epi64(b1, b5);
    v[4] = _mm_unpacklo_epi64(b2, b6);
    v[5] = _mm_unpackhi_epi64(b2, b6);
    v[6] = _mm_unpacklo_epi64(b3, b7);
    v[7] = _mm_unpackhi_epi64(b3, b7);
}

void jpg_idct(const int16_t *coef, int16_t *out)
{
    __m128i v[8];
    for (int k = 0; k < 8; k++)
        v[k] = _mm_loadu_si128((const __m128i *)(coef + 8 * k));
    // A column whose seven AC inputs are 0 gives 4 times its DC eight times:
    // exactly what the butterfly gives it (8192 c0, rounded, shifted by 11),
    // so no lane needs a form of its own.
    pass8(v, PASS1_SHIFT, 1 << (PASS1_SHIFT - 1));
    transpose8(v);
    pass8(v, PASS2_SHIFT, (1 << (PASS2_SHIFT - 1)) + (128 << PASS2_SHIFT));
    transpose8(v);
    for (int k = 0; k < 8; k++)
        _mm_storeu_si128((__m128i *)(out + 8 * k), v[k]);
}

// The butterfly of four inputs c0..c3 (c4..c7 being 0) over lanes that
// hold the pairs (c0, c2) in p02 and (c1, c3) in p13: the sums of
// butterfly4 with the zero terms left out, so the same sums.
__attribute__((always_inline)) static inline void butterfly4_half(__m128i p02, __m128i p13, __m128i *out)
{
    __m128i e10 = _mm_madd_epi16(p02, pair(K_8192, K_10703)), e13 = _mm_madd_epi16(p02, pair(K_8192, -K_10703));
    __m128i e11 = _mm_madd_epi16(p02, pair(K_8192, K_4433)), e12 = _mm_madd_epi16(p02, pair(K_8192, -K_4433));
    __m128i o0 = _mm_madd_epi16(p13, pair(K_2260, -K_6436)), o1 = _mm_madd_epi16(p13, pair(K_6437, -K_11362));
    __m128i o2 = _mm_madd_epi16(p13, pair(K_9633, -K_2259)), o3 = _mm_madd_epi16(p13, pair(K_11363, K_9633));
    out[0] = _mm_add_epi32(e10, o3);
    out[7] = _mm_sub_epi32(e10, o3);
    out[1] = _mm_add_epi32(e11, o2);
    out[6] = _mm_sub_epi32(e11, o2);
    out[2] = _mm_add_epi32(e12, o1);
    out[5] = _mm_sub_epi32(e12, o1);
    out[3] = _mm_add_epi32(e13, o0);
    out[4] = _mm_sub_epi32(e13, o0);
}

void jpg_idct_4x4(const int16_t *coef, int16_t *out)
{
    // First pass: columns 0..3 (the others are 0 and stay 0), one 32-bit
    // lane each, inputs rows 0..3.
    __m128i r0 = _mm_loadl_epi64((const __m128i *)coef), r1 = _mm_loadl_epi64((const __m128i *)(coef + 8));
    __m128i r2 = _mm_loadl_epi64((const __m128i *)(coef + 16)), r3 = _mm_loadl_epi64((const __m128i *)(coef + 24));
    __m128i s[8];
    butterfly4_half(_mm_unpacklo_epi16(r0, r2), _mm_unpacklo_epi16(r1, r3), s);
    const __m128i round1 = _mm_set1_epi32(1 << (PASS1_SHIFT - 1));
    for (int k = 0; k < 8; k++)
        s[k] = _mm_srai_epi32(_mm_add_epi32(s[k], round1), PASS1_SHIFT);
    // Rows k, k + 1 of columns 0..3 side by side, then turned into columns
    // 0..3 over rows 0..7.
    __m128i q01 = _mm_packs_epi32(s[0], s[1]), q23 = _mm_packs_epi32(s[2], s[3]);
    __m128i q45 = _mm_packs_epi32(s[4], s[5]), q67 = _mm_packs_epi32(s[6], s[7]);
    __m128i t0 = _mm_unpacklo_epi16(q01, q23), t1 = _mm_unpackhi_epi16(q01, q23);
    __m128i t2 = _mm_unpacklo_epi16(q45, q67), t3 = _mm_unpackhi_epi16(q45, q67);
    __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    __m128i c0 = _mm_unpacklo_epi64(u0, u2), c1 = _mm_unpackhi_epi64(u0, u2);
    __m128i c2 = _mm_unpacklo_epi64(u1, u3), c3 = _mm_unpackhi_epi64(u1, u3);
    // Second pass: rows 0..7 in the lanes, inputs columns 0..3.
    __m128i rl[8], rh[8], v[8];
    butterfly4_half(_mm_unpacklo_epi16(c0, c2), _mm_unpacklo_epi16(c1, c3), rl);
    butterfly4_half(_mm_unpackhi_epi16(c0, c2), _mm_unpackhi_epi16(c1, c3), rh);
    const __m128i round2 = _mm_set1_epi32((1 << (PASS2_SHIFT - 1)) + (128 << PASS2_SHIFT));
    for (int k = 0; k < 8; k++)
        v[k] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(rl[k], round2), PASS2_SHIFT),
                               _mm_srai_epi32(_mm_add_epi32(rh[k], round2), PASS2_SHIFT));
    transpose8(v);
    for (int k = 0; k < 8; k++)
        _mm_storeu_si128((__m128i *)(out + 8 * k), v[k]);
}

#else

void jpg_idct(const int16_t *coef, int16_t *out)
{
    jpg_idct_portable(coef, out);
}

void jpg_idct_4x4(const int16_t *coef, int16_t *out)
{
    jpg_idct_portable(coef, out);
}

#endif
