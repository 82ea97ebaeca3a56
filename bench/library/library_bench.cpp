// bench/library/library_bench.cpp - the library index over a generated
// library: N issues of real text (the pages of /usr/share/doc, each issue
// from another place in them, with words of its own), packed by mkzin.
//
//   library_bench [issues=1000] [megabytes per issue=1] [cpus=4] [folder=/tmp]
//
// Measures, on `cpus` processors (the process and its references pinned to
// the first ones it may use):
//   - indexing the whole library from nothing (library_update) against
//     `lbzip2 -dc -n cpus` unpacking every issue (aim: at most 1.5 times);
//   - queries on the built index, the median of 21 runs each (aim: 50 ms);
//   - the database's size against the articles' text (the plain text the
//     index holds) and against the unpacked issues (aim: at most 0.6).
// The library is kept in `folder`/paginor-library-N-M and reused by a later
// run with the same N and M; the database is made anew each run.
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>
#include <allegro.h>
#include <sqlite3.h>
#include "library/library.h"
#include "../real_text.h"

static double now_s(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static long long file_size(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

static int write_file(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    size_t n = fwrite(bytes.data(), 1, bytes.size(), f);
    return fclose(f) == 0 && n == bytes.size();
}

// Issue i's sources: an index and eight articles, each a piece of the real
// text from its own place, with words only this issue has.
static int write_sources(const std::string &src, const std::string &text, int i, size_t bytes)
{
    mkdir(src.c_str(), 0755);
    if (!write_file(src + "/zin.cfg", "ident = \"bench\"\n"))
        return 0;
    std::string index = "<html><head><meta charset=\"UTF-8\"></head><body>Numer " + std::to_string(i) + " pisma testowego<br>\n";
    enum { ARTICLES = 8 };
    size_t each = bytes / ARTICLES;
    for (int a = 0; a < ARTICLES; a++) {
        char name[32];
        snprintf(name, sizeof name, "a%d.htm", a);
        index += std::string("<a href=\"") + name + "\">Artykul " + std::to_string(a) + "</a><br>\n";
        size_t from = ((size_t)i * 7919u * 131u + (size_t)a * 104729u) % text.size();
        std::string body = "<html><head><meta charset=\"UTF-8\"></head><body>Artykul " + std::to_string(a) + " numeru " + std::to_string(i) +
                           "<br>\nslowo numer" + std::to_string(i) + "x" + std::to_string(a) + " zolw\n";
        while (body.size() < each) {
            size_t n = std::min(each - body.size(), text.size() - from);
            body += text.substr(from, n);
            from = 0;
        }
        if (!write_file(src + "/" + name, body + "</body></html>\n"))
            return 0;
    }
    return write_file(src + "/index.htm", index + "</body></html>\n");
}

// Builds the library with mkzin, several at a time.
static int build_library(const std::string &dir, int n, double mb)
{
    // The pages' text without their tags (their font styles and links are
    // not the issue's, and mkzin refuses an issue that names missing ones),
    // the '&' of their entities written as one.
    std::string pages = real_bodies(8u << 20), text;
    text.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); i++) {
        if (pages[i] == '<') {
            size_t end = pages.find('>', i);
            if (end == std::string::npos)
                break;
            text += ' ';
            i = end;
        } else if (pages[i] == '&') {
            text += "&amp;";
        } else {
            text += pages[i];
        }
    }
    if (text.size() < 100000) {
        fprintf(stderr, "library_bench: too little text under /usr/share/doc\n");
        return 0;
    }
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/src").c_str(), 0755);
    int running = 0, failed = 0;
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    for (int i = 0; i < n; i++) {
        char sub[64];
        snprintf(sub, sizeof sub, "/shelf/%02d", i / 100);
        mkdir((dir + "/shelf").c_str(), 0755);
        mkdir((dir + sub).c_str(), 0755);
        std::string zin = dir + sub + "/issue" + std::to_string(i) + ".zin";
        if (file_size(zin) > 0)
            continue;
        std::string src = dir + "/src/" + std::to_string(i);
        if (!write_sources(src, text, i, (size_t)(mb * 1048576)))
            return 0;
        while (running >= cpus) {
            int st;
            wait(&st);
            failed += !(WIFEXITED(st) && WEXITSTATUS(st) == 0);
            running--;
        }
        pid_t pid = fork();
        if (pid == 0) {
            std::string cmd = "'" PAGINOR_BINARY_DIR "/tools/mkzin/mkzin' -o '" + zin + ".part' '" + src +
                              "' >/dev/null 2>&1 && mv '" + zin + ".part' '" + zin + "' && rm -rf '" + src + "'";
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)NULL);
            _exit(127);
        }
        running++;
    }
    while (running > 0) {
        int st;
        wait(&st);
        failed += !(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        running--;
    }
    return failed == 0;
}

