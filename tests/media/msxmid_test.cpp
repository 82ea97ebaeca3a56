// Tests of the music front: the issue's module is played and its file
// removed, the music flag pauses and resumes, the shutdown handles a module
// that is off or absent, and a module that does not load means no music.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <allegro.h>
#include "media/msxmid.h"
#include "common/allbase.h"
#include "common/config.h"
#include "../../lib/midas/midas_internal.h"

// The directory is made on the first call and kept for the whole process, so a name gives the same
// path each time. mkdtemp writes the final name over the six X characters, which is why the
// template is a writable array.
static std::string temp_path(const char *name)
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/msxmid_test_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    return dir + "/" + name;
}

static bool exists(const std::string &p)
{
    return access(p.c_str(), F_OK) == 0;
}

// Runs the generator through the shell and returns the path only when it exits with 0. An empty
// string means failure.
static std::string make_module(const char *name)
{
    std::string path = temp_path(name);
    std::string cmd = std::string(PAGINOR_BINARY_DIR) + "/bin/mkxm " + path + " 1";
    return system(cmd.c_str()) == 0 ? path : std::string();
}

class MusicFront : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The library is installed once per process, while the player and its globals go back to
        // zero before each test.
        static bool started = false;
        if (!started) {
            install_allegro(SYSTEM_NONE, &errno, atexit);
            started = true;
        }
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        midas_reset();
        module = 0;
        playHandle = 0;
        music = 0;
        run_setup = 0;
    }
};

TEST_F(MusicFront, PlaysTheModuleAndRemovesItsFile)
{
    std::string path = make_module("tmp.xm");
    ASSERT_FALSE(path.empty());
    InitMsx();
    StartMsx(path.c_str());
    // The file is already gone here, yet the play status can still be read below, so playback
    // doesn't need it.
    EXPECT_FALSE(exists(path)) << "the temporary module file stays behind";
    EXPECT_TRUE(music);
    ASSERT_NE(playHandle, 0u);
    UpdMsxInfo();
    MIDASplayStatus st;
    EXPECT_TRUE(MIDASgetPlayStatus(playHandle, &st));
    CloseMsx();
    EXPECT_EQ(module, (MIDASmodule)0);
}

TEST_F(MusicFront, SwitchedOffModuleIsPausedAndFreedAtShutdown)
{
    std::string path = make_module("off.xm");
    InitMsx();
    StartMsx(path.c_str());
    music = 0;
    SetMsxPlaying(music);
    MIDASplayStatus a, b;
    ASSERT_TRUE(MIDASgetPlayStatus(playHandle, &a));
    usleep(300 * 1000);
    ASSERT_TRUE(MIDASgetPlayStatus(playHandle, &b));
    // At 64 rows to a position, position 2 row 10 counts as 138. Equal counts 300 ms apart mean
    // playback stood still.
    EXPECT_EQ(a.row + 64 * a.position, b.row + 64 * b.position) << "music kept playing while off";
    CloseMsx();   // frees a module that was never stopped
    EXPECT_EQ(module, (MIDASmodule)0);
}

TEST_F(MusicFront, IssueWithoutMusicShutsDownCleanly)
{
    InitMsx();
    SetMsxPlaying(-1);   // nothing to resume
    CloseMsx();
    EXPECT_EQ(module, (MIDASmodule)0);
}

// A module that does not load (damaged, cut short, no module at all) means
// no music: one line on standard error, the music flag stays off, no module,
// no file left, and the shutdown goes as for an issue without music.
TEST_F(MusicFront, AModuleThatDoesNotLoadMeansNoMusicAndOneLine)
{
    std::string good = make_module("good.xm");
    ASSERT_FALSE(good.empty());
    FILE *g = fopen(good.c_str(), "rb");
    ASSERT_TRUE(g);
    std::string bytes;
    for (int c; (c = fgetc(g)) != EOF;)
        bytes.push_back((char)c);
    fclose(g);
    struct { const char *what; std::string bytes; } cases[] = {
        { "no module", "certainly not an extended module" },
        { "cut in its header", bytes.substr(0, 40) },
        { "empty", "" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        midas_reset();
        module = 0;
        playHandle = 0;
        music = 0;
        std::string path = temp_path("bad.xm"), err = temp_path("stderr.txt");
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        fclose(f);
        fflush(stderr);
        int saved = dup(2);
        FILE *e = fopen(err.c_str(), "w");
        dup2(fileno(e), 2);
        InitMsx();
        StartMsx(path.c_str());
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        fclose(e);
        EXPECT_EQ(module, (MIDASmodule)0);
        EXPECT_EQ(playHandle, (MIDASmodulePlayHandle)0);
        EXPECT_EQ(music, 0);
        EXPECT_FALSE(exists(path));
        FILE *o = fopen(err.c_str(), "r");
        ASSERT_TRUE(o);
        char line[256] = "", more[256] = "";
        fgets(line, sizeof line, o);
        EXPECT_EQ(fgets(more, sizeof more, o), nullptr) << "more than one line: " << more;
        fclose(o);
        EXPECT_STREQ(line, "Paginor: music.xm does not load (Invalid module file): no music\n");
        SetMsxPlaying(-1);   // the music button finds nothing to resume
        CloseMsx();
    }
}
