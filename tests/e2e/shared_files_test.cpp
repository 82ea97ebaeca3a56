// tests/e2e/shared_files_test.cpp - the files readers share, with the real
// reader: two readers in one SAVE folder keep each other's bookmarks and
// last places; links planted at every temporary name the reader uses are
// never written through; an issue read from a FIFO takes a bookmark (its
// hash comes from the bytes read, not from opening it again) and quits.
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "session.h"

namespace {

class SharedFiles : public ReaderTest {
protected:
    const skin_geometry &g = builtin_skin;

    void SetUp() override
    {
        ReaderTest::SetUp();
        prepare();
        remove_skin();
    }
    void with(xserver *x, unsigned long modifier, unsigned long keysym)
    {
        key_down(x, modifier);
        key_tap(x, keysym);
        key_up(x, modifier);
    }
    int at_line(xserver *x, int lines)
    {
        return wait_for_screen(x, &shot, [&](const rgb_image *img) {
            int offset;
            return long_article_offset(img, g, &offset) && offset == -lines * g.line_h;
        }, 5000);
    }
    void down(xserver *x, int n)
    {
        for (int i = 0; i < n; i++)
            key_tap(x, XK_Down);
    }
    int list_open(xserver *x)
    {
        return wait_for_screen(x, &shot, [](const rgb_image *img) {
            return centred_kit_text_at(img, 320, 46, "BOOKMARKS", rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 });
        }, 3000);
    }
    std::string place(const char *word, int lines)
    {
        return std::string("\n") + word + " -" + std::to_string(lines * g.line_h) + " index.htm\n";
    }
};

// One reader keeps a bookmark and holds its bookmarks window open; the
// other, on another issue in the same folder, keeps a bookmark and quits;
// then the first quits. Both bookmarks and both last places are in the file.
TEST_F(SharedFiles, TwoReadersInOneFolderKeepBothBookmarksAndBothLastPlaces)
{
    std::string first_zin = tree.root + "first.zin", second_zin = tree.root + "second.zin";
    ASSERT_TRUE(build_issue(first_zin, long_issue(60)));
    ASSERT_TRUE(build_issue(second_zin, long_issue(61)));

    ASSERT_TRUE(open_issue(first_zin, g, index_marker));
    down(&xs, 5);
    ASSERT_TRUE(at_line(&xs, 5));
    with(&xs, XK_Control_L, XK_d);
    down(&xs, 3);
    ASSERT_TRUE(at_line(&xs, 8));
    with(&xs, XK_Control_L, XK_b);
    ASSERT_TRUE(list_open(&xs));

    // The second reader on a server of its own, so that each has its keys.
    xserver xs2;
    ASSERT_TRUE(start_xserver(&xs2, 24));
    reader_proc second;
    second.pid = -1;
    std::swap(xs, xs2);
    std::swap(reader, second);
    ASSERT_TRUE(open_issue(second_zin, g, index_marker));
    down(&xs, 2);
    ASSERT_TRUE(at_line(&xs, 2));
    with(&xs, XK_Control_L, XK_d);
    down(&xs, 2);
    ASSERT_TRUE(at_line(&xs, 4));
    EXPECT_EQ(quit_with_esc(), 0);
    std::swap(xs, xs2);
    std::swap(reader, second);
    kill_reader(&second);
    stop_xserver(&xs2);

    std::string between = read_file(tree.save + "bookmarks.cfg");
    EXPECT_NE(between.find(place("last", 4)), std::string::npos) << between;
    key_tap(&xs, XK_Escape);   // closes the window
    EXPECT_TRUE(at_line(&xs, 8));
    EXPECT_EQ(quit_with_esc(), 0);

    std::string file = read_file(tree.save + "bookmarks.cfg");
    for (const std::string &p : { place("mark", 5), place("last", 8), place("mark", 2), place("last", 4) })
        EXPECT_NE(file.find(p), std::string::npos) << p.substr(1) << "is missing:\n" << file;
    EXPECT_EQ(save_files(&tree), (std::vector<std::string>{ "bookmarks.cfg", "zin.cfg" }));

    // And the first reader's issue finds its bookmark and last place (the
    // start at the index, so that the list is what opens the place).
    ASSERT_TRUE(open_issue(first_zin, g, index_marker, { "--index" }));
    with(&xs, XK_Control_L, XK_b);
    ASSERT_TRUE(list_open(&xs));
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return kit_text_at(img, 40, 74, "Bookmarks: 1", rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 });
    }, 3000));
    key_tap(&xs, XK_Return);
    EXPECT_TRUE(at_line(&xs, 8)) << "the last place read did not open where it was";
    EXPECT_EQ(quit_with_esc(), 0);
}

