// The tools installed into a temporary prefix: mkzin runs there and finds
// its helpers in the reader's tree, man finds the pages of paginor and
// mkzin, and the MIME database of the prefix maps a .zin file to the reader.
#include <gtest/gtest.h>
#include "authoring.h"

TEST(Installed, MkzinRunsManFindsBothPagesAndAZinOpensWithTheReader)
{
    std::string prefix = temp_dir("install_test"), out;
    ASSERT_EQ(run("cmake --install " + quote(PAGINOR_BINARY_DIR) + " --prefix " + quote(prefix), &out), 0) << out;
    std::string mk = prefix + "/bin/mkzin";
    // Runs, with every helper found under the prefix (the build's copies
    // are not on its way: PATH holds none of them).
    ASSERT_EQ(run(quote(mk) + " help", &out), 0) << out;
    EXPECT_NE(out.find("mkzin import -o FOLDER"), std::string::npos) << out;
    ASSERT_EQ(run(quote(mk) + " check " + quote(std::string(PAGINOR_APP_DIR) + "/demo.zin"), &out), 0) << out;
    EXPECT_NE(out.find("summary: 0 errors"), std::string::npos) << out;
    std::string pages = prefix + "/pages";
    ASSERT_EQ(run("mkdir -p " + quote(pages)), 0);
    write_file(pages + "/index.html", "<h1>Installed</h1><p>a page &amp; a <b>word</b></p>");
    ASSERT_EQ(run(quote(mk) + " import -o " + quote(prefix + "/issue") + " " + quote(pages), &out), 0) << out;
    ASSERT_EQ(run(quote(mk) + " -i inst -o " + quote(prefix + "/issue.zin") + " " + quote(prefix + "/issue"), &out), 0)
        << out;
    ASSERT_EQ(run(quote(mk) + " unpack " + quote(prefix + "/issue.zin") + " " + quote(prefix + "/back"), &out), 0) << out;
    EXPECT_EQ(read_file(prefix + "/back/index.htm"), read_file(prefix + "/issue/index.htm"));
    // man finds both pages under the prefix.
    for (const char *page : { "paginor", "mkzin" }) {
        ASSERT_EQ(run("MANPATH=" + quote(prefix + "/share/man") + " man -w " + page, &out), 0) << out;
        EXPECT_EQ(out, prefix + "/share/man/man1/" + page + ".1\n");
        ASSERT_EQ(run("MANPATH=" + quote(prefix + "/share/man") + " MANWIDTH=80 man " + page, &out), 0);
        EXPECT_NE(out.find(std::string(page) + " - "), std::string::npos) << out;
    }
    // The prefix's MIME database: a .zin is the magazine type, and the
    // reader's desktop entry is its application.
    std::string env = "PATH=" + quote(prefix + "/bin") + ":$PATH XDG_DATA_DIRS=" + quote(prefix + "/share") +
                      " XDG_DATA_HOME=" + quote(prefix + "/none") + " XDG_CONFIG_HOME=" + quote(prefix + "/none") + " ";
    ASSERT_EQ(run(env + "gio info -a standard::content-type " + quote(prefix + "/issue.zin"), &out), 0) << out;
    EXPECT_NE(out.find("standard::content-type: application/x-paginor-zin"), std::string::npos) << out;
    ASSERT_EQ(run(env + "gio mime application/x-paginor-zin", &out), 0) << out;
    EXPECT_NE(out.find("Default application for \xE2\x80\x9C" "application/x-paginor-zin\xE2\x80\x9D: paginor.desktop"),
              std::string::npos) << out;
    run("rm -rf " + quote(prefix));
}
