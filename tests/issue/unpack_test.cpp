// Tests of unpacking an issue to SAVE/datazin.<pid>.tmp: a decompression bomb stops
// at the limit, a file-size limit and a full disk are failed writes that stop
// the unpacking at once, signals during unpacking leave no temporary file,
// and unpacking that takes long shows its progress.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <string>
#include <vector>
#include <allegro.h>
#include "issue/datacheck.h"
#include "issue/issue.h"
#include "issue/jpeg.h"
#include "issue/mapload.h"
#include "issue/unbzip.h"
#include "shell/paginor.h"
#include "bzip2_streams.h"
#include "datafile_compare.h"
#include "issue_fixtures.h"

namespace {

// Exit codes of the checks run in a child.
enum { CHILD_OK = 0, CHILD_WRONG_RESULT = 10, CHILD_WROTE_TOO_MUCH = 11, CHILD_READ_ON = 12, CHILD_NO_FILE = 13 };

long long size_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

int wait_child(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

void sleep_ms(int ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

class Unpack : public ::testing::Test {
protected:
    std::string app, tmp;
    void SetUp() override
    {
        start_allegro_for_tests();
        register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
        reset_issue();
        app = make_temp_dir("unpack_app");
        ASSERT_FALSE(app.empty());
        ASSERT_EQ(run_quiet("mkdir -p " + shell_quote(app + "/SAVE")), 0);
        snprintf(exe_path, sizeof exe_path, "%s/", app.c_str());
        tmp = app + "/" + unpacked_name(getpid());
    }
    void TearDown() override
    {
        reset_issue();
        unpack_progress = NULL;
        run_quiet("rm -rf " + shell_quote(app));
    }
    // An issue of about `megabytes` of real data in one object, made by mkzin.
    std::string make_issue(const std::string &name, size_t megabytes)
    {
        std::string src = app + "/src_" + name;
        EXPECT_EQ(run_quiet("mkdir -p " + shell_quote(src)), 0);
        EXPECT_TRUE(write_text(src + "/zin.cfg", "ident = \"big\"\n"));
        EXPECT_TRUE(write_text(src + "/index.htm", "<p>Numer</p>\n"));
        std::string data = real_data(megabytes << 20);
        EXPECT_TRUE(write_file(src + "/big.txt", data.data(), data.size()));
        std::string zin = app + "/" + name + ".zin";
        EXPECT_EQ(run_quiet(shell_quote(mkzin_path()) + " -o " + shell_quote(zin) + " " + shell_quote(src)), 0);
        return zin;
    }
    // An issue of many objects (articles of real text and of bytes that do
    // not pack, a few megabytes), made by mkzin, spread over many blocks.
    std::string make_many_object_issue(const std::string &name)
    {
        std::string src = app + "/src_" + name;
        EXPECT_EQ(run_quiet("mkdir -p " + shell_quote(src)), 0);
        EXPECT_TRUE(write_text(src + "/zin.cfg", "ident = \"many\"\n"));
        EXPECT_TRUE(write_text(src + "/index.htm", "<p>Numer</p>\n"));
        std::string text = real_data(3 << 20);
        uint32_t x = 12345;
        for (int i = 0; i < 60; i++) {
            std::string part = text.substr((size_t)i * 50000, 50000);
            if (i % 2) {
                for (char &c : part) {
                    x = x * 1664525u + 1013904223u;
                    c = (char)(x >> 24);
                }
            }
            EXPECT_TRUE(write_file(src + "/a" + std::to_string(i) + ".txt", part.data(), part.size()));
        }
        std::string zin = app + "/" + name + ".zin";
        EXPECT_EQ(run_quiet(shell_quote(mkzin_path()) + " -o " + shell_quote(zin) + " " + shell_quote(src)), 0);
        return zin;
    }
    // A stream of `blocks` blocks, each 45 MB of zeros: about 80 bytes each.
    std::string make_bomb(int blocks)
    {
        static bzip2_block zeros;
        if (!zeros.end)
            zeros = compress_block(std::string(45000000, '\0'), 9);
        EXPECT_NE(zeros.end, 0u);
        std::string path = app + "/bomb.zin";
        byte_vec bomb = join_blocks(std::vector<bzip2_block>(blocks, zeros), 9);
        EXPECT_LT(bomb.size(), 20000u);
        EXPECT_TRUE(write_file(path, bomb.data(), bomb.size()));
        return path;
    }
    // unpack_issue in a child, its message box text in `log`.
    pid_t start_unpacking(const std::string &zin, const std::string &log, long long file_size_limit = -1,
                          bool in_background = false)
    {
        snprintf(zin_file_name, sizeof zin_file_name, "%s", zin.c_str());
        fflush(NULL);
        pid_t pid = fork();
        if (pid == 0) {
            if (file_size_limit >= 0) {
                struct rlimit rl = {(rlim_t)file_size_limit, (rlim_t)file_size_limit};
                setrlimit(RLIMIT_FSIZE, &rl);
            }
            struct rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            if (!freopen(log.c_str(), "w", stdout))
                _exit(99);
            dup2(fileno(stdout), 2);
            if (in_background)
                start_unpacking_issue();
            unpack_issue();
            read_ident();
            _exit(0);
        }
        return pid;
    }
};

// The /proc path of the descriptor of process `pid` open on the file once
// called `path` whose name has been deleted; "" when there is none.
std::string open_unnamed(pid_t pid, const std::string &path)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd < 256; fd++) {
        char target[PATH_MAX];
        ssize_t n = readlink((dir + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        if (std::string(target) == path + " (deleted)")
            return dir + std::to_string(fd);
    }
    return "";
}

std::string text_of(const std::string &path)
{
    byte_vec b = read_whole(path);
    return std::string(b.begin(), b.end());
}

}  // namespace

TEST_F(Unpack, ABombStopsAtTheLimit)
{
    std::string bomb = make_bomb(100);   // 4.5 GB of zeros
    const int most_blocks = (int)(UNPACK_LIMIT / 45000000) + 1;
    // The limit is kept by the writing, the same for the serial reading.
    FILE *in = fopen(bomb.c_str(), "rb");
    FILE *out = fopen("/dev/null", "wb");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    int error = 0;
    EXPECT_EQ(unpack_to_file(in, out, &error), UNPACK_TOO_LARGE);
    EXPECT_EQ(error, UNBZIP_STOPPED);
    fclose(out);
    fclose(in);
    EXPECT_EQ(unbzip_last.fallback, nullptr);
    EXPECT_LE(unbzip_last.blocks, most_blocks);
    EXPECT_GE(unbzip_last.blocks, most_blocks - 2);
    // The reader: the message, exit code 1, no temporary file.
    std::string log = app + "/log.txt";
    int status = wait_child(start_unpacking(bomb, log));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(text_of(log).find("Cannot open the issue: too large."), std::string::npos) << text_of(log);
    EXPECT_NE(text_of(log).find(bomb + ": too large"), std::string::npos) << text_of(log);
    EXPECT_EQ(folder_entries(app + "/SAVE"), "");
}

TEST_F(Unpack, AFileSizeLimitIsAFailedWriteThatStopsTheUnpacking)
{
    std::string zin = make_issue("big", 4);
    const long long limit = 1 << 20;
    // The reader: exit code 1 with the message, not death by SIGXFSZ.
    std::string log = app + "/log.txt";
    pid_t child = start_unpacking(zin, log, limit);
    int status = wait_child(child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(text_of(log).find("Cannot open the issue: cannot write " + unpacked_name(child) + ": File too large."),
              std::string::npos) << text_of(log);
    EXPECT_NE(text_of(log).find(zin + ": cannot write " + unpacked_name(child) + ": File too large\n"), std::string::npos)
        << text_of(log);
    EXPECT_EQ(folder_entries(app + "/SAVE"), "");

    // The unpacking itself, in parallel and on one processor (the calling
    // thread decoding alone): it stops at the first write past the limit
    // and decodes no further.
    for (int serial : {0, 1}) {
        SCOPED_TRACE(serial ? "one processor" : "in parallel");
        std::string out_path = app + "/limited.bin";
        pid_t pid = fork();
        if (pid == 0) {
            if (serial) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(sched_getcpu(), &one);
                sched_setaffinity(0, sizeof one, &one);
            }
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {(rlim_t)limit, (rlim_t)limit};
            setrlimit(RLIMIT_FSIZE, &rl);
            FILE *in = fopen(zin.c_str(), "rb");
            FILE *out = fopen(out_path.c_str(), "wb");
            if (!in || !out)
                _exit(CHILD_NO_FILE);
            if (unpack_to_file(in, out, NULL) != UNPACK_WRITE_FAILED)
                _exit(CHILD_WRONG_RESULT);
            if (unbzip_last.blocks > 2 || unbzip_last.fallback || (serial && unbzip_last.threads != 1))
                _exit(CHILD_READ_ON);
            _exit(CHILD_OK);
        }
        status = wait_child(pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), CHILD_OK);
        EXPECT_LE(size_of(out_path), limit);
        unlink(out_path.c_str());
    }
}

TEST_F(Unpack, AFullDiskStopsAtTheFirstWrite)
{
    std::string zin = make_issue("full", 3);
    FILE *in = fopen(zin.c_str(), "rb");
    FILE *full = fopen("/dev/full", "wb");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(unpack_to_file(in, full, NULL), UNPACK_WRITE_FAILED);
    EXPECT_EQ(unbzip_last.fallback, nullptr);
    EXPECT_EQ(unbzip_last.blocks, 0);   // no block was taken as written
    fclose(in);
    fclose(full);
}

TEST_F(Unpack, SignalsDuringUnpackingLeaveNoTemporaryFile)
{
    std::string zin = make_issue("sig", 3);
    byte_vec bytes = read_whole(zin);
    std::string fifo = app + "/pipe.zin", log = app + "/log.txt";
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        pid_t pid = start_unpacking(fifo, log);
        std::string tmp = app + "/" + unpacked_name(pid);
        int fd = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Half the issue: the reader unpacks it and waits for the rest.
        size_t half = bytes.size() / 2;
        ASSERT_EQ(write(fd, bytes.data(), half), (ssize_t)half);
        // The file has no name while it is written: it is found among the
        // reader's open files.
        for (int i = 0; i < 500 && size_of(open_unnamed(pid, tmp)) < 200000; i++)
            sleep_ms(10);
        ASSERT_GE(size_of(open_unnamed(pid, tmp)), 200000);
        EXPECT_EQ(folder_entries(app + "/SAVE"), "");
        kill(pid, sig);
        int status = wait_child(pid);
        close(fd);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(folder_entries(app + "/SAVE"), "");
    }
}

