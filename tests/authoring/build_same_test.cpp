// mkzin build of a long article full of the markup that once made it slow
// (links to places, preformatted and ascii blocks closed in either case,
// letters converted to the code page, notes on every line) writes the same
// issue and the same messages as it always did: the stored digests were
// made by the build before it gathered anchors once an article and found a
// raw block's end in one walk.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include "authoring.h"

// 60 coloured lines, then `blocks` stretches of mixed markup: each links
// to a place of its own article (every third one not marked), to a place
// of story.htm, and holds a block of each kind.
static std::string long_markup_article(int blocks)
{
    std::string s = "<html><head><title>long</title></head><body>\n";
    char line[512];
    for (int k = 1; k < 60; k++) {
        int r = k * 37 % 256, g = k * 91 % 256, b = k * 151 % 256;
        snprintf(line, sizeof line,
                 "<font color=\"#%02x%02x%02x\" bgcolor=\"#%02x%02x%02x\">MMMMMMMMMM</font><br>\n", r, g, b, r, g,
                 b);
        s += line;
    }
    for (int i = 0; i < blocks; i++) {
        snprintf(line, sizeof line,
                 "<h3><a name=\"sec%d\">Section %d</a></h3>\n"
                 "<p>Zażółć gęślą jaźń — “quoted” text, a&nbsp;space & an ampersand, <code>code</code>.\n"
                 "<ul><li><a href=\"#sec%d\">back</a> <a href=\"story.htm#%s\">story</a>"
                 " <a href=\"#id%d\">by id</a></li></ul>\n",
                 i, i, i % 3 == 2 ? i + 100000 : i / 2, i % 4 ? "end" : "nowhere", i);
        s += line;
        snprintf(line, sizeof line,
                 "<div id=\"id%d\"><font color=\"#%02x0000\">red</font> <font face=\"computeroutput\">x</font></div>\n"
                 "<pre>line → one\n  two ½</pre>\n<PRE>upper ≤ case\n</PRE>\n<ascii>┌─┐ box</ascii>\n",
                 i, i % 256);
        s += line;
    }
    return s + "<pre>not closed\n</body></html>\n";
}

TEST(Build, ALongArticleOfLinksAndBlocksBuildsAsItAlwaysDid)
{
    std::string dir = temp_dir("build_same_test"), out;
    ASSERT_EQ(run("mkdir -p " + quote(dir + "/issue")), 0);
    write_file(dir + "/issue/zin.cfg", "ident = \"same\"\n");
    write_file(dir + "/issue/index.htm", long_markup_article(400));
    write_file(dir + "/issue/story.htm", "<BODY><A NAME=\"end\">The end.</A></BODY>");
    // Run in the folder's parent: the messages name "issue/index.htm".
    int rc = run("cd " + quote(dir) + " && " + mkzin + " build --keep-going -o issue.zin issue 2>messages.txt", &out);
    EXPECT_EQ(rc, 1) << out;   // the unmarked places are errors
    std::string messages = read_file(dir + "/messages.txt");
    // What the messages say, so a change of digest points at its cause.
    EXPECT_NE(messages.find("issue/index.htm:81: error: link to a place its article does not mark (the reader "
                            "opens it at its top): #SEC100002"),
              std::string::npos)
        << messages.substr(0, 4000);
    EXPECT_NE(messages.find("link to a place its article does not mark (the reader opens it at its top): "
                            "STORY.HTM#NOWHERE"),
              std::string::npos);
    EXPECT_EQ(messages.find("#SEC1\n"), std::string::npos) << "a marked place reported";
    EXPECT_EQ(messages.find("#ID"), std::string::npos) << "a place marked by an ID reported";
    EXPECT_EQ(messages.find("STORY.HTM#END"), std::string::npos);
    ASSERT_EQ(run("cd " + quote(dir) + " && sha256sum issue.zin messages.txt", &out), 0) << out;
    EXPECT_EQ(out,
              "47310fced7a9c332c2acc46d99c1669190d70e0ded6023861dac8e6ef494cb5b  issue.zin\n"
              "703ad97bd3a8aaf51b8babe6c3884c44e5e6c3118bb6e521619bfd0fd2c71c24  messages.txt\n");
    run("rm -rf " + quote(dir));
}
