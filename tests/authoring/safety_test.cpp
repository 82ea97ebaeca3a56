// mkzin never loses an author's work: bad inputs and outputs that would go
// over an input are refused with a message naming the file, a non-zero exit,
// no output and no temporary left behind, and every source file as it was;
// Ctrl+C during a build exits 130 leaving nothing; damaged issues are
// refused by unpack and check with a reason, without a crash.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include "authoring.h"

namespace {

// Every file under `dir` (not descending into `skip`) with its SHA-1.
std::map<std::string, std::string> hashes(const std::string &dir)
{
    std::string out;
    run("cd " + quote(dir) + " && find . -type f -print0 | sort -z | xargs -0 -r sha1sum", &out);
    std::map<std::string, std::string> h;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        if (line.size() > 42)
            h[line.substr(42)] = line.substr(0, 40);
    }
    return h;
}

// Names in `dir` (not . and ..).
std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    if (d)
        closedir(d);
    return names;
}

int link_file(const std::string &from, const std::string &to)
{
    return link(from.c_str(), to.c_str());
}

// A sparse file of `size` bytes: cheap, and read only if a size check fails
// to come first.
int truncate_to(const std::string &path, long long size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = fd >= 0 ? ftruncate(fd, size) : -1;
    if (fd >= 0)
        close(fd);
    return rc;
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string jpeg(const std::string &path, int w, int h, int seed)
{
    std::string out;
    run("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " plasma:fractal -seed " +
            std::to_string(seed) + " ppm:- | cjpeg -baseline -quality 95 > " + quote(path), &out);
    return read_file(path);
}

class Safety : public ::testing::Test {
public:
    void SetUp() override
    {
        dir = temp_dir("safety_test");
        src = dir + "/src";
        tmp = dir + "/tmp";
        ASSERT_EQ(run("mkdir -p " + quote(src) + " " + quote(tmp) + " " + quote(dir + "/out")), 0);
        write_file(src + "/zin.cfg", "ident = \"safe\"\n");
        write_file(src + "/index.htm", "<BODY>Index <A HREF=\"story.htm\">story</A> <IMG SRC=\"photo.jpg\"></BODY>");
        write_file(src + "/story.htm", "<BODY>A story.</BODY>");
        photo = jpeg(src + "/photo.jpg", 320, 200, 4);
        ASSERT_GT(photo.size(), 2000u);
    }
    void TearDown() override { run("rm -rf " + quote(dir)); }
    // mkzin with its temporaries in the test's own folder.
    std::string tool() { return "TMPDIR=" + quote(tmp) + " " + mkzin; }
    std::string dir, src, tmp, photo;
};

struct bad_input {
    const char *what;
    // Prepares the case (in the folders of the test) and gives the command's
    // arguments, the text the message must hold (with its file) and the
    // path that must not be written.
    std::function<void(Safety *, std::string *args, std::string *says, std::string *output)> setup;
};

TEST_F(Safety, BadInputsAreRefusedNamingTheFileLeavingNothingAndTheSourcesAsTheyWere)
{
    bad_input cases[] = {
        { "output onto an article",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              *o = t->src + "/index.htm";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = *o + ": is " + t->src + "/index.htm, which the build reads";
          } },
        { "output onto a picture",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              *o = t->src + "/photo.jpg";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = *o + ": is " + t->src + "/photo.jpg, which the build reads";
          } },
        { "output onto a hard link of an input",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              std::string link = t->dir + "/out/linked.zin";
              ASSERT_EQ(link_file(t->src + "/story.htm", link), 0);
              *o = t->dir + "/out/none";   // the link itself stays as it is
              *a = "-o " + quote(link) + " " + quote(t->src);
              *s = link + ": is " + t->src + "/story.htm, which the build reads";
          } },
        { "output onto the order list",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              write_file(t->dir + "/order", "index.htm\n");
              *o = t->dir + "/none";
              *a = "-l " + quote(t->dir + "/order") + " -o " + quote(t->dir + "/order") + " " + quote(t->src);
              *s = t->dir + "/order: is the order list";
          } },
        { "output into the source folder under an article's name",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              *o = t->src + "/new.htm";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = *o + ": lies in the folder it is built from";
          } },
        { "import into a folder that is not empty",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              write_file(t->dir + "/page.html", "<h1>Page</h1>");
              *o = t->src + "/page.htm";
              *a = "import -o " + quote(t->src) + " " + quote(t->dir + "/page.html");
              *s = t->src + ": is not empty";
          } },
        { "import over its own pages",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              *o = t->src + "/none";
              *a = "import --force -o " + quote(t->src) + " " + quote(t->src);
              *s = t->src + ": is, holds or lies in the input";
          } },
        { "import onto the page it reads",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              *o = t->src + "/none";
              *a = "import -o " + quote(t->src + "/index.htm") + " " + quote(t->src + "/index.htm");
              *s = t->src + "/index.htm: is a file, not a folder";
          } },
        { "unpack into a folder that is not empty",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              *o = t->src + "/music.xm";
              *a = "unpack " + quote(std::string(PAGINOR_APP_DIR) + "/demo.zin") + " " + quote(t->src);
              *s = t->src + ": is not empty";
          } },
        { "a 2 GiB article",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              ASSERT_EQ(truncate_to(t->src + "/huge.htm", 2048ll << 20), 0);
              *o = t->dir + "/out/issue.zin";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = t->src + "/huge.htm: 2147483648 bytes, more than the 268435456";
          } },
        { "300 MB of music",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              ASSERT_EQ(truncate_to(t->src + "/music.xm", 300ll << 20), 0);
              *o = t->dir + "/out/issue.zin";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = t->src + "/music.xm: 314572800 bytes, more than the 268435456";
          } },
        { "three 100 MB files, more together than an issue holds",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              for (const char *n : { "/a.txt", "/b.txt", "/c.txt" })
                  ASSERT_EQ(truncate_to(t->src + n, 100ll << 20), 0);
              *o = t->dir + "/out/issue.zin";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = t->src + "/c.txt: with the objects before it, more than the 268435456 bytes";
          } },
        { "a 300 MB picture",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              ASSERT_EQ(truncate_to(t->src + "/poster.tif", 300ll << 20), 0);
              *o = t->dir + "/out/issue.zin";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = t->src + "/poster.tif: 314572800 bytes, more than the 268435456 an issue may hold";
          } },
        { "a JPEG cut short in its scan",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              write_file(t->src + "/photo.jpg", t->photo.substr(0, t->photo.size() * 2 / 3));
              *o = t->dir + "/out/issue.zin";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = t->src + "/photo.jpg: error: a JPEG cut short or damaged";
          } },
        { "a JPEG cut short in its headers",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              write_file(t->src + "/photo.jpg", t->photo.substr(0, 300));
              *o = t->dir + "/out/issue.zin";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = t->src + "/photo.jpg: error: a JPEG the reader cannot decode";
          } },
        { "a zero-byte JPEG",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              write_file(t->src + "/photo.jpg", "");
              *o = t->dir + "/out/issue.zin";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = t->src + "/photo.jpg: error: a JPEG the reader cannot decode";
          } },
        { "a zero-byte PNG",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              write_file(t->src + "/empty.png", "");
              *o = t->dir + "/out/issue.zin";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = t->src + "/empty.png: not a picture that can be read";
          } },
        { "a JPEG named .htm",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              write_file(t->src + "/holiday.htm", t->photo);
              *o = t->dir + "/out/issue.zin";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = t->src + "/holiday.htm: error: article that is no text";
          } },
        { "articles whose code pages disagree",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              write_file(t->src + "/story.htm",
                         "<HTML><HEAD><META CHARSET=\"WINDOWS-1250\"></HEAD><BODY>\n\xb9 \xbf</BODY></HTML>");
              write_file(t->src + "/index.htm", "<BODY>Index <A HREF=\"story.htm\">story</A>\n\n"
                                                "caf\xe9 <IMG SRC=\"photo.jpg\"></BODY>");
              *o = t->dir + "/out/issue.zin";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = t->src + "/index.htm:3: error: letters beyond ASCII in an article whose code page disagrees "
                            "with the others: it declares no code page, while " + t->src + "/story.htm:1 declares "
                            "WINDOWS-1250";
          } },
        { "a missing article",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              remove((t->src + "/story.htm").c_str());
              *o = t->dir + "/out/issue.zin";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = t->src + "/index.htm:1: error: link to a missing article: STORY.HTM";
          } },
        { "a missing picture",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              remove((t->src + "/photo.jpg").c_str());
              *o = t->dir + "/out/issue.zin";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = t->src + "/index.htm:1: error: picture not found: PHOTO.JPG";
          } },
        { "an unknown font style",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              write_file(t->src + "/story.htm", "<BODY>\n<FONT CLASS=\"COMIC12\">A story.</FONT></BODY>");
              *o = t->dir + "/out/issue.zin";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = t->src + "/story.htm:2: error: font style that does not exist: COMIC12";
          } },
        { "# in a name",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              write_file(t->src + "/part#2.htm", "<BODY>two</BODY>");
              *o = t->dir + "/out/issue.zin";
              *a = "--keep-going -o " + quote(*o) + " " + quote(t->src);
              *s = t->src + "/part#2.htm: a name with \"#\"";
          } },
        { "an output that cannot be written",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              *o = "/proc/issue.zin";
              *a = "-o " + *o + " " + quote(t->src);
              *s = "/proc/issue.zin: cannot write";
          } },
        { "an output in a folder that is a file",
          [](Safety *t, std::string *a, std::string *s, std::string *o) {
              *o = t->src + "/story.htm/issue.zin";
              *a = "-o " + quote(*o) + " " + quote(t->src);
              *s = *o + ": cannot write";
          } },
    };
    bool first = true;
    for (bad_input &c : cases) {
        SCOPED_TRACE(c.what);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        std::string args, says, output, out;
        c.setup(this, &args, &says, &output);
        auto before = hashes(dir);
        auto out_before = entries(dir + "/out");
        int rc = run(tool() + " " + args, &out);
        EXPECT_NE(rc, 0) << out;
        EXPECT_LT(rc, 3) << out;   // an error or a usage error, not a signal
        EXPECT_NE(out.find("mkzin: " + says), std::string::npos) << "expected: " << says << "\n" << out;
        EXPECT_FALSE(exists(output) && !before.count("./" + output.substr(dir.size() + 1))) << output;
        EXPECT_EQ(hashes(dir), before) << "a file changed";
        EXPECT_EQ(entries(tmp), std::vector<std::string>()) << "a temporary was left in $TMPDIR";
        EXPECT_EQ(entries(dir + "/out"), out_before) << "something was left beside the output";
        std::vector<std::string> top = entries(dir);
        for (const std::string &n : top)
            EXPECT_EQ(n.find(".mkzin-"), std::string::npos) << n;
        for (const std::string &n : entries(src))
            EXPECT_EQ(n.find(".mkzin-"), std::string::npos) << n;
    }
}