// The reader's unpacking in its own thread loads the datafile entry by
// entry while it unpacks: the same datafile as the load of bzip2's output
// after the unpacking, and as the main thread's own unpacking, which loads
// after it.
TEST_F(Unpack, TheBackgroundUnpackingLoadsTheDatafileAsItComesTheSameAsAfterIt)
{
    std::string zin = make_many_object_issue("many");
    std::string dat = app + "/many.dat";
    ASSERT_EQ(run_quiet("bzip2 -dc " + shell_quote(zin) + " > " + shell_quote(dat)), 0);
    DATAFILE *whole = load_mapped_datafile(dat.c_str());
    ASSERT_NE(whole, nullptr);
    snprintf(zin_file_name, sizeof zin_file_name, "%s", zin.c_str());
    for (int in_background = 1; in_background >= 0; in_background--) {
        SCOPED_TRACE(in_background ? "in the background" : "in the main thread");
        reset_issue();
        if (in_background)
            start_unpacking_issue();
        unpack_issue();
        ASSERT_NE(zin_data, nullptr);
        EXPECT_EQ(issue_loaded_as_unpacked, in_background);
        EXPECT_GE(unbzip_last.blocks, 3);
        char why[256] = "";
        EXPECT_TRUE(same_datafiles(zin_data, whole, why, sizeof why)) << why;
        read_ident();
        EXPECT_STREQ(ident_str, "many");
    }
    EXPECT_EQ(folder_entries(app + "/SAVE"), "");
    unload_mapped_datafile(whole);
}