static double time_command(const std::string &cmd)
{
    double t0 = now_s();
    if (system(cmd.c_str()) != 0)
        return -1;
    return now_s() - t0;
}

static long long query_ll(const std::string &db, const char *sql)
{
    sqlite3 *d = NULL;
    long long v = -1;
    if (sqlite3_open_v2(db.c_str(), &d, SQLITE_OPEN_READONLY, NULL) == SQLITE_OK) {
        sqlite3_stmt *st = NULL;
        if (sqlite3_prepare_v2(d, sql, -1, &st, NULL) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(d);
    return v;
}

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 1000;
    double mb = argc > 2 ? atof(argv[2]) : 1.0;
    int cpus = argc > 3 ? atoi(argv[3]) : 4;
    std::string base = argc > 4 ? argv[4] : "/tmp";
    if (n < 1 || mb <= 0 || cpus < 1) {
        fprintf(stderr, "usage: library_bench [issues] [megabytes per issue] [cpus] [folder]\n");
        return 2;
    }
    char name[96];
    snprintf(name, sizeof name, "/paginor-library-%d-%g", n, mb);
    std::string dir = base + name, shelf = dir + "/shelf", db = dir + "/library.db";
    double t0 = now_s();
    if (!build_library(dir, n, mb)) {
        fprintf(stderr, "library_bench: the library could not be built in %s\n", dir.c_str());
        return 1;
    }
    printf("library of %d issues (%g MB of markup each) in %s, built or found in %.1f s\n", n, mb, dir.c_str(),
           now_s() - t0);

    // The first `cpus` processors this process may use, for both sides.
    cpu_set_t all, some;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&some);
    std::string list;
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cpus; c++)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &some);
            list += (taken++ ? "," : "") + std::to_string(c);
        }
    sched_setaffinity(0, sizeof some, &some);

    std::string files = "find '" + shelf + "' -name '*.zin' -print0 | xargs -0 ";
    long long unpacked = 0;
    {
        FILE *p = popen((files + "cat | bzip2 -dc | wc -c").c_str(), "r");
        if (p && fscanf(p, "%lld", &unpacked) != 1)
            unpacked = 0;
        if (p)
            pclose(p);
    }
    long long packed = 0;
    {
        FILE *p = popen((files + "cat | wc -c").c_str(), "r");
        if (p && fscanf(p, "%lld", &packed) != 1)
            packed = 0;
        if (p)
            pclose(p);
    }
    // Warm the page cache for both sides alike.
    time_command(files + "cat > /dev/null");
    double ref = time_command("taskset -c " + list + " sh -c \"" + files + "lbzip2 -dc -n " + std::to_string(cpus) +
                              " > /dev/null\"");
    install_allegro(SYSTEM_NONE, &errno, atexit);
    library_set_database(db);
    for (const char *suffix : { "", "-wal", "-shm", ".damaged", ".lock" })
        unlink((db + suffix).c_str());
    double t = now_s();
    int read = library_update(shelf);
    double ours = now_s() - t;
    printf("indexing %d issues (%.0f MB packed, %.0f MB unpacked) on %d processors: %.2f s; lbzip2 -dc -n %d: %.2f s;"
           " ratio %.2f (aim: at most 1.5)\n",
           read, packed / 1e6, unpacked / 1e6, cpus, ours, cpus, ref, ref > 0 ? ours / ref : -1.0);
    // Again with nothing changed: what a shelf pays when it opens.
    t = now_s();
    int again = library_update(shelf);
    printf("update with nothing changed: %.3f s (%d read)\n", now_s() - t, again);

    long long text = query_ll(db, "SELECT sum(length) FROM articles");
    long long dbsize = file_size(db) + file_size(db + "-wal");
    printf("database %.1f MB: %.2f of the articles' text (%.1f MB), %.2f of the unpacked issues (aim: at most 0.6)\n",
           dbsize / 1e6, text > 0 ? (double)dbsize / text : -1.0, text / 1e6,
           unpacked > 0 ? (double)dbsize / unpacked : -1.0);

    char rare[32];
    snprintf(rare, sizeof rare, "numer%dx3", n / 2);
    struct { const char *label; std::string words; } queries[] = {
        { "a word of one article", rare },
        { "a word of every issue (first 100 hits)", "zolw" },
        { "two common words (first 100 hits)", "the file" },
        { "a prefix of many words (first 100 hits)", "con" },
        { "a word no issue has", "qqzzyx" },
    };
    for (const auto &q : queries) {
        std::vector<double> times;
        int hits = 0;
        for (int r = 0; r < 21; r++) {
            std::vector<library_hit> h;
            double s = now_s();
            hits = library_search(shelf, q.words.c_str(), 100, &h);
            times.push_back(now_s() - s);
        }
        std::sort(times.begin(), times.end());
        printf("query %-42s %3d hits: median %.2f ms (aim: at most 50 ms)\n", q.label, hits, times[10] * 1e3);
    }
    return 0;
}
