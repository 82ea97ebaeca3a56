// tests/e2e/skins_test.cpp - the reader's look with the shipped skin and
// with no skin file: intro, panel and outro of the shipped skin against the
// pictures it was assembled from, the built-in skin's panel against its
// drawing; a screenshot of each lands in build/e2e-shots/.
#include <X11/keysym.h>
#include <allegro.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "session.h"

namespace {

// A picture the shipped skin was built from (24 bits, as drawn).
BITMAP *skin_art(const char *name)
{
    start_allegro_once();
    set_color_depth(24);
    set_color_conversion(COLORCONV_NONE);
    std::string path = std::string(PAGINOR_BINARY_DIR) + "/data/skin/art/" + name;
    return load_bmp(path.c_str(), NULL);
}

void save_shot(const rgb_image *img, const std::string &name)
{
    std::string dir = std::string(PAGINOR_BINARY_DIR) + "/e2e-shots";
    mkdir(dir.c_str(), 0755);
    EXPECT_TRUE(save_png(img, dir + "/" + name + ".png"));
}

// Moves the pointer to (x, y) and waits until `cond` holds on the screen,
// moving it again by a pixel now and then: a motion that reaches the reader
// while it is still opening its window can be lost.
int hover_until(xserver *xs, rgb_image *img, int x, int y, const std::function<int(const rgb_image *)> &cond)
{
    for (int waited = 0; waited < WAIT_MS; waited += 500) {
        move_pointer(xs, x + (waited / 500) % 2, y);
        if (wait_for_screen(xs, img, cond, 500))
            return 1;
    }
    return 0;
}

bool on_page(const skin_geometry &g, int x, int y)
{
    return x >= g.text_x1 && x < g.text_x2 && y >= g.text_y1 && y < g.text_y2;
}

// The shipped skin's buttons drawn dimmed while they cannot act: back,
// forward (nowhere to go at the start) and music (while it is off).
struct box {
    int x1, y1, x2, y2;
};
const box dimmable[] = { { 271, 424, 330, 448 }, { 332, 424, 390, 448 }, { 465, 396, 529, 477 } };

bool on_dimmable(int x, int y)
{
    for (const box &b : dimmable)
        if (x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2)
            return true;
    return false;
}

// Mean brightness (r + g + b) of `img` over box b, and of the skin's
// background with its overlay there.
void box_brightness(const rgb_image *img, BITMAP *page, BITMAP *overlay, const box &b, double *shown, double *drawn)
{
    long s = 0, d = 0, n = 0;
    for (int y = b.y1; y <= b.y2; y++)
        for (int x = b.x1; x <= b.x2; x++) {
            rgb c = pixel_at(img, x, y);
            int p = getpixel(overlay, x, y);
            if (p == makecol24(255, 0, 255))
                p = getpixel(page, x, y);
            s += c.r + c.g + c.b;
            d += getr24(p) + getg24(p) + getb24(p);
            n++;
        }
    *shown = (double)s / n;
    *drawn = (double)d / n;
}

// Share of the screen's pixels that show `pic` within `tol`, leaving out a
// box around the pointer at (px, py) and, when `panel_only`, the page.
double share_like(const rgb_image *img, BITMAP *pic, int tol, int px, int py, bool panel_only)
{
    int seen = 0, same = 0, mask = makecol24(255, 0, 255);
    for (int y = 0; y < XS_HEIGHT; y++)
        for (int x = 0; x < XS_WIDTH; x++) {
            if (x >= px - 4 && x <= px + 24 && y >= py - 4 && y <= py + 24)
                continue;
            if (panel_only && (on_page(shipped_skin, x, y) || on_dimmable(x, y)))
                continue;
            int c = getpixel(pic, x, y);
            if (c == mask)
                continue;
            seen++;
            same += near_colour(pixel_at(img, x, y), getr24(c), getg24(c), getb24(c), tol);
        }
    return seen ? (double)same / seen : 0.0;
}

class SkinLook : public ReaderTest, public ::testing::WithParamInterface<int> {
protected:
    int tol() const { return GetParam() == 16 ? 10 : 4; }
};

TEST_P(SkinLook, ShippedSkinShowsIntroPanelAndOutro)
{
    BITMAP *intro = skin_art("intro.bmp"), *outro = skin_art("outro.bmp");
    BITMAP *page = skin_art("slot03.bmp"), *overlay = skin_art("slot04.bmp");
    ASSERT_TRUE(intro && outro && page && overlay) << "skin pictures not built";
    prepare(GetParam());
    run({std::string(PAGINOR_APP_DIR) + "/demo.zin"});
    const int px = 200, py = 250;
    move_pointer(&xs, px, py);

    // The intro is stored as a JPEG: close to its drawing, not equal.
    double share = 0;
    wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        share = share_like(img, intro, 28, px, py, false);
        return share > 0.97;
    });
    EXPECT_GT(share, 0.97) << "intro picture not shown";
    save_shot(&shot, "skin-intro-" + std::to_string(GetParam()));

    key_tap(&xs, XK_space);
    wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        share = share_like(img, overlay, tol(), px, py, true);
        return share > 0.995;
    });
    EXPECT_GT(share, 0.995) << "panel overlay not drawn around the page";
    // Back and forward, with nowhere to go yet, are drawn dimmed: the
    // panel there is far darker than the skin's own picture of it.
    for (int i = 0; i < 2; i++) {
        double shown, drawn;
        box_brightness(&shot, page, overlay, dimmable[i], &shown, &drawn);
        EXPECT_LT(shown, drawn * 0.6) << (i ? "forward" : "back") << " is not dimmed";
    }
    // Most of the page is its own background; the rest is the article.
    int bg = 0, all = 0;
    for (int y = shipped_skin.text_y1; y < shipped_skin.text_y2; y += 3)
        for (int x = shipped_skin.text_x1; x < shipped_skin.text_x2; x += 3) {
            int c = getpixel(page, x, y);
            all++;
            bg += near_colour(pixel_at(&shot, x, y), getr24(c), getg24(c), getb24(c), tol());
        }
    EXPECT_GT(bg * 2, all) << "the page is not the skin's background";

    // The index button under the pointer: its hover sprite's cyan edge.
    EXPECT_TRUE(hover_until(&xs, &shot, 620, 20, [&](const rgb_image *img) {
        return near_colour(pixel_at(img, 610, 0), 81, 226, 239, tol());
    })) << "no hover sprite over the index button";
    save_shot(&shot, "skin-shipped-" + std::to_string(GetParam()));

    key_tap(&xs, XK_Escape);
    wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        share = share_like(img, outro, tol(), 620, 20, false);
        return share > 0.995;
    });
    EXPECT_GT(share, 0.995) << "outro picture not shown";
    EXPECT_EQ(quit_with_esc(), 0);
    destroy_bitmap(intro);
    destroy_bitmap(outro);
    destroy_bitmap(page);
    destroy_bitmap(overlay);
}

