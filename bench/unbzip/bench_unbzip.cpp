// bench/unbzip/bench_unbzip.cpp - the block-parallel bzip2 decoding alone,
// timed against `lbzip2 -dc -n T` with the same number of threads T on the
// same processors, and against `bzip2 -dc`, in the same run; on one
// processor also against libbz2's own decoding (BZ2_bzRead) in this
// process, rounds interleaved: our block decoder against libbz2's.
//
//   bench_unbzip [FILE.bz2 [ROUNDS]]   without a file: a 30 MB issue made
//                                      from real photographs
//                                      (bench/make-photo-issue); 5 rounds
//
// Targets: at most 1.2 times lbzip2 for every thread count; on one
// processor the decoder clearly faster than libbz2 (aim: 0.5 of its time).
#include <bzlib.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <string>
#include "issue/unbzip.h"
#include "../photo_issue.h"

static double now_s(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static long long decoded;

static int discard(void *, const char *, size_t size)
{
    decoded += (long long)size;
    return 1;
}

static int restart(void *)
{
    decoded = 0;
    return 1;
}

// The first `n` processors this process may use; 0 when there are fewer.
static int first_cpus(const cpu_set_t *all, int n, cpu_set_t *set, std::string *list)
{
    CPU_ZERO(set);
    list->clear();
    int got = 0;
    for (int c = 0; c < CPU_SETSIZE && got < n; c++)
        if (CPU_ISSET(c, all)) {
            CPU_SET(c, set);
            *list += (list->empty() ? "" : ",") + std::to_string(c);
            got++;
        }
    return got == n;
}

static double time_command(const std::string &cmd)
{
    double t0 = now_s();
    if (system(cmd.c_str()) != 0)
        return -1;
    return now_s() - t0;
}

// One decoding of `path` with `threads` threads; seconds, or -1.
static double time_ours(const std::string &path, int threads)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    unbzip_sink sink = {discard, restart, NULL, NULL};
    decoded = 0;
    double t0 = now_s();
    int r = unbzip_file(f, threads, 1ll << 31, &sink);
    double t = now_s() - t0;
    fclose(f);
    return r == BZ_STREAM_END ? t : -1;
}

// libbz2's serial reading of `path` into a discarding buffer; seconds, or -1.
static double time_libbz2(const std::string &path)
{
    static char buf[1 << 20];
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    double t0 = now_s();
    int error = BZ_OK;
    BZFILE *bz = BZ2_bzReadOpen(&error, f, 0, 0, NULL, 0);
    while (error == BZ_OK)
        BZ2_bzRead(&error, bz, buf, (int)sizeof buf);
    double t = now_s() - t0;
    int ignored;
    BZ2_bzReadClose(&ignored, bz);
    fclose(f);
    return error == BZ_STREAM_END ? t : -1;
}

int main(int argc, char **argv)
{
    std::string file, dir;
    int rounds = 5;
    if (argc > 2)
        rounds = atoi(argv[2]) > 0 ? atoi(argv[2]) : rounds;
    if (argc > 1) {
        file = argv[1];
    } else {
        char tmpl[] = "/tmp/bench_unbzip_XXXXXX";
        if (!mkdtemp(tmpl))
            return 1;
        dir = tmpl;
        printf("building a 30 MB issue from real photographs...\n");
        file = build_photo_issue(dir, 30, "");
        if (file.empty()) {
            fprintf(stderr, "the issue was not built\n");
            return 1;
        }
    }
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    int failed = 0;
    double bzip2 = 1e9;
    for (int round = 0; round < 3; round++) {
        double t = time_command("taskset -c " + std::to_string(0) + " bzip2 -dc '" + file + "' > /dev/null");
        if (t > 0 && t < bzip2)
            bzip2 = t;
    }
    printf("%s\nbzip2 -dc on one processor: %.3f s\n", file.c_str(), bzip2);
    printf("%7s %12s %10s %7s %12s\n", "threads", "lbzip2 -dc", "ours", "ratio", "vs bzip2");
    for (int threads : {1, 2, 4, 8}) {
        cpu_set_t cpus;
        std::string list;
        if (!first_cpus(&all, threads, &cpus, &list))
            break;
        std::string ref = "taskset -c " + list + " lbzip2 -dc -n " + std::to_string(threads) + " '" + file + "' > /dev/null";
        double best_ref = 1e9, best = 1e9, best_lib = 1e9;
        // Interleaved rounds, the best of each: other load only adds time.
        for (int round = 0; round < rounds; round++) {
            double r = time_command(ref);
            sched_setaffinity(0, sizeof cpus, &cpus);
            double t = time_ours(file, threads);
            double l = threads == 1 ? time_libbz2(file) : 1;
            sched_setaffinity(0, sizeof all, &all);
            if (r < 0 || t < 0 || l < 0) {
                failed = 1;
                break;
            }
            best_ref = r < best_ref ? r : best_ref;
            best = t < best ? t : best;
            best_lib = l < best_lib ? l : best_lib;
        }
        if (failed)
            break;
        if (threads == 1)
            printf("one processor: libbz2 %.3f s, ours %.3f s: %.2f of libbz2's time (%.2fx its speed)\n", best_lib,
                   best, best / best_lib, best_lib / best);
        printf("%7d %11.3fs %9.3fs %7.2f %11.2fx   %s (<= 1.20)%s\n", threads, best_ref, best, best / best_ref,
               bzip2 / best, best / best_ref <= 1.2 ? "met" : "MISSED",
               unbzip_last.fallback ? " (read serially)" : "");
        fflush(stdout);
    }
    if (!dir.empty())
        system(("rm -rf '" + dir + "'").c_str());
    return failed;
}
