// tests/e2e/two_readers_test.cpp - two readers started from one runtime
// folder (as the installed starter does for every issue opened from a file
// manager) share its SAVE folder: each unpacks through a temporary file of
// its own, and neither breaks the other.
#include <X11/keysym.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "session.h"

// The reader's temporary files in SAVE (any process's, any name it used).
static std::vector<std::string> temp_files(const app_tree *t)
{
    std::vector<std::string> found;
    for (const std::string &n : save_files(t))
        if (n.compare(0, 8, "datazin.") == 0 || n.compare(0, 4, "tmp.") == 0)
            found.push_back(n);
    return found;
}

// Whether process `pid` holds open a temporary file of the reader whose
// name is gone: what it unpacks to.
static bool holds_unnamed_temp_file(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd < 256; fd++) {
        char target[4096];
        ssize_t n = readlink((dir + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        std::string t(target, n);
        if (t.find("/SAVE/datazin.") != std::string::npos && t.size() > 10 &&
            t.compare(t.size() - 10, 10, " (deleted)") == 0)
            return true;
    }
    return false;
}

// The first reader's issue comes through a pipe: it has begun unpacking and
// waits for the rest while the second reader opens its issue from start to
// end in the same folder; then the first gets the rest and opens its issue.
TEST_F(ReaderTest, TwoReadersInOneFolderBothOpenTheirIssues)
{
    prepare();
    remove_skin();
    std::string first_zin = tree.root + "first.zin", pipe = tree.root + "pipe.zin", second_zin = tree.root + "second.zin";
    ASSERT_TRUE(build_issue(first_zin, navigation_issue()));
    ASSERT_TRUE(build_issue(second_zin, navigation_issue()));
    std::string bytes = read_file(first_zin);
    ASSERT_GT(bytes.size(), 100u);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);

    // The first reader runs from a folder of its own that links to the
    // tree's reader: the same program folder and SAVE, its own output files.
    app_tree first_tree = tree;
    first_tree.root = tree.root + "first/";
    ASSERT_EQ(mkdir(first_tree.root.c_str(), 0755), 0);
    ASSERT_EQ(symlink((tree.root + "paginor").c_str(), (first_tree.root + "paginor").c_str()), 0);
    reader_proc first;
    first.pid = -1;
    ASSERT_TRUE(start_reader(&first, &first_tree, &xs, { pipe }));
    int fd = -1;
    ASSERT_TRUE(wait_until([&] {
        fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0 || !reader_running(&first);
    })) << "the first reader did not open its issue file";
    ASSERT_GE(fd, 0) << "the first reader ended: " << reader_stderr(&first);
    // Blocking writes from here; O_CLOEXEC keeps the second reader from
    // holding the pipe open, which would keep the first from its end.
    ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);
    size_t half = bytes.size() / 2;
    ASSERT_EQ(write(fd, bytes.data(), half), (ssize_t)half);
    // It unpacks to a file whose name it has deleted already.
    EXPECT_TRUE(wait_until([&] { return holds_unnamed_temp_file(first.pid); })) << "the first reader unpacks to no file";
    EXPECT_TRUE(temp_files(&tree).empty()) << temp_files(&tree)[0];

    EXPECT_TRUE(open_issue(second_zin, builtin_skin, index_marker)) << "the second reader did not open its issue";
    EXPECT_TRUE(reader_running(&first)) << reader_stderr(&first);
    // The rest of the first issue: it opens too.
    ASSERT_EQ(write(fd, bytes.data() + half, bytes.size() - half), (ssize_t)(bytes.size() - half));
    close(fd);
    // No temporary file's name comes back.
    EXPECT_TRUE(temp_files(&tree).empty()) << temp_files(&tree)[0];
    sleep_ms(500);
    EXPECT_TRUE(reader_running(&first)) << "the first reader ended: " << reader_stderr(&first);
    EXPECT_TRUE(recorded_messages(&tree).empty()) << recorded_messages(&tree)[0];
    EXPECT_EQ(reader_stderr(&first).find("Paginor:"), std::string::npos) << reader_stderr(&first);
    EXPECT_EQ(reader_stderr(&reader).find("Paginor:"), std::string::npos) << reader_stderr(&reader);

    // Both end with Esc; the first one's index shows once the second is gone.
    EXPECT_EQ(quit_with_esc(), 0);
    std::swap(reader, first);
    if (reader_running(&reader)) {
        EXPECT_TRUE(wait_marker(builtin_skin, index_marker)) << "the first reader does not show its index";
        EXPECT_EQ(quit_with_esc(), 0);
    }
    kill_reader(&first);
    EXPECT_TRUE(temp_files(&tree).empty()) << temp_files(&tree)[0];
}
