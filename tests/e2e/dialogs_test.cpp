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
        return text_at(img, 300, 170, "SETUP", black, black, black) &&
               text_at(img, 110, 190, "System path:", black, black, black);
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
    EXPECT_TRUE(near_colour(pixel_at(&shot, 320, 180), black, black, black, 0));
    // The field holds the path from its top-left corner; the button still
    // held when the window opened put the cursor (drawn inverted) on its
    // first character, so the check starts at the second.
    EXPECT_TRUE(text_at(&shot, 118, 200, path.c_str() + 1, black, black, black)) << "path not in the field";
    EXPECT_TRUE(find_text(&shot, 250, 290, 300, 305, "OK", black, black, black));
    EXPECT_TRUE(find_text(&shot, 330, 290, 375, 305, "Cancel", black, black, black));

    // Enter does not close the window.
    key_tap(&xs, XK_Return);
    sleep_ms(300);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_TRUE(setup_shown(&shot)) << "Enter closed the setup window";

    key_tap(&xs, XK_End);
    type("/extra_1");
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return text_at(img, 110, 200, (path + "/extra_1").c_str(), black, black, black);
    }, 3000)) << "typed text not in the field";
    // The new path has no fonts folder: the first OK says so and keeps the
    // window, the second keeps the path.
    point(280, 300);
    click(&xs);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return text_at(img, 110, 258, "No usable fonts folder: DOSAPP.FON is missing.", black, black, black);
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

static const struct {
    int y;
    const char *text;
    int heading;
} help_lines[] = {
    { 150, "-PRZYCISKI NA PANELU-", 1 },
    { 160, "gora, dol   - przewijanie tekstu", 0 },
    { 170, "lewo, prawo - historia artykulow (wstecz/dalej)", 0 },
    { 180, "menu        - powrot do menu glownego", 0 },
    { 190, "setup       - ustawienia", 0 },
    { 200, "help        - niniejsze okno", 0 },
    { 210, "music       - wl/wyl muzyki", 0 },
    { 220, "save        - nagranie artykulu na dysk", 0 },
    { 230, "exit        - wyjscie z programu", 0 },
    { 240, "-MYSZ-", 1 },
    { 250, "lewy        - wejscie w artykul", 0 },
    { 260, "rolka       - przewijanie tekstu", 0 },
    { 270, "-KLAWIATURA-", 1 },
    { 280, "gora, dol   - przewijanie tekstu", 0 },
    { 290, "esc         - wyjscie z programu", 0 },
};

static int help_shown(const rgb_image *img)
{
    return text_at(img, 300, 130, "POMOC", black, black, black) &&
           text_at(img, 110, 150, "-PRZYCISKI NA PANELU-", 50, 50, 200);
}

TEST_P(Dialogs, HelpShowsItsLinesAndOkClosesIt)
{
    point(spots.help_x, spots.help_y);
    click(&xs);
    ASSERT_TRUE(wait_for_screen(&xs, &shot, help_shown)) << "no help window";
    for (const auto &line : help_lines) {
        int c = line.heading ? 50 : black;
        EXPECT_TRUE(text_at(&shot, 110, line.y, line.text, c, c, line.heading ? 200 : black)) << line.text;
    }
    EXPECT_TRUE(near_colour(pixel_at(&shot, 102, 122), white, white, white, 0));
    EXPECT_TRUE(near_colour(pixel_at(&shot, 105, 200), 128, 128, 128, 8));
    EXPECT_TRUE(near_colour(pixel_at(&shot, 320, 140), black, black, black, 0));
    // The button is drawn by the dialog after the window's texts.
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return find_text(img, 295, 310, 345, 325, "OK", black, black, black);
    }, 3000));
    point(325, 320);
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