// Starts mkzin with `args` in a process group of its own (as a shell starts
// a command), its standard error to `err`; its process id.
pid_t start_mkzin(const std::vector<std::string> &args, const std::string &tmp, const std::string &err)
{
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        setenv("TMPDIR", tmp.c_str(), 1);
        if (!freopen(err.c_str(), "w", stderr))
            _exit(126);
        std::vector<char *> argv = { (char *)mkzin.c_str() };
        for (const std::string &a : args)
            argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        execv(mkzin.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits until `seen` holds (polling every 5 ms, at most 20 s).
bool wait_for(const std::function<bool()> &seen)
{
    for (int i = 0; i < 4000; i++) {
        if (seen())
            return true;
        usleep(5000);
    }
    return false;
}

TEST_F(Safety, CtrlCDuringABuildExits130AndLeavesNothing)
{
    // 40 MB of random bytes take bzip2 seconds to pack: the output's
    // temporary file stands beside it meanwhile.
    ASSERT_EQ(run("head -c 41943040 /dev/urandom > " + quote(src + "/data.txt")), 0);
    auto before = hashes(src);
    std::string out = dir + "/out/issue.zin", err = dir + "/err";
    struct {
        const char *when;
        std::vector<std::string> args;
        std::function<bool()> reached;
    } cases[] = {
        { "while the output is written", { "-o", out, src },
          [&] {
              for (const std::string &n : entries(dir + "/out"))
                  if (n.find(".issue.zin.mkzin-") == 0)
                      return true;
              return false;
          } },
        // The order list is a pipe nobody writes: the build waits there.
        { "while the build reads its order list", { "-l", dir + "/order", "-o", out, src },
          [&] { return !entries(tmp).empty(); } },
    };
    ASSERT_EQ(mkfifo((dir + "/order").c_str(), 0600), 0);
    for (auto &c : cases) {
        SCOPED_TRACE(c.when);
        pid_t pid = start_mkzin(c.args, tmp, err);
        ASSERT_TRUE(wait_for(c.reached)) << read_file(err);
        // Ctrl+C: the terminal sends SIGINT to the whole process group.
        kill(-pid, SIGINT);
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st)) << "ended by a signal";
        EXPECT_EQ(WEXITSTATUS(st), 130) << read_file(err);
        EXPECT_FALSE(exists(out));
        EXPECT_EQ(entries(tmp), std::vector<std::string>());
        EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>());
        EXPECT_EQ(hashes(src), before);
    }
}

