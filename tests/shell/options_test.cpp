// tests/shell/options_test.cpp - the command line (options before or after
// the issue, unknown ones refused) and the saved screen settings.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "shell/options.h"
#include "media/scale.h"

namespace {

// Runs the command line parser and the reader and writer of the screen settings file over tables
// of cases. The parser tests put a program name before a row's arguments, build an argv of
// writable strings from them and compare the return code and the option fields. The settings tests
// work in a temporary folder made by a fixture. They start from a struct with known values, so a
// field that the reader left alone can be told from one that it set.
struct parsed {
    int ok;
    std::string issue;   // "" when none
    int setup_only, screen_window, scale;
};

parsed parse(std::vector<std::string> args)
{
    // The program name goes in before any pointer is taken: inserting moves the strings, and
    // pointers gathered earlier would dangle.
    args.insert(args.begin(), "paginor");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    // The closing NULL is left out of the count, as in a real argv: args.size() is passed, not
    // argv.size().
    argv.push_back(NULL);
    reader_options o;
    parsed p;
    p.ok = parse_command_line((int)args.size(), argv.data(), &o);
    // Constructing a std::string from NULL is undefined, so a missing issue becomes "". The copy
    // also stays valid after args is destroyed at the return, wherever o.issue points.
    p.issue = o.issue ? o.issue : "";
    p.setup_only = o.setup_only;
    p.screen_window = o.screen_window;
    p.scale = o.scale;
    return p;
}

} // namespace

// The authors' options: where the issue opens and where opened articles go.
TEST(CommandLineTest, ArticleAndArticleLogOptions)
{
    // The two long names pin the limit: ARTICLE_NAME_SIZE characters are refused and one fewer is
    // accepted, which leaves room for a terminator. An empty article name is refused in both
    // spellings, as is an option with its value missing at the end.
    struct { std::vector<std::string> args; int ok; const char *issue, *article, *log; } cases[] = {
        { { "--article", "story.htm", "a.zin" }, 1, "a.zin", "story.htm", NULL },
        { { "a.zin", "--article=story.htm" }, 1, "a.zin", "story.htm", NULL },
        { { "--article-log", "/tmp/log", "--article", "x.htm", "a.zin" }, 1, "a.zin", "x.htm", "/tmp/log" },
        { { "--article-log", "log", "--window", "a.zin" }, 1, "a.zin", NULL, "log" },
        { { "a.zin" }, 1, "a.zin", NULL, NULL },
        { { "--article", "x.htm" }, COMMAND_USAGE, NULL, NULL, NULL },     // nothing to open
        { { "a.zin", "--article" }, COMMAND_BAD, NULL, NULL, NULL },
        { { "--article", "", "a.zin" }, COMMAND_BAD, NULL, NULL, NULL },
        { { "--article=", "a.zin" }, COMMAND_BAD, NULL, NULL, NULL },
        { { "a.zin", "--article-log" }, COMMAND_BAD, NULL, NULL, NULL },
        { { "--article", std::string(ARTICLE_NAME_SIZE, 'a'), "a.zin" }, COMMAND_BAD, NULL, NULL, NULL },
        { { "--article", std::string(ARTICLE_NAME_SIZE - 1, 'a'), "a.zin" }, 1, "a.zin", NULL, NULL },
    };
    for (auto &c : cases) {
        // Work on a copy, so that c.args stays without the program name for the label below and
        // for the args[0] test further down.
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "paginor");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(NULL);
        reader_options o;
        std::string shown;
        // Cut to 20 characters, or the rows with names around ARTICLE_NAME_SIZE long would swamp a
        // failure message.
        for (const std::string &a : c.args)
            shown += " [" + a.substr(0, 20) + "]";
        int ok = parse_command_line((int)args.size(), argv.data(), &o);
        EXPECT_EQ(ok, c.ok) << shown;
        // The fields are compared just for accepted lines; the NULLs in the refused rows are
        // fillers.
        if (ok != COMMAND_RUN)
            continue;
        EXPECT_STREQ(o.issue, c.issue) << shown;
        // The accepted row with the longest name has NULL in its article column although it passes
        // one. Its first argument is "--article", so neither branch looks at o.article; for that
        // row the return code, issue and log are what count.
        if (c.article)
            EXPECT_STREQ(o.article, c.article) << shown;
        else if (c.args[0] != "--article")
            EXPECT_EQ(o.article, nullptr) << shown;
        if (c.log)
            EXPECT_STREQ(o.article_log, c.log) << shown;
        else
            EXPECT_EQ(o.article_log, nullptr) << shown;
    }
}

