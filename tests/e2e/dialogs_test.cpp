// tests/e2e/dialogs_test.cpp - the setup and help windows opened from the
// panel of the running reader, with both skins: what they show, what their
// buttons and keys do, what reaches SAVE/zin.cfg.
#include <X11/keysym.h>

#include "session.h"

static const int black = 0, white = 255;

struct panel_spots {
    int setup_x, setup_y, help_x, help_y;
};

class Dialogs : public ReaderTest, public ::testing::WithParamInterface<bool> {
protected:
    const skin_geometry *g;
    panel_spots spots;
    std::string path;          // the system path in SAVE/zin.cfg at the start
    std::string cfg_before;

    void SetUp() override
    {
        ReaderTest::SetUp();
        bool shipped = GetParam();
        g = shipped ? &shipped_skin : &builtin_skin;
        spots = shipped ? panel_spots{ 588, 80, 627, 68 } : panel_spots{ 320, 15, 360, 15 };
        prepare();
        if (!shipped)
            remove_skin();
        // A configuration file cut short after the path's terminator: the
        // reader reads it the same, and a rewrite shows in the file's size.
        path = tree.root + "SYSTEM";
        cfg_before = "1" + path + std::string(1, '\0');
        ASSERT_TRUE(write_file(tree.save + "zin.cfg", cfg_before));
        ASSERT_TRUE(open_navigation(*g));
    }

    static int setup_shown(const rgb_image *img)
    {
        return setup_window_shown(img) &&
               kit_text_at(img, 110, 187, "System path:", rgb{ black, black, black }, rgb{ white, white, white });
    }
    // Opens the setup window. The window puts the pointer on the field,
    // which gives it the focus; the pointer then moves to a bare part of the
    // window (the focus stays) so that it covers none of the texts. The
    // window placed the pointer itself, so the pointer is brought in line.
    void open_setup()
    {
        point(spots.setup_x, spots.setup_y);
        click(&xs);
        ASSERT_TRUE(wait_for_screen(&xs, &shot, setup_shown)) << "no setup window";
        sync_pointer(300, 270);
        ASSERT_TRUE(grab_screen(&xs, &shot));
    }
    void wait_setup_closed()
    {
        EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) { return !setup_shown(img); }))
            << "the setup window stayed";
    }
    // Types `s` (letters, digits, '/', '_') into the focused field.
    void type(const std::string &s)
    {
        for (char c : s) {
            unsigned long sym = c == '/' ? XK_slash : c == '_' ? XK_underscore : (unsigned long)c;
            if (c == '_')
                key_down(&xs, XK_Shift_L);
            key_tap(&xs, sym);
            if (c == '_')
                key_up(&xs, XK_Shift_L);
        }
    }
};

TEST_P(Dialogs, SetupShowsPathAndOkRewritesConfigurationAs257Bytes)
{
    open_setup();
    // The window: white with a grey frame, the title's rule, the field with
    // the path in use, the two buttons.
    EXPECT_TRUE(near_colour(pixel_at(&shot, 102, 162), white, white, white, 0));
    EXPECT_TRUE(near_colour(pixel_at(&shot, 105, 240), 128, 128, 128, 8));
    EXPECT_TRUE(near_colour(pixel_at(&shot, 320, 186), black, black, black, 0));
    // The field holds the path from its top-left corner; the button still
    // held when the window opened put the cursor (drawn inverted) on one of
    // its first characters.
    EXPECT_TRUE(kit_field_text_at(&shot, 110, 206, path.c_str(),
                                  rgb{ black, black, black }, rgb{ white, white, white }))
        << "path not in the field";
    int bx, by;
    EXPECT_TRUE(find_button(&shot, 240, 282, 300, 290, "OK", &bx, &by));
    EXPECT_TRUE(find_button(&shot, 320, 282, 380, 290, "Cancel", &bx, &by));
    // The window's letters are anti-aliased: more than two levels of ink.
    EXPECT_GT(ink_levels(&shot, 110, 187, 110 + kit_text_width("System path:"), 205, rgb{ white, white, white }), 2);

    // Enter does not close the window.
    key_tap(&xs, XK_Return);
    sleep_ms(300);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_TRUE(setup_shown(&shot)) << "Enter closed the setup window";

    key_tap(&xs, XK_End);
    type("/extra_1");
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return kit_field_text_at(img, 110, 206, (path + "/extra_1").c_str(), rgb{ black, black, black },
                                 rgb{ white, white, white });
    }, 3000)) << "typed text not in the field";
    // The new path has no fonts folder: the first OK says so and keeps the
    // window, the second keeps the path.
    point(280, 300);
    click(&xs);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return kit_text_at(img, 110, 232, "No usable fonts folder: DOSAPP.FON is missing.", rgb{ black, black, black },
                           rgb{ white, white, white });
    }, 3000)) << "no warning of the missing fonts";
    EXPECT_FALSE(read_file(tree.save + "zin.cfg").size() == 257) << "stored at the first OK";
    click(&xs);
    wait_setup_closed();
    std::string cfg;
    ASSERT_TRUE(wait_until([&] {
        cfg = read_file(tree.save + "zin.cfg");
        return cfg.size() == 257;
    })) << "SAVE/zin.cfg not rewritten";
    std::string want = path + "/extra_1";
    EXPECT_EQ(cfg[0], '1');
    EXPECT_EQ(cfg.substr(1, want.size()), want);
    EXPECT_EQ(cfg[1 + want.size()], '\0');
    EXPECT_TRUE(reader_running(&reader));
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_EQ(read_file(tree.save + "zin.cfg"), cfg) << "the reader wrote the configuration again";
}

