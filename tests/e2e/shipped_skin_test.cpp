// tests/e2e/shipped_skin_test.cpp - the panel of the shipped skin under the
// real pointer: each button's hover sprite appears at its area's corner only
// while the pointer is strictly inside, and the pressed sprite covers it.
#include <X11/keysym.h>
#include <allegro.h>

#include "session.h"

struct panel_button {
    const char *name;
    int x1, y1, x2, y2;
    int pressed_slot;          // the hover sprite is the next slot
};

// Buttons that react to hovering without changing the article or ending
// the reader (back and forward are drawn only while active).
static const panel_button hover_buttons[] = {
    { "up", 310, 449, 330, 467, 5 },    { "down", 332, 449, 352, 467, 7 },
    { "menu", 599, 0, 639, 43, 13 },    { "help", 616, 45, 639, 91, 17 },
    { "exit", 20, 396, 124, 477, 19 },  { "music", 465, 396, 529, 477, 21 },
    { "save", 565, 396, 619, 477, 23 },
};

// The shipped skin as the test process loads it (24-bit bitmaps).
// Compares the screen with `sprite` drawn at (x, y): among the sprite's
// opaque pixels that differ from `before` (the screen without it), outside a
// box around the pointer at (px, py), the share that `now` shows. Sets
// *count to how many pixels were compared.
static double sprite_share(const rgb_image *before, const rgb_image *now, BITMAP *sprite, int x, int y, int px,
                           int py, int *count)
{
    int mask = makecol24(255, 0, 255), seen = 0, shown = 0;
    for (int j = 0; j < sprite->h; j++) {
        for (int i = 0; i < sprite->w; i++) {
            int c = getpixel(sprite, i, j), sx = x + i, sy = y + j;
            if (c == mask || (sx >= px - 16 && sx <= px + 32 && sy >= py - 16 && sy <= py + 32))
                continue;
            int r = getr24(c), g = getg24(c), b = getb24(c);
            if (near_colour(pixel_at(before, sx, sy), r, g, b, 30))
                continue;
            seen++;
            shown += near_colour(pixel_at(now, sx, sy), r, g, b, 12);
        }
    }
    *count = seen;
    return seen ? (double)shown / seen : 0.0;
}

TEST_F(ReaderTest, ShippedSkinHoverSpritesOnlyStrictlyInsideAndPressedCoversHover)
{
    DATAFILE *skin = shipped_skin_data();
    ASSERT_TRUE(skin) << "shipped skin not readable";
    prepare();
    ASSERT_TRUE(open_navigation(shipped_skin));
    rgb_image before;
    move_pointer(&xs, 200, 250);
    sleep_ms(300);
    ASSERT_TRUE(grab_screen(&xs, &before));
    for (const panel_button &b : hover_buttons) {
        SCOPED_TRACE(b.name);
        BITMAP *hover = (BITMAP *)skin[b.pressed_slot + 1].dat;
        ASSERT_EQ(skin[b.pressed_slot + 1].type, DAT_BITMAP);
        int mx = (b.x1 + b.x2) / 2, my = (b.y1 + b.y2) / 2;
        // On the border lines: nothing. Just inside: the sprite.
        const int border[][2] = { { b.x1, my }, { b.x2, my }, { mx, b.y1 }, { mx, b.y2 } };
        const int inside[][2] = { { b.x2 - 1, b.y2 - 1 }, { b.x1 + 1, b.y2 - 1 } };
        for (const auto &p : border) {
            if (p[1] >= 480 || p[0] >= 640)
                continue;
            move_pointer(&xs, p[0], p[1]);
            sleep_ms(250);
            ASSERT_TRUE(grab_screen(&xs, &shot));
            int n = 0;
            double share = sprite_share(&before, &shot, hover, b.x1, b.y1, p[0], p[1], &n);
            EXPECT_LT(share, 0.1) << "hover sprite with the pointer on " << p[0] << "," << p[1];
        }
        for (const auto &p : inside) {
            move_pointer(&xs, p[0], p[1]);
            int n = 0;
            double share = 0;
            wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
                share = sprite_share(&before, img, hover, b.x1, b.y1, p[0], p[1], &n);
                return share > 0.9;
            }, 2000);
            ASSERT_GT(n, 10) << "the hover sprite hardly differs from the panel";
            EXPECT_GT(share, 0.9) << "no hover sprite with the pointer on " << p[0] << "," << p[1];
        }
        move_pointer(&xs, 200, 250);
        sleep_ms(150);
    }

    // Save has no action: held down, its pressed sprite covers the hover one.
    const panel_button &save = hover_buttons[6];
    BITMAP *pressed = (BITMAP *)skin[save.pressed_slot].dat;
    ASSERT_EQ(skin[save.pressed_slot].type, DAT_BITMAP);
    move_pointer(&xs, save.x2 - 1, save.y2 - 1);
    sleep_ms(200);
    button_down(&xs, 1);
    int n = 0;
    double share = 0;
    wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        share = sprite_share(&before, img, pressed, save.x1, save.y1, save.x2 - 1, save.y2 - 1, &n);
        return share > 0.9;
    }, 2000);
    button_up(&xs, 1);
    ASSERT_GT(n, 10);
    EXPECT_GT(share, 0.9) << "no pressed sprite while the button is held";
    move_pointer(&xs, 200, 250);
    EXPECT_EQ(quit_with_esc(), 0);
}

