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
    // The box's two lines, then every option.
    std::vector<std::string> m = recorded_messages(&tree);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].compare(0, 55, "Usage: Paginor name.zin\nOr just click on name.zin icon\n"), 0) << m[0];
    for (const char *opt : { "--window", "--fullscreen", "--scale N", "--article NAME", "--help", "--version" })
        EXPECT_NE(m[0].find(opt), std::string::npos) << opt;
    EXPECT_EQ(save_files(&tree), only_cfg);
}

// File managers may pass several files: the first is opened, the others
// are named in one line on standard error.
TEST_F(ReaderTest, FurtherFileNamesAreIgnoredWithOneLine)
{
    prepare();
    remove_skin();
    std::string zin = tree.root + "nav.zin";
    ASSERT_TRUE(build_issue(zin, navigation_issue()));
    run({ zin, tree.root + "other.zin", "--window", tree.root + "third.zin" });
    ASSERT_TRUE(wait_marker(builtin_skin, index_marker));
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_EQ(reader_stderr(&reader), "Paginor: " + tree.root + "other.zin and the names after it ignored: one issue at a time (" +
                                          zin + " is opened)\n");
    EXPECT_TRUE(recorded_messages(&tree).empty());
}

// Depth of the X screen, and whether the skin file is there.
class ProgressLines : public ReaderTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

// The issue is handed over through a named pipe: the reader blocks on it
// while unpacking, so the progress lines stay on screen until the test has
// looked at them; then the issue's bytes go through and the reader goes on.
TEST_P(ProgressLines, DrawnInWhiteInTheReadersFontThenReaderRunsAndEndsWithEsc)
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
        return progress_line_at(img, 2, "Unpacking issue...");
    })) << "no progress line for the issue";
    EXPECT_TRUE(progress_line_at(&shot, 0, "Paginor v 2.0"));
    EXPECT_TRUE(progress_line_at(&shot, 1, "Loading skin..."));
    EXPECT_TRUE(progress_word_at(&shot, 1, "Loading skin...", shipped ? "ok" : "none: using default"));
    // The text kit's letters: anti-aliased, more than two levels of ink.
    EXPECT_GT(ink_levels(&shot, 5, progress_y(1), 5 + kit_text_width("Loading skin..."), progress_y(2) - 1,
                         rgb{ 0, 0, 0 }), 2);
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
        // x ends the intro picture and means nothing after it; Space
        // would scroll the index off the page were it to land late.
        if (!shown && g.has_intro)
            key_tap(&xs, XK_x);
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