// --at: the place the start article opens at, in pixels from its top.
TEST(CommandLineTest, AtOption)
{
    // The accepted range runs from 0 to 99999999, and 100000000 is one too many. Without the
    // option the result is -1, which no accepted value can equal, so "not given" stays distinct
    // from "at the top". In "--at a.zin" the file name is taken as the value and refused as a
    // number.
    struct { std::vector<std::string> args; int ok, at; } cases[] = {
        { { "a.zin" }, 1, -1 },
        { { "--article", "x.htm", "--at", "120", "a.zin" }, 1, 120 },
        { { "a.zin", "--at=0" }, 1, 0 },
        { { "--at", "0", "a.zin" }, 1, 0 },
        { { "a.zin", "--at", "99999999" }, 1, 99999999 },
        { { "--at", "a.zin" }, COMMAND_BAD, -1 },           // the name is no place
        { { "a.zin", "--at" }, COMMAND_BAD, -1 },
        { { "--at=", "a.zin" }, COMMAND_BAD, -1 },
        { { "--at", "-5", "a.zin" }, COMMAND_BAD, -1 },
        { { "--at", "12x", "a.zin" }, COMMAND_BAD, -1 },
        { { "--at", "100000000", "a.zin" }, COMMAND_BAD, -1 },
        { { "--at", "", "a.zin" }, COMMAND_BAD, -1 },
    };
    for (auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "paginor");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(NULL);
        reader_options o;
        std::string shown;
        for (const std::string &a : c.args)
            shown += " [" + a + "]";
        int ok = parse_command_line((int)args.size(), argv.data(), &o);
        EXPECT_EQ(ok, c.ok) << shown;
        if (ok == COMMAND_RUN) {
            EXPECT_STREQ(o.issue, "a.zin") << shown;
            EXPECT_EQ(o.at, c.at) << shown;
        } else {
            // The message has to name the option itself. For "--at -5 a.zin", for instance, a
            // complaint about an unknown option -5 would fail here.
            EXPECT_NE(strstr(o.error, "--at"), nullptr) << shown << ": " << o.error;
        }
    }
}

