// tools/mkzin/preview.cpp - mkzin preview: the folder built into a
// temporary issue and opened in the reader; with --watch the folder is
// watched (inotify) and built again on every change, the reader reopened at
// the article that was open.
#include <errno.h>
#include <getopt.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include "guard.h"
#include "mkzin.h"
#include "common/words.h"

static const char preview_help[] = N_(
    "Usage: mkzin preview [--watch] FOLDER [ARTICLE]\n"
    "Builds FOLDER into a temporary issue and opens the reader at ARTICLE\n"
    "(default index.htm); PAGINOR_READER names the reader to run.\n"
    "  -w, --watch   build again and reopen at the article that was open when a\n"
    "                file of FOLDER changes; ends when the reader is closed\n"
    "  -h, --help    this text\n");

static volatile sig_atomic_t stop_signal;

static void on_stop(int sig)
{
    stop_signal = sig;
}

// The reader: PAGINOR_READER, the build's own (build/app/paginor), or the
// installed starter beside this program.
static std::string reader_path(void)
{
    if (const char *r = getenv("PAGINOR_READER"))
        if (r[0])
            return r;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        std::string dir = folder_of(self);
        for (const std::string &r : { dir + "/../../app/paginor", dir + "/paginor" })
            if (access(r.c_str(), X_OK) == 0)
                return r;
    }
    return "paginor";
}

// Builds the folder into `zin` in a process of its own (each build starts
// clean), converting only pictures not in `cache`; 1 when it built.
static int build_once(const std::string &folder, const std::string &zin, const std::string &cache)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        build_options o = {};
        o.picture_cache = cache.c_str();
        _exit(build_folder(folder.c_str(), zin.c_str(), 1, o));
    }
    int st = 0;
    while (pid > 0 && waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return pid > 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

static pid_t open_reader(const std::string &reader, const std::string &article, const std::string &log,
                         const std::string &zin)
{
    fprintf(stderr, _("mkzin: opening %s\n"), article.c_str());
    pid_t pid = fork();
    if (pid == 0) {
        execlp(reader.c_str(), reader.c_str(), "--article", article.c_str(), "--article-log", log.c_str(),
               zin.c_str(), (char *)NULL);
        fprintf(stderr, _("mkzin: cannot run the reader %s: %s\n"), reader.c_str(), strerror(errno));
        _exit(127);
    }
    return pid;
}

// The last article the reader logged, or `article` when it logged none.
static std::string last_article(const std::string &log, const std::string &article)
{
    FILE *f = fopen(log.c_str(), "r");
    std::string last = article;
    char line[PATH_MAX];
    while (f && fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = 0;
        if (line[0])
            last = line;
    }
    if (f)
        fclose(f);
    return last;
}

static void stop_reader(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
}

// Waits for a change of the folder (drained, then 200 ms more of quiet so
// that one save is one rebuild) or the reader's end: 1 changed, 0 the reader
// ended, -1 stopped by a signal.
static int wait_change(int in, pid_t reader)
{
    for (;;) {
        if (stop_signal)
            return -1;
        int st;
        if (reader > 0 && waitpid(reader, &st, WNOHANG) == reader)
            return 0;
        pollfd p = { in, POLLIN, 0 };
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buf[8192];
        while (read(in, buf, sizeof buf) > 0) {
        }
        for (;;) {
            pollfd q = { in, POLLIN, 0 };
            if (poll(&q, 1, 200) <= 0)
                break;
            while (read(in, buf, sizeof buf) > 0) {
            }
        }
        return 1;
    }
}

int preview_main(int argc, char **argv)
{
    static const option longs[] = {
        { "watch", no_argument, NULL, 'w' }, { "help", no_argument, NULL, 'h' }, { NULL, 0, NULL, 0 },
    };
    int watch = 0, opt;
    optind = 1;
    while ((opt = getopt_long(argc, argv, "wh", longs, NULL)) != -1) {
        switch (opt) {
        case 'w': watch = 1; break;
        case 'h': fputs(_(preview_help), stdout); return 0;
        default: fputs(_(preview_help), stderr); return 2;
        }
    }
    if (argc - optind < 1 || argc - optind > 2) {
        fputs(_(preview_help), stderr);
        return 2;
    }
    std::string folder = argv[optind], article = argc - optind == 2 ? argv[optind + 1] : "index.htm";
    if (!require_folder(folder))
        return 1;
    const char *work = work_folder();
    if (!work)
        return 1;
    std::string zin = std::string(work) + "/preview.zin", log = std::string(work) + "/articles.log";
    std::string next = std::string(work) + "/next.zin", cache = std::string(work) + "/pictures";
    mkdir(cache.c_str(), 0700);
    std::string reader = reader_path();
    if (!watch) {
        if (!build_once(folder, zin, cache))
            return 1;
        pid_t pid = open_reader(reader, article, log, zin);
        int rst = 0;
        while (waitpid(pid, &rst, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(rst) ? WEXITSTATUS(rst) : 1;
    }
    int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (in < 0 || inotify_add_watch(in, folder.c_str(), IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                                            IN_MOVED_TO | IN_ATTRIB | IN_MODIFY) < 0) {
        error_at(folder, 0, _("cannot be watched: %s"), strerror(errno));
        return 1;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGHUP, &sa, NULL);
    // The reader stays open on the last issue that built; a change that
    // builds replaces it, reopened at the article that was open.
    pid_t pid = -1;
    if (build_once(folder, zin, cache))
        pid = open_reader(reader, article, log, zin);
    else
        fprintf(stderr, _("mkzin: the issue does not build; waiting for a change\n"));
    for (;;) {
        int r = wait_change(in, pid);
        if (r == 0) {
            fprintf(stderr, _("mkzin: the reader was closed\n"));
            return 0;
        }
        if (r < 0) {
            stop_reader(pid);
            return 128 + stop_signal;
        }
        fprintf(stderr, _("mkzin: %s changed; building again\n"), folder.c_str());
        if (!build_once(folder, next, cache)) {
            fprintf(stderr, _("mkzin: the issue does not build (above)%s; waiting for a change\n"),
                    pid > 0 ? _("; the reader keeps the last issue that built") : "");
            continue;
        }
        if (pid > 0)
            article = last_article(log, article);
        stop_reader(pid);
        rename(next.c_str(), zin.c_str());
        unlink(log.c_str());
        pid = open_reader(reader, article, log, zin);
    }
}
