// mkzin build refuses a folder the reader could not open (no zin.cfg, no
// index.htm), says what to add and leaves no issue behind; -i writes the
// zin.cfg, refusing idents that name no file.
#include <gtest/gtest.h>
#include <unistd.h>
#include "authoring.h"

TEST(Build, AFolderWithoutZinCfgOrIndexIsRefusedAndDashIWritesTheIdent)
{
    std::string dir = temp_dir("build_test"), folder = dir + "/issue", zin = dir + "/issue.zin", out;
    ASSERT_EQ(run("mkdir -p " + quote(folder)), 0);
    write_file(folder + "/story.htm", "<BODY>a story</BODY>");
    EXPECT_EQ(run(mkzin + " -o " + quote(zin) + " " + quote(folder), &out), 1) << out;
    EXPECT_NE(out.find("has no zin.cfg: add one holding ident = \"name\" (or build with -i name)"), std::string::npos)
        << out;
    EXPECT_NE(access(zin.c_str(), F_OK), 0) << "an issue was left behind";
    write_file(folder + "/zin.cfg", "ident = \"mag\"\n");
    EXPECT_EQ(run(mkzin + " -o " + quote(zin) + " " + quote(folder), &out), 1) << out;
    EXPECT_NE(out.find("has no index.htm: add the article the reader opens first"), std::string::npos) << out;
    EXPECT_NE(access(zin.c_str(), F_OK), 0);
    // -f builds it all the same (an old issue taken apart).
    EXPECT_EQ(run(mkzin + " -f -o " + quote(zin) + " " + quote(folder), &out), 0) << out;
    remove(zin.c_str());
    write_file(folder + "/index.htm", "<BODY><A HREF=\"story.htm\">story</A></BODY>");
    remove((folder + "/zin.cfg").c_str());
    for (const char *bad : { "a/b", "with space", "quo\"te", "c:d", "x123456789012345678901234567890y" }) {
        EXPECT_EQ(run(mkzin + " -i " + quote(bad) + " -o " + quote(zin) + " " + quote(folder), &out), 1) << bad;
        EXPECT_NE(access((folder + "/zin.cfg").c_str(), F_OK), 0) << bad << " was written";
    }
    ASSERT_EQ(run(mkzin + " -i mymag -o " + quote(zin) + " " + quote(folder), &out), 0) << out;
    EXPECT_EQ(read_file(folder + "/zin.cfg"), "ident = \"mymag\"\n");
    ASSERT_EQ(run(mkzin + " check " + quote(zin), &out), 0) << out;
    EXPECT_NE(out.find("ident mymag (common data file DATA/mymag.dat)"), std::string::npos) << out;
    run("rm -rf " + quote(dir));
}
