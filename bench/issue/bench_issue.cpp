// bench/issue/bench_issue.cpp - unpacking and loading a large issue, timed
// against `lbzip2 -dc -n T` of the same file on the same T processors
// (taskset) in the same run, for T = 1, 4 and every processor there is.
//
//   bench_issue [megabytes [c]]  builds an issue of about that many unpacked
//                                megabytes (default 50) from real photographs
//                                (JPEG and bitmap objects, articles, music;
//                                bench/make-photo-issue) with datafile
//                                compression c (0, 1, 2; default 0) and measures it
//   bench_issue run ISSUE APP DAT  one measured unpack in a process of its own;
//                                DAT is the issue unpacked by bzip2, for
//                                timing the structure check alone
//
// Aims: unpack and load at most 0.8 times the reference at every T, peak
// memory at most 1.5 times the unpacked size, the structure check at most
// 10% on top. Prints the figures; asserts nothing (exits 1 only when the
// measurement failed).
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <string>
#include <vector>
#include <allegro.h>
#include "issue/datacheck.h"
#include "issue/issue.h"
#include "issue/jpeg.h"
#include "issue/unbzip.h"
#include "common/paths.h"
#include "../photo_issue.h"

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static long max_rss_kb(void)
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// The measured part, in a process of its own so that its peak memory is its own.
static int run_one(const char *issue, const char *app, const char *unpacked_copy)
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    // Pictures load converted to the screen's depth: 32 bits on a desktop.
    set_color_depth(32);
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    snprintf(exe_path, sizeof exe_path, "%s/", app);
    snprintf(zin_file_name, sizeof zin_file_name, "%s", issue);
    long base_kb = max_rss_kb();
    double t0 = now();
    // As the reader does: the unpacking in a thread of its own, the datafile
    // loaded as it comes.
    start_unpacking_issue();
    unpack_issue();
    double t1 = now();
    long peak_kb = max_rss_kb();
    // The reader's own file has no name once open: the check alone runs over
    // bzip2's copy of the same bytes, read once first so that it is in the
    // page cache as the reader's was.
    struct stat st;
    long long unpacked = stat(unpacked_copy, &st) == 0 ? (long long)st.st_size : 0;
    FILE *warm = fopen(unpacked_copy, "rb");
    static char buf[1 << 16];
    while (warm && fread(buf, 1, sizeof buf, warm) > 0) {
    }
    if (warm)
        fclose(warm);
    double t2 = now();
    int ok = zin_data != NULL && check_datafile(unpacked_copy);
    double t3 = now();
    int jpegs = 0, bitmaps = 0;
    for (int i = 0; zin_data && zin_data[i].type != DAT_END; i++) {
        jpegs += zin_data[i].type == DAT_JPG;
        bitmaps += zin_data[i].type == DAT_BITMAP;
    }
    read_ident();
    fprintf(stderr, "loaded as unpacked: %d\n", issue_loaded_as_unpacked);
    printf("%.6f %.6f %ld %ld %lld %d %d %d %d\n", t1 - t0, t3 - t2, base_kb, peak_kb, unpacked, ok, jpegs, bitmaps,
           unbzip_last.threads);
    return 0;
}

