// tests/e2e/sound_window_test.cpp - the sound output window on the real
// reader: in the reader's own font and the user's language, its rows one
// text line apart, each readable whole, and it does not hold a processor
// core while it waits.
#include <X11/keysym.h>

#include "common/uifont.h"
#include "session.h"

const rgb ink = { 0, 0, 0 }, paper = { 255, 255, 255 };

// The window's words in one language: its title, its first two rows, its
// buttons, and the setup window's title after it.
struct sound_words {
    const char *name;
    std::vector<std::string> env;
    const char *title, *rows[2], *ok, *cancel, *setup;
};
const sound_words english = { "English", {}, "Sound output", { "Automatic", "No sound" }, "OK", "Cancel", "SETUP" };
const sound_words polish = { "Polish", { "LANGUAGE=pl" }, "Wyjście dźwięku", { "Automatycznie", "Bez dźwięku" },
                             "OK", "Anuluj", "USTAWIENIA" };

// The list's first row stands two pixels into the list, which begins a gap
// below the title line.
enum { TITLE_Y = 132, LIST_TOP = TITLE_Y + UI_LINE_H + 4 + 2 };

// Top of the row showing `s` whole in the list, in fg over bg, or -1.
static int row_top(const rgb_image *img, const char *s, rgb fg, rgb bg)
{
    int x, y;
    return find_kit_text_at(img, 140, LIST_TOP - 4, 152, 320, s, fg, bg, &x, &y) ? y : -1;
}

static int sound_window_shown(const rgb_image *img, const sound_words &w)
{
    return centred_kit_text_at(img, 320, TITLE_Y, w.title, ink, paper);
}

class SoundWindow : public ReaderTest {
protected:
    // Esc in the sound window, then in the setup window that follows: the
    // reader started with "-s" ends with 0.
    void leave_setup_path(const sound_words &w = english)
    {
        key_tap(&xs, XK_Escape);
        ASSERT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            return setup_window_shown(img, w.setup);
        })) << "no setup window after the sound window";
        key_tap(&xs, XK_Escape);
        ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
        EXPECT_EQ(reader_exit_code(&reader), 0);
    }
};

class SoundWindowWords : public SoundWindow, public ::testing::WithParamInterface<sound_words> {};

// The window in the reader's own font and the user's language: the chosen
// row is drawn inverted (white on black), the others black on white; every
// label reads whole, anti-aliased, in rows one text line (UI_LINE_H) apart,
// first with the first row chosen, then with the second; the buttons carry
// their words whole.
TEST_P(SoundWindowWords, RowsAreOneLineApartReadableAndInTheUsersLanguage)
{
    const sound_words &w = GetParam();
    prepare();
    ASSERT_TRUE(start_reader(&reader, &tree, &xs, { "-s" }, w.env));
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) { return sound_window_shown(img, w); }))
        << "no sound output window";
    EXPECT_GT(ink_levels(&shot, 320 - kit_text_width(w.title) / 2, TITLE_Y, 320 + kit_text_width(w.title) / 2,
                         TITLE_Y + UI_LINE_H - 1, paper),
              2) << "the title is not anti-aliased";
    for (int chosen = 0; chosen < 2; chosen++) {
        SCOPED_TRACE(w.rows[chosen]);
        if (chosen) {
            key_tap(&xs, XK_Down);
            ASSERT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
                return row_top(img, w.rows[1], paper, ink) >= 0;
            })) << "Down did not choose the second row";
        }
        sleep_ms(200);
        ASSERT_TRUE(grab_screen(&xs, &shot));
        int top[2];
        for (int i = 0; i < 2; i++) {
            top[i] = i == chosen ? row_top(&shot, w.rows[i], paper, ink) : row_top(&shot, w.rows[i], ink, paper);
            EXPECT_GE(top[i], 0) << "\"" << w.rows[i] << "\" does not read whole";
        }
        EXPECT_EQ(top[0], LIST_TOP) << "the first row is not at the top of the list";
        EXPECT_EQ(top[1] - top[0], UI_LINE_H) << "rows are not one text line apart";
    }
    int x, y;
    EXPECT_TRUE(find_kit_text_at(&shot, 140, 300, 320, 360, w.ok, ink, paper, &x, &y)) << "no " << w.ok << " button";
    EXPECT_TRUE(find_kit_text_at(&shot, 320, 300, 520, 360, w.cancel, ink, paper, &x, &y))
        << "no " << w.cancel << " button";
    leave_setup_path(w);
}

INSTANTIATE_TEST_SUITE_P(Languages, SoundWindowWords, ::testing::Values(english, polish),
                         [](const ::testing::TestParamInfo<sound_words> &info) { return std::string(info.param.name); });

TEST_F(SoundWindow, UsesLittleProcessorTime)
{
    prepare();
    run({ "-s" });
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) { return sound_window_shown(img, english); }))
        << "no sound output window";
    sleep_ms(300);
    double before = process_cpu_seconds(reader.pid);
    sleep_ms(1500);
    double used = process_cpu_seconds(reader.pid) - before;
    ASSERT_GE(before, 0);
    EXPECT_LT(used, 0.3 * 1.5) << "the window used " << used << " s of processor time in 1.5 s";
    EXPECT_TRUE(reader_running(&reader));
    leave_setup_path();
}