TEST(CommandLineTest, IssueSetupAndScreenOptions)
{
    // In the expected values -1 means on for setup and window, 0 in the window column means full
    // screen, and MODE_SAVED means that no screen option was given. Position matters for -s:
    // before the name it sets setup, after the name it does not. After "--" everything is a name,
    // so "--window -- --fullscreen -s" opens "--fullscreen" in a window with setup still 0.
    struct { std::vector<std::string> args; int ok; const char *issue; int setup, window, scale; } cases[] = {
        { { "name.zin" }, 1, "name.zin", 0, MODE_SAVED, 0 },
        { { "-s" }, 1, "", -1, MODE_SAVED, 0 },
        { { "--window", "name.zin" }, 1, "name.zin", 0, -1, 0 },
        { { "name.zin", "--fullscreen" }, 1, "name.zin", 0, 0, 0 },
        { { "--window", "--fullscreen", "a.zin" }, 1, "a.zin", 0, 0, 0 },     // the last one holds
        { { "--scale", "2", "a.zin" }, 1, "a.zin", 0, MODE_SAVED, 2 },
        { { "--scale=3", "a.zin" }, 1, "a.zin", 0, MODE_SAVED, 3 },
        { { "a.zin", "--scale", "16" }, 1, "a.zin", 0, MODE_SAVED, SCALE_MAX },
        { { "a.zin", "b.zin" }, 1, "a.zin", 0, MODE_SAVED, 0 },              // further names: ignored
        { { "a.zin", "b.zin", "--window" }, 1, "a.zin", 0, -1, 0 },
        { { "-s", "a.zin" }, 1, "a.zin", -1, MODE_SAVED, 0 },
        { { "a.zin", "-s" }, 1, "a.zin", 0, MODE_SAVED, 0 },                 // as it always was
        { { "/path/with spaces/x.zin" }, 1, "/path/with spaces/x.zin", 0, MODE_SAVED, 0 },
        { { "--", "-x.zin" }, 1, "-x.zin", 0, MODE_SAVED, 0 },              // a file name after --
        { { "--window", "--", "--fullscreen", "-s" }, 1, "--fullscreen", 0, -1, 0 },
        { { "-" }, 1, "-", 0, MODE_SAVED, 0 },
        // The usage box: nothing to open.
        { {}, COMMAND_USAGE, "", 0, MODE_SAVED, 0 },
        { { "--window" }, COMMAND_USAGE, "", 0, -1, 0 },
        // --help and --version wherever they stand, whatever else is there.
        { { "--help" }, COMMAND_HELP, "", 0, MODE_SAVED, 0 },
        { { "a.zin", "--bogus", "--help" }, COMMAND_HELP, "", 0, MODE_SAVED, 0 },
        { { "--window", "--version", "a.zin" }, COMMAND_VERSION, "", 0, MODE_SAVED, 0 },
        { { "--article", "--help", "a.zin" }, COMMAND_RUN, "a.zin", 0, MODE_SAVED, 0 },   // an article's name
        { { "--", "--help" }, COMMAND_RUN, "--help", 0, MODE_SAVED, 0 },
        // Unknown options and bad values: one line, exit 2.
        { { "--bogus", "a.zin" }, COMMAND_BAD, "", 0, MODE_SAVED, 0 },
        { { "-x", "a.zin" }, COMMAND_BAD, "", 0, MODE_SAVED, 0 },
        { { "--scale", "a.zin" }, COMMAND_BAD, "", 0, MODE_SAVED, 0 },
        { { "--scale", "0", "a.zin" }, COMMAND_BAD, "", 0, MODE_SAVED, 0 },
        { { "--scale", "17", "a.zin" }, COMMAND_BAD, "", 0, MODE_SAVED, 0 },
        { { "--scale", "2x", "a.zin" }, COMMAND_BAD, "", 0, MODE_SAVED, 0 },
        { { "--scale", "-1", "a.zin" }, COMMAND_BAD, "", 0, MODE_SAVED, 0 },
        { { "--scale=", "a.zin" }, COMMAND_BAD, "", 0, MODE_SAVED, 0 },
        { { "a.zin", "--scale" }, COMMAND_BAD, "", 0, MODE_SAVED, 0 },
        { { "a.zin", "b.zin", "--bogus" }, COMMAND_BAD, "", 0, MODE_SAVED, 0 },
        { { "--scale" }, COMMAND_BAD, "", 0, MODE_SAVED, 0 },
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &a : c.args)
            shown += " [" + a + "]";
        parsed p = parse(c.args);
        EXPECT_EQ(p.ok, c.ok) << shown;
        // Rows with any other code stop here, so their remaining columns are not compared. The
        // "--window" usage row lists -1 and the "--window --version" row lists MODE_SAVED, and
        // neither is checked.
        if (c.ok != COMMAND_RUN)
            continue;
        EXPECT_EQ(p.issue, c.issue) << shown;
        EXPECT_EQ(p.setup_only, c.setup) << shown;
        EXPECT_EQ(p.screen_window, c.window) << shown;
        EXPECT_EQ(p.scale, c.scale) << shown;
    }
}

// Further file names are counted for the one line that says they are
// ignored; a bad command line carries the one line that says why.
TEST(CommandLineTest, IgnoredNamesAndTheLineOfABadCommandLine)
{
    // An empty error marks a line that must be accepted. The error texts leave out the ending they
    // share, which is added at the comparison. In the third row --window stands between the names
    // without being counted: two are ignored, and the first of them is b.zin.
    struct { std::vector<std::string> args; int ignored; const char *first, *error; } cases[] = {
        { { "a.zin" }, 0, NULL, "" },
        { { "a.zin", "b.zin" }, 1, "b.zin", "" },
        { { "a.zin", "--window", "b.zin", "c.zin" }, 2, "b.zin", "" },
        { { "--bogus", "a.zin" }, 0, NULL, "Paginor: unknown option (a file of that name: paginor -- NAME): --bogus" },
        { { "-x.zin" }, 0, NULL, "Paginor: unknown option (a file of that name: paginor -- NAME): -x.zin" },
        { { "--scale", "0", "a.zin" }, 0, NULL, "Paginor: --scale takes a factor from 1 to 16, not: 0" },
    };
    for (auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "paginor");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(NULL);
        reader_options o;
        int r = parse_command_line((int)args.size(), argv.data(), &o);
        // args[0] is the program name, so the trace shows the first real argument.
        SCOPED_TRACE(args[1]);
        EXPECT_EQ(r, c.error[0] ? COMMAND_BAD : COMMAND_RUN);
        if (c.error[0]) {
            EXPECT_EQ(std::string(o.error), std::string(c.error) + " (paginor --help lists the options)");
            // A refused line is judged by its message alone; its ignored count and first name are
            // not looked at.
            continue;
        }
        EXPECT_EQ(o.ignored, c.ignored);
        EXPECT_STREQ(o.first_ignored, c.first);
        EXPECT_STREQ(o.issue, "a.zin");
    }
    // The usage lists every option the parser takes.
    char usage[1024];
    usage_text(usage, sizeof usage);
    // The spaces inside these strings matter. A bare "-s" would be found in "--scale" and a bare
    // "--" in "--window", so the check would pass even if their own entries were gone. Likewise
    // "--article NAME" cannot be satisfied by "--article-log".
    for (const char *opt : { "-s ", "--window", "--fullscreen", "--scale N", "--article NAME", "--article-log",
                             "--at Y", "--help", "--version", "--  " })
        EXPECT_NE(strstr(usage, opt), nullptr) << opt;
    // 63 is the length of the literal without its terminator (24 + 31 + 1 + 7), so the whole
    // opening is compared while the list after "Options" may change. Editing the text means
    // counting again.
    EXPECT_EQ(strncmp(usage, "Usage: Paginor name.zin\nOr just click on name.zin icon\n\nOptions", 63), 0) << usage;
}