// A block far into the stream damaged: the datafile loaded so far while it
// unpacked is given up and the issue refused, with the message and reason
// of the main thread's unpacking, which loads only after it; nothing is
// left behind.
TEST_F(Unpack, ADamagedLateBlockIsRefusedAsWhenTheLoadComesAfter)
{
    std::string zin = make_many_object_issue("late");
    byte_vec bytes = read_whole(zin);
    ASSERT_GT(bytes.size(), 200000u);
    std::string logs[2];
    for (size_t at : {bytes.size() * 6 / 10, bytes.size() * 9 / 10}) {
        byte_vec damaged = bytes;
        damaged[at] ^= 0x5a;
        std::string bad = app + "/damaged.zin";
        ASSERT_TRUE(write_file(bad, damaged.data(), damaged.size()));
        for (int in_background = 0; in_background < 2; in_background++) {
            SCOPED_TRACE(std::string(in_background ? "in the background" : "in the main thread") + ", byte " +
                         std::to_string(at));
            std::string log = app + "/log" + std::to_string(in_background) + ".txt";
            int status = wait_child(start_unpacking(bad, log, -1, in_background));
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 1);
            logs[in_background] = text_of(log);
            EXPECT_NE(logs[in_background].find("Cannot open the issue: "), std::string::npos) << logs[in_background];
            EXPECT_NE(logs[in_background].find(bad + ": "), std::string::npos) << logs[in_background];
            EXPECT_EQ(folder_entries(app + "/SAVE"), "");
        }
        EXPECT_EQ(logs[0], logs[1]);
    }
}

