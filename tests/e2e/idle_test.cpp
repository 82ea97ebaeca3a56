// tests/e2e/idle_test.cpp - the page waiting for input: the reader sleeps on
// the display while the page waits, with the library's background input
// thread held; a signal that ends the program in that wait (the library
// shuts itself down from its signal handler) must still end it, not leave
// it hanging on the held thread.
#include <signal.h>
#include <X11/keysym.h>

#include "session.h"

class IdleSignal : public ReaderTest, public ::testing::WithParamInterface<int> {};

TEST_P(IdleSignal, SignalInTheWaitEndsTheReader)
{
    prepare(24);
    ASSERT_TRUE(open_navigation(shipped_skin));
    // Input first, so the wait has been entered and left and entered again.
    key_tap(&xs, XK_Down);
    sleep_ms(300);
    ASSERT_TRUE(reader_running(&reader));
    ASSERT_EQ(kill(reader.pid, GetParam()), 0);
    EXPECT_TRUE(wait_reader_exit(&reader, 5000)) << "the reader did not end on signal " << GetParam();
    // Ended by that signal after the library shut down cleanly: not by an
    // abort of a library that found its thread held.
    EXPECT_EQ(reader_signal(&reader), GetParam());
    EXPECT_NE(reader_stderr(&reader).find("Shutting down Allegro due to signal"), std::string::npos)
        << reader_stderr(&reader);
}

INSTANTIATE_TEST_SUITE_P(Signals, IdleSignal, ::testing::Values(SIGTERM, SIGINT));
