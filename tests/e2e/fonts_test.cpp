// tests/e2e/fonts_test.cpp - the real reader and its system font folder: a
// style file that is missing ends start-up at the font styles line.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The message box stand-in stays open until the test lets it go, so the
    // progress lines can be read while the reader waits on it.
    std::string release = tree.root + "release";
    std::string script = "#!/bin/sh\nfor last; do :; done\nprintf '%s\\036' \"$last\" >> '" + tree.msg_log +
                         "'\ni=0\nwhile [ ! -e '" + release + "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\nexit 101\n";
    ASSERT_TRUE(write_file(tree.bin + "xmessage", script));
    ASSERT_EQ(chmod((tree.bin + "xmessage").c_str(), 0755), 0);
    std::string zin = tree.root + "nav.zin";
    ASSERT_TRUE(build_issue(zin, navigation_issue()));
    run({ zin });

    ASSERT_TRUE(wait_until([&] { return recorded_messages(&tree).size() == 1; })) << "no message box";
    EXPECT_EQ(recorded_messages(&tree), std::vector<std::string>{ "Nie znaleziono czcionki." });
    // The library hands what is drawn on the screen to the X server a moment
    // later: the lines are waited for, not read from the first grab.
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return text_at(img, 5, 35, "Loading common zine data...", 255, 255, 255) &&
               text_at(img, 229, 35, "ok", 255, 255, 255) &&
               text_at(img, 5, 45, "Loading font styles...", 255, 255, 255);
    }, 3000)) << "progress lines not on the screen";
    // The styles line never got its "ok", and nothing came after it.
    EXPECT_FALSE(find_text(&shot, 180, 40, 220, 50, "ok", 255, 255, 255));
    EXPECT_FALSE(find_text(&shot, 0, 52, 300, 470, "ok", 255, 255, 255));
    EXPECT_TRUE(near_colour(pixel_at(&shot, 320, 240), 0, 0, 0, 0));

    ASSERT_TRUE(write_file(release, ""));
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
    EXPECT_EQ(reader_signal(&reader), 0);
    EXPECT_EQ(reader_exit_code(&reader), 1);
    EXPECT_EQ(recorded_messages(&tree).size(), 1u);
}