// Esc ends the reader loop; the skin's outro picture then stays until a key.
TEST_F(ReaderTest, ShippedSkinOutroWaitsForAKeyAfterEsc)
{
    DATAFILE *skin = shipped_skin_data();
    ASSERT_TRUE(skin) << "shipped skin not readable";
    ASSERT_EQ(skin[2].type, DAT_BITMAP) << "the outro is expected as a bitmap";
    BITMAP *outro = (BITMAP *)skin[2].dat;
    prepare();
    ASSERT_TRUE(open_navigation(shipped_skin));
    key_tap(&xs, XK_Escape);
    double share = 0;
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        share = picture_share(img, outro);
        return share > 0.95;
    })) << "no outro picture (share " << share << ")";
    sleep_ms(300);
    EXPECT_TRUE(reader_running(&reader)) << "the outro did not wait for a key";
    key_tap(&xs, XK_space);
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
    EXPECT_EQ(reader_exit_code(&reader), 0);
    EXPECT_EQ(save_files(&tree), std::vector<std::string>{ "zin.cfg" });
}

// Leaving by the exit button or Esc, held on or let go at once: the outro
// picture shows and waits for a new press, whatever is still held, and that
// press ends the reader.
class OutroAfterLeaving : public ReaderTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(OutroAfterLeaving, WaitsForANewPress)
{
    DATAFILE *skin = shipped_skin_data();
    ASSERT_TRUE(skin) << "shipped skin not readable";
    BITMAP *outro = (BITMAP *)skin[2].dat;
    prepare();
    ASSERT_TRUE(open_navigation(shipped_skin));
    std::string how = GetParam();
    point(72, 436);
    if (how == "exit_button_held" || how == "exit_button_clicked")
        button_down(&xs, 1);
    else
        key_down(&xs, XK_Escape);
    if (how == "exit_button_clicked") {
        sleep_ms(60);
        button_up(&xs, 1);
    }
    double share = 0;
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        share = picture_share(img, outro);
        return share > 0.95;
    })) << "no outro picture (share " << share << ")";
    sleep_ms(700);
    EXPECT_TRUE(reader_running(&reader)) << "the press that left the reader also ended the outro";
    if (how == "exit_button_held")
        button_up(&xs, 1);
    if (how == "esc_held")
        key_up(&xs, XK_Escape);
    sleep_ms(300);
    EXPECT_TRUE(reader_running(&reader)) << "letting go ended the outro";
    click(&xs);
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS)) << "a new click did not end the outro";
    EXPECT_EQ(reader_exit_code(&reader), 0);
    EXPECT_TRUE(recorded_messages(&tree).empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, OutroAfterLeaving,
                         ::testing::Values("exit_button_held", "exit_button_clicked", "esc_held"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