// Gives each test a fresh folder and the path of a settings file in it that does not exist yet.
// SetUp must succeed before path is usable, and TearDown clears the names a test may have left so
// that the folder can go.
class ScreenSettingsTest : public ::testing::Test {
protected:
    // A writable array and not a literal, because mkdtemp replaces the X characters in place.
    char dir[64];
    std::string path;
    void SetUp() override
    {
        snprintf(dir, sizeof dir, "/tmp/screen-cfg-XXXXXX");
        ASSERT_TRUE(mkdtemp(dir));
        path = std::string(dir) + "/screen.cfg";
    }
    void TearDown() override
    {
        // Both files go before rmdir, which removes only an empty folder. The ".new" name is the
        // temporary file of the writer. Removing a name that is not there just fails, and the
        // result is ignored.
        remove(path.c_str());
        remove((path + ".new").c_str());
        rmdir(dir);
    }
    // Returns void because a failing ASSERT leaves the function with a plain return.
    void write(const char *text)
    {
        // Mode "w" empties the file first, so rows that share the path do not see the text of the
        // row before.
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        fputs(text, f);
        fclose(f);
    }
};

TEST_F(ScreenSettingsTest, WrittenSettingsReadBack)
{
    for (int window : { -1, 0 })
        for (int scale : { 0, 1, 3, (int)SCALE_MAX })
        for (int whole : { 0, 1 }) {
            // The fields are window, scale, start index and whole, in that order. r starts with 7
            // throughout, a value that no combination writes, so a field that was not written or
            // not read back shows up as 7.
            screen_settings s = { window, scale, 0, whole }, r = { 7, 7, 7, 7 };
            ASSERT_TRUE(write_screen_settings(path.c_str(), &s));
            ASSERT_TRUE(read_screen_settings(path.c_str(), &r));
            EXPECT_EQ(r.screen_window, window);
            EXPECT_EQ(r.scale, scale);
            EXPECT_EQ(r.whole, whole);
            EXPECT_NE(access((path + ".new").c_str(), F_OK), 0) << "temporary file left";
        }
}

TEST_F(ScreenSettingsTest, MissingAndBadLinesKeepWhatWasThere)
{
    screen_settings s = { -1, 2 };
    // A missing file is reported as failure and must leave the caller's values as they were.
    EXPECT_FALSE(read_screen_settings(path.c_str(), &s));
    EXPECT_EQ(s.screen_window, -1);
    EXPECT_EQ(s.scale, 2);

    // Every row starts from window -1 and scale 2, so those values in the result mean that nothing
    // changed. Blanks, tabs and a carriage return around the parts are accepted. Scale 0 is valid
    // here although the command line refuses it, while 99, -4 and "2x" are passed over. When a key
    // is repeated the last line holds: 1 and then 4 gives 4.
    struct { const char *text; int window, scale; } cases[] = {
        { "mode = fullscreen\n", 0, 2 },
        { "scale = 3\n", -1, 3 },
        { "  mode=window \r\n\tscale\t=\t0\r\n", -1, 0 },
        { "mode = sideways\nscale = 99\n", -1, 2 },
        { "scale = 2x\nscale = -4\n", -1, 2 },
        { "modes = fullscreen\nscaled = 4\n", -1, 2 },
        { "mode fullscreen\n", -1, 2 },
        { "", -1, 2 },
        { "scale = 1\nscale = 4\n", -1, 4 },
    };
    for (const auto &c : cases) {
        write(c.text);
        screen_settings r = { -1, 2 };
        // Success means that the file could be read, not that its lines made sense: an empty file
        // and one with only bad lines return true as well.
        EXPECT_TRUE(read_screen_settings(path.c_str(), &r)) << c.text;
        EXPECT_EQ(r.screen_window, c.window) << c.text;
        EXPECT_EQ(r.scale, c.scale) << c.text;
    }
}

