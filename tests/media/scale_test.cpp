// tests/media/scale_test.cpp - the whole-number factor that fits a window,
// and the block copy against a pixel-by-pixel reference at every pixel size
// and several factors, on part of a frame as the redraw hook copies it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include <gtest/gtest.h>
#include "media/scale.h"

TEST(FitFactorTest, LargestWholeFactorThatFits)
{
    struct { int w, h, limit, k; } cases[] = {
        { 640, 480, 0, 1 },
        { 1024, 768, 0, 1 },
        { 1279, 960, 0, 1 },      // one pixel short of twice the width
        { 1280, 959, 0, 1 },      // one short of twice the height
        { 1280, 960, 0, 2 },
        { 1920, 1080, 0, 2 },
        { 2560, 1440, 0, 3 },
        { 3840, 2160, 0, 4 },
        { 1920, 1440, 0, 3 },
        { 1920, 1080, 1, 1 },     // asked for less
        { 2560, 1440, 2, 2 },
        { 1920, 1080, 5, 2 },     // asking for more gives what fits
        { 320, 200, 0, 1 },       // smaller than the page: 1 at least
        { 0, 0, 0, 1 },
        { 640 * 40, 480 * 40, 0, SCALE_MAX },
    };
    for (const auto &c : cases)
        EXPECT_EQ(fit_factor(c.w, c.h, 640, 480, c.limit), c.k) << c.w << "x" << c.h << " limit " << c.limit;
}

// Pixel (x, y) of a `bytes`-byte image as an integer.
static uint32_t get(const unsigned char *p, int pitch, int bytes, int x, int y)
{
    uint32_t v = 0;
    memcpy(&v, p + (size_t)y * pitch + (size_t)x * bytes, bytes);
    return v;
}

TEST(ScalePixelsTest, EveryPixelBecomesASquareBlockOfItself)
{
    // Odd sizes and pitches take the plain loops; a width of whole vectors
    // with 16-byte aligned rows takes the streamed factor-2 copy.
    struct { int w, h, pitch_align; } sizes[] = { { 37, 11, 8 }, { 64, 9, 16 }, { 640, 3, 64 } };
    for (const auto &sz : sizes)
    for (int bytes = 1; bytes <= 4; bytes++) {
        for (int k : { 1, 2, 3, 4 }) {
            const int W = sz.w, H = sz.h, A = sz.pitch_align;
            int src_pitch = (W * bytes + 6 + A - 1) / A * A;
            int dst_pitch = (W * k * bytes + 8 + A - 1) / A * A;
            size_t src_size = (size_t)src_pitch * H, dst_size = (size_t)dst_pitch * H * k + 64;
            unsigned char *src = (unsigned char *)aligned_alloc(64, (src_size + 63) / 64 * 64);
            unsigned char *dst = (unsigned char *)aligned_alloc(64, (dst_size + 63) / 64 * 64);
            ASSERT_TRUE(src && dst);
            for (size_t i = 0; i < src_size; i++)
                src[i] = (unsigned char)(i * 131 + 7);
            memset(dst, 0xa5, dst_size);
            scale_pixels(src, src_pitch, dst, dst_pitch, W, H, bytes, k);
            int bad = 0;
            for (int y = 0; y < H * k && !bad; y++)
                for (int x = 0; x < W * k; x++)
                    if (get(dst, dst_pitch, bytes, x, y) != get(src, src_pitch, bytes, x / k, y / k)) {
                        ADD_FAILURE() << W << " wide, " << bytes << " bytes, k " << k << ": wrong pixel at "
                                      << x << "," << y;
                        bad = 1;
                        break;
                    }
            // Nothing written beyond each row's scaled width or past the last row.
            for (int y = 0; y < H * k && !bad; y++)
                for (int i = W * k * bytes; i < dst_pitch; i++)
                    if (dst[(size_t)y * dst_pitch + i] != 0xa5) {
                        ADD_FAILURE() << W << " wide, " << bytes << " bytes, k " << k << ": row " << y
                                      << " written past its end";
                        bad = 1;
                        break;
                    }
            for (size_t i = (size_t)dst_pitch * H * k; i < dst_size; i++)
                ASSERT_EQ(dst[i], 0xa5) << W << " wide, " << bytes << " bytes, k " << k;
            free(src);
            free(dst);
        }
    }
}

