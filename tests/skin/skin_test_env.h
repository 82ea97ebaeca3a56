// tests/skin/skin_test_env.h - Allegro without a display for the skin tests:
// a colour depth without a graphics mode, a memory bitmap as the screen,
// the runtime tree's font folder as the system path.
#ifndef PAGINOR_TESTS_SKIN_ENV_H
#define PAGINOR_TESTS_SKIN_ENV_H
#include <errno.h>
#include <stdio.h>
#include <allegro.h>
#include <alfont.h>
#include <gtest/gtest.h>
#include "issue/fonts.h"
#include "issue/jpeg.h"
#include "common/config.h"
#include "common/screen.h"
#include "skin/skin.h"

inline void start_skin_test_allegro(void)
{
    static int started;
    if (started)
        return;
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    ASSERT_EQ(alfont_init(), ALFONT_OK);
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    started = 1;
}

// Sets the depth that makecol and loaded pictures use, a fresh black screen
// and the reader's start-up values the skin depends on.
inline void use_skin_test_depth(int depth)
{
    start_skin_test_allegro();
    set_color_depth(depth);
    if (screen)
        destroy_bitmap(screen);
    screen = create_bitmap(640, 480);
    clear_to_color(screen, 0);
    res_x = 640;
    res_y = 480;
    snprintf(sys_path_str, sizeof sys_path_str, "%s", PAGINOR_APP_DIR "/SYSTEM");
    reset_skin();
}

// Sets the built-in font's background and returns the one before (Allegro's
// old text_mode, which the skin sets).
inline int swap_builtin_text_mode(int mode)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return text_mode(mode);
#pragma GCC diagnostic pop
}

inline void end_skin_test_depth(void)
{
    release_skin();
    if (screen)
        destroy_bitmap(screen);
    screen = NULL;
}

#endif
