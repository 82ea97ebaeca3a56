// tests/e2e/idle_test.cpp - the page waiting for input: the reader sleeps on
// the display while the page waits, with the library's background input
// thread held; a signal that ends the program in that wait must still end
// it, by that signal, through the reader's own shutdown, not leave it
// hanging on the held thread.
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
