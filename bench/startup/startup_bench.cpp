// bench/startup/startup_bench.cpp - the real reader's start-up, from launch
// to the first article on screen, on issues made from real photographs and
// on text issues (one long article of real text), timed against
// `lbzip2 -dc -n T` of the same file on the same T processors in the same
// run; and the reader's peak memory then against the issue's unpacked size.
//
//   startup_bench [megabytes | text:megabytes ...]   default 5 30 60 text:10 text:50
//
// Aims: at most 0.8 times lbzip2 on one processor; on four, photo issues at
// most 0.8 times it and text issues at most 1.0; peak memory at most 1.3 times
// the unpacked size. The peak is also given above that of the same reader
// on an issue of one short article (fonts, skin, libraries: what every
// issue costs).
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "harness.h"
#include "session.h"
#include "../photo_issue.h"

static double now_s(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The first `n` processors this process may use, or an empty set.
static int first_cpus(int n, cpu_set_t *set)
{
    cpu_set_t all;
    CPU_ZERO(set);
    if (sched_getaffinity(0, sizeof all, &all) != 0)
        return 0;
    int got = 0;
    for (int c = 0; c < CPU_SETSIZE && got < n; c++)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, set);
            got++;
        }
    return got == n;
}

static std::string cpu_list(const cpu_set_t *set)
{
    std::string s;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, set))
            s += (s.empty() ? "" : ",") + std::to_string(c);
    return s;
}

// Peak resident memory of a running process, in kB (VmHWM).
static long peak_kb(pid_t pid)
{
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    long kb = -1;
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, "VmHWM:", 6) == 0)
            kb = atol(line + 6);
    if (f)
        fclose(f);
    return kb;
}

static double time_command(const std::string &cmd)
{
    double t0 = now_s();
    if (system(cmd.c_str()) != 0)
        return -1;
    return now_s() - t0;
}

// How often and how long the screen was read back while waiting: the
// resolution of the reader's times.
static long looks;
static double look_s, wait_s;

// One start of the reader on `cpus`: seconds until the index's marker shows,
// and the peak memory then. -1 when it did not show.
static double start_once(xserver *xs, const app_tree *tree, const std::string &zin, const cpu_set_t *cpus, long *kb)
{
    cpu_set_t mine;
    sched_getaffinity(0, sizeof mine, &mine);
    reader_proc reader;
    reader.pid = -1;
    reader.exited = 0;
    // The reader inherits the processors; the harness polls on all of them.
    sched_setaffinity(0, sizeof *cpus, cpus);
    double t0 = now_s();
    int started = start_reader(&reader, tree, xs, {zin});
    sched_setaffinity(0, sizeof mine, &mine);
    // The screen is looked at a millisecond apart (the shared test wait
    // sleeps 30 ms between looks, a third of a small issue's start-up), and
    // a look reads back only the marker's line where the test reads its two
    // pixels (the whole screen took some 4 ms a look); the time is taken
    // when the look that found the marker began.
    rgb_image img;
    double t = -1;
    const skin_geometry &g = builtin_skin;
    for (double end = t0 + 180; started && t < 0 && now_s() < end;) {
        double look = now_s();
        int shown = grab_area(xs, g.text_x1, marker_y(g), MARKER_PIXEL_2 + 1, 1, &img) &&
                    marker_at(&img, 0, 0, index_marker);
        looks++;
        look_s += now_s() - look;
        if (shown)
            t = look - t0;
        else
            usleep(1000);
    }
    wait_s += now_s() - t0;
    *kb = t > 0 ? peak_kb(reader.pid) : -1;
    if (t < 0)
        fprintf(stderr, "the first article did not show\n%s\n", reader_stderr(&reader).c_str());
    kill_reader(&reader);
    return t;
}

struct issue_kind {
    double megabytes;
    int text;   // 1: one long article of real text; 0: photographs
};