static double time_command(const std::string &cmd)
{
    double t0 = now();
    if (system(cmd.c_str()) != 0)
        return -1;
    return now() - t0;
}

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "run") == 0)
        return run_one(argv[2], argv[3], argv[4]);
    long megabytes = argc > 1 ? atol(argv[1]) : 50;
    if (megabytes < 1)
        megabytes = 50;
    int compression = argc > 2 ? atoi(argv[2]) : 0;
    if (compression < 0 || compression > 2)
        compression = 0;
    install_allegro(SYSTEM_NONE, &errno, atexit);
    char tmpl[] = "/tmp/bench_issue_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::string dir = tmpl, app = dir + "/app", zin;
    mkdir(app.c_str(), 0755);
    mkdir((app + "/SAVE").c_str(), 0755);
    printf("building an issue of about %ld MB from real photographs, datafile compression %d...\n", megabytes,
           compression);
    zin = build_photo_issue(dir, (double)megabytes, "", compression);
    if (zin.empty()) {
        fprintf(stderr, "could not build the issue in %s\n", dir.c_str());
        return 1;
    }
    std::string dat = dir + "/unpacked.dat";
    if (system(("bzip2 -dc '" + zin + "' > '" + dat + "'").c_str()) != 0) {
        fprintf(stderr, "bzip2 could not unpack %s\n", zin.c_str());
        return 1;
    }
    // The processors this process may use, in order.
    cpu_set_t all;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof all, &all) == 0)
        for (int c = 0; c < CPU_SETSIZE; c++)
            if (CPU_ISSET(c, &all))
                cpus.push_back(c);
    std::vector<int> counts = { 1, 4, (int)cpus.size() };
    struct stat st;
    long long packed = stat(zin.c_str(), &st) == 0 ? (long long)st.st_size : 0;
    int ok = 1, printed = 0;
    for (size_t ci = 0; ci < counts.size() && ok; ci++) {
        int n = counts[ci];
        if (n > (int)cpus.size() || (ci > 0 && n == counts[ci - 1]))
            continue;
        std::string list;
        for (int i = 0; i < n; i++)
            list += (i ? "," : "") + std::to_string(cpus[i]);
        std::string pin = "taskset -c " + list + " ";
        std::string ref = pin + "lbzip2 -dc -n " + std::to_string(n) + " '" + zin + "' > /dev/null";
        std::string ours = pin + "'" + argv[0] + "' run '" + zin + "' '" + app + "' '" + dat + "'";
        double best_ref = 1e9, best_ours = 1e9, best_check = 1e9;
        long base_kb = 0, peak_kb = 0;
        long long unpacked = 0;
        int jpegs = 0, bitmaps = 0, threads = 0;
        for (int round = 0; round < 3; round++) {
            double r = time_command(ref);
            FILE *p = popen(ours.c_str(), "r");
            double t_ours = 0, t_check = 0;
            int round_ok = 0;
            if (!p || fscanf(p, "%lf %lf %ld %ld %lld %d %d %d %d", &t_ours, &t_check, &base_kb, &peak_kb, &unpacked,
                             &round_ok, &jpegs, &bitmaps, &threads) != 9)
                ok = 0;
            if (p)
                pclose(p);
            ok = ok && round_ok && r > 0;
            if (r > 0 && r < best_ref)
                best_ref = r;
            if (t_ours < best_ours)
                best_ours = t_ours;
            if (t_check < best_check)
                best_check = t_check;
        }
        if (!ok)
            break;
        double mb = unpacked / 1048576.0;
        if (!printed++)
            printf("issue: %.1f MB unpacked, %.1f MB packed, %d JPEG and %d bitmap objects\n", mb, packed / 1048576.0,
                   jpegs, bitmaps);
        double ratio = best_ours / best_ref;
        printf("\non %d processor%s (unpacked with %d threads):\n", n, n == 1 ? "" : "s", threads);
        printf("lbzip2 -dc -n %d to /dev/null:  %.3f s\n", n, best_ref);
        printf("unpack + check + load:         %.3f s   ratio %.2f (aim at most 0.80: %s)\n", best_ours, ratio,
               ratio <= 0.8 ? "met" : "MISSED");
        printf("structure check alone:         %.3f s   %.1f%% of unpack + load without it (aim at most 10%%)\n",
               best_check, 100.0 * best_check / (best_ours - best_check));
        printf("peak memory: %.1f MB (%.1f MB at start), %.2f x unpacked (aim at most 1.50: %s)\n", peak_kb / 1024.0,
               base_kb / 1024.0, peak_kb / 1024.0 / mb, peak_kb / 1024.0 / mb <= 1.5 ? "met" : "MISSED");
    }
    system(("rm -rf '" + dir + "'").c_str());
    return ok ? 0 : 1;
}