TEST(ScalePixelsTest, PartOfAFrameLandsAtItsScaledPlace)
{
    // The redraw hook scales a changed rectangle: source and destination
    // start inside their images.
    const int W = 640, H = 480, k = 2, bytes = 4;
    std::vector<uint32_t> src(W * H), dst(W * k * H * k, 0);
    for (int i = 0; i < W * H; i++)
        src[i] = 0x01000000u + (uint32_t)i;
    int x = 101, y = 33, w = 50, h = 20;
    scale_pixels((unsigned char *)&src[y * W + x], W * bytes, (unsigned char *)&dst[(y * k) * W * k + x * k],
                 W * k * bytes, w, h, bytes, k);
    for (int dy = 0; dy < H * k; dy++)
        for (int dx = 0; dx < W * k; dx++) {
            int inside = dx >= x * k && dx < (x + w) * k && dy >= y * k && dy < (y + h) * k;
            uint32_t want = inside ? src[(dy / k) * W + dx / k] : 0;
            ASSERT_EQ(dst[dy * W * k + dx], want) << dx << "," << dy;
        }
}

TEST(ScalePixelsTest, NonsenseArgumentsWriteNothing)
{
    unsigned char src[64], dst[64];
    memset(src, 1, sizeof src);
    memset(dst, 0, sizeof dst);
    scale_pixels(src, 8, dst, 8, 2, 2, 5, 2);
    scale_pixels(src, 8, dst, 8, 2, 2, 2, 0);
    scale_pixels(src, 8, dst, 8, 2, 2, 2, SCALE_MAX + 1);
    scale_pixels(src, 8, dst, 8, 0, 2, 2, 2);
    scale_pixels(src, 8, dst, 8, 2, -1, 2, 2);
    for (unsigned char c : dst)
        ASSERT_EQ(c, 0);
}

TEST(FitSizeTest, LargestPageOfItsShapeThatFits)
{
    struct { int w, h, limit, whole, pw, ph; } cases[] = {
        { 1366, 768, 0, 0, 1024, 768 },     // the height decides
        { 3840, 2160, 0, 0, 2880, 2160 },
        { 1920, 1080, 0, 0, 1440, 1080 },
        { 900, 700, 0, 0, 900, 675 },       // the width decides
        { 1600, 900, 0, 0, 1200, 900 },
        { 1280, 960, 0, 0, 1280, 960 },
        { 640, 480, 0, 0, 640, 480 },
        { 500, 400, 0, 0, 640, 480 },       // smaller than the page: factor 1
        { 3840, 2160, 2, 0, 1280, 960 },    // --scale 2 caps it
        { 3840, 2160, 5, 0, 2880, 2160 },   // a cap above what fits
        { 1366, 768, 0, 1, 640, 480 },      // whole factors: today's
        { 3840, 2160, 0, 1, 2560, 1920 },
        { 640 * 40, 480 * 40, 0, 0, 640 * SCALE_MAX, 480 * SCALE_MAX },
    };
    for (const auto &c : cases) {
        int pw = 0, ph = 0;
        fit_size(c.w, c.h, 640, 480, c.limit, c.whole, &pw, &ph);
        EXPECT_EQ(pw, c.pw) << c.w << "x" << c.h << " limit " << c.limit << " whole " << c.whole;
        EXPECT_EQ(ph, c.ph) << c.w << "x" << c.h << " limit " << c.limit << " whole " << c.whole;
    }
}

// The sharp filter against the exact area average (in real numbers) of the
// page pixels under each screen pixel, for every pixel size, and its
// properties: at whole factors it is the block copy; every page pixel takes
// the same share of the screen; a screen pixel mixes at most two page
// pixels a side; a redrawn part equals the same part of a whole redraw.
static double coverage(int i, int x, int src_n, int dst_n)
{
    double a = (double)i * dst_n / src_n, b = (double)(i + 1) * dst_n / src_n;
    double lo = a > x ? a : x, hi = b < x + 1 ? b : x + 1;
    return hi > lo ? hi - lo : 0;
}

