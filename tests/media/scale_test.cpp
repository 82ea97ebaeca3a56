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