TEST_P(Dialogs, SetupOkWithoutChangeWritesTheSamePath)
{
    open_setup();
    point(280, 300);
    click(&xs);
    wait_setup_closed();
    std::string cfg;
    ASSERT_TRUE(wait_until([&] {
        cfg = read_file(tree.save + "zin.cfg");
        return cfg.size() == 257;
    }));
    EXPECT_EQ(cfg, zin_cfg_bytes(path));
    EXPECT_EQ(quit_with_esc(), 0);
}

TEST_P(Dialogs, SetupCancelAndEscWriteNothing)
{
    open_setup();
    key_tap(&xs, XK_End);
    type("/gone");
    sleep_ms(200);
    point(360, 300);
    click(&xs);
    wait_setup_closed();
    sleep_ms(300);
    EXPECT_EQ(read_file(tree.save + "zin.cfg"), cfg_before);

    move_pointer(&xs, 600, 300);
    open_setup();
    type("x");
    // A short Esc: released before the reader reads the keys again, so it
    // closes only the window.
    key_down(&xs, XK_Escape);
    key_up(&xs, XK_Escape);
    wait_setup_closed();
    sleep_ms(300);
    EXPECT_EQ(read_file(tree.save + "zin.cfg"), cfg_before);
    if (reader_running(&reader))
        EXPECT_EQ(quit_with_esc(), 0);
    else
        EXPECT_EQ(reader_exit_code(&reader), 0);
}

// The help's first page in English (the tests run in the C locale): the
// panel's buttons, the mouse and the main keys, a key and what it does a
// line; headings in blue.
static const struct {
    const char *key, *text;    // key NULL: a heading
} help_lines[] = {
    { NULL, "-PANEL BUTTONS-" },
    { "up, down", "scroll the text" },
    { "left, right", "article history (back/forward)" },
    { "menu", "back to the main menu" },
    { "setup", "settings" },
    { "help", "this window" },
    { "music", "music on/off" },
    { "save", "save the article to disk" },
    { "exit", "leave the program" },
    { NULL, "-MOUSE-" },
    { "left button", "enter an article" },
    { "wheel", "scroll the text" },
    { "double click", "in a list: open" },
    { NULL, "-KEYBOARD-" },
    { "up, down", "scroll the text" },
    { "page up, page down", "a screen up, a screen down" },
    { "home, end", "the top, the bottom of the article" },
    { "esc", "leave the program" },
    { "alt+f4", "leave at once (no closing picture)" },
};

static int help_shown(const rgb_image *img)
{
    return help_page_shown(img, "-PANEL BUTTONS-");
}

TEST_P(Dialogs, HelpShowsItsLinesAndOkClosesIt)
{
    point(spots.help_x, spots.help_y);
    click(&xs);
    ASSERT_TRUE(wait_for_screen(&xs, &shot, help_shown)) << "no help window";
    int tx, ty;
    ASSERT_TRUE(help_page_shown(&shot, "-PANEL BUTTONS-", &tx, &ty));
    EXPECT_TRUE(centred_kit_text_at(&shot, 320, ty - 32 + 8, "HELP", rgb{ black, black, black }, rgb{ white, white, white }));
    int i = 0;
    for (const auto &line : help_lines) {
        if (line.key)
            EXPECT_TRUE(help_line_at(&shot, tx, ty, i, line.key, line.text)) << line.key;
        else
            EXPECT_TRUE(help_heading_at(&shot, tx, ty, i, line.text)) << line.text;
        i++;
    }
    EXPECT_GT(ink_levels(&shot, tx, ty, tx + 200, ty + 15, rgb{ white, white, white }), 2);
    // The button is drawn by the dialog after the window's texts.
    int bx = 0, by = 0;
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return find_button(img, 200, 380, 440, 420, "OK", &bx, &by);
    }, 3000));
    point(bx, by);
    click(&xs);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) { return !help_shown(img); }))
        << "OK did not close the help window";
    move_pointer(&xs, 600, 300);
    EXPECT_TRUE(wait_marker(*g, index_marker)) << "the article was not drawn again";
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_EQ(read_file(tree.save + "zin.cfg"), cfg_before);
}

INSTANTIATE_TEST_SUITE_P(Skins, Dialogs, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "shipped_skin" : "builtin_skin");
                         });
