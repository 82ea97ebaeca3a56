// tests/e2e/signals_test.cpp - the real reader ended from outside: a
// signal at any moment of its start ends it by that signal, never by an
// abort, a crash or a hang, and leaves nothing behind; a signal ignored at
// start stays ignored; a signal while reading keeps the last place read; a
// display that goes away ends the reader with the place kept; Esc and the
// close request end an unpacking that waits on a slow source.
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

#include "session.h"

namespace {

class Signals : public ReaderTest {
protected:
    const skin_geometry &g = builtin_skin;
    std::string zin;

    void SetUp() override
    {
        ReaderTest::SetUp();
        prepare();
        remove_skin();
        zin = tree.root + "long.zin";
        ASSERT_TRUE(build_issue(zin, long_issue(60)));
    }
    int at_line(int lines)
    {
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            int offset;
            return long_article_offset(img, g, &offset) && offset == -lines * g.line_h;
        }, 5000);
    }
    // A starter in a folder of its own that runs the tree's reader after
    // `prelude` (shell commands); the reader's program folder stays the tree's.
    app_tree starter(const std::string &prelude)
    {
        app_tree s = tree;
        s.root = tree.root + "starter/";
        mkdir(s.root.c_str(), 0755);
        write_file(s.root + "paginor", "#!/bin/sh\n" + prelude + "\nexec '" + tree.root + "paginor' \"$@\"\n");
        chmod((s.root + "paginor").c_str(), 0755);
        return s;
    }
    std::string last_place(int lines)
    {
        return "\nlast -" + std::to_string(lines * g.line_h) + " index.htm\n";
    }
    // Signals `sig` at random moments of the first 100 ms of `runs` starts:
    // each run ends by that signal within a bounded wait, with nothing left
    // in SAVE.
    void signal_at_start(int sig, int runs, unsigned seed)
    {
        std::mt19937 rng(seed);
        for (int run = 0; run < runs; run++) {
            int at_us = (int)(rng() % 100000);
            SCOPED_TRACE("run " + std::to_string(run) + ", " + strsignal(sig) + " after " + std::to_string(at_us) + " us");
            ASSERT_TRUE(start_reader(&reader, &tree, &xs, { zin }));
            usleep((useconds_t)at_us);
            ASSERT_EQ(kill(reader.pid, sig), 0);
            bool ended = wait_reader_exit(&reader, 5000);
            EXPECT_TRUE(ended) << "the reader hangs";
            if (!ended) {
                kill_reader(&reader);
                continue;
            }
            EXPECT_EQ(reader_signal(&reader), sig)
                << "exit code " << reader_exit_code(&reader) << ", stderr: " << reader_stderr(&reader);
            EXPECT_EQ(save_files(&tree), std::vector<std::string>{ "zin.cfg" });
            EXPECT_TRUE(recorded_messages(&tree).empty()) << recorded_messages(&tree)[0];
        }
    }
};

TEST_F(Signals, SeventySigintsAtRandomMomentsOfTheStartEachEndTheReaderByThatSignal)
{
    signal_at_start(SIGINT, 70, 11);
}

TEST_F(Signals, FortySigtermsAtRandomMomentsOfTheStartEachEndTheReaderByThatSignal)
{
    signal_at_start(SIGTERM, 40, 23);
}

// SIGINT ignored when the reader started (a script's `&`, nohup), then sent
// at start and while reading: the reader runs on and ends normally.
TEST_F(Signals, ASigintIgnoredAtStartLeavesTheReaderRunning)
{
    app_tree ignoring = starter("trap '' INT");
    std::mt19937 rng(5);
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(start_reader(&reader, &ignoring, &xs, { zin }));
        usleep((useconds_t)(rng() % 100000));
        kill(reader.pid, SIGINT);
        ASSERT_TRUE(wait_marker(g, index_marker)) << "exit code " << reader_exit_code(&reader)
                                                  << ", signal " << reader_signal(&reader);
        kill(reader.pid, SIGINT);
        key_tap(&xs, XK_Down);
        EXPECT_TRUE(at_line(1)) << "the reader does not read on";
        EXPECT_TRUE(reader_running(&reader)) << "signal " << reader_signal(&reader);
        EXPECT_EQ(quit_with_esc(), 0);
        remove((tree.save + "bookmarks.cfg").c_str());
    }
}