namespace {
std::vector<std::pair<int, long long>> progress_seen;
void record_progress(int percent, long long unpacked)
{
    progress_seen.push_back({percent, unpacked});
}
}  // namespace

// A small issue on many processors is unpacked by two threads, not one a
// processor: each holds a block's work memory.
TEST_F(Unpack, ASmallIssueTakesTwoThreadsOnManyProcessors)
{
    if (unbzip_cores() < 3)
        GTEST_SKIP() << "fewer than three processors here";
    std::string zin = make_issue("small", 2);
    FILE *in = fopen(zin.c_str(), "rb");
    FILE *out = fopen(tmp.c_str(), "wb");
    ASSERT_TRUE(in && out);
    int error = 0;
    EXPECT_EQ(unpack_to_file(in, out, &error), UNPACKED);
    fclose(in);
    fclose(out);
    EXPECT_EQ(unbzip_last.fallback, nullptr);
    EXPECT_GE(unbzip_last.blocks, 2);
    EXPECT_EQ(unbzip_last.threads, 2);
}

// A child that makes the pipe `fifo` and writes the first half of `bytes`
// into it at once, then after `pause_ms` the second half (`second_half`) or
// nothing. Its pid, or -1 when the pipe cannot be made.
static pid_t feed_pipe_in_halves(const std::string &fifo, const byte_vec &bytes, int pause_ms, bool second_half)
{
    if (mkfifo(fifo.c_str(), 0644) != 0)
        return -1;
    fflush(NULL);
    pid_t writer = fork();
    if (writer == 0) {
        signal(SIGPIPE, SIG_IGN);
        int fd = open(fifo.c_str(), O_WRONLY);
        size_t half = bytes.size() / 2;
        if (fd < 0 || write(fd, bytes.data(), half) != (ssize_t)half)
            _exit(1);
        sleep_ms(pause_ms);
        if (!second_half)
            _exit(0);
        _exit(write(fd, bytes.data() + half, bytes.size() - half) == (ssize_t)(bytes.size() - half) ? 0 : 1);
    }
    return writer;
}

// The reader begins unpacking in a thread while its window and sound start;
// tests and tools unpack in the calling thread. Both show the same progress.
class UnpackProgress : public Unpack, public ::testing::WithParamInterface<bool> {};