// Damaged copies of the demo, each unpacked and checked: refused with a
// reason (or taken whole), never a crash or a hang, nothing left behind.
TEST_F(Safety, DamagedIssuesAreRefusedWithAReasonWithoutACrash)
{
    std::string demo = read_file(std::string(PAGINOR_APP_DIR) + "/demo.zin"), dat, out;
    ASSERT_EQ(run("bzip2 -dc " + quote(std::string(PAGINOR_APP_DIR) + "/demo.zin") + " > " + quote(dir + "/demo.dat")), 0);
    dat = read_file(dir + "/demo.dat");
    ASSERT_GT(dat.size(), 10000u);
    const int copies = 300;
    std::mt19937 rng(29);
    // Half damage the datafile and pack it again (the structure check and
    // the loaders see it), half damage the packed bytes (libbz2 sees it).
    for (int i = 0; i < copies; i++) {
        std::string bytes = i % 2 ? dat : demo;
        int kind = (int)(rng() % 4);
        size_t at = 8 + rng() % (bytes.size() - 8);
        if (kind == 0)
            bytes = bytes.substr(0, at);
        else if (kind == 1)
            for (int k = 0; k < 1 + (int)(rng() % 8); k++)
                bytes[8 + rng() % (bytes.size() - 8)] ^= (char)(1 + rng() % 255);
        else if (kind == 2)
            bytes.insert(at, std::string(1 + rng() % 64, (char)(rng() % 256)));
        else
            for (int k = 0; k < 4; k++)
                bytes[at + k < bytes.size() ? at + k : bytes.size() - 1] = (char)0xFF;   // a size turned huge
        std::string name = dir + "/d" + std::to_string(i);
        if (i % 2) {
            write_file(name + ".dat", bytes);
            ASSERT_EQ(run("bzip2 -c " + quote(name + ".dat") + " > " + quote(name + ".zin") + " && rm " +
                          quote(name + ".dat")), 0);
        } else
            write_file(name + ".zin", bytes);
    }
    std::mutex m;
    std::vector<std::string> failures;
    int refused = 0;
    auto work = [&](int first) {
        for (int i = first; i < copies; i += 8) {
            std::string name = dir + "/d" + std::to_string(i), o1, o2;
            std::string timed = "TMPDIR=" + quote(tmp) + " timeout 60 " + mkzin;
            int u = run(timed + " unpack " + quote(name + ".zin") + " " + quote(name + "_out"), &o1);
            int c = run(timed + " check " + quote(name + ".zin"), &o2);
            std::lock_guard<std::mutex> lock(m);
            if (u != 0 && u != 1)
                failures.push_back("unpack of copy " + std::to_string(i) + " exited " + std::to_string(u) + ":\n" + o1);
            if (c != 0 && c != 1)
                failures.push_back("check of copy " + std::to_string(i) + " exited " + std::to_string(c) + ":\n" + o2);
            if (u == 1 && o1.find("mkzin: " + name + ".zin: ") == std::string::npos)
                failures.push_back("unpack of copy " + std::to_string(i) + " gave no reason:\n" + o1);
            if (c == 1 && o2.find(": error: ") == std::string::npos)
                failures.push_back("check of copy " + std::to_string(i) + " gave no reason:\n" + o2);
            if (u == 1 && exists(name + "_out"))
                failures.push_back("a refused unpack of copy " + std::to_string(i) + " left its folder");
            refused += u == 1;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back(work, t);
    for (std::thread &t : threads)
        t.join();
    for (const std::string &f : failures)
        ADD_FAILURE() << f;
    EXPECT_GT(refused, copies / 2);
    EXPECT_EQ(entries(tmp), std::vector<std::string>()) << "temporaries left";
    for (const std::string &n : entries(dir))
        EXPECT_EQ(n.find(".mkzin-"), std::string::npos) << n;
}

// A write that fails (here a file-size limit, as a full disk) is an error
// naming the file; nothing is left, the sources are as they were.
TEST_F(Safety, AWriteThatFailsIsAnErrorAndLeavesNothing)
{
    // 4 MB of random bytes: bzip2 makes them some 18 KB larger, so a limit
    // between the two sizes lets the work folder take the datafile, not the
    // output.
    ASSERT_EQ(run("head -c 4000000 /dev/urandom > " + quote(src + "/data.txt")), 0);
    std::string out, zin = dir + "/out/issue.zin";
    ASSERT_EQ(run(tool() + " -q -o " + quote(dir + "/free.zin") + " " + quote(src), &out), 0) << out;
    long long packed = (long long)read_file(dir + "/free.zin").size();
    ASSERT_EQ(run("bzip2 -dc " + quote(dir + "/free.zin") + " | wc -c", &out), 0);
    long long unpacked = atoll(out.c_str());
    ASSERT_GT(packed, unpacked + 4096);
    remove((dir + "/free.zin").c_str());
    auto before = hashes(src);
    std::string limit = "TMPDIR=" + quote(tmp) + " prlimit --fsize=";
    int rc = run(limit + std::to_string((packed + unpacked) / 2) + " " + mkzin + " -o " + quote(zin) + " " + quote(src),
                 &out);
    EXPECT_NE(out.find("mkzin: " + zin + ": cannot write: File too large"), std::string::npos)
        << packed << " packed, " << unpacked << " unpacked\n" << out;
    EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>());
    EXPECT_EQ(entries(tmp), std::vector<std::string>());
    // The work folder's datafile cannot be written either.
    rc = run(limit + "2000000 " + mkzin + " -o " + quote(zin) + " " + quote(src), &out);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("mkzin: " + src + ": cannot write"), std::string::npos) << out;
    EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>());
    EXPECT_EQ(entries(tmp), std::vector<std::string>());
    EXPECT_EQ(hashes(src), before);
}

