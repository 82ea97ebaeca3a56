// tests/e2e/startup_test.cpp - the real reader's start-up and end: the usage
// message, the screen and its progress lines at both depths, Esc.
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

#include "session.h"

static const std::vector<std::string> only_cfg = { "zin.cfg" };

TEST_F(ReaderTest, WithoutArgumentShowsUsageOnceAndEndsWithZero)
{
    prepare();
    run({});
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
    EXPECT_EQ(reader_signal(&reader), 0);
    EXPECT_EQ(reader_exit_code(&reader), 0);
    EXPECT_EQ(recorded_messages(&tree),
              std::vector<std::string>{ "Usage: Paginor name.zin\nOr just click on name.zin icon" });
    EXPECT_EQ(save_files(&tree), only_cfg);
}

// Depth of the X screen, and whether the skin file is there.
class ProgressLines : public ReaderTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

// The issue is handed over through a named pipe: the reader blocks on it
// while unpacking, so the progress lines stay on screen until the test has
// looked at them; then the issue's bytes go through and the reader goes on.
TEST_P(ProgressLines, DrawnInWhiteBuiltInFontThenReaderRunsAndEndsWithEsc)
{
    int depth = std::get<0>(GetParam());
    bool shipped = std::get<1>(GetParam());
    prepare(depth);
    if (!shipped)
        remove_skin();
    const skin_geometry &g = shipped ? shipped_skin : builtin_skin;
    std::string real = tree.root + "nav.zin", pipe = tree.root + "pipe.zin";
    ASSERT_TRUE(build_issue(real, navigation_issue()));
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    run({ pipe });

    ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return text_at(img, 5, 25, "Unpacking issue...", 255, 255, 255);
    })) << "no progress line for the issue";
    EXPECT_TRUE(text_at(&shot, 5, 5, "Paginor v 2.0", 255, 255, 255));
    EXPECT_TRUE(text_at(&shot, 5, 15, "Loading skin...", 255, 255, 255));
    EXPECT_TRUE(text_at(&shot, 133, 15, shipped ? "ok" : "none: using default", 255, 255, 255));
    // Nothing but the lines yet: the screen around them is black.
    EXPECT_TRUE(near_colour(pixel_at(&shot, 320, 240), 0, 0, 0, 0));
    EXPECT_TRUE(near_colour(pixel_at(&shot, 2, 2), 0, 0, 0, 0));
    int w = 0, h = 0;
    ASSERT_TRUE(window_size(&xs, &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    int fd = open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string bytes = read_file(real);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(fd);

    move_pointer(&xs, 600, 300);
    int shown = 0;
    for (int i = 0; i < 30 && !shown; i++) {
        shown = wait_marker(g, index_marker, 300);
        if (!shown && g.has_intro)
            key_tap(&xs, XK_space);
    }
    ASSERT_TRUE(shown) << "the index did not appear";
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_EQ(reader_signal(&reader), 0);
    EXPECT_TRUE(recorded_messages(&tree).empty());
    EXPECT_EQ(save_files(&tree), only_cfg);
}

INSTANTIATE_TEST_SUITE_P(DepthsAndSkins, ProgressLines,
                         ::testing::Combine(::testing::Values(24, 16), ::testing::Values(true, false)),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>> &info) {
                             return "depth" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_shipped_skin" : "_builtin_skin");
                         });

TEST_F(ReaderTest, ExitButtonEndsReaderWithZero)
{
    prepare();
    remove_skin();
    ASSERT_TRUE(open_navigation(builtin_skin));
    // The built-in skin's exit cross: area (620, 0)-(637, 17).
    point(628, 8);
    click(&xs);
    ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
    EXPECT_EQ(reader_exit_code(&reader), 0);
    EXPECT_TRUE(recorded_messages(&tree).empty());
    EXPECT_EQ(save_files(&tree), only_cfg);
}
