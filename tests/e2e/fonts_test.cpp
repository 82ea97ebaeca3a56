// tests/e2e/fonts_test.cpp - the real reader and its system font folder: a
// style file that is missing ends start-up at the font styles line.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/keysym.h>

#include "session.h"

// Fills the tree's own SYSTEM/fonts (instead of the link to the built one)
// with links to every built system font but `left_out`.
static int system_folder_without(const app_tree *t, const char *left_out)
{
    std::string sys = t->root + "SYSTEM", fonts = sys + "/fonts";
    if (unlink(sys.c_str()) != 0 || mkdir(sys.c_str(), 0755) != 0 || mkdir(fonts.c_str(), 0755) != 0)
        return 0;
    std::string built = std::string(PAGINOR_APP_DIR) + "/SYSTEM/fonts";
    DIR *d = opendir(built.c_str());
    if (!d)
        return 0;
    int linked = 0;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || name == left_out)
            continue;
        char target[PATH_MAX];
        if (!realpath((built + "/" + name).c_str(), target) || symlink(target, (fonts + "/" + name).c_str()) != 0) {
            closedir(d);
            return 0;
        }
        linked++;
    }
    closedir(d);
    return linked > 0;
}

TEST_F(ReaderTest, SystemFolderWithoutImpactEndsAtTheFontStylesLine)
{
    prepare(24);
    ASSERT_TRUE(system_folder_without(&tree, "impact.ttf"));
    std::string zin = tree.root + "nav.zin";
    ASSERT_TRUE(build_issue(zin, navigation_issue()));
    run({ zin });

    // The reader's box stays over the screen until it is taken, so the
    // progress lines can be read while the reader waits on it.
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) { return message_box_shown(img, "Font not found."); }))
        << "no message box";
    // The library hands what is drawn on the screen to the X server a moment
    // later: the lines are waited for, not read from the first grab.
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return progress_line_at(img, 3, "Loading common zine data...") &&
               progress_word_at(img, 3, "Loading common zine data...", "ok") &&
               progress_line_at(img, 4, "Loading font styles...");
    }, 3000)) << "progress lines not on the screen";
    // The styles line never got its "ok", and nothing came after it.
    EXPECT_FALSE(progress_word_at(&shot, 4, "Loading font styles...", "ok"));
    EXPECT_FALSE(find_kit_text(&shot, 0, progress_y(5), 300, 150, "ok", rgb{ 255, 255, 255 }, rgb{ 0, 0, 0 }));
    EXPECT_TRUE(near_colour(pixel_at(&shot, 320, 150), 0, 0, 0, 0));

    key_tap(&xs, XK_Return);
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
    EXPECT_EQ(reader_signal(&reader), 0);
    EXPECT_EQ(reader_exit_code(&reader), 1);
    EXPECT_TRUE(recorded_messages(&tree).empty());
}
