// Tests of the sound layer: the call order the reader uses, failures with a
// last error and a message, outputs that cannot open, and freeing or closing
// while a module plays. SDL's "disk" driver stands in for a sound card.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <midas.h>
#include "../../lib/midas/midas_internal.h"

// Runs each sound layer test in its own clean state: the fixture resets the layer, points SDL's
// disk driver at a fresh recording file, and closes and resets again afterwards. Tests then take
// the path startup, options, init, load, play, and judge playback by the row and position in the
// play status and by the size of the recording. The temporary directory and the generated module
// are made on first use and shared by the tests of one process. Output choice and environment must
// be set before init, since that is where the output is opened.
static std::string temp_dir()
{
    static std::string dir;
    if (dir.empty()) {
        // mkdtemp replaces the X's in place, so the template has to be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/midas_test_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    return dir;
}

// The module the tests play: written by our own module maker.
static std::string test_module()
{
    // Cached for the process, so a module that was made once is reused. After a failed run the
    // path stays empty, and the next call tries again.
    static std::string path;
    if (path.empty()) {
        path = temp_dir() + "/loop.xm";
        std::string cmd = std::string(PAGINOR_BINARY_DIR) + "/bin/mkxm " + path + " 2";
        if (system(cmd.c_str()) != 0)
            path.clear();
    }
    return path;
}

// Opening with "wb" truncates, so a second call with the same name replaces the file.
static std::string write_file(const char *name, const std::string &content)
{
    std::string path = temp_dir() + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    return path;
}

// Gives -1 for a file that cannot be opened, which keeps "never created" apart from "created but
// empty" (0).
static long file_size(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fclose(f);
    return n;
}

class Midas : public ::testing::Test {
protected:
    std::string recording;
    void SetUp() override
    {
        midas_reset();
        recording = temp_dir() + "/out.raw";
        // The recording of an earlier test would otherwise satisfy, or spoil, the checks on its
        // size.
        remove(recording.c_str());
        // Set again for every test, because some tests switch the driver and the environment
        // outlives them.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);
        // A fatal failure here skips the test body, so no test runs without a module to play.
        ASSERT_FALSE(test_module().empty());
    }
    void TearDown() override
    {
        MIDASclose();
        midas_reset();
    }
    // Returns void because the ASSERT macros require it. The options go in between startup and
    // init.
    void start()
    {
        ASSERT_TRUE(MIDASstartup());
        MIDASsetOption(MIDAS_OPTION_DSOUND_HWND, 0);
        MIDASsetOption(MIDAS_OPTION_DSOUND_MODE, 3);
        ASSERT_TRUE(MIDASinit()) << MIDASgetErrorMessage(MIDASgetLastError());
    }
};

TEST_F(Midas, ReaderCallOrderSucceedsAndPlays)
{
    std::string cfg = temp_dir() + "/musicwin.cfg";
    remove(cfg.c_str());
    MIDASloadConfig(cfg.c_str());                    // missing: the first start
    EXPECT_EQ(MIDASgetLastError(), 0);
    EXPECT_TRUE(MIDASsaveConfig(cfg.c_str()));
    EXPECT_GT(file_size(cfg), 0);
    start();
    MIDASmodule m = MIDASloadModule(test_module().c_str());
    ASSERT_TRUE(m) << MIDASgetErrorMessage(MIDASgetLastError());
    MIDASmodulePlayHandle h = MIDASplayModule(m, -1);
    ASSERT_NE(h, 0u);
    MIDASplayStatus st;
    ASSERT_TRUE(MIDASgetPlayStatus(h, &st));
    usleep(700 * 1000);
    ASSERT_TRUE(MIDASgetPlayStatus(h, &st));
    // Row and position are joined into one number: position 1, row 0 gives 64, so a module that
    // has just entered a new position still counts as advanced.
    EXPECT_GT(st.row + 64 * st.position, 0u) << "the module did not advance";
    EXPECT_GT(file_size(recording), 0) << "nothing reached the output";
    EXPECT_TRUE(MIDASstopModule(h));
    EXPECT_TRUE(MIDASfreeModule(m));
    EXPECT_TRUE(MIDASstopBackgroundPlay());
    EXPECT_TRUE(MIDASclose());
}

TEST_F(Midas, PausedModuleHoldsItsPlace)
{
    start();
    MIDASmodule m = MIDASloadModule(test_module().c_str());
    ASSERT_TRUE(m);
    MIDASmodulePlayHandle h = MIDASplayModule(m, -1);
    usleep(300 * 1000);
    ASSERT_TRUE(MIDASpauseModule(h, 1));
    MIDASplayStatus before, after;
    ASSERT_TRUE(MIDASgetPlayStatus(h, &before));
    usleep(400 * 1000);
    ASSERT_TRUE(MIDASgetPlayStatus(h, &after));
    EXPECT_EQ(before.row, after.row);
    EXPECT_EQ(before.position, after.position);
    ASSERT_TRUE(MIDASpauseModule(h, 0));
    usleep(400 * 1000);
    ASSERT_TRUE(MIDASgetPlayStatus(h, &after));
    // Comparing the joined number catches a move to another position that happens to land on the
    // same row.
    EXPECT_NE(before.row + 64 * before.position, after.row + 64 * after.position);
    EXPECT_TRUE(MIDASfreeModule(m));
}

struct failure_case {
    const char *what;
    int (*call)(void);
};

// At file scope because the table below holds plain function pointers, and only lambdas without
// captures convert to those.
static std::string bad_module_path;

TEST_F(Midas, FailuresGiveFalseWithErrorAndMessage)
{
    bad_module_path = write_file("random.xm", std::string("\x13\x37 not a module at all, just words", 34));
    std::string empty = write_file("empty.xm", "");
    const failure_case cases[] = {
        { "init before startup", [] { return MIDASinit(); } },
        { "load before init", [] { return (int)(intptr_t)MIDASloadModule(bad_module_path.c_str()); } },
    };
    for (const failure_case &c : cases) {
        // Each case starts from a reset layer, so neither an earlier startup nor an earlier error
        // can decide its result.
        midas_reset();
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_NE(MIDASgetLastError(), 0) << c.what;
        EXPECT_STRNE(MIDASgetErrorMessage(MIDASgetLastError()), "") << c.what;
    }
    start();
    const char *paths[] = { bad_module_path.c_str(), empty.c_str(), "/nonexistent/x.xm" };
    for (const char *p : paths) {
        EXPECT_EQ(MIDASloadModule(p), (MIDASmodule)0) << p;
        EXPECT_NE(MIDASgetLastError(), 0) << p;
    }
    MIDASplayStatus st;
    // No module has been played yet in this test, so no handle has been given out.
    EXPECT_FALSE(MIDASgetPlayStatus(12345, &st));
    EXPECT_STREQ(MIDASgetErrorMessage(MIDASgetLastError()), "Invalid play handle");
    EXPECT_FALSE(MIDASstopModule(0));
    EXPECT_FALSE(MIDASfreeModule(0));
    EXPECT_EQ(MIDASplayModule(0, 1), 0u);
}

TEST_F(Midas, ClosingAndFreeingWhilePlayingIsSafe)
{
    start();
    MIDASmodule a = MIDASloadModule(test_module().c_str());
    MIDASmodule b = MIDASloadModule(test_module().c_str());
    ASSERT_TRUE(a && b);
    MIDASmodulePlayHandle h = MIDASplayModule(a, -1);
    usleep(100 * 1000);
    EXPECT_TRUE(MIDASfreeModule(a));              // freed while playing
    MIDASplayStatus st;
    EXPECT_FALSE(MIDASgetPlayStatus(h, &st));     // its handle is gone with it
    MIDASplayModule(b, -1);
    usleep(100 * 1000);
    EXPECT_TRUE(MIDASclose());                    // closed while playing
    EXPECT_TRUE(MIDASclose());                    // and again, as the error path may
    EXPECT_TRUE(MIDASfreeModule(b));
}

TEST_F(Midas, AutomaticOutputWithoutDevicePlaysSilently)
{
    // Replaces the driver chosen in SetUp, and must come before init.
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    start();
    EXPECT_TRUE(midas_is_silent());
    MIDASmodule m = MIDASloadModule(test_module().c_str());
    ASSERT_TRUE(m);
    MIDASmodulePlayHandle h = MIDASplayModule(m, -1);
    EXPECT_NE(h, 0u);
    MIDASplayStatus st;
    EXPECT_TRUE(MIDASgetPlayStatus(h, &st));
    EXPECT_TRUE(MIDASfreeModule(m));
}

// ALSA without a single device (an empty configuration): SDL's driver
// starts, the default device does not open. The layer stays silent with the
// subsystem up, so that the start does not wait for SDL's device-watching
// thread to wake, and closing takes the subsystem down.
TEST_F(Midas, AutomaticOutputWithoutDeviceKeepsTheSubsystemUntilClosed)
{
    std::string conf = temp_dir() + "/empty_alsa.conf";
    FILE *f = fopen(conf.c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    // SetUp does not restore ALSA_CONFIG_PATH, so the skip has to unset it as well as the normal
    // end.
    if (!midas_driver_starts()) {
        unsetenv("ALSA_CONFIG_PATH");
        GTEST_SKIP() << "SDL's ALSA driver does not start here";
    }
    // The probe must leave the subsystem down, or the check after start would not show that init
    // brought it up.
    ASSERT_FALSE(midas_audio_up());
    start();
    EXPECT_TRUE(midas_is_silent());
    EXPECT_TRUE(midas_audio_up());
    MIDASclose();
    EXPECT_FALSE(midas_audio_up());
    // A named device that cannot open still takes the subsystem down at once.
    ASSERT_TRUE(midas_set_output("Speakers that are not there"));
    ASSERT_TRUE(MIDASstartup());
    EXPECT_FALSE(MIDASinit());
    EXPECT_FALSE(midas_audio_up());
    unsetenv("ALSA_CONFIG_PATH");
}

TEST_F(Midas, NamedOutputThatCannotOpenFailsInit)
{
    ASSERT_TRUE(midas_set_output("Speakers that are not there"));
    ASSERT_TRUE(MIDASstartup());
    EXPECT_FALSE(MIDASinit());
    EXPECT_STREQ(MIDASgetErrorMessage(MIDASgetLastError()), "Unable to open the sound output device");
}

TEST_F(Midas, ConfigurationRoundTrip)
{
    std::string cfg = temp_dir() + "/round.cfg";
    const char *outputs[] = { "", MIDAS_OUTPUT_NONE, "Built-in Audio Analog Stereo" };
    for (const char *out : outputs) {
        midas_reset();
        ASSERT_TRUE(midas_set_output(out));
        ASSERT_TRUE(MIDASsaveConfig(cfg.c_str()));
        // Clears the chosen output, so the value compared below can only have come from the file.
        midas_reset();
        ASSERT_TRUE(MIDASloadConfig(cfg.c_str()));
        EXPECT_STREQ(midas_output(), out);
    }
    EXPECT_FALSE(MIDASsaveConfig("/nonexistent-dir/musicwin.cfg"));
    EXPECT_NE(MIDASgetLastError(), 0);
}

TEST_F(Midas, NoSoundOutputOpensNoDevice)
{
    ASSERT_TRUE(midas_set_output(MIDAS_OUTPUT_NONE));
    start();
    EXPECT_TRUE(midas_is_silent());
    MIDASmodule m = MIDASloadModule(test_module().c_str());
    MIDASmodulePlayHandle h = MIDASplayModule(m, -1);
    usleep(200 * 1000);
    // SetUp removed the recording, so -1 shows that it was not created at all; an opened but
    // unused output would give 0.
    EXPECT_EQ(file_size(recording), -1) << "no output may be opened";
    EXPECT_NE(h, 0u);
    EXPECT_TRUE(MIDASfreeModule(m));
}