TEST_F(Safety, HelpAndVersionGoToStandardOutputAndExitZero)
{
    for (const char *args : { "--help", "-h", "help", "--version", "build --help", "common --help", "check --help",
                              "import --help", "unpack --help", "preview --help", "check -h" }) {
        SCOPED_TRACE(args);
        std::string out, err;
        EXPECT_EQ(run(mkzin + " " + args + " 2>" + quote(dir + "/err"), &out), 0);
        EXPECT_EQ(read_file(dir + "/err"), "");
        EXPECT_NE(out.find(strcmp(args, "--version") ? "Usage: mkzin" : "mkzin (Paginor) "), std::string::npos) << out;
    }
    std::string out;
    EXPECT_EQ(run(mkzin + " check --no-such-option x.zin", &out), 2) << out;
    EXPECT_NE(out.find("Usage: mkzin check"), std::string::npos) << out;
}

TEST_F(Safety, DashIChangesOnlyTheIdentLineAndNamesMatchAsTheReaderMatchesThem)
{
    write_file(src + "/zin.cfg", "# the magazine\r\nident = \"old\"\r\nissue = 7\r\n");
    // The music under another case is the music.
    std::string out;
    ASSERT_EQ(run(std::string(PAGINOR_BINARY_DIR) + "/bin/mkxm " + quote(src + "/Music.XM") + " 1", &out), 0) << out;
    std::string zin = dir + "/out/issue.zin";
    ASSERT_EQ(run(tool() + " -i new --ident newer -o " + quote(zin) + " " + quote(src), &out), 0) << out;
    EXPECT_EQ(read_file(src + "/zin.cfg"), "# the magazine\r\nident = \"newer\"\r\nissue = 7\r\n");
    ASSERT_EQ(run(tool() + " check " + quote(zin), &out), 0) << out;
    EXPECT_NE(out.find("ident newer (common data file DATA/newer.dat)"), std::string::npos) << out;
    EXPECT_NE(out.find("music.xm ("), std::string::npos) << out;
    EXPECT_EQ(out.find("music.xm missing"), std::string::npos) << out;
    // A zin.cfg without an ident line gets one first; the rest stays.
    write_file(src + "/zin.cfg", "issue = 8\n");
    ASSERT_EQ(run(tool() + " --quiet -i third -o " + quote(zin) + " " + quote(src), &out), 0) << out;
    EXPECT_EQ(read_file(src + "/zin.cfg"), "ident = \"third\"\nissue = 8\n");
    EXPECT_EQ(out, "") << "--quiet";
}

