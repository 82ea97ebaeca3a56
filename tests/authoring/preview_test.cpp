// mkzin preview --watch with a stand-in reader that records what it is
// given: a change rebuilds and reopens at the article and place that were
// open, a picture converted once is not converted again, a deleted picture
// is gone from the next issue, and a change that does not build opens an
// issue listing its errors, a fix the issue again at the place kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include "authoring.h"

namespace {

int count_of(const std::string &hay, const std::string &needle)
{
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        n++;
    return n;
}

bool wait_for(const std::function<bool()> &seen)
{
    for (int i = 0; i < 3000; i++) {
        if (seen())
            return true;
        usleep(10000);
    }
    return false;
}

TEST(Preview, ARebuildReopensAtTheOpenPlaceConvertsOnlyNewPicturesAndShowsAFailedBuildsErrors)
{
    std::string dir = temp_dir("preview_test"), src = dir + "/src", log = dir + "/log", out;
    ASSERT_EQ(run("mkdir -p " + quote(src) + " " + quote(log) + " " + quote(dir + "/tmp")), 0);
    write_file(src + "/zin.cfg", "ident = \"prev\"\n");
    write_file(src + "/index.htm", "<BODY><A HREF=\"story.htm\">story</A> <IMG SRC=\"round.png\"></BODY>");
    write_file(src + "/story.htm", "<BODY>A story.</BODY>");
    ASSERT_EQ(run("convert -size 40x30 xc:none -fill red -draw 'circle 20,15 20,5' PNG32:" + quote(src + "/round.png"),
                  &out), 0) << out;
    // The stand-in reader: keeps each issue it is given, notes its
    // arguments, says the reader went on to story.htm and ended 120 pixels
    // down it, and waits.
    std::string reader = dir + "/reader";
    write_file(reader, "#!/bin/sh\n"
                       "n=$(ls " + quote(log) + " | grep -c zin)\n"
                       "cp \"$5\" " + quote(log) + "/issue$n.zin\n"
                       "echo \"$@\" >> " + quote(log) + "/runs\n"
                       "echo story.htm >> \"$4\"\n"
                       "echo story.htm 120 >> \"$4\"\n"
                       "exec sleep 600\n");
    chmod(reader.c_str(), 0755);
    std::string err = dir + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        setenv("PAGINOR_READER", reader.c_str(), 1);
        setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
        if (!freopen(err.c_str(), "w", stderr))
            _exit(126);
        execl(mkzin.c_str(), mkzin.c_str(), "preview", "--watch", src.c_str(), (char *)NULL);
        _exit(127);
    }
    auto runs = [&] { return count_of(read_file(log + "/runs"), "--article "); };
    ASSERT_TRUE(wait_for([&] { return runs() == 1; })) << read_file(err);
    EXPECT_NE(read_file(log + "/runs").find("--article index.htm "), std::string::npos);
    EXPECT_NE(read_file(log + "/runs").find(" --at 0"), std::string::npos) << read_file(log + "/runs");
    EXPECT_EQ(count_of(read_file(err), "round.png: decoded and written"), 1) << read_file(err);
    // An edit: built again, the picture not converted again, reopened at
    // the article and place the reader had open.
    write_file(src + "/story.htm", "<BODY>A longer story.</BODY>");
    ASSERT_TRUE(wait_for([&] { return runs() == 2; })) << read_file(err);
    std::string r = read_file(log + "/runs");
    std::string second = r.substr(r.find('\n') + 1);
    EXPECT_NE(second.find("--article story.htm "), std::string::npos) << r;
    EXPECT_NE(second.find(" --at 120"), std::string::npos) << r;
    EXPECT_EQ(count_of(read_file(err), "round.png: decoded and written"), 1) << read_file(err);
    EXPECT_NE(read_file(err).find(src + " changed; building again"), std::string::npos);
    // A broken edit: reported on the terminal and opened in the reader as
    // an issue whose index lists the error and the note (its "&" and ">"
    // escaped). An "&" outside a quoted value breaks its tag.
    write_file(src + "/index.htm", "<BODY><A HREF=\"gone.htm\">gone</A> <IMG SRC=\"round.png\"> <A HREF=x&y.htm>x</A></BODY>");
    ASSERT_TRUE(wait_for([&] { return runs() == 3; })) << read_file(err);
    EXPECT_NE(read_file(err).find(src + "/index.htm:1: error: link to a missing article: GONE.HTM"),
              std::string::npos) << read_file(err);
    EXPECT_NE(read_file(err).find("the reader shows the errors"), std::string::npos) << read_file(err);
    r = read_file(log + "/runs");
    EXPECT_NE(r.find("--article index.htm ", r.rfind('\n', r.size() - 2)), std::string::npos) << r;
    ASSERT_EQ(run(mkzin + " unpack " + quote(log + "/issue2.zin") + " " + quote(dir + "/errors"), &out), 0) << out;
    std::string shown = read_file(dir + "/errors/index.htm");
    EXPECT_NE(shown.find("index.htm:1: error: link to a missing article: GONE.HTM"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"&amp;\" before its \"&gt;\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("The issue does not build."), std::string::npos) << shown;
    EXPECT_EQ(shown.find(src), std::string::npos) << "the files are named by their folder's path\n" << shown;
    // Mended, with the picture deleted: the issue again, at the place read
    // before the errors (not the error issue's), and with no picture.
    remove((src + "/round.png").c_str());
    write_file(src + "/index.htm", "<BODY><A HREF=\"story.htm\">story</A></BODY>");
    ASSERT_TRUE(wait_for([&] { return runs() == 4; })) << read_file(err);
    r = read_file(log + "/runs");
    std::string fourth = r.substr(r.rfind('\n', r.size() - 2) + 1);
    EXPECT_NE(fourth.find("--article story.htm "), std::string::npos) << r;
    EXPECT_NE(fourth.find(" --at 120"), std::string::npos) << r;
    EXPECT_EQ(fourth.find("errors"), std::string::npos) << r;
    ASSERT_EQ(run(mkzin + " unpack " + quote(log + "/issue3.zin") + " " + quote(dir + "/fourth"), &out), 0) << out;
    EXPECT_EQ(read_file(dir + "/fourth/story.htm"), "<BODY>A longer story.</BODY>");
    EXPECT_NE(access((dir + "/fourth/index.htm").c_str(), F_OK), -1);
    EXPECT_EQ(access((dir + "/fourth/round.png").c_str(), F_OK), -1) << "a deleted picture was kept";
    kill(pid, SIGTERM);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 128 + SIGTERM) << st;
    kill(-pid, SIGKILL);
    struct stat sb;
    EXPECT_NE(stat((dir + "/tmp").c_str(), &sb), -1);
    EXPECT_EQ(run("ls -A " + quote(dir + "/tmp"), &out), 0);
    EXPECT_EQ(out, "") << "temporaries left";
    if (!::testing::Test::HasFailure())
        run("rm -rf " + quote(dir));
}

}  // namespace
