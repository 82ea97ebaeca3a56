// tests/e2e/idle_test.cpp - the page waiting for input: the reader sleeps on
// the display while the page waits, with the library's background input
// thread held; a signal that ends the program in that wait must still end
// it, by that signal, through the reader's own shutdown, not leave it
// hanging on the held thread. And a still page wakes the reader rarely.
#include <signal.h>
#include <X11/keysym.h>

#include "session.h"

class IdleSignal : public ReaderTest, public ::testing::WithParamInterface<int> {};

TEST_P(IdleSignal, SignalInTheWaitEndsTheReader)
{
    prepare(24);
    ASSERT_TRUE(open_navigation(shipped_skin));
    // Input first, so the wait has been entered and left and entered again:
    // the first link followed.
    key_tap(&xs, XK_Tab);
    key_tap(&xs, XK_Return);
    EXPECT_TRUE(wait_marker(shipped_skin, a_marker)) << "the link was not followed";
    ASSERT_TRUE(reader_running(&reader));
    ASSERT_EQ(kill(reader.pid, GetParam()), 0);
    EXPECT_TRUE(wait_reader_exit(&reader, 5000)) << "the reader did not end on signal " << GetParam();
    // Ended by that signal after the reader's own shutdown: not by an abort
    // of a library that found its thread held, and not by the library
    // shutting itself down inside a signal handler. The shutdown kept the
    // last place read (the linked article).
    EXPECT_EQ(reader_signal(&reader), GetParam());
    EXPECT_EQ(reader_stderr(&reader).find("Shutting down Allegro due to signal"), std::string::npos)
        << reader_stderr(&reader);
    EXPECT_NE(read_file(tree.save + "bookmarks.cfg").find("\nlast 0 "), std::string::npos)
        << read_file(tree.save + "bookmarks.cfg");
    EXPECT_EQ(save_files(&tree), std::vector<std::string>({ "bookmarks.cfg", "zin.cfg" }));
}

INSTANTIATE_TEST_SUITE_P(Signals, IdleSignal, ::testing::Values(SIGTERM, SIGINT));

// The page waiting with nothing moving: all the reader's threads together
// (the reader loop, the library's input and timer threads, the sound
// output) wake at most this many times a second. A count of wakeups, each
// a switch of a thread out of the processor, not a time.
enum { IDLE_WAKEUPS_PER_SECOND = 20, IDLE_SPAN_MS = 4000 };

struct idle_case {
    const char *name;
    unsigned long key;   // pressed once before the page is left alone; 0: none
};

static void PrintTo(const idle_case &c, std::ostream *os)
{
    *os << c.name;
}

class IdleWakeups : public ReaderTest, public ::testing::WithParamInterface<idle_case> {};

TEST_P(IdleWakeups, StillPageWakesTheReaderRarely)
{
    prepare(24);
    // The navigation issue plays its module: the sound output runs too.
    ASSERT_TRUE(open_navigation(shipped_skin));
    sync_pointer(600, 300);
    if (GetParam().key) {
        key_tap(&xs, GetParam().key);
        ASSERT_TRUE(reader_running(&reader));
    }
    // Past what the last input started (a frame, a scroll and what shows
    // while scrolling, a notice).
    sleep_ms(2500);
    std::vector<thread_switches> before = process_thread_switches(reader.pid);
    ASSERT_FALSE(before.empty());
    sleep_ms(IDLE_SPAN_MS);
    std::vector<thread_switches> after = process_thread_switches(reader.pid);
    ASSERT_TRUE(reader_running(&reader));
    double rate = wakeups_per_second(before, after, IDLE_SPAN_MS / 1000.0);
    std::string threads;
    for (const thread_switches &a : after)
        for (const thread_switches &b : before)
            if (a.tid == b.tid)
                threads += " " + a.name + ":" + std::to_string(a.switches - b.switches);
    EXPECT_GE(rate, 0);
    EXPECT_LE(rate, IDLE_WAKEUPS_PER_SECOND) << "switches over " << IDLE_SPAN_MS << " ms:" << threads;
    // Still a reader: the next key is taken.
    key_tap(&xs, XK_Down);
    EXPECT_EQ(quit_with_esc(), 0);
}

INSTANTIATE_TEST_SUITE_P(Still, IdleWakeups,
                         ::testing::Values(idle_case{ "MusicOn", 0 }, idle_case{ "MusicOff", XK_m },
                                           idle_case{ "AfterAScroll", XK_Down }),
                         [](const ::testing::TestParamInfo<idle_case> &i) { return std::string(i.param.name); });

// A key held down scrolls on by the server's key repeat, each repeat waking
// the wait that sleeps with the timers at rest.
TEST_F(ReaderTest, HeldKeyScrollsOnWhileTheTimersRest)
{
    prepare(24);
    const skin_geometry &g = shipped_skin;
    std::string zin = tree.root + "long.zin";
    ASSERT_TRUE(build_issue(zin, long_issue(60)));
    ASSERT_TRUE(open_issue(zin, g, index_marker));
    sync_pointer(600, g.text_y2 - 5);
    sleep_ms(500);   // the wait has slept with the timers at rest
    key_down(&xs, XK_Down);
    sleep_ms(1200);
    key_up(&xs, XK_Down);
    sleep_ms(300);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    int offset = 0;
    ASSERT_TRUE(long_article_offset(&shot, g, &offset));
    // The press itself scrolls one line; the repeats, from the server's
    // repeat delay on, many more.
    EXPECT_LE(offset, -5 * g.line_h) << "the held key scrolled " << -offset / g.line_h << " lines";
    EXPECT_EQ(quit_with_esc(), 0);
}
