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

struct parsed {
    int ok;
    std::string issue;   // "" when none
    int setup_only, screen_window, scale;
};

parsed parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "paginor");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(NULL);
    reader_options o;
    parsed p;
    p.ok = parse_command_line((int)args.size(), argv.data(), &o);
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
    struct { std::vector<std::string> args; int ok; const char *issue, *article, *log; } cases[] = {
        { { "--article", "story.htm", "a.zin" }, 1, "a.zin", "story.htm", NULL },
        { { "a.zin", "--article=story.htm" }, 1, "a.zin", "story.htm", NULL },
        { { "--article-log", "/tmp/log", "--article", "x.htm", "a.zin" }, 1, "a.zin", "x.htm", "/tmp/log" },
        { { "--article-log", "log", "--window", "a.zin" }, 1, "a.zin", NULL, "log" },
        { { "a.zin" }, 1, "a.zin", NULL, NULL },
        { { "--article", "x.htm" }, 0, NULL, NULL, NULL },                 // nothing to open
        { { "a.zin", "--article" }, 0, NULL, NULL, NULL },
        { { "--article", "", "a.zin" }, 0, NULL, NULL, NULL },
        { { "--article=", "a.zin" }, 0, NULL, NULL, NULL },
        { { "a.zin", "--article-log" }, 0, NULL, NULL, NULL },
        { { "--article", std::string(ARTICLE_NAME_SIZE, 'a'), "a.zin" }, 0, NULL, NULL, NULL },
        { { "--article", std::string(ARTICLE_NAME_SIZE - 1, 'a'), "a.zin" }, 1, "a.zin", NULL, NULL },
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
            shown += " [" + a.substr(0, 20) + "]";
        int ok = parse_command_line((int)args.size(), argv.data(), &o);
        EXPECT_EQ(ok, c.ok) << shown;
        if (!ok)
            continue;
        EXPECT_STREQ(o.issue, c.issue) << shown;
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

TEST(CommandLineTest, IssueSetupAndScreenOptions)
{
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
        // The usage message: nothing to open, unknown options, bad factors.
        { {}, 0, "", 0, MODE_SAVED, 0 },
        { { "--window" }, 0, "", 0, -1, 0 },
        { { "--bogus", "a.zin" }, 0, "", 0, MODE_SAVED, 0 },
        { { "-x", "a.zin" }, 0, "", 0, MODE_SAVED, 0 },
        { { "--scale", "a.zin" }, 0, "", 0, MODE_SAVED, 0 },
        { { "--scale", "0", "a.zin" }, 0, "", 0, MODE_SAVED, 0 },
        { { "--scale", "17", "a.zin" }, 0, "", 0, MODE_SAVED, 0 },
        { { "--scale", "2x", "a.zin" }, 0, "", 0, MODE_SAVED, 0 },
        { { "--scale", "-1", "a.zin" }, 0, "", 0, MODE_SAVED, 0 },
        { { "--scale=", "a.zin" }, 0, "", 0, MODE_SAVED, 0 },
        { { "a.zin", "--scale" }, 0, "", 0, MODE_SAVED, 0 },
        { { "a.zin", "b.zin", "--bogus" }, 0, "", 0, MODE_SAVED, 0 },
        { { "--scale" }, 0, "", 0, MODE_SAVED, 0 },
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &a : c.args)
            shown += " [" + a + "]";
        parsed p = parse(c.args);
        EXPECT_EQ(p.ok, c.ok) << shown;
        if (!c.ok)
            continue;
        EXPECT_EQ(p.issue, c.issue) << shown;
        EXPECT_EQ(p.setup_only, c.setup) << shown;
        EXPECT_EQ(p.screen_window, c.window) << shown;
        EXPECT_EQ(p.scale, c.scale) << shown;
    }
}

class ScreenSettingsTest : public ::testing::Test {
protected:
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
        remove(path.c_str());
        remove((path + ".new").c_str());
        rmdir(dir);
    }
    void write(const char *text)
    {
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
            screen_settings s = { window, scale, whole }, r = { 7, 7, 7 };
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
    EXPECT_FALSE(read_screen_settings(path.c_str(), &s));
    EXPECT_EQ(s.screen_window, -1);
    EXPECT_EQ(s.scale, 2);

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
        EXPECT_TRUE(read_screen_settings(path.c_str(), &r)) << c.text;
        EXPECT_EQ(r.screen_window, c.window) << c.text;
        EXPECT_EQ(r.scale, c.scale) << c.text;
    }
}

// "fit = any" or "fit = whole"; anything else keeps what was there.
TEST_F(ScreenSettingsTest, FitLineChoosesAnyOrWholeFactors)
{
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
        screen_settings r = { -1, 2, c.start };
        EXPECT_TRUE(read_screen_settings(path.c_str(), &r)) << c.text;
        EXPECT_EQ(r.whole, c.whole) << c.text;
    }
}

TEST_F(ScreenSettingsTest, UnwritableFolderLeavesNothing)
{
    std::string bad = std::string(dir) + "/missing/screen.cfg";
    screen_settings s = { -1, 0 };
    EXPECT_FALSE(write_screen_settings(bad.c_str(), &s));
    // An over-long path is refused, not cut.
    std::string long_path(600, 'a');
    EXPECT_FALSE(write_screen_settings(long_path.c_str(), &s));
}
