// tests/e2e/sound_window_test.cpp - the sound output window on the real
// reader: its rows stand one glyph height apart, each readable whole, and it
// does not hold a processor core while it waits.
#include <X11/keysym.h>

#include "session.h"

// Top of the row showing `s` whole in the list in the colour (c, c, c), or -1.
static int row_top(const rgb_image *img, const char *s, int c)
{
    for (int y = 148; y <= 310; y++)
        if (find_text(img, 140, y, 152, y, s, c, c, c))
            return y;
    return -1;
}

static int sound_window_shown(const rgb_image *img)
{
    return text_at(img, 272, 132, "Sound output", 0, 0, 0);
}

class SoundWindow : public ReaderTest {
protected:
    // Esc in the sound window, then in the setup window that follows: the
    // reader started with "-s" ends with 0.
    void leave_setup_path(void)
    {
        key_tap(&xs, XK_Escape);
        ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
            return setup_window_shown(img);
        })) << "no setup window after the sound window";
        key_tap(&xs, XK_Escape);
        ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
        EXPECT_EQ(reader_exit_code(&reader), 0);
    }
};

// The chosen row is drawn inverted (white on black), the others black on
// white; every label reads whole, in rows 8 pixels (one glyph) apart, first
// with "Automatic" chosen, then with "No sound".
TEST_F(SoundWindow, RowsAreOneGlyphApartAndReadable)
{
    prepare();
    run({ "-s" });
    ASSERT_TRUE(wait_for_screen(&xs, &shot, sound_window_shown)) << "no sound output window";
    const char *labels[2] = { "Automatic", "No sound" };
    for (int chosen = 0; chosen < 2; chosen++) {
        SCOPED_TRACE(labels[chosen]);
        if (chosen) {
            key_tap(&xs, XK_Down);
            ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
                return row_top(img, "No sound", 255) >= 0;
            })) << "Down did not choose \"No sound\"";
        }
        sleep_ms(200);
        ASSERT_TRUE(grab_screen(&xs, &shot));
        int top[2];
        for (int i = 0; i < 2; i++) {
            top[i] = row_top(&shot, labels[i], i == chosen ? 255 : 0);
            EXPECT_GE(top[i], 0) << "\"" << labels[i] << "\" does not read whole";
        }
        EXPECT_EQ(top[0], 152) << "the first row is not at the top of the list";
        EXPECT_EQ(top[1] - top[0], 8) << "rows are not one 8-pixel glyph height apart";
    }
    leave_setup_path();
}

TEST_F(SoundWindow, UsesLittleProcessorTime)
{
    prepare();
    run({ "-s" });
    ASSERT_TRUE(wait_for_screen(&xs, &shot, sound_window_shown)) << "no sound output window";
    sleep_ms(300);
    double before = process_cpu_seconds(reader.pid);
    sleep_ms(1500);
    double used = process_cpu_seconds(reader.pid) - before;
    ASSERT_GE(before, 0);
    EXPECT_LT(used, 0.3 * 1.5) << "the window used " << used << " s of processor time in 1.5 s";
    EXPECT_TRUE(reader_running(&reader));
    leave_setup_path();
}
