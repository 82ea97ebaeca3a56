// tests/bookmarks/bookmarks_test.cpp - the bookmarks file: places kept per
// issue (ident and file content), written whole and renamed so that a
// failed write leaves the old file, damaged or foreign files ignored with one
// line on standard error and written anew at the next save.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include "bookmarks/bookmarks.h"
#include "common/filehash.h"

namespace {

// Gives an empty string when the file can't be opened, so to the caller a missing file and an
// empty one look the same. Bytes come back unchanged, zero bytes included, because each block is
// appended with its length.
std::string read_all(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

// Replaces the whole content, so the damaged cases can go through one path in turn. The ASSERT
// macros need a function returning void, and a failure leaves only this helper: the calling test
// runs on.
void write_all(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

// The temporary files in the folder (any process's).
std::vector<std::string> temp_files(const std::string &dir)
{
    std::vector<std::string> found;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = d ? readdir(d) : NULL) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0)
            found.push_back(n);
    }
    if (d)
        closedir(d);
    return found;
}

// Runs `body` as another reader: a process of its own with its own places,
// sharing the folder. Returns its exit code.
int as_other_reader(const std::function<int()> &body)
{
    fflush(NULL);
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class BookmarksFile : public ::testing::Test {
protected:
    std::string dir, path, tmp;
    issue_key one, two;

    void SetUp() override
    {
        char d[] = "/tmp/paginor_marksXXXXXX";
        ASSERT_TRUE(mkdtemp(d));
        dir = d;
        path = dir + "/bookmarks.cfg";
        // This process's own temporary name.
        tmp = dir + "/bookmarks." + std::to_string((long)getpid()) + ".tmp";
        // Two issues of one ident whose files differ.
        write_all(dir + "/one.zin", "issue one's bytes");
        write_all(dir + "/two.zin", "issue two's bytes");
        ASSERT_TRUE(issue_key_of_file((dir + "/one.zin").c_str(), "same", &one));
        ASSERT_TRUE(issue_key_of_file((dir + "/two.zin").c_str(), "same", &two));
        bookmarks_reset();
    }
    void TearDown() override
    {
        bookmarks_reset();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Loads, with what went to standard error.
    int load(const issue_key *key, std::string *err)
    {
        fflush(stderr);
        int saved = dup(2);
        std::string errfile = dir + "/stderr";
        int fd = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        int r = bookmarks_load(path.c_str(), key);
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        *err = read_all(errfile);
        return r;
    }
};

TEST_F(BookmarksFile, PlacesComeBackPerIssueAfterASave)
{
    std::string err;
    EXPECT_EQ(load(&one, &err), 1);   // no file yet
    EXPECT_EQ(err, "");
    EXPECT_EQ(bookmarks_nr, 0);
    EXPECT_FALSE(last_place_set);
    bookmarks_add("A.HTM", -45);
    bookmarks_add("B.HTM", 0);
    bookmarks_add("A.HTM", -45);        // the same place once
    bookmarks_set_last("B.HTM", -300);
    ASSERT_EQ(bookmarks_save(path.c_str()), 1);
    EXPECT_FALSE(access(tmp.c_str(), F_OK) == 0) << "the temporary file stayed";
    EXPECT_TRUE(temp_files(dir).empty()) << temp_files(dir)[0];

    // The other issue of the same ident has nothing, and keeps the first's.
    EXPECT_EQ(load(&two, &err), 1);
    EXPECT_EQ(bookmarks_nr, 0);
    EXPECT_FALSE(last_place_set);
    bookmarks_add("Z.HTM", -15);
    ASSERT_EQ(bookmarks_save(path.c_str()), 1);

    EXPECT_EQ(load(&one, &err), 1);
    EXPECT_EQ(err, "");
    ASSERT_EQ(bookmarks_nr, 2);
    EXPECT_STREQ(bookmarks[0].article, "A.HTM");
    EXPECT_EQ(bookmarks[0].y, -45);
    EXPECT_STREQ(bookmarks[1].article, "B.HTM");
    EXPECT_EQ(bookmarks[1].y, 0);
    ASSERT_TRUE(last_place_set);
    EXPECT_STREQ(last_place.article, "B.HTM");
    EXPECT_EQ(last_place.y, -300);
    bookmarks_remove(0);
    bookmarks_remove(-1);
    ASSERT_EQ(bookmarks_save(path.c_str()), 1);
    EXPECT_EQ(load(&one, &err), 1);
    ASSERT_EQ(bookmarks_nr, 1);
    EXPECT_STREQ(bookmarks[0].article, "B.HTM");
    EXPECT_FALSE(last_place_set);
    EXPECT_EQ(load(&two, &err), 1);
    ASSERT_EQ(bookmarks_nr, 1);
    EXPECT_STREQ(bookmarks[0].article, "Z.HTM");

    // Another ident with the same file is another issue too.
    issue_key other = one;
    snprintf(other.ident, sizeof other.ident, "inny");
    EXPECT_EQ(load(&other, &err), 1);
    EXPECT_EQ(bookmarks_nr, 0);
}

TEST_F(BookmarksFile, TheFileIsUtf8TextWithUtf8NamesAndTheOldestMarkGoesBeyondTheLimit)
{
    std::string err;
    issue_key polish = one;
    snprintf(polish.ident, sizeof polish.ident, "%s", "Gazeta \xc5\xbc\xc3\xb3\xc5\x82ta");
    EXPECT_EQ(load(&polish, &err), 1);
    // Five more than fit, so ART0 to ART4 drop out and ART5 becomes the first.
    for (int i = 0; i < BOOKMARKS_SIZE + 5; i++)
        bookmarks_add(("ART" + std::to_string(i) + ".HTM").c_str(), -i);
    EXPECT_EQ(bookmarks_nr, BOOKMARKS_SIZE);
    EXPECT_STREQ(bookmarks[0].article, "ART5.HTM");
    // The literal is split because C is a hex digit and would otherwise be read as part of the
    // escape before it.
    bookmarks_add("\xc5\x9a" "CIANA.HTM", -1);
    ASSERT_EQ(bookmarks_save(path.c_str()), 1);
    std::string text = read_all(path);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check.
    EXPECT_EQ(text.rfind("paginor-bookmarks 1\n", 0), 0u);
    EXPECT_NE(text.find(" Gazeta \xc5\xbc\xc3\xb3\xc5\x82ta\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "end\n");
    EXPECT_EQ(load(&polish, &err), 1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(bookmarks_nr, BOOKMARKS_SIZE);
    EXPECT_STREQ(bookmarks[BOOKMARKS_SIZE - 1].article, "\xc5\x9a" "CIANA.HTM");
}

TEST_F(BookmarksFile, DamagedOrForeignFilesAreIgnoredWithOneLineAndWrittenAnew)
{
    std::string err;
    EXPECT_EQ(load(&one, &err), 1);
    bookmarks_add("A.HTM", -45);
    bookmarks_set_last("A.HTM", -90);
    ASSERT_EQ(bookmarks_save(path.c_str()), 1);
    const std::string good = read_all(path);

    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string random_bytes;
    for (int i = 0; i < 4096; i++)
        random_bytes += (char)(rng() & 255);
    // Takes off the 4 bytes of the end line, pads with well-formed marks past the limit and puts
    // the end line back, so the file is not refused for a missing end.
    std::string huge = good.substr(0, good.size() - 4);
    while (huge.size() <= (size_t)BOOKMARKS_FILE_MAX)
        huge += "mark -1 PADDING.HTM\n";
    huge += "end\n";
    std::vector<std::pair<std::string, std::string>> damaged = {
        { "random bytes", random_bytes },
        { "random bytes after the header", "paginor-bookmarks 1\n" + random_bytes + "\nend\n" },
        { "huge", huge },
        { "foreign text", "[Desktop Entry]\nName=Paginor\n" },
        { "empty", "" },
        { "another version", "paginor-bookmarks 2\nend\n" },
        { "a place before any issue", "paginor-bookmarks 1\nmark -1 A.HTM\nend\n" },
        { "a positive offset", "paginor-bookmarks 1\nissue 0123456789abcdef x\nmark 5 A.HTM\nend\n" },
        { "a name too long", "paginor-bookmarks 1\nissue 0123456789abcdef x\nmark -1 " + std::string(300, 'A') + "\nend\n" },
        { "broken UTF-8", "paginor-bookmarks 1\nissue 0123456789abcdef x\nmark -1 A\xc5.HTM\nend\n" },
        { "a control byte", "paginor-bookmarks 1\nissue 0123456789abcdef x\nmark -1 A\x01.HTM\nend\n" },
        { "a carriage return", "paginor-bookmarks 1\r\nend\r\n" },
        { "lines after the end", good + "mark -1 A.HTM\n" },
        { "two last places", "paginor-bookmarks 1\nissue 0123456789abcdef x\nlast -1 A.HTM\nlast -2 A.HTM\nend\n" },
    };
    // Cut short anywhere: the end line is what shows a whole file.
    for (size_t cut = 0; cut < good.size(); cut++)
        damaged.push_back({ "cut to " + std::to_string(cut) + " bytes", good.substr(0, cut) });
    // The longest of the cut files lacks just the newline after "end", and even that one must be
    // refused.
    for (const auto &d : damaged) {
        write_all(path, d.second);
        EXPECT_EQ(load(&one, &err), 0) << d.first;
        // Marks from before, such as A.HTM in the first round, must not survive a refused load.
        EXPECT_EQ(bookmarks_nr, 0) << d.first;
        EXPECT_FALSE(last_place_set) << d.first;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << d.first << ": " << err;
        EXPECT_NE(err.find("bookmarks.cfg"), std::string::npos) << d.first;
        // The next save writes a whole file of what is known now.
        bookmarks_add("NEW.HTM", -30);
        ASSERT_EQ(bookmarks_save(path.c_str()), 1) << d.first;
        // Finding NEW.HTM under this key shows that the refused load still set the issue the save
        // writes for.
        EXPECT_EQ(load(&one, &err), 1) << d.first;
        EXPECT_EQ(err, "") << d.first;
        ASSERT_EQ(bookmarks_nr, 1) << d.first;
        EXPECT_STREQ(bookmarks[0].article, "NEW.HTM") << d.first;
    }
}

TEST_F(BookmarksFile, AWriteThatFailsLeavesTheOldFileAndNoTemporaryFile)
{
    std::string err;
    EXPECT_EQ(load(&one, &err), 1);
    bookmarks_add("A.HTM", -45);
    ASSERT_EQ(bookmarks_save(path.c_str()), 1);
    const std::string before = read_all(path);
    bookmarks_add("B.HTM", -90);

    // A disk that takes no more than a few bytes.
    struct rlimit limit, small;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Copying keeps the hard limit, so the soft one can be raised again afterwards without
    // privileges.
    small = limit;
    // Less than the 20 bytes of the header line alone, so no complete file can be written.
    small.rlim_cur = 10;
    // By default this signal ends the process; ignored, the write fails with an error the save can
    // report.
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int saved = bookmarks_save(path.c_str());
    // The limit holds for the whole process, so it is lifted before any result is checked.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(read_all(path), before);
    EXPECT_NE(access(tmp.c_str(), F_OK), 0) << "the temporary file stayed";

    // A link planted at the temporary name is not written through.
    std::string target = dir + "/target";
    write_all(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), tmp.c_str()), 0);
    EXPECT_EQ(bookmarks_save(path.c_str()), 1);
    EXPECT_EQ(read_all(target), "keep");
    EXPECT_NE(access(tmp.c_str(), F_OK), 0);
    ASSERT_EQ(load(&one, &err), 1);
    // B.HTM was added before the failed save and stayed in memory, so this later save wrote it.
    EXPECT_EQ(bookmarks_nr, 2);
    const std::string two_marks = read_all(path);
    bookmarks_add("C.HTM", -135);

    // No temporary file can be made at all.
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    // A folder at the temporary name can be neither opened for writing nor unlinked like a file.
    EXPECT_EQ(bookmarks_save(path.c_str()), 0);
    EXPECT_EQ(read_all(path), two_marks);
    rmdir(tmp.c_str());

    // Once it can be written, it is.
    EXPECT_EQ(bookmarks_save(path.c_str()), 1);
    EXPECT_EQ(load(&one, &err), 1);
    EXPECT_EQ(bookmarks_nr, 3);
}

TEST_F(BookmarksFile, TheKeyFollowsTheWholeFile)
{
    issue_key a, b, c;
    write_all(dir + "/x.zin", std::string(100000, 'x') + "tail");
    write_all(dir + "/y.zin", std::string(100000, 'x') + "tall");
    ASSERT_TRUE(issue_key_of_file((dir + "/x.zin").c_str(), "id", &a));
    ASSERT_TRUE(issue_key_of_file((dir + "/y.zin").c_str(), "id", &b));
    ASSERT_TRUE(issue_key_of_file((dir + "/x.zin").c_str(), "id", &c));
    EXPECT_NE(a.hash, b.hash);
    EXPECT_EQ(a.hash, c.hash);
    write_all(dir + "/z.zin", std::string(100000, 'x') + "tail" + std::string(1, '\0'));
    ASSERT_TRUE(issue_key_of_file((dir + "/z.zin").c_str(), "id", &b));
    EXPECT_NE(a.hash, b.hash) << "a longer file with a zero byte more";
    EXPECT_FALSE(issue_key_of_file((dir + "/none.zin").c_str(), "id", &b));

    // The bytes as a pipe gives them, in pieces of any size, hash as the file.
    std::mt19937 rng(3);
    std::string bytes;
    for (int i = 0; i < 300000; i++)
        bytes += (char)(rng() & 255);
    write_all(dir + "/r.zin", bytes);
    ASSERT_TRUE(issue_key_of_file((dir + "/r.zin").c_str(), "id", &a));
    for (size_t most : { (size_t)1, (size_t)7, (size_t)4096, (size_t)65536, (size_t)100000 }) {
        static file_hash h;
        file_hash_begin(&h);
        for (size_t at = 0; at < bytes.size();) {
            size_t n = std::min(bytes.size() - at, 1 + (size_t)rng() % most);
            file_hash_add(&h, bytes.data() + at, n);
            at += n;
        }
        EXPECT_EQ(file_hash_end(&h), a.hash) << "pieces of at most " << most;
    }
}

// Two readers of one issue: each save reads the file again and makes only
// its own changes over it, so neither loses what the other saved.
TEST_F(BookmarksFile, TwoReadersOfOneIssueKeepEachOthersChanges)
{
    std::string err;
    EXPECT_EQ(load(&one, &err), 1);
    bookmarks_add("X.HTM", -10);
    bookmarks_add("Y.HTM", -20);
    ASSERT_EQ(bookmarks_save(path.c_str()), 1);

    // This reader has X and Y; the other one removes X, adds B, sets the
    // last place and keeps a place of another issue.
    ASSERT_EQ(as_other_reader([&] {
                  if (!bookmarks_load(path.c_str(), &one))
                      return 10;
                  bookmarks_remove(0);
                  bookmarks_add("B.HTM", -30);
                  bookmarks_set_last("B.HTM", -35);
                  if (!bookmarks_save(path.c_str()) || !bookmarks_load(path.c_str(), &two))
                      return 11;
                  bookmarks_set_last("TWO.HTM", -5);
                  return bookmarks_save(path.c_str()) ? 0 : 12;
              }),
              0);
    bookmarks_add("A.HTM", -40);
    ASSERT_EQ(bookmarks_save(path.c_str()), 1);
    // The merged places are this reader's now.
    ASSERT_EQ(bookmarks_nr, 3);
    EXPECT_STREQ(bookmarks[0].article, "Y.HTM");
    EXPECT_STREQ(bookmarks[1].article, "B.HTM");
    EXPECT_STREQ(bookmarks[2].article, "A.HTM");
    ASSERT_TRUE(last_place_set) << "the other reader's last place was lost";
    EXPECT_STREQ(last_place.article, "B.HTM");

    // This reader's own last place counts over the other's.
    bookmarks_set_last("A.HTM", -45);
    ASSERT_EQ(bookmarks_save(path.c_str()), 1);
    EXPECT_EQ(load(&one, &err), 1);
    EXPECT_EQ(err, "");
    ASSERT_EQ(bookmarks_nr, 3);
    EXPECT_STREQ(bookmarks[2].article, "A.HTM");
    EXPECT_STREQ(last_place.article, "A.HTM");
    EXPECT_EQ(last_place.y, -45);
    EXPECT_EQ(load(&two, &err), 1);
    ASSERT_TRUE(last_place_set) << "the other issue's place was lost";
    EXPECT_STREQ(last_place.article, "TWO.HTM");
    EXPECT_TRUE(temp_files(dir).empty()) << temp_files(dir)[0];

    // A writer killed in the middle of a save left its temporary file: the
    // next save removes it; one of a writer still at work stays.
    pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, NULL, 0), ended);
    std::string orphan = dir + "/bookmarks." + std::to_string((long)ended) + ".tmp";
    std::string at_work = dir + "/bookmarks." + std::to_string((long)getppid()) + ".tmp";
    write_all(orphan, "paginor-bookmarks 1\n");
    write_all(at_work, "paginor-bookmarks 1\n");
    bookmarks_add("C.HTM", -50);
    ASSERT_EQ(bookmarks_save(path.c_str()), 1);
    EXPECT_NE(access(orphan.c_str(), F_OK), 0) << "an ended writer's temporary file stayed";
    EXPECT_EQ(access(at_work.c_str(), F_OK), 0) << "a working writer's temporary file went";
    unlink(at_work.c_str());
}

// Writers racing: several processes saving at once, each a bookmark at a
// time for an issue of its own. Every save succeeds and every bookmark is
// in the file at the end, whole.
TEST_F(BookmarksFile, ReadersSavingAtOnceAllSucceedAndLoseNothing)
{
    enum { WRITERS = 6, SAVES = 40 };
    fflush(NULL);
    std::vector<pid_t> pids;
    for (int w = 0; w < WRITERS; w++) {
        pid_t pid = fork();
        if (pid == 0) {
            issue_key k = one;
            snprintf(k.ident, sizeof k.ident, "writer%d", w);
            int failed = 0;
            if (!bookmarks_load(path.c_str(), &k))
                failed++;
            for (int i = 0; i < SAVES; i++) {
                bookmarks_add(("M" + std::to_string(i) + ".HTM").c_str(), -i);
                bookmarks_set_last(("M" + std::to_string(i) + ".HTM").c_str(), -i);
                failed += !bookmarks_save(path.c_str());
            }
            _exit(failed > 100 ? 100 : failed);
        }
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "saves that failed";
    }
    std::string err;
    for (int w = 0; w < WRITERS; w++) {
        issue_key k = one;
        snprintf(k.ident, sizeof k.ident, "writer%d", w);
        EXPECT_EQ(load(&k, &err), 1) << err;
        EXPECT_EQ(bookmarks_nr, SAVES) << "writer " << w;
        EXPECT_TRUE(last_place_set);
        EXPECT_EQ(last_place.y, -(SAVES - 1));
    }
    EXPECT_TRUE(temp_files(dir).empty()) << temp_files(dir)[0];
}

}  // namespace
