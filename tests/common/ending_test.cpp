// Tests of the ending at once: a signal that ends the reader while it makes
// and removes its temporary files leaves none of them behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "common/ending.h"

static std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The child's work: temporary files made, used and removed one after the
// other, as the unpacking and the music make theirs, until a signal ends it;
// every second file is still there (guarded) when the next is made.
[[noreturn]] static void make_files_forever(const std::string &dir)
{
    ending_start();
    for (long k = 0;; k++) {
        std::string path = dir + "/tmp." + std::to_string(k);
        int slot = (int)(k % 2) ? ENDING_FILE_MUSIC : ENDING_FILE_UNPACKED;
        if (slot == ENDING_FILE_MUSIC && k > 1) {
            // A slot guards one file: the older one goes before the next.
            std::string older = dir + "/tmp." + std::to_string(k - 2);
            unlink(older.c_str());
        }
        int fd = ending_create_guarded_file(slot, path.c_str());
        if (fd < 0)
            _exit(3);
        close(fd);
        if (slot == ENDING_FILE_UNPACKED) {
            unlink(path.c_str());
            ending_guard_file(slot, NULL);
        }
    }
}

// A signal at any moment of the work: the process dies by it, and no file
// it made is left, whether it was guarded, half made or just removed.
TEST(Ending, ASignalAtAnyMomentLeavesNoTemporaryFile)
{
    char tmpl[] = "/tmp/ending_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    srand(7);
    for (int run = 0; run < 200; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            make_files_forever(dir);
        struct timespec pause = { 0, (long)(rand() % 3000) * 1000L };
        nanosleep(&pause, NULL);
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        std::vector<std::string> left = files_in(dir);
        EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left[0];
        for (const std::string &name : left)
            unlink((dir + "/" + name).c_str());
    }
    rmdir(dir.c_str());
}