struct panel_pixel {
    int x, y, r, g, b;
    const char *what;
};

// The built-in skin as its drawing steps make it.
const panel_pixel builtin_pixels[] = {
    {0, 10, 90, 90, 90, "left end of the bar's shading"},
    {99, 29, 189, 189, 189, "right end of the left shading"},
    {639, 20, 91, 91, 91, "right end of the right shading"},
    {150, 15, 190, 190, 190, "bar body"},
    {300, 30, 0, 0, 0, "dark line under the bar"},
    {209, 15, 255, 255, 255, "left groove, light"},
    {210, 15, 0, 0, 0, "left groove, dark"},
    {248, 15, 164 * 2 / 5, 164 * 2 / 5, 164 * 2 / 5, "grey back arrow, dimmed with nothing to go back to"},
    {630, 33, 190, 190, 190, "up button"},
    {632, 39, 50, 50, 50, "up arrow"},
    {630, 200, 220, 220, 220, "scroll track"},
    {625, 200, 255, 255, 255, "track's light edge"},
    {639, 200, 0, 0, 0, "track's dark edge"},
    {632, 472, 50, 50, 50, "down arrow"},
    {625, 5, 255, 255, 255, "exit cross"},
    {620, 470, 255, 255, 255, "white page"},
};

TEST_P(SkinLook, WithoutSkinFileTheBuiltInSkinIsDrawn)
{
    prepare(GetParam());
    remove_skin();
    run({std::string(PAGINOR_APP_DIR) + "/demo.zin"});
    move_pointer(&xs, 200, 250);
    auto panel_drawn = [&](const rgb_image *img) {
        for (const panel_pixel &p : builtin_pixels)
            if (!near_colour(pixel_at(img, p.x, p.y), p.r, p.g, p.b, tol()))
                return 0;
        return 1;
    };
    wait_for_screen(&xs, &shot, panel_drawn);
    for (const panel_pixel &p : builtin_pixels) {
        rgb c = pixel_at(&shot, p.x, p.y);
        EXPECT_TRUE(near_colour(c, p.r, p.g, p.b, tol())) << p.what << " is " << c.r << "," << c.g << "," << c.b;
    }
    // The menu button under the pointer shows its coloured hover face; the
    // bar's grey icon is there before.
    EXPECT_TRUE(near_colour(pixel_at(&shot, 271, 6), 128, 128, 128, tol()));
    EXPECT_TRUE(hover_until(&xs, &shot, 280, 15, [&](const rgb_image *img) {
        return near_colour(pixel_at(img, 271, 6), 128, 128, 245, tol());
    })) << "no hover face over the menu button";
    save_shot(&shot, "skin-builtin-" + std::to_string(GetParam()));
    // No intro and no outro: one Esc ends the reader.
    key_tap(&xs, XK_Escape);
    EXPECT_TRUE(wait_reader_exit(&reader, WAIT_MS));
    EXPECT_EQ(reader_exit_code(&reader), 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, SkinLook, ::testing::Values(24, 16),
                         [](const ::testing::TestParamInfo<int> &i) { return "bpp" + std::to_string(i.param); });

} // namespace
