// tools/mkzin/preview.cpp - mkzin preview: the folder built into a
// temporary issue and opened in the reader; with --watch the folder is
// watched (inotify) and built again on every change, the reader reopened at
// the article and the place in it that were open; a change that does not
// build is shown in the reader as an issue of one article listing the
// errors, until a change builds again.
#include <errno.h>
#include <getopt.h>
#include <limits.h>
#include <locale.h>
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
    "  -w, --watch   build again and reopen at the article and place that were\n"
    "                open when a file of FOLDER changes (a change that does not\n"
    "                build shows its errors in the reader); ends when the reader\n"
    "                is closed\n"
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
// clean), converting only pictures not in `cache`; 1 when it built. What the
// build says goes to `said` (when given) and then, with `echo`, to standard
// error.
static int build_once(const std::string &folder, const std::string &zin, const std::string &cache,
                      const std::string &said = "", int echo = 1)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!said.empty() && !freopen(said.c_str(), "w", stderr))
            _exit(1);
        // The build in the locale it always runs in (the words of the
        // error issue are the only ones taken from the user's language).
        setlocale(LC_ALL, "C");
        build_options o = {};
        o.picture_cache = cache.c_str();
        int code = build_folder(folder.c_str(), zin.c_str(), 1, o);
        fflush(stderr);   // a file now: buffered, and _exit does not flush
        _exit(code);
    }
    int st = 0;
    while (pid > 0 && waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (!said.empty() && echo) {
        if (FILE *f = fopen(said.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                fwrite(buf, 1, n, stderr);
            fclose(f);
        }
    }
    return pid > 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Text for the reader's markup: &, < and > as entities, control bytes as
// spaces.
static std::string escaped(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c < 32 ? ' ' : (char)c;
    }
    return out;
}

// The error issue: one article (index.htm) with the errors and notes of the
// failed build of `folder` in `said`, a line each, built into `zin`; 1 when
// it built.
static int build_error_issue(const std::string &work, const std::string &folder, const std::string &said,
                             const std::string &zin)
{
    std::string dir = work + "/errors";
    mkdir(dir.c_str(), 0700);
    std::string body = "<BODY><P>" + escaped(_("The issue does not build.")) + "</P><P>" +
                       escaped(_("Mend the files below and save: the reader opens the issue again where it was.")) +
                       "</P>";
    FILE *f = fopen(said.c_str(), "r");
    char line[4096];
    int shown = 0;
    while (f && fgets(line, sizeof line, f) && shown < 200) {
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        // Without the program's name and the folder's path: the
        // files by their names in the folder.
        if (l.compare(0, 7, "mkzin: ") == 0)
            l.erase(0, 7);
        for (size_t at; (at = l.find(folder + "/")) != std::string::npos;)
            l.erase(at, folder.size() + 1);
        if (l.empty())
            continue;
        body += "<P>" + escaped(l) + "</P>";
        shown++;
    }
    if (f)
        fclose(f);
    body += "</BODY>\n";
    FILE *a = fopen((dir + "/index.htm").c_str(), "w");
    FILE *c = fopen((dir + "/zin.cfg").c_str(), "w");
    int ok = a && c && fputs(body.c_str(), a) >= 0 && fputs("ident = \"preview errors\"\n", c) >= 0;
    ok = (!a || fclose(a) == 0) && ok;
    ok = (!c || fclose(c) == 0) && ok;
    std::string cache = work + "/pictures", quiet = work + "/errors.said";
    return ok && build_once(dir, zin, cache, quiet, 0);
}

static pid_t open_reader(const std::string &reader, const std::string &article, long at, const std::string &log,
                         const std::string &zin)
{
    fprintf(stderr, _("mkzin: opening %s\n"), article.c_str());
    std::string y = std::to_string(at);
    pid_t pid = fork();
    if (pid == 0) {
        execlp(reader.c_str(), reader.c_str(), "--article", article.c_str(), "--article-log", log.c_str(),
               zin.c_str(), "--at", y.c_str(), (char *)NULL);
        fprintf(stderr, _("mkzin: cannot run the reader %s: %s\n"), reader.c_str(), strerror(errno));
        _exit(127);
    }
    return pid;
}

// The last place the reader logged: its last line, an article's name (a
// line the reader writes on opening it) or a name and the place read to in
// it, in pixels from its top (the line it writes when it ends). Unchanged
// when it logged nothing.
static void last_place(const std::string &log, std::string *article, long *at)
{
    FILE *f = fopen(log.c_str(), "r");
    char line[PATH_MAX + 32];
    while (f && fgets(line, sizeof line, f)) {
        line[strcspn(line, "\r\n")] = 0;
        if (!line[0])
            continue;
        *at = 0;
        char *space = strrchr(line, ' ');
        if (space && space > line && space[1] && strspn(space + 1, "0123456789") == strlen(space + 1) &&
            strlen(space + 1) < 10) {
            *at = atol(space + 1);
            *space = 0;
        }
        *article = line;
    }
    if (f)
        fclose(f);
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

// Ends the reader; when it showed the issue (not its errors), the place it
// logged at its end becomes the one to reopen at.
static void stop_issue_reader(pid_t pid, int showing_errors, const std::string &log, std::string *article, long *at)
{
    if (pid <= 0)
        return;
    stop_reader(pid);
    if (!showing_errors)
        last_place(log, article, at);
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
    std::string said = std::string(work) + "/said.txt", errors = std::string(work) + "/errors.zin";
    mkdir(cache.c_str(), 0700);
    std::string reader = reader_path();
    long at = 0;
    if (!watch) {
        if (!build_once(folder, zin, cache))
            return 1;
        pid_t pid = open_reader(reader, article, at, log, zin);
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
    start_words();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGHUP, &sa, NULL);
    // The reader shows the last issue that built, or the errors of the
    // build that failed since (the place read in the issue is kept while
    // the errors are shown); a change that builds reopens the issue at the
    // article and place that were open.
    pid_t pid = -1;
    int showing_errors = 0;
    for (int first = 1;; first = 0) {
        if (!first) {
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
        }
        if (build_once(folder, next, cache, said)) {
            stop_issue_reader(pid, showing_errors, log, &article, &at);
            rename(next.c_str(), zin.c_str());
            unlink(log.c_str());
            pid = open_reader(reader, article, at, log, zin);
            showing_errors = 0;
            continue;
        }
        // The errors in the reader; were they not to build, the reader
        // keeps what it shows and the terminal has them.
        if (!build_error_issue(work, folder, said, errors)) {
            fprintf(stderr, _("mkzin: the issue does not build (above); waiting for a change\n"));
            continue;
        }
        fprintf(stderr, _("mkzin: the issue does not build (above); the reader shows the errors until a change "
                        "builds\n"));
        stop_issue_reader(pid, showing_errors, log, &article, &at);
        unlink((work + std::string("/errors.log")).c_str());
        pid = open_reader(reader, "index.htm", 0, work + std::string("/errors.log"), errors);
        showing_errors = 1;
    }
}