// SIGTERM, SIGINT and SIGHUP after scrolling: the reader ends by the
// signal, with the last place read kept and nothing else left.
TEST_F(Signals, ASignalWhileReadingKeepsTheLastPlace)
{
    int lines = 2;
    for (int sig : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(strsignal(sig));
        // At the index each time: the place kept by the signal before
        // would otherwise be where the start opens.
        ASSERT_TRUE(open_issue(zin, g, index_marker, { "--index" }));
        for (int i = 0; i < lines; i++)
            key_tap(&xs, XK_Down);
        ASSERT_TRUE(at_line(lines));
        ASSERT_EQ(kill(reader.pid, sig), 0);
        ASSERT_TRUE(wait_reader_exit(&reader, 5000)) << "the reader did not end";
        EXPECT_EQ(reader_signal(&reader), sig) << reader_stderr(&reader);
        std::string file = read_file(tree.save + "bookmarks.cfg");
        EXPECT_NE(file.find(last_place(lines)), std::string::npos) << "the last place was not kept:\n" << file;
        EXPECT_EQ(save_files(&tree), (std::vector<std::string>{ "bookmarks.cfg", "zin.cfg" }));
        lines++;
    }
}

// The X server killed while the reader reads: it ends (exit code 1, one
// line naming the lost connection), the last place kept, nothing left.
TEST_F(Signals, KillingTheXServerEndsTheReaderWithThePlaceKept)
{
    ASSERT_TRUE(open_issue(zin, g, index_marker));
    for (int i = 0; i < 3; i++)
        key_tap(&xs, XK_Down);
    ASSERT_TRUE(at_line(3));
    // The harness's own connection goes first, then the server is killed.
    stop_xserver(&xs);
    ASSERT_TRUE(wait_reader_exit(&reader, 3000)) << "the reader hangs without its display";
    EXPECT_EQ(reader_signal(&reader), 0);
    EXPECT_EQ(reader_exit_code(&reader), 1);
    EXPECT_NE(reader_stderr(&reader).find("connection to the X server was lost"), std::string::npos)
        << reader_stderr(&reader);
    std::string file = read_file(tree.save + "bookmarks.cfg");
    EXPECT_NE(file.find(last_place(3)), std::string::npos) << "the last place was not kept:\n" << file;
    EXPECT_EQ(save_files(&tree), (std::vector<std::string>{ "bookmarks.cfg", "zin.cfg" }));
}

// An issue whose source stalls halfway: Esc, and in another run the
// reader's own close request (Alt+F4 without a window manager), end the
// reader with exit code 0 and nothing left behind.
TEST_F(Signals, EscAndTheCloseRequestEndAnUnpackingThatWaitsOnItsSource)
{
    std::string bytes = read_file(zin), fifo = tree.root + "slow.zin";
    ASSERT_GT(bytes.size(), 100u);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (int by_close = 0; by_close < 2; by_close++) {
        SCOPED_TRACE(by_close ? "close request" : "Esc");
        ASSERT_TRUE(start_reader(&reader, &tree, &xs, { fifo }));
        int fd = -1;
        ASSERT_TRUE(wait_until([&] {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0 || !reader_running(&reader);
        })) << "the reader did not open its issue";
        ASSERT_GE(fd, 0) << reader_stderr(&reader);
        ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size() / 2), (ssize_t)(bytes.size() / 2));
        // The window is up and the unpacking line is on it.
        ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
            return progress_line_at(img, 2, "Unpacking issue...");
        })) << "no unpacking line";
        sleep_ms(300);
        EXPECT_TRUE(reader_running(&reader));
        if (by_close) {
            key_down(&xs, XK_Alt_L);
            key_tap(&xs, XK_F4);
            key_up(&xs, XK_Alt_L);
        } else {
            key_tap(&xs, XK_Escape);
        }
        EXPECT_TRUE(wait_reader_exit(&reader, 5000)) << "the reader still waits on its source";
        close(fd);
        if (reader_running(&reader))
            kill_reader(&reader);
        EXPECT_EQ(reader_signal(&reader), 0);
        EXPECT_EQ(reader_exit_code(&reader), 0) << reader_stderr(&reader);
        EXPECT_EQ(save_files(&tree), std::vector<std::string>{ "zin.cfg" });
    }
}

}  // namespace
