// Tests of the authoring check: the demo issue passes, and a small issue with
// one of every kind of mistake gets each reported and a non-zero exit.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>

static const std::string bin = PAGINOR_BINARY_DIR;
static const std::string mkzin = bin + "/tools/mkzin/mkzin";

static std::string temp_dir()
{
    char tmpl[] = "/tmp/zincheck_test_XXXXXX";
    return mkdtemp(tmpl);
}

static void write(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Runs `cmd`, returns its exit code; its output goes to *out.
static int run(const std::string &cmd, std::string *out)
{
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AuthoringCheck, DemoIssueHasNoProblems)
{
    std::string out;
    int rc = run(mkzin + " check " + PAGINOR_APP_DIR + "/demo.zin", &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("no problems found"), std::string::npos) << out;
    EXPECT_NE(out.find("link index.htm -> STORY.HTM"), std::string::npos) << out;
    EXPECT_NE(out.find("music.xm"), std::string::npos) << out;
}

TEST(AuthoringCheck, ReportsEveryKindOfProblem)
{
    std::string dir = temp_dir(), issue = dir + "/broken";
    ASSERT_EQ(system(("mkdir -p " + issue).c_str()), 0);
    write(issue + "/zin.cfg", "name = \"broken\"\n");                    // no ident keyword
    write(issue + "/music.xm", "this is not a module");
    write(issue + "/index.htm",
          "<HTML><BODY>\n"
          "<A HREF=\"there.htm\">a link to nowhere</A><BR>\n"
          "<IMG SRC=\"missing.bmp\"><BR>\n"
          "<IMG SRC=\"progressive.jpg\"><BR>\n"
          "<IMG SRC=pic.bmp><BR>\n"
          "<BLINK>old habits</BLINK><BR/>\n"
          "<FONT CLASS=\"comic12\">no such style</FONT>\n"
          "fish & chips\n"
          "</BODY></HTML>\n");
    ASSERT_EQ(system(("convert -size 16x16 xc:red BMP3:" + issue + "/pic.bmp").c_str()), 0);
    ASSERT_EQ(system(("convert -size 16x16 xc:blue ppm:- | cjpeg -progressive > " + issue +
                      "/progressive.jpg").c_str()), 0);
    std::string out;
    int rc = run(mkzin + " check " + issue, &out);
    EXPECT_EQ(rc, 1) << out;
    const char *expected[] = {
        "no ident found",
        "the sound layer cannot load it",
        "link to missing article THERE.HTM",
        "picture MISSING.BMP not found",
        "PROBLEM progressive.jpg: a JPEG the reader cannot decode",
        "write the picture name in double quotes",
        "tag <BLINK> is ignored by the reader",
        "breaks no line",
        "font style COMIC12 does not exist",
        "begins no entity",
    };
    for (const char *e : expected)
        EXPECT_NE(out.find(e), std::string::npos) << "not reported: " << e << "\n" << out;
    system(("rm -rf " + dir).c_str());
}

TEST(AuthoringCheck, DamagedFilesAndMissingPiecesAreReported)
{
    std::string dir = temp_dir();
    struct { const char *name; std::string bytes; const char *expected; } cases[] = {
        { "random.zin", std::string(300, '\x5a'), "not a whole bzip2 file" },
        { "empty.zin", "", "not a whole bzip2 file" },
    };
    for (auto &c : cases) {
        write(dir + "/" + c.name, c.bytes);
        std::string out;
        EXPECT_EQ(run(mkzin + " check " + dir + "/" + c.name, &out), 1) << c.name;
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.name << "\n" << out;
    }
    std::string issue = dir + "/bare";
    ASSERT_EQ(system(("mkdir -p " + issue).c_str()), 0);
    write(issue + "/other.htm", "<BODY>no index, no music, no zin.cfg</BODY>");
    std::string out;
    EXPECT_EQ(run(mkzin + " check " + issue, &out), 1) << out;
    for (const char *e : { "no article index.htm", "zin.cfg: missing", "music.xm: missing" })
        EXPECT_NE(out.find(e), std::string::npos) << e << "\n" << out;
    system(("rm -rf " + dir).c_str());
}