static void channels(uint32_t v, int bytes, double *c)
{
    if (bytes == 4 || bytes == 3) {
        for (int i = 0; i < bytes; i++)
            c[i] = (v >> (8 * i)) & 0xff;
    } else {
        c[0] = v & 31;
        c[1] = (v >> 5) & 63;
        c[2] = (v >> 11) & 31;
    }
}

TEST(ScaleSharpTest, ScreenPixelsAreTheAreaAverageOfThePagePixelsUnderThem)
{
    static sharp_axis ax, ay;
    const int W = 40, H = 30;
    struct { int dw, dh; } sizes[] = { { 64, 48 }, { 57, 43 }, { 80, 60 }, { 180, 135 }, { 40, 30 } };
    for (int bytes : { 2, 3, 4 })
    for (const auto &sz : sizes) {
        ASSERT_TRUE(sharp_axis_make(&ax, W, sz.dw));
        ASSERT_TRUE(sharp_axis_make(&ay, H, sz.dh));
        std::vector<unsigned char> src((size_t)W * H * bytes), dst((size_t)sz.dw * sz.dh * bytes, 0xa5);
        for (size_t i = 0; i < src.size(); i++)
            src[i] = (unsigned char)(rand() & 0xff);
        scale_sharp(src.data(), W * bytes, dst.data(), sz.dw * bytes, &ax, &ay, 0, 0, sz.dw, sz.dh, bytes,
                    0x7e0);
        for (int y = 0; y < sz.dh; y++)
            for (int x = 0; x < sz.dw; x++) {
                double want[4] = { 0, 0, 0, 0 };
                int mixed_x = 0, mixed_y = 0;
                // Every page pixel that can reach the screen pixel, and a
                // margin of those that must not.
                int jy = y * H / sz.dh, ix = x * W / sz.dw;
                for (int j = jy > 2 ? jy - 2 : 0; j < H && j <= jy + 3; j++)
                    for (int i = ix > 2 ? ix - 2 : 0; i < W && i <= ix + 3; i++) {
                        double cx = coverage(i, x, W, sz.dw), cy = coverage(j, y, H, sz.dh);
                        mixed_x += cx > 0 && j == jy;
                        mixed_y += cy > 0 && i == ix;
                        double c[4];
                        channels(get(src.data(), W * bytes, bytes, i, j), bytes, c);
                        for (int n = 0; n < 4; n++)
                            want[n] += cx * cy * c[n];
                    }
                ASSERT_LE(mixed_x, 2);
                ASSERT_LE(mixed_y, 2);
                double got[4];
                channels(get(dst.data(), sz.dw * bytes, bytes, x, y), bytes, got);
                // Weights of 1/256 (1/32 for 16-bit pixels), each mix rounded down.
                double tol = 2.01;
                for (int n = 0; n < (bytes == 2 ? 3 : bytes); n++)
                    ASSERT_NEAR(got[n], want[n], tol) << bytes << " bytes, " << sz.dw << "x" << sz.dh
                                                       << " at " << x << "," << y << " channel " << n;
            }
        // A part redrawn over a cleared frame is the same as in the whole.
        std::vector<unsigned char> part(dst.size(), 0);
        int px0, px1, py0, py1;
        sharp_span(&ax, 7, 5, &px0, &px1);
        sharp_span(&ay, 3, 9, &py0, &py1);
        scale_sharp(src.data(), W * bytes, part.data(), sz.dw * bytes, &ax, &ay, px0, py0, px1, py1, bytes,
                    0x7e0);
        for (int y = 0; y < sz.dh; y++)
            for (int x = 0; x < sz.dw; x++) {
                int in = x >= px0 && x < px1 && y >= py0 && y < py1;
                uint32_t want = in ? get(dst.data(), sz.dw * bytes, bytes, x, y) : 0;
                ASSERT_EQ(get(part.data(), sz.dw * bytes, bytes, x, y), want) << x << "," << y;
            }
        // The span of page pixels 7..11 reaches every screen pixel they cover.
        for (int x = 0; x < sz.dw; x++) {
            double c = 0;
            for (int i = 7; i < 12; i++)
                c += coverage(i, x, W, sz.dw);
            EXPECT_EQ(c > 1e-9, x >= px0 && x < px1) << x;
        }
    }
}