int main(int argc, char **argv)
{
    std::vector<issue_kind> sizes;
    for (int i = 1; i < argc; i++) {
        int text = strncmp(argv[i], "text:", 5) == 0;
        double mb = atof(argv[i] + (text ? 5 : 0));
        if (mb > 0)
            sizes.push_back({ mb, text });
    }
    if (sizes.empty())
        sizes = { { 5, 0 }, { 30, 0 }, { 60, 0 }, { 10, 1 }, { 50, 1 } };
    xserver xs;
    app_tree tree;
    if (!start_xserver(&xs, 24)) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    if (!make_app_tree(&tree, 1)) {
        fprintf(stderr, "runtime tree not copied\n");
        stop_xserver(&xs);
        return 1;
    }
    // The built-in skin: no intro picture waits for a key before the index.
    unlink((tree.root + "SKINS/50deroz.skn").c_str());
    int failed = 0;
    // What any issue costs: the reader on an issue of one short article.
    long base_kb = -1;
    {
        std::string dir = tree.root + "empty", zin = dir + "/issue.zin";
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/src").c_str(), 0755);
        FILE *f = fopen((dir + "/src/index.htm").c_str(), "wb");
        FILE *g = fopen((dir + "/src/zin.cfg").c_str(), "wb");
        if (f)
            fprintf(f, "<html><body>\n%s<p>Numer.</p>\n</body></html>\n", marker_line(index_marker).c_str());
        if (g)
            fputs("ident = \"photo\"\n", g);
        if (f)
            fclose(f);
        if (g)
            fclose(g);
        std::string cmd = "'" PAGINOR_BINARY_DIR "/tools/mkzin/mkzin' -o '" + zin + "' '" + dir + "/src' > /dev/null";
        if (!f || !g || system(cmd.c_str()) != 0)
            zin.clear();
        cpu_set_t one;
        first_cpus(1, &one);
        double t = zin.empty() ? -1 : start_once(&xs, &tree, zin, &one, &base_kb);
        printf("an issue of one article: %.3f s on one processor, peak %.1f MB\n", t, base_kb / 1024.0);
        if (t < 0)
            failed = 1;
    }
    printf("start-up to the first article (built-in skin, 24-bit Xvfb) against lbzip2 -dc -n T of the same file "
           "on the same T processors\n");
    printf("%6s %8s %8s %5s %10s %10s %7s %9s %7s %13s\n", "issue", "unpacked", "packed", "cpus", "lbzip2", "reader",
           "ratio", "peak MB", "x size", "above, x size");
    for (const issue_kind &kind : sizes) {
        double mb = kind.megabytes;
        std::string dir = tree.root + (kind.text ? "text" : "photo") + std::to_string((int)mb);
        mkdir(dir.c_str(), 0755);
        std::string zin = kind.text ? build_text_issue(dir, mb, marker_line(index_marker))
                                    : build_photo_issue(dir, mb, marker_line(index_marker));
        if (zin.empty()) {
            fprintf(stderr, "the %g MB issue was not built\n", mb);
            failed = 1;
            continue;
        }
        struct stat st;
        double packed = stat(zin.c_str(), &st) == 0 ? st.st_size / 1048576.0 : 0;
        FILE *p = popen(("bzip2 -dc '" + zin + "' | wc -c").c_str(), "r");
        long long unpacked = 0;
        if (!p || fscanf(p, "%lld", &unpacked) != 1)
            failed = 1;
        if (p)
            pclose(p);
        for (int n : {1, 4}) {
            cpu_set_t cpus;
            if (!first_cpus(n, &cpus)) {
                printf("%6s %8.1f %8.1f %5d   (fewer processors here)\n", kind.text ? "text" : "photo",
                       unpacked / 1048576.0, packed, n);
                continue;
            }
            std::string ref = "taskset -c " + cpu_list(&cpus) + " lbzip2 -dc -n " + std::to_string(n) + " '" + zin +
                              "' > /dev/null";
            double best_ref = 1e9, best = 1e9;
            long kb = -1;
            for (int round = 0; round < 5; round++) {
                double r = time_command(ref);
                long k = -1;
                double t = start_once(&xs, &tree, zin, &cpus, &k);
                if (r < 0 || t < 0) {
                    failed = 1;
                    break;
                }
                best_ref = r < best_ref ? r : best_ref;
                if (t < best)
                    best = t;
                kb = k > kb ? k : kb;
            }
            if (failed)
                break;
            double ratio = best / best_ref, target = n == 1 || !kind.text ? 0.8 : 1.0;
            double mem = kb / 1024.0 / (unpacked / 1048576.0);
            double above = (kb - base_kb) / 1024.0 / (unpacked / 1048576.0);
            printf("%6s %7.1fM %7.1fM %5d %9.3fs %9.3fs %7.2f %9.1f %7.2f %13.2f   time %s (<= %.1f), memory %s (<= 1.3)\n",
                   kind.text ? "text" : "photo", unpacked / 1048576.0, packed, n, best_ref, best, ratio, kb / 1024.0, mem, above,
                   ratio <= target ? "met" : "MISSED", target, mem <= 1.3 ? "met" : "MISSED");
            fflush(stdout);
        }
        system(("rm -rf '" + dir + "'").c_str());
    }
    if (looks)
        printf("the screen was read back every %.1f ms while waiting (one read-back %.1f ms)\n",
               wait_s * 1000 / looks, look_s * 1000 / looks);
    remove_app_tree(&tree);
    stop_xserver(&xs);
    return failed;
}