TEST_P(UnpackProgress, UnpackingThatTakesLongShowsItsProgress)
{
    bool in_background = GetParam();
    std::string zin = make_issue("slow", 3);
    byte_vec bytes = read_whole(zin);
    std::string fifo = app + "/slow_pipe.zin";
    pid_t writer = feed_pipe_in_halves(fifo, bytes, UNPACK_PROGRESS_AFTER_MS + 300, true);
    ASSERT_GT(writer, 0);
    progress_seen.clear();
    snprintf(zin_file_name, sizeof zin_file_name, "%s", fifo.c_str());
    if (in_background)
        start_unpacking_issue();
    unpack_progress = record_progress;
    unpack_issue();
    unpack_progress = NULL;
    int status = wait_child(writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_NE(zin_data, nullptr);
    long unpacked = 0;
    ASSERT_NE(mapped_datafile_bytes(zin_data, &unpacked), nullptr);
    read_ident();
    EXPECT_STREQ(ident_str, "big");
    // A pipe has no size: megabytes, each figure once, growing, none past the end.
    ASSERT_FALSE(progress_seen.empty());
    for (size_t i = 0; i < progress_seen.size(); i++) {
        EXPECT_EQ(progress_seen[i].first, -1);
        EXPECT_GT(progress_seen[i].second, 0);
        EXPECT_LE(progress_seen[i].second, unpacked);
        if (i > 0)
            EXPECT_GT(progress_seen[i].second >> 20, progress_seen[i - 1].second >> 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, UnpackProgress, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "background" : "caller"; });

// A reader that ends (a fatal error of the screen or the sound) while its
// issue still unpacks in the background leaves no temporary file; the issue
// file is a pipe whose second half comes late, so the unpacking is surely
// still running at the exit.
TEST_F(Unpack, AnExitDuringTheBackgroundUnpackingLeavesNoTemporaryFile)
{
    std::string zin = make_issue("late", 2);
    byte_vec bytes = read_whole(zin);
    std::string fifo = app + "/late_pipe.zin";
    pid_t writer = feed_pipe_in_halves(fifo, bytes, 1500, false);
    ASSERT_GT(writer, 0);
    snprintf(zin_file_name, sizeof zin_file_name, "%s", fifo.c_str());
    pid_t reader = fork();
    if (reader == 0) {
        start_unpacking_issue();
        sleep_ms(300);
        std::string mine = app + "/" + unpacked_name(getpid());
        // Unpacking has begun: its file is there, open and without a name.
        if (size_of(open_unnamed(getpid(), mine)) <= 0 || size_of(mine) != -1)
            _exit(CHILD_NO_FILE);
        exit(1);
    }
    int status = wait_child(reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(size_of(app + "/" + unpacked_name(reader)), -1);
    kill(writer, SIGKILL);
    wait_child(writer);
}

// The installed layout keeps the unpacked issue in memory (a memfd) while
// it fits the bound, and goes on in a temporary file of the runtime folder,
// whose name is deleted at once, when it outgrows it: either way the issue
// loads whole and no file is left. In the main thread and in the
// background, from a file and from a pipe.
static std::string read_whole_string(const std::string &path)
{
    std::vector<unsigned char> b = read_whole(path);
    return std::string(b.begin(), b.end());
}

class UnpackInMemory : public Unpack, public ::testing::WithParamInterface<bool> {
protected:
    std::string run;
    void SetUp() override
    {
        Unpack::SetUp();
        run = app + "/run/";
        ASSERT_EQ(run_quiet("mkdir -p " + shell_quote(run)), 0);
        layout = LAYOUT_INSTALLED;
        snprintf(runtime_dir, sizeof runtime_dir, "%s", run.c_str());
    }
    void TearDown() override
    {
        layout = LAYOUT_PORTABLE;
        runtime_dir[0] = 0;
        unpack_memory_limit = -1;
        Unpack::TearDown();
    }
};

TEST_P(UnpackInMemory, AnIssueStaysInMemoryWhileItFitsAndGoesOnInAFileWhenItOutgrowsIt)
{
    bool piped = GetParam();
    std::string zin = make_issue("mem", 3);
    std::string src = read_whole_string(app + "/src_mem/big.txt");
    for (long long limit : { 64ll << 20, 1ll << 20 }) {
        for (int in_background = 0; in_background < 2; in_background++) {
            SCOPED_TRACE("bound " + std::to_string(limit) + (in_background ? ", in the background" : ", in the main thread"));
            reset_issue();
            unpack_memory_limit = limit;
            pid_t writer = -1;
            std::string name = zin;
            if (piped) {
                name = app + "/mem_pipe.zin";
                unlink(name.c_str());
                writer = feed_pipe_in_halves(name, read_whole(zin), 50, true);
                ASSERT_GT(writer, 0);
            }
            snprintf(zin_file_name, sizeof zin_file_name, "%s", name.c_str());
            if (in_background)
                start_unpacking_issue();
            unpack_issue();
            if (writer > 0)
                wait_child(writer);
            ASSERT_NE(zin_data, nullptr);
            // Loaded as it was unpacked while it stayed in memory; once it
            // went on in a file, loaded from that file after the unpacking.
            EXPECT_EQ(issue_loaded_as_unpacked, in_background && limit > (long long)src.size() * 2);
            std::string maps = read_whole_string("/proc/self/maps");
            bool in_memory = maps.find("/memfd:paginor-issue") != std::string::npos;
            bool in_file = maps.find(run + "datazin.") != std::string::npos;
            if (limit > (long long)src.size() * 2) {
                EXPECT_TRUE(in_memory && !in_file) << "not read from memory";
            } else {
                EXPECT_TRUE(in_file && !in_memory) << "not read from the runtime folder's file";
            }
            DATAFILE *big = find_binary_object(zin_data, "big.txt");
            ASSERT_NE(big, nullptr);
            EXPECT_EQ(std::string((const char *)big->dat, (size_t)big->size), src) << "the issue did not load whole";
            read_ident();
            EXPECT_STREQ(ident_str, "big");
            EXPECT_EQ(folder_entries(run), "") << "a file is left in the runtime folder";
            EXPECT_EQ(folder_entries(app + "/SAVE"), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, UnpackInMemory, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "pipe" : "file");
                         });