TEST(ScaleSharpTest, WholeFactorsAreTheBlockCopyAndEveryPagePixelTakesItsShare)
{
    static sharp_axis ax;
    const int W = 640;
    for (int dw : { 1024, 1366, 2880, 900, 1280, 1920 }) {
        ASSERT_TRUE(sharp_axis_make(&ax, W, dw)) << dw;
        std::vector<long> share(W, 0);
        for (int x = 0; x < dw; x++) {
            ASSERT_GE(ax.from[x], 0);
            ASSERT_LT(ax.from[x], W);
            share[ax.from[x]] += ax.weight[x];
            if (ax.weight[x] < 256)
                share[ax.from[x] + 1] += 256 - ax.weight[x];
            if (dw % W == 0)
                ASSERT_EQ(ax.weight[x], 256) << dw << " at " << x;
            ASSERT_EQ(ax.from[x], sharp_to_page(&ax, x));
        }
        // Each page pixel covers dw/W screen pixels: 256 * dw / W of weight,
        // give or take the rounding of its two edges.
        for (int i = 0; i < W; i++)
            ASSERT_NEAR(share[i], 256.0 * dw / W, 2.0) << dw << " page pixel " << i;
    }
    EXPECT_FALSE(sharp_axis_make(&ax, 640, 639));
    EXPECT_FALSE(sharp_axis_make(&ax, 640, SCALED_MAX + 1));
    EXPECT_FALSE(sharp_axis_make(&ax, 0, 10));
}

// A row patch sees every screen row once, made as scale_sharp makes it,
// and what it changes is what is stored.
static void invert_middle(void *ctx, int y, unsigned char *row, int x0, int x1)
{
    std::vector<int> *seen = (std::vector<int> *)ctx;
    seen->push_back(y);
    for (int x = x0 + (x1 - x0) / 3; x < x1 - (x1 - x0) / 3; x++)
        for (int b = 0; b < 4; b++)
            row[(x - x0) * 4 + b] ^= 0xff;
}

TEST(ScaleSharpTest, RowPatchChangesEachRowBeforeItIsStored)
{
    static sharp_axis ax, ay;
    const int W = 64, H = 48, DW = 144, DH = 108;
    ASSERT_TRUE(sharp_axis_make(&ax, W, DW));
    ASSERT_TRUE(sharp_axis_make(&ay, H, DH));
    std::vector<unsigned char> src((size_t)W * H * 4);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = (unsigned char)(i * 37 + 11);
    unsigned char *plain = (unsigned char *)aligned_alloc(64, (size_t)DW * DH * 4);
    unsigned char *patched = (unsigned char *)aligned_alloc(64, (size_t)DW * DH * 4);
    ASSERT_TRUE(plain && patched);
    memset(plain, 0, (size_t)DW * DH * 4);
    memset(patched, 0, (size_t)DW * DH * 4);
    const int x0 = 5, x1 = 131, y0 = 3, y1 = 100;
    scale_sharp(src.data(), W * 4, plain, DW * 4, &ax, &ay, x0, y0, x1, y1, 4, 0x7e0);
    std::vector<int> seen;
    scale_sharp_patched(src.data(), W * 4, patched, DW * 4, &ax, &ay, x0, y0, x1, y1, 4, 0x7e0, invert_middle,
                        &seen);
    ASSERT_EQ((int)seen.size(), y1 - y0);
    for (int y = y0; y < y1; y++) {
        EXPECT_EQ(seen[y - y0], y);
        invert_middle(&seen, y, plain + (size_t)y * DW * 4 + x0 * 4, x0, x1);
    }
    EXPECT_EQ(memcmp(plain, patched, (size_t)DW * DH * 4), 0);
    free(plain);
    free(patched);
}