// Whether process `pid` has stopped (SIGSTOP).
static int stopped(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// Links planted at the reader's temporary names, before it starts, to files
// of someone else's: the unpacked issue, the music module and the bookmarks'
// temporary file all go to files of the reader's own; the targets stay.
TEST_F(SharedFiles, LinksPlantedAtEveryTemporaryNameLeaveTheirTargetsUntouched)
{
    std::string zin = tree.root + "long.zin";
    ASSERT_TRUE(build_issue(zin, long_issue(60)));
    // The reader starts stopped, from a starter in another folder (its
    // program folder stays the tree's), so that its process id is known
    // before it makes any file.
    app_tree starter = tree;
    starter.root = tree.root + "starter/";
    ASSERT_EQ(mkdir(starter.root.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(starter.root + "paginor",
                           "#!/bin/sh\nkill -STOP $$\nexec '" + tree.root + "paginor' \"$@\"\n"));
    ASSERT_EQ(chmod((starter.root + "paginor").c_str(), 0755), 0);
    ASSERT_TRUE(start_reader(&reader, &starter, &xs, { zin }));
    ASSERT_TRUE(wait_until([&] { return stopped(reader.pid); })) << "the starter did not stop";
    std::string pid = std::to_string(reader.pid);
    std::vector<std::string> names = { "datazin." + pid + ".tmp", "tmp." + pid + ".xm", "bookmarks." + pid + ".tmp" };
    std::string targets = tree.root + "targets/";
    ASSERT_EQ(mkdir(targets.c_str(), 0755), 0);
    for (const std::string &n : names) {
        ASSERT_TRUE(write_file(targets + n, "someone else's file"));
        ASSERT_EQ(symlink((targets + n).c_str(), (tree.save + n).c_str()), 0);
    }
    ASSERT_EQ(kill(reader.pid, SIGCONT), 0);

    ASSERT_TRUE(wait_marker(g, index_marker)) << reader_stderr(&reader);
    down(&xs, 3);
    ASSERT_TRUE(at_line(&xs, 3));
    with(&xs, XK_Control_L, XK_d);
    down(&xs, 1);
    ASSERT_TRUE(at_line(&xs, 4));
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_TRUE(recorded_messages(&tree).empty()) << recorded_messages(&tree)[0];

    for (const std::string &n : names) {
        EXPECT_EQ(read_file(targets + n), "someone else's file") << n << " was written through";
        struct stat st;
        EXPECT_NE(lstat((tree.save + n).c_str(), &st), 0) << n << " is left in SAVE";
    }
    std::string file = read_file(tree.save + "bookmarks.cfg");
    EXPECT_NE(file.find(place("mark", 3)), std::string::npos) << file;
    EXPECT_NE(file.find(place("last", 4)), std::string::npos) << file;
}

// An issue read from a FIFO: it opens, takes a bookmark and quits normally;
// the same bytes opened from a file later find that bookmark.
TEST_F(SharedFiles, AnIssueFromAFifoTakesABookmarkAndQuits)
{
    std::string zin = tree.root + "long.zin", fifo = tree.root + "fifo.zin";
    ASSERT_TRUE(build_issue(zin, long_issue(60)));
    std::string bytes = read_file(zin);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    run({ fifo });
    // The writer gives the whole issue and closes its end.
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        size_t at = 0;
        while (at < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                break;
            at += (size_t)n;
        }
        close(fd);
    });
    int shown = wait_marker(g, index_marker);
    if (!shown) {
        // Unblock the writer if the reader never opened the FIFO.
        int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (fd >= 0)
            close(fd);
        FAIL() << "the issue from the FIFO did not open: " << reader_stderr(&reader);
    }
    writer.join();
    down(&xs, 2);
    ASSERT_TRUE(at_line(&xs, 2));
    with(&xs, XK_Control_L, XK_d);
    EXPECT_TRUE(wait_until([&] {
        return read_file(tree.save + "bookmarks.cfg").find(place("mark", 2)) != std::string::npos;
    }, 3000)) << "no bookmark was written";
    EXPECT_EQ(quit_with_esc(), 0) << "the reader did not quit";
    EXPECT_TRUE(recorded_messages(&tree).empty()) << recorded_messages(&tree)[0];

    ASSERT_TRUE(open_issue(zin, g, index_marker, { "--index" }));
    with(&xs, XK_Control_L, XK_b);
    ASSERT_TRUE(list_open(&xs));
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return kit_text_at(img, 40, 74, "Bookmarks: 1", rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 });
    }, 3000)) << "the file's issue is another issue than the FIFO's";
    key_tap(&xs, XK_Escape);
    EXPECT_EQ(quit_with_esc(), 0);
}

}  // namespace
