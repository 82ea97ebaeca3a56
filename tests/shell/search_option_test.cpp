// tests/shell/search_option_test.cpp - the command line of a search across
// the shelf: --search WORDS FOLDER in any order, WORDS never empty, and the
// folder needed; --find WORDS, which opens an issue at a hit.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "shell/options.h"

TEST(CommandLineTest, SearchOption)
{
    struct { std::vector<std::string> args; int ok; const char *folder, *words, *find = NULL; } cases[] = {
        { { "--search", "zolw", "shelf" }, COMMAND_RUN, "shelf", "zolw" },
        { { "shelf", "--search", "zolw kot" }, COMMAND_RUN, "shelf", "zolw kot" },
        { { "--search=--window", "shelf" }, COMMAND_RUN, "shelf", "--window" },   // the words are the value
        { { "--search", "--help", "shelf" }, COMMAND_RUN, "shelf", "--help" },     // a word, not an option
        { { "--search", "zolw" }, COMMAND_BAD, NULL, NULL },                       // no folder
        { { "shelf", "--search" }, COMMAND_BAD, NULL, NULL },
        { { "--search", "", "shelf" }, COMMAND_BAD, NULL, NULL },
        { { "--search=", "shelf" }, COMMAND_BAD, NULL, NULL },
        { { "a.zin" }, COMMAND_RUN, "a.zin", NULL },
        { { "--find", "zolw", "--article", "b.htm", "a.zin" }, COMMAND_RUN, "a.zin", NULL, "zolw" },
        { { "a.zin", "--find" }, COMMAND_BAD, NULL, NULL },
        { { "--find", "", "a.zin" }, COMMAND_BAD, NULL, NULL },
        { { "--find", "zolw" }, COMMAND_USAGE, NULL, NULL },                       // nothing to open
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
        int command = parse_command_line((int)args.size(), argv.data(), &o);
        EXPECT_EQ(command, c.ok) << shown;
        if (command != COMMAND_RUN)
            continue;
        EXPECT_STREQ(o.issue, c.folder) << shown;
        if (c.words)
            EXPECT_STREQ(o.search, c.words) << shown;
        else
            EXPECT_EQ(o.search, nullptr) << shown;
        if (c.find)
            EXPECT_STREQ(o.find, c.find) << shown;
        else
            EXPECT_EQ(o.find, nullptr) << shown;
    }
}