// A long unpacking shows how far it got on the unpacking line: from a pipe,
// whose size is unknown, the megabytes unpacked so far; "ok" replaces the
// figure at the end.
TEST_F(ReaderTest, ALongUnpackingShowsItsMegabytesOnTheUnpackingLine)
{
    prepare(24);
    std::vector<dat_object> objects = navigation_issue();
    // Bytes that bzip2 cannot shrink: the pipe's bytes are the unpacked ones.
    std::string noise(6 << 20, '\0');
    unsigned s = 12345;
    for (char &c : noise) {
        s = s * 1664525u + 1013904223u;
        c = (char)(s >> 24);
    }
    objects.push_back({ "noise.txt", noise });
    std::string real = tree.root + "big.zin", pipe = tree.root + "big_pipe.zin";
    ASSERT_TRUE(build_issue(real, objects));
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    // The issue's common data file, next after the unpacking, is a pipe
    // too: opening it holds the reader on the finished unpacking line until
    // the test lets it go, so its "ok" is not a moment to be caught.
    std::string common = tree.root + "DATA/e2e.dat";
    ASSERT_EQ(mkfifo(common.c_str(), 0644), 0);
    run({ pipe });
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return progress_line_at(img, 2, "Unpacking issue...");
    }));
    const int figure_x = progress_word_x("Unpacking issue..."), row_y = progress_y(2);
    int fd = open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string bytes = read_file(real);
    size_t first = bytes.size() / 2, second = bytes.size() / 4;
    ASSERT_EQ(write(fd, bytes.data(), first), (ssize_t)first);
    sleep_ms(800);   // past the half second; the next bytes move the figure
    ASSERT_EQ(write(fd, bytes.data() + first, second), (ssize_t)second);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return find_kit_text(img, figure_x, row_y, figure_x + 40, row_y, "MB", rgb{ 255, 255, 255 }, rgb{ 0, 0, 0 });
    })) << "no progress on the unpacking line";
    size_t rest = bytes.size() - first - second;
    ASSERT_EQ(write(fd, bytes.data() + first + second, rest), (ssize_t)rest);
    close(fd);
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return progress_word_at(img, 2, "Unpacking issue...", "ok");
    }));
    EXPECT_FALSE(find_kit_text(&shot, figure_x, row_y, figure_x + 60, row_y, "MB", rgb{ 255, 255, 255 }, rgb{ 0, 0, 0 }));
    // Let the reader go: each turn lets a waiting open through and ends a
    // waiting read with an empty file, as many times as the reader opens it.
    // An empty common data file is one that is not there.
    EXPECT_TRUE(wait_until([&] {
        int w = open(common.c_str(), O_RDWR | O_NONBLOCK);
        if (w >= 0) {
            sleep_ms(20);
            close(w);
        }
        return grab_screen(&xs, &shot) && !progress_line_at(&shot, 2, "Unpacking issue...");
    })) << "the reader did not go on past the unpacking";
    EXPECT_TRUE(reader_running(&reader));
}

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

// The setup path: the sound output window, then the setup window, which
// starts from the system folder beside the reader (not from the path stored
// before); OK stores both configurations. With "-s" the reader ends there,
// even when a configuration exists; on a first start without one it goes
// on and opens the issue.
class SetupPath : public ReaderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SetupPath, SoundAndSetupWindowsThenEndOrOpenTheIssue)
{
    bool switch_s = GetParam();
    prepare(24, 0);
    remove_skin();
    std::string fresh = tree.root + "SYSTEM";
    if (switch_s) {
        ASSERT_TRUE(write_file(tree.save + "zin.cfg", zin_cfg_bytes("/stored/before")));
        run({ "-s" });
    } else {
        std::string zin = tree.root + "nav.zin";
        ASSERT_TRUE(build_issue(zin, navigation_issue()));
        run({ zin });
    }
    pass_sound_window();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_TRUE(kit_field_text_at(&shot, 110, 206, fresh.c_str(), rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 }))
        << "the field does not start from " << fresh;
    // Right after the mode switch the window has been seen to miss a click
    // on a loaded machine; OK is clicked again while nothing was written.
    int written = 0;
    for (int tries = 0; tries < 3 && !written; tries++) {
        point(280, 300);
        click(&xs);
        written = wait_until([&] { return read_file(tree.save + "zin.cfg").size() == 257; }, 3000);
    }
    ASSERT_TRUE(written) << "OK did not write the configuration";

    if (switch_s) {
        ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS));
        EXPECT_EQ(reader_exit_code(&reader), 0);
    } else {
        move_pointer(&xs, 600, 300);
        ASSERT_TRUE(wait_marker(builtin_skin, index_marker)) << "the issue did not open after the setup";
        EXPECT_EQ(quit_with_esc(), 0);
    }
    std::string cfg = read_file(tree.save + "zin.cfg");
    ASSERT_EQ(cfg.size(), 257u);
    EXPECT_EQ(cfg[0], '1');
    EXPECT_EQ(std::string(cfg.c_str() + 1), fresh);
    EXPECT_TRUE(recorded_messages(&tree).empty());
    EXPECT_EQ(save_files(&tree), (std::vector<std::string>{ "musicwin.cfg", "zin.cfg" }));
}

INSTANTIATE_TEST_SUITE_P(Starts, SetupPath, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "switch_s" : "first_start");
                         });