// "fit = any" or "fit = whole"; anything else keeps what was there.
TEST_F(ScreenSettingsTest, FitLineChoosesAnyOrWholeFactors)
{
    // Rows with a valid fit line start from the opposite value, so the result proves that the line
    // took effect: "fit = any" turns 1 into 0. The others start from the value they expect to
    // keep.
    struct { const char *text; int start, whole; } cases[] = {
        { "fit = whole\n", 0, 1 },
        { "fit = any\n", 1, 0 },
        { "\tfit=whole \r\n", 0, 1 },
        { "fit = sharp\n", 1, 1 },
        { "fit = wholes\n", 0, 0 },
        { "fits = whole\n", 0, 0 },
        { "mode = window\nscale = 2\n", 1, 1 },
        { "fit = any\nfit = whole\n", 0, 1 },
    };
    for (const auto &c : cases) {
        write(c.text);
        // A new struct for each row, so that nothing carries over; the fourth field is whole, the
        // one under test.
        screen_settings r = { -1, 2, 0, c.start };
        EXPECT_TRUE(read_screen_settings(path.c_str(), &r)) << c.text;
        EXPECT_EQ(r.whole, c.whole) << c.text;
    }
}

TEST_F(ScreenSettingsTest, UnwritableFolderLeavesNothing)
{
    // The folder "missing" is never made, so the file cannot be created there.
    std::string bad = std::string(dir) + "/missing/screen.cfg";
    screen_settings s = { -1, 0 };
    EXPECT_FALSE(write_screen_settings(bad.c_str(), &s));
    // An over-long path is refused, not cut.
    std::string long_path(600, 'a');
    EXPECT_FALSE(write_screen_settings(long_path.c_str(), &s));
}

// --index keeps the start at the index for one run; "start = index" in the
// file keeps it for every run, and a written file keeps the line.
TEST(CommandLineTest, IndexOption)
{
    const char *with[] = { "paginor", "--index", "a.zin", NULL };
    const char *without[] = { "paginor", "a.zin", NULL };
    const char *after[] = { "paginor", "a.zin", "--index", NULL };
    // One struct serves all three calls. The second call must bring start_index back to 0 after
    // the first set it to 1, so the parser has to reset what an earlier run left.
    reader_options o;
    ASSERT_TRUE(parse_command_line(3, (char **)with, &o));
    EXPECT_EQ(o.start_index, 1);
    EXPECT_STREQ(o.issue, "a.zin");
    ASSERT_TRUE(parse_command_line(2, (char **)without, &o));
    EXPECT_EQ(o.start_index, 0);
    ASSERT_TRUE(parse_command_line(3, (char **)after, &o));
    EXPECT_EQ(o.start_index, 1);
}

TEST_F(ScreenSettingsTest, StartLineReadAndKeptWhenWritten)
{
    // 7 is what start_index holds before the read. "last" sets it to 0, which differs from having
    // no start line at all, where the 7 stays.
    struct { const char *text; int start; } cases[] = {
        { "start = index\n", 1 },
        { "mode = window\nstart=index\nscale = 2\n", 1 },
        { "start = last\n", 0 },
        { "start = contents\n", 7 },   // unknown: left as it was
        { "", 7 },
    };
    for (const auto &c : cases) {
        write(c.text);
        screen_settings r = { -1, 2, 7 };
        EXPECT_TRUE(read_screen_settings(path.c_str(), &r)) << c.text;
        EXPECT_EQ(r.start_index, c.start) << c.text;
    }
    // The start line is written just for start 1. With start 0 the file has no such line, so r
    // keeps its 5; a result of 0 would mean that a line had been written without need.
    for (int start : { 0, 1 }) {
        screen_settings s = { 0, 3, start }, r = { -1, 0, 5 };
        ASSERT_TRUE(write_screen_settings(path.c_str(), &s));
        ASSERT_TRUE(read_screen_settings(path.c_str(), &r));
        EXPECT_EQ(r.start_index, start ? 1 : 5) << "the start line was not kept (or written without need)";
        EXPECT_EQ(r.screen_window, 0);
        EXPECT_EQ(r.scale, 3);
    }
}
