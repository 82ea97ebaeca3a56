// tests/media/scale_text_test.cpp - the page shown larger with its text at
// the screen's resolution, made the fast way (the text drawn band by band
// of screen rows as the frame's rows need it, in a few slots that are drawn
// again when another band took them; the rows widened a page pixel at a
// time) against the plain way (the page scaled pixel by pixel from the
// filter's weights, the text drawn whole into a picture of the scaled page
// and laid over it): the two frames are the same pixel for pixel, on the
// demo's real articles with the reader's real fonts, at factors 1.6, 2, 3
// and 4.5, at 32 and 16 bits, with something drawn over the text after it
// (as the pointer or a window is) and the frame made in pieces out of order;
// and made on another thread from the text kept whole.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "../text/compile_fixture.h"
#include "media/scale.h"
#include "media/scale_text.h"

namespace {

std::string read_demo(const char *name)
{
    std::ifstream in(std::string(PAGINOR_SOURCE_DIR) + "/data/demo/issue/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t pixel(const BITMAP *b, int x, int y, int bytes)
{
    const unsigned char *p = b->line[y] + (ptrdiff_t)x * bytes;
    return bytes == 4 ? *(const uint32_t *)p : *(const uint16_t *)p;
}

// The sharp filter of one 32-bit pixel pair, as the filter rounds: each
// channel (a * w + b * (256 - w) + 128) / 256.
uint32_t mix(uint32_t a, uint32_t b, int w)
{
    uint32_t r = 0;
    for (int c = 0; c < 32; c += 8) {
        uint32_t v = (((a >> c) & 255) * w + ((b >> c) & 255) * (256 - w) + 128) >> 8;
        r |= v << c;
    }
    return r;
}

// The page scaled the plain way, pixel by pixel from the weights: each row
// mixed across, then two rows mixed down.
void scale_plainly(const BITMAP *page, unsigned char *out, int pitch, const sharp_axis *ax, const sharp_axis *ay)
{
    for (int y = 0; y < ay->dst_n; y++) {
        int j = ay->from[y], wy = ay->weight[y];
        for (int x = 0; x < ax->dst_n; x++) {
            int i = ax->from[x], wx = ax->weight[x];
            auto across = [&](int row) {
                uint32_t a = pixel(page, i, row, 4);
                return wx == 256 ? a : mix(a, pixel(page, i + 1, row, 4), wx);
            };
            uint32_t top = across(j);
            uint32_t v = wy == 256 ? top : mix(top, across(j + 1), wy);
            memcpy(out + (ptrdiff_t)y * pitch + (ptrdiff_t)x * 4, &v, 4);
        }
    }
}

struct ScaledTextCase {
    int depth;
    int w, h;   // the page on screen: factors 1.6, 2, 3, 4.5
};

class ScaledTextTest : public ::testing::TestWithParam<ScaledTextCase> {
protected:
    void SetUp() override
    {
        if (!fixture_init())
            GTEST_SKIP() << "the runtime tree's fonts are not built";
    }
};

TEST_P(ScaledTextTest, BandsMakeTheSameFrameAsTheWholeTextDrawnAtOnce)
{
    const ScaledTextCase c = GetParam();
    const int bytes = c.depth == 32 ? 4 : 2;
    static sharp_axis ax, ay;
    ASSERT_TRUE(sharp_axis_make(&ax, 640, c.w));
    ASSERT_TRUE(sharp_axis_make(&ay, 480, c.h));
    BITMAP *page = create_bitmap_ex(c.depth, 640, 480);
    ASSERT_TRUE(page);
    size_t pitch = (size_t)c.w * bytes;
    std::vector<unsigned char> fast(pitch * c.h + 64), plain(pitch * c.h + 64);
    scaled_text_screen(1, c.w, c.h);
    ASSERT_TRUE(scaled_text_wanted());

    const char *articles[] = { "story.htm", "index.htm", "fonts.htm", "polish.htm", "pl_win.htm", "howto.htm" };
    int compared = 0;
    for (const char *name : articles) {
        std::string markup = read_demo(name);
        ASSERT_FALSE(markup.empty()) << name;
        fixture_compile(markup);
        ASSERT_GT(compiled_text_count, 1) << name;
        // A skin-like background: a gradient with a fine pattern, so every
        // edge the filter mixes shows.
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                putpixel(page, x, y,
                         makecol_depth(c.depth, 20 + x * 80 / 640, 30 + y * 60 / 480, 60 + ((x * 7) ^ (y * 3)) % 50));
        text_area_bitmap = create_sub_bitmap(page, FIXTURE_AREA_X, FIXTURE_AREA_Y, FIXTURE_AREA_W, FIXTURE_AREA_H);
        default_font_color = makecol_depth(c.depth, 240, 240, 230);
        link_font_color = makecol_depth(c.depth, 90, 150, 255);
        default_font_bgcolor = -1;
        reset_renderer();
        display_text();   // records the pass: the page is shown larger
        destroy_bitmap(text_area_bitmap);
        text_area_bitmap = NULL;
        // Drawn after the text, as the pointer is: the frame shows it, not
        // the text, there.
        rectfill(page, 200, 150, 231, 181, makecol_depth(c.depth, 255, 0, 255));

        scaled_target t;
        t.bytes = bytes;
        t.page = page->line[0];
        t.page_pitch = (int)(page->line[1] - page->line[0]);
        t.ax = &ax;
        t.ay = &ay;
        t.pitch = (int)pitch;

        // Fast: in pieces out of order, the text bands drawn as the rows
        // need them, each piece reaching bands another piece drew before.
        memset(fast.data(), 0, fast.size());
        t.image = fast.data();
        scaled_text_draw_at_once(0);
        scaled_text_prepare(&ax, &ay, 1);
        const int pieces[][4] = { { 0, c.h / 2, c.w, c.h }, { 0, 0, c.w, c.h / 3 }, { 0, c.h / 3, c.w / 2, c.h / 2 },
                                  { c.w / 2, c.h / 3, c.w, c.h / 2 } };
        for (const auto &r : pieces)
            EXPECT_TRUE(scaled_page_sharp(&t, r[0], r[1], r[2], r[3], 0x7e0));
        // Made again over part of it: the same pixels.
        EXPECT_TRUE(scaled_page_sharp(&t, c.w / 5, c.h / 4, c.w * 3 / 5, c.h * 3 / 4, 0x7e0));

        // Plain: the page scaled pixel by pixel (32 bits; 16 bits through
        // the filter's own 16-bit mixing, which the filter tests check), the
        // text drawn whole and laid over it.
        memset(plain.data(), 0, plain.size());
        if (bytes == 4)
            scale_plainly(page, plain.data(), (int)pitch, &ax, &ay);
        else
            scale_sharp(page->line[0], t.page_pitch, plain.data(), (int)pitch, &ax, &ay, 0, 0, c.w, c.h, 2, 0x7e0);
        std::vector<unsigned char> bare = plain;
        t.image = plain.data();
        scaled_text_draw_at_once(1);
        scaled_text_prepare(&ax, &ay, 1);
        scaled_text_compose(&t, 0, 0, c.w, c.h);
        scaled_text_draw_at_once(0);

        // The text was laid over at all: many screen pixels differ from the
        // 640x480 frame (its text included) scaled.
        int text_pixels = 0;
        for (size_t i = 0; i < pitch * c.h; i += bytes)
            text_pixels += memcmp(&plain[i], &bare[i], bytes) != 0;
        EXPECT_GT(text_pixels, c.w * c.h / 200) << name;

        for (int y = 0; y < c.h; y++) {
            int x = 0;
            while (x < c.w && memcmp(&plain[y * pitch + x * bytes], &fast[y * pitch + x * bytes], bytes) == 0)
                x++;
            if (x < c.w) {
                uint32_t a = 0, b = 0;
                memcpy(&a, &fast[y * pitch + x * bytes], bytes);
                memcpy(&b, &plain[y * pitch + x * bytes], bytes);
                ADD_FAILURE() << name << " at " << c.w << "x" << c.h << ", " << c.depth << " bits: screen pixel (" << x
                              << ", " << y << ") is " << std::hex << a << " the fast way, " << b << " the plain way";
                break;
            }
        }
        // Another thread may not draw text: before the text is kept whole
        // it lays only the bands still at hand; once kept, all of it, the
        // same pixels.
        std::vector<unsigned char> other(pitch * c.h + 64, 0);
        t.image = other.data();
        scaled_text_prepare(&ax, &ay, 1);
        int before = 1, after = 0;
        std::thread([&] { before = scaled_page_sharp(&t, 0, 0, c.w, c.h, 0x7e0); }).join();
        EXPECT_FALSE(before) << name << ": another thread drew text";
        scaled_text_keep();
        std::thread([&] { after = scaled_page_sharp(&t, 0, 0, c.w, c.h, 0x7e0); }).join();
        EXPECT_TRUE(after) << name;
        EXPECT_EQ(memcmp(other.data(), plain.data(), pitch * c.h), 0) << name << ": the kept text differs";
        compared++;
    }
    EXPECT_EQ(compared, 6);
    scaled_text_drop();
    scaled_text_screen(0, 0, 0);
    destroy_bitmap(page);
}

INSTANTIATE_TEST_SUITE_P(Factors, ScaledTextTest,
                         ::testing::Values(ScaledTextCase{ 32, 1024, 768 }, ScaledTextCase{ 32, 1280, 960 },
                                           ScaledTextCase{ 32, 1920, 1440 }, ScaledTextCase{ 32, 2880, 2160 },
                                           ScaledTextCase{ 16, 1024, 768 }, ScaledTextCase{ 16, 2880, 2160 }));

}   // namespace
