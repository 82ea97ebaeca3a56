// tests/media/idle_test.cpp - the input wait's bookkeeping without a display:
// waits nest, an end without a begin does nothing, the signal handlers are
// taken only while a wait is open, and the library's shutdown lets every
// open wait go.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include <allegro.h>
#include "media/idle.h"

namespace {

void (*handler_of(int sig))(int)
{
    struct sigaction sa;
    sigaction(sig, NULL, &sa);
    return sa.sa_handler;
}

class Idle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0); }
    void TearDown() override
    {
        while (idle_depth() > 0)
            idle_end();
        allegro_exit();
    }
};

TEST_F(Idle, WaitsNestAndAnEndWithoutABeginDoesNothing)
{
    EXPECT_EQ(idle_depth(), 0);
    idle_end();
    EXPECT_EQ(idle_depth(), 0);
    idle_begin();
    idle_begin();
    EXPECT_EQ(idle_depth(), 2);
    idle_end();
    EXPECT_EQ(idle_depth(), 1);
    idle_end();
    idle_end();
    EXPECT_EQ(idle_depth(), 0);
}

TEST_F(Idle, SignalHandlersAreTakenOnlyWhileAWaitIsOpen)
{
    const int sigs[] = { SIGTERM, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGFPE, SIGILL };
    void (*before[7])(int);
    for (int i = 0; i < 7; i++)
        before[i] = handler_of(sigs[i]);
    idle_begin();
    for (int i = 0; i < 7; i++)
        EXPECT_NE(handler_of(sigs[i]), before[i]) << sigs[i];
    void (*taken)(int) = handler_of(SIGTERM);
    idle_begin();   // a nested wait takes nothing more
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(handler_of(sigs[i]), taken) << sigs[i];
    idle_end();
    EXPECT_EQ(handler_of(SIGTERM), taken);
    idle_end();
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(handler_of(sigs[i]), before[i]) << sigs[i];
}

TEST_F(Idle, LibraryShutdownLetsEveryOpenWaitGo)
{
    void (*before)(int) = handler_of(SIGTERM);
    idle_begin();
    idle_begin();
    allegro_exit();
    EXPECT_EQ(idle_depth(), 0);
    EXPECT_EQ(handler_of(SIGTERM), before);
    // A new start and a new wait work as the first did.
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    idle_begin();
    EXPECT_EQ(idle_depth(), 1);
    EXPECT_NE(handler_of(SIGTERM), before);
    allegro_exit();
    EXPECT_EQ(idle_depth(), 0);
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
}

TEST_F(Idle, WithoutADisplayTheSleepReportsNoInput)
{
    idle_begin();
    idle_take_input();   // no display: nothing to take, nothing breaks
    EXPECT_EQ(idle_sleep(0), 0);
    EXPECT_EQ(idle_sleep(5), 0);
    EXPECT_EQ(idle_sleep(-3), 0);
    idle_end();
}

TEST_F(Idle, RequestToEndInTheBusyPartOfAWaitIsCarriedOutAtItsNextSleep)
{
    // The wait takes the signal, the program goes on to its next sleep and
    // ends there: the library shut down, its message, then the signal.
    EXPECT_EXIT(
        {
            idle_begin();
            raise(SIGTERM);
            fprintf(stderr, "still running\n");
            idle_sleep(0);
            fprintf(stderr, "past the sleep\n");
            exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "still running\nShutting down Allegro due to signal #15\n$");
    // Or at the end of the wait, when it ends first.
    EXPECT_EXIT(
        {
            idle_begin();
            raise(SIGINT);
            fprintf(stderr, "still running\n");
            idle_end();
            fprintf(stderr, "past the end\n");
            exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "still running\nShutting down Allegro due to signal #2\n$");
}

}  // namespace