// Big-endian numbers and a raw datafile around objects (type, name, bytes),
// packed like an issue.
std::string be16(unsigned v) { return std::string({ (char)(v >> 8), (char)v }); }
std::string be32(unsigned v) { return be16(v >> 16) + be16(v & 0xFFFF); }

void write_raw_issue(const std::string &path, const std::vector<std::vector<std::string>> &objects)
{
    std::string d = "slh.ALL." + be32((unsigned)objects.size());
    for (auto &o : objects)
        d += "propNAME" + be32((unsigned)o[1].size()) + o[1] + o[0] + be32((unsigned)o[2].size()) +
             be32((unsigned)o[2].size()) + o[2];
    write_file(path + ".dat", d);
    run("bzip2 -c " + quote(path + ".dat") + " > " + quote(path));
}

TEST_F(Safety, UnpackRefusesObjectsItCannotWriteByNameAndWritesNothing)
{
    // A font of one 8x8 glyph and a sample of four bytes, as Allegro stores them.
    std::string font = be16(0) + be16(1) + std::string(1, 1) + be32(32) + be32(32) + be16(8) + be16(8) +
                       std::string(8, '\x55');
    std::string sample = be16(8) + be16(11025) + be32(4) + std::string("\x10\x20\x30\x40", 4);
    std::string zin = dir + "/game.zin", folder = dir + "/game";
    write_raw_issue(zin, { { "DATA", "zin.cfg", "ident = \"game\"" }, { "DATA", "index.htm", "<BODY>x</BODY>" },
                           { "FONT", "small.fnt", font }, { "SAMP", "beep.wav", sample } });
    std::string out;
    EXPECT_EQ(run(tool() + " unpack " + quote(zin) + " " + quote(folder), &out), 1) << out;
    EXPECT_NE(out.find(zin + ": small.fnt is a font, which mkzin cannot write"), std::string::npos) << out;
    EXPECT_NE(out.find(zin + ": beep.wav is a sample, which mkzin cannot write"), std::string::npos) << out;
    EXPECT_FALSE(exists(folder));
    // --keep-going writes the rest, still naming what it left out.
    EXPECT_EQ(run(tool() + " unpack --keep-going " + quote(zin) + " " + quote(folder), &out), 1) << out;
    EXPECT_EQ(read_file(folder + "/index.htm"), "<BODY>x</BODY>");
    EXPECT_FALSE(exists(folder + "/small.fnt"));
    EXPECT_FALSE(exists(folder + "/beep.wav"));
    EXPECT_EQ(entries(tmp), std::vector<std::string>());
    // Into a folder that is not empty only with --force, its other files kept.
    write_file(folder + "/mine.htm", "an edit");
    write_file(folder + "/index.htm", "an edited index");
    EXPECT_EQ(run(tool() + " unpack --keep-going " + quote(zin) + " " + quote(folder), &out), 1) << out;
    EXPECT_NE(out.find(folder + ": is not empty"), std::string::npos) << out;
    EXPECT_EQ(read_file(folder + "/index.htm"), "an edited index");
    EXPECT_EQ(run(tool() + " unpack --force " + quote(std::string(PAGINOR_APP_DIR) + "/demo.zin") + " " +
                  quote(folder), &out), 0) << out;
    EXPECT_EQ(read_file(folder + "/mine.htm"), "an edit");
    EXPECT_NE(read_file(folder + "/index.htm"), "an edited index");
}

}  // namespace

namespace {

// Link and picture names that are over-long or broken UTF-8, and an object
// named in over-long forms: the check ends, each name reported with its line.
TEST_F(Safety, NamesThatAreNoUtf8TextAreReportedWithoutAHang)
{
    std::string zin = dir + "/names.zin", out;
    write_raw_issue(zin, { { "DATA", "zin.cfg", "ident = \"names\"" },
                           { "DATA", "index.htm",
                             "<BODY>\n<A HREF=\"\xc0\xaf.htm\">a</A>\n<IMG SRC=\"\xe0\x80\xaf.jpg\">\n"
                             "<A HREF=\"\x80x.htm\">b</A>\n<IMG SRC=\"\xf8\x88\x80\x80\x80.jpg\"></BODY>" },
                           { "DATA", "\xc0\xae\xc0\xae.htm", "<BODY>dots</BODY>" } });
    EXPECT_EQ(run("timeout 60 " + mkzin + " check " + quote(zin), &out), 1) << out;
    EXPECT_NE(out.find("mkzin: index.htm:2: error: link to a missing article"), std::string::npos) << out;
    EXPECT_NE(out.find("mkzin: index.htm:3: error: picture not found"), std::string::npos) << out;
    EXPECT_NE(out.find("mkzin: index.htm:4: error: link name that is no UTF-8 text"), std::string::npos) << out;
    EXPECT_NE(out.find("mkzin: index.htm:5: error: picture name that is no UTF-8 text"), std::string::npos) << out;
    EXPECT_NE(out.find("summary: "), std::string::npos) << out;
}

}  // namespace
