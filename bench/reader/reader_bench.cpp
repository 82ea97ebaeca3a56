// bench/reader/reader_bench.cpp - the reader loop under a private X server:
// what waiting costs, how often it wakes, and how soon a key press reaches
// the screen, on articles of 1, 10 and 50 MB.
//
//   reader_bench [seconds [presses [width height [megabytes...]]]]
//   (defaults 10, 30, 1920 1080, 1 10 50)
//
// The X server's screen is width x height; the reader shows its page full
// screen at the largest whole factor that fits (`fit = whole`; 2 at the
// default size), and every position below is a page position mapped to
// the screen.
//
// The issue's index is a long page: coloured lines at its top (the scroll
// offset is read from them), then real text, the bodies of the HTML pages
// of /usr/share/doc one after the other, repeated up to the article's size;
// the issue plays its module. It is shown with the shipped skin; the pointer
// stays still.
//
// Idle, with the music on and then switched off (the M key): over `seconds`
// the reader's CPU time (all its threads, /proc/<pid>/stat utime + stime)
// as a share of one core, and its wakeups a second: the voluntary and
// nonvoluntary context switches of all its threads
// (/proc/<pid>/task/*/status), each thread's beside it. The main thread
// runs the reader loop, the others are the graphics library's background
// input thread, the timer thread and the sound output. Aims: at most 2% of
// a core, at most 20 wakeups a second. For reading the figure, the X
// server's own CPU is taken over the same span, and once before the reader
// starts, with nothing to serve.
//
// Latency: Down and Up in turn, each held until the page shows the line
// offset it must scroll to. The screen is read back as fast as the server
// answers, only the strip of the text area the offset is read from; one
// grab of that strip, timed in the same run, is the resolution of the
// figure, and one grab of the whole screen is timed beside it. Reported:
// median, 90th percentile and worst from the press to the first grab that
// shows the page scrolled, and each article's median against the first
// (smallest) article's. Aims: median at most 2 ms on the largest and at
// most 1.5 times the smallest's; at most 20 ms at worst.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "session.h"
#include "../real_text.h"
// After gtest (in session.h): Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

enum { IDLE_TARGET_PERCENT = 2, IDLE_TARGET_WAKEUPS = 20, LATENCY_TARGET_MS = 20, PRESS_TIMEOUT_MS = 2000 };

static double now_s(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// CPU seconds (user + system) that /proc file `path` (a process's stat: all
// its threads; a task's: that thread) counts, or -1.
static double stat_seconds(const char *path)
{
    char buf[1024];
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // The command name is in parentheses and may hold spaces: count the
    // fields from the last ')'. utime and stime are fields 14 and 15.
    const char *p = strrchr(buf, ')');
    if (!p)
        return -1;
    unsigned long utime = 0, stime = 0;
    if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

static double cpu_seconds(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    return stat_seconds(path);
}

struct thread_cpu {
    int tid;
    char name[32];
    double seconds;
};

// The threads of `pid` with their names and CPU seconds so far.
static std::vector<thread_cpu> thread_seconds(pid_t pid)
{
    std::vector<thread_cpu> out;
    char dir[64];
    snprintf(dir, sizeof dir, "/proc/%d/task", (int)pid);
    DIR *d = opendir(dir);
    if (!d)
        return out;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        thread_cpu t;
        t.tid = atoi(e->d_name);
        char path[128];
        snprintf(path, sizeof path, "%s/%s/comm", dir, e->d_name);
        std::string comm = read_file(path);
        while (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        snprintf(t.name, sizeof t.name, "%s", comm.c_str());
        snprintf(path, sizeof path, "%s/%s/stat", dir, e->d_name);
        t.seconds = stat_seconds(path);
        out.push_back(t);
    }
    closedir(d);
    return out;
}

struct cpu_share {
    double reader, server;   // percent of one core; -1 when not measured
    double wakeups;          // the reader's, a second, all its threads; -1 when not measured
};

// Sleeps `seconds` and returns what the reader (pid -1: none) and the X
// server used meanwhile, as a share of one core.
static cpu_share measure_idle(pid_t reader, pid_t server, double seconds)
{
    double r0 = reader > 0 ? cpu_seconds(reader) : -1, s0 = cpu_seconds(server);
    std::vector<thread_cpu> th0 = reader > 0 ? thread_seconds(reader) : std::vector<thread_cpu>();
    std::vector<thread_switches> w0 = reader > 0 ? process_thread_switches(reader) : std::vector<thread_switches>();
    double t0 = now_s();
    sleep_ms((int)(seconds * 1000));
    std::vector<thread_switches> w1 = reader > 0 ? process_thread_switches(reader) : std::vector<thread_switches>();
    double r1 = reader > 0 ? cpu_seconds(reader) : -1, s1 = cpu_seconds(server);
    double span = now_s() - t0;
    // Where the reader's share and wakeups go, thread by thread.
    std::vector<thread_cpu> th1 = reader > 0 ? thread_seconds(reader) : std::vector<thread_cpu>();
    for (const thread_cpu &a : th1) {
        double cpu = 0;
        for (const thread_cpu &b : th0)
            if (a.tid == b.tid)
                cpu = a.seconds - b.seconds;
        double wakes = 0;
        for (const thread_switches &x : w1)
            if (x.tid == a.tid) {
                wakes = (double)x.switches;
                for (const thread_switches &y : w0)
                    if (y.tid == a.tid)
                        wakes -= (double)y.switches;
            }
        printf("  thread %-7d %-15s %5.1f%%  %6.1f wakeups/s%s\n", a.tid, a.name, 100.0 * cpu / span, wakes / span,
               a.tid == reader ? " (main: the reader loop)" : "");
    }
    cpu_share c;
    c.wakeups = wakeups_per_second(w0, w1, span);
    c.reader = (r0 >= 0 && r1 >= 0) ? 100.0 * (r1 - r0) / span : -1;
    c.server = (s0 >= 0 && s1 >= 0) ? 100.0 * (s1 - s0) / span : -1;
    return c;
}

// Where the page stands on the screen, at factor k.
struct page_view {
    int x, y, k;
};
static page_view view;

static int screen_x(int x) { return view.x + x * view.k + view.k / 2; }
static int screen_y(int y) { return view.y + y * view.k + view.k / 2; }

// The part of the screen the offset of the long page is read from: the
// column of line colours and the marker's two pixels (see session.cpp).
struct strip {
    int x, y, w, h;
};

// Reads the page rectangle `s` of the screen into the same place of `img`
// (640 x 480 page pixels, the rest left as it is): the top-left pixel of
// each k x k block. Only 8 bits a channel; returns 1, or 0 on failure.
static int grab_strip(xserver *xs, const strip &s, rgb_image *img)
{
    int k = view.k;
    XImage *xi = XGetImage(xs->dpy, DefaultRootWindow(xs->dpy), view.x + s.x * k, view.y + s.y * k, s.w * k,
                           s.h * k, AllPlanes, ZPixmap);
    if (!xi)
        return 0;
    int ok = xi->bits_per_pixel == 32 && xi->red_mask == 0xff0000 && xi->green_mask == 0xff00 && xi->blue_mask == 0xff;
    if (ok) {
        img->w = XS_WIDTH;
        img->h = XS_HEIGHT;
        img->px.resize(XS_WIDTH * XS_HEIGHT * 3);
        for (int y = 0; y < s.h; y++) {
            const unsigned int *src = (const unsigned int *)(xi->data + (size_t)y * k * xi->bytes_per_line);
            unsigned char *dst = &img->px[((s.y + y) * XS_WIDTH + s.x) * 3];
            for (int x = 0; x < s.w; x++, dst += 3) {
                unsigned int v = src[x * k];
                dst[0] = (unsigned char)(v >> 16);
                dst[1] = (unsigned char)(v >> 8);
                dst[2] = (unsigned char)v;
            }
        }
    }
    XDestroyImage(xi);
    return ok;
}

static int grab_page(xserver *xs, rgb_image *img)
{
    strip whole = { 0, 0, XS_WIDTH, XS_HEIGHT };
    return grab_strip(xs, whole, img);
}

// Starts the reader on `zin` and waits until the index marker shows,
// tapping x through the skin's intro picture. Leaves the pointer at
// (x, y), where the reader's own idea of it agrees.
static int open_long_issue(xserver *xs, const app_tree *tree, reader_proc *reader, const std::string &zin,
                           const skin_geometry &g, int x, int y)
{
    if (!start_reader(reader, tree, xs, { zin }))
        return 0;
    move_pointer(xs, screen_x(x), screen_y(y));
    rgb_image img;
    for (int waited = 0; waited < WAIT_MS; waited += 350) {
        if (wait_until([&] { return grab_page(xs, &img) && shows_marker(&img, g, index_marker); }, 300, 20)) {
            // The library follows its first pointer moves only by their
            // distance; enough small moves bring both pointers together.
            for (int i = 0; i < 60; i++) {
                move_pointer(xs, screen_x(x) + (i & 1) * view.k, screen_y(y));
                sleep_ms(4);
            }
            move_pointer(xs, screen_x(x), screen_y(y));
            return 1;
        }
        if (!reader_running(reader))
            return 0;
        if (g.has_intro)
            key_tap(xs, XK_x);
    }
    return 0;
}

static strip offset_strip(const skin_geometry &g)
{
    strip s = { g.text_x1 + 20, g.text_y1, 71, g.text_y2 - g.text_y1 };
    return s;
}

// Milliseconds `grab` takes: the median of `n` calls; -1 when one fails.
static double grab_ms(const std::function<int()> &grab, int n)
{
    std::vector<double> t;
    for (int i = 0; i < n; i++) {
        double t0 = now_s();
        if (!grab())
            return -1;
        t.push_back((now_s() - t0) * 1000);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// One bare XGetImage of the whole screen, without reading its pixels.
static int get_whole_image(xserver *xs)
{
    XImage *xi = XGetImage(xs->dpy, DefaultRootWindow(xs->dpy), 0, 0, xs->width, xs->height, AllPlanes, ZPixmap);
    if (!xi)
        return 0;
    XDestroyImage(xi);
    return 1;
}

// Presses `keysym`, grabs the strip until the long page stands at `want`,
// releases the key. Returns the milliseconds from the press to the grab
// that showed it, or -1 when it did not show within the timeout.
static double press_to_screen(xserver *xs, unsigned long keysym, const skin_geometry &g, int want)
{
    rgb_image img;
    strip s = offset_strip(g);
    double t0 = now_s(), shown = -1;
    key_down(xs, keysym);
    while (now_s() - t0 < PRESS_TIMEOUT_MS / 1000.0) {
        int offset;
        if (grab_strip(xs, s, &img) && long_article_offset(&img, g, &offset) && offset == want) {
            shown = (now_s() - t0) * 1000;
            break;
        }
    }
    key_up(xs, keysym);
    return shown;
}

// The long page of `megabytes`: 60 coloured lines, then the real text
// repeated up to the size.
static std::vector<dat_object> sized_issue(double megabytes, const std::string &text)
{
    std::vector<dat_object> issue = long_issue(60);
    for (dat_object &o : issue)
        if (o.name == "index.htm") {
            size_t end = o.bytes.rfind("</body>");
            o.bytes = sized_article(o.bytes.substr(0, end), text, o.bytes.substr(end), (size_t)(megabytes * 1e6));
        }
    return issue;
}

struct article_result {
    double megabytes;
    cpu_share music_on, music_off;
    double median, p90, worst;
};

static void print_idle(const char *what, const cpu_share &c, double seconds)
{
    printf("reader, page waiting, %-9s %5.1f%% of one core, %6.1f wakeups a second over %.0f s "
           "(aims at most %d%%: %s, at most %d wakeups: %s); X server %4.1f%%\n",
           what, c.reader, c.wakeups, seconds, IDLE_TARGET_PERCENT, c.reader <= IDLE_TARGET_PERCENT ? "met" : "MISSED",
           IDLE_TARGET_WAKEUPS, c.wakeups >= 0 && c.wakeups <= IDLE_TARGET_WAKEUPS ? "met" : "MISSED", c.server);
}

static int run_bench(double seconds, int presses, int width, int height, const std::vector<double> &sizes)
{
    const skin_geometry &g = shipped_skin;
    const int px = 600, py = g.text_y2 - 5;   // on the page, off the measured column
    xserver xs;
    app_tree tree;
    if (!start_xserver(&xs, 24, width, height)) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    int k = std::min(width / XS_WIDTH, height / XS_HEIGHT);
    if (k < 1)
        k = 1;
    view.k = k;
    view.x = (width - XS_WIDTH * k) / 2;
    view.y = (height - XS_HEIGHT * k) / 2;
    printf("screen %dx%d: the page full screen at factor %d\n", width, height, k);
    if (!make_app_tree(&tree, 1)) {
        fprintf(stderr, "runtime tree not copied\n");
        stop_xserver(&xs);
        return 1;
    }
    // Whole factors, so that page positions map to the screen as above.
    if (!write_file(tree.save + "screen.cfg", "fit = whole\n")) {
        fprintf(stderr, "screen settings not written\n");
        stop_xserver(&xs);
        return 1;
    }
    std::string text = real_bodies();
    printf("real text: %.1f MB of HTML bodies from /usr/share/doc\n", text.size() / 1e6);
    int failed = 0;
    cpu_share alone = measure_idle(-1, xs.pid, seconds);
    printf("X server alone, idle: %5.1f%% of one core over %.0f s\n", alone.server, seconds);
    std::vector<article_result> results;
    for (double mb : sizes) {
        if (failed)
            break;
        reader_proc reader;
        reader.pid = -1;
        reader.exited = 0;
        std::string zin = tree.root + "long.zin";
        printf("\narticle of %.0f MB\n", mb);
        double built = now_s();
        int ok = build_issue(zin, sized_issue(mb, text));
        if (ok)
            printf("mkzin build of the issue: %.2f s\n", now_s() - built);
        if (!ok || !open_long_issue(&xs, &tree, &reader, zin, g, px, py)) {
            fprintf(stderr, "the issue did not open\n%s\n", reader_stderr(&reader).c_str());
            failed = 1;
            kill_reader(&reader);
            break;
        }
        article_result r;
        r.megabytes = mb;
        sleep_ms(1000);   // past start-up: only the wait loop runs now
        r.music_on = measure_idle(reader.pid, xs.pid, seconds);
        print_idle("music on:", r.music_on, seconds);
        key_tap(&xs, XK_m);
        sleep_ms(1500);   // past the key's frames
        r.music_off = measure_idle(reader.pid, xs.pid, seconds);
        print_idle("music off:", r.music_off, seconds);

        rgb_image img;
        strip st = offset_strip(g);
        double grab_whole = grab_ms([&] { return get_whole_image(&xs); }, 50);
        double grab_conv = grab_ms([&] { return grab_screen(&xs, &img); }, 10);
        double grab = grab_ms([&] { return grab_strip(&xs, st, &img); }, 200);
        std::vector<double> lat;
        srand(1);
        for (int i = 0; i < presses && !failed; i++) {
            // A pause of varying length, so the presses fall at every point
            // of the reader's frame.
            sleep_ms(60 + rand() % 50);
            int down = (i & 1) == 0;
            double ms = press_to_screen(&xs, down ? XK_Down : XK_Up, g, down ? -g.line_h : 0);
            if (ms < 0) {
                fprintf(stderr, "press %d: the page did not scroll\n", i + 1);
                failed = 1;
            }
            lat.push_back(ms);
        }
        if (!failed && !lat.empty()) {
            std::sort(lat.begin(), lat.end());
            r.median = lat[lat.size() / 2];
            r.p90 = lat[lat.size() * 9 / 10];
            r.worst = lat.back();
            printf("key to screen, %d presses: median %.1f ms, 90%% within %.1f ms, worst %.1f ms (aim at most %d ms: %s)\n",
                   (int)lat.size(), r.median, r.p90, r.worst, LATENCY_TARGET_MS,
                   r.worst <= LATENCY_TARGET_MS ? "met" : "MISSED");
            printf("one grab of the %dx%d strip the presses poll (their resolution): %.2f ms\n", st.w, st.h, grab);
            printf("one XGetImage of the whole screen: %.2f ms (with the harness's pixel conversion: %.2f ms)\n",
                   grab_whole, grab_conv);
            results.push_back(r);
        }
        kill_reader(&reader);
    }
    if (results.size() > 1) {
        printf("\n%8s %12s %12s %10s %10s %14s\n", "article", "wakeups/s on", "wakeups/s off", "median ms", "worst ms",
               "median / first");
        for (const article_result &r : results)
            printf("%5.0f MB %12.1f %12.1f %10.1f %10.1f %14.2f\n", r.megabytes, r.music_on.wakeups, r.music_off.wakeups,
                   r.median, r.worst, r.median / results[0].median);
        const article_result &last = results.back();
        printf("largest article: median %.1f ms (aim at most 2 ms: %s), %.2f times the first's (aim at most 1.5: %s)\n",
               last.median, last.median <= 2 ? "met" : "MISSED", last.median / results[0].median,
               last.median <= 1.5 * results[0].median ? "met" : "MISSED");
    }
    stop_xserver(&xs);
    remove_app_tree(&tree);
    return failed;
}

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 10;
    int presses = argc > 2 ? atoi(argv[2]) : 30;
    int width = argc > 4 ? atoi(argv[3]) : 1920, height = argc > 4 ? atoi(argv[4]) : 1080;
    std::vector<double> sizes;
    for (int i = 5; i < argc; i++)
        sizes.push_back(atof(argv[i]));
    if (sizes.empty())
        sizes = { 1, 10, 50 };
    int bad = 0;
    for (double mb : sizes)
        bad |= !(mb > 0 && mb <= 500);
    if (seconds <= 0 || presses <= 0 || width < XS_WIDTH || height < XS_HEIGHT || bad) {
        fprintf(stderr, "usage: reader_bench [seconds [presses [width height [megabytes...]]]]\n");
        return 2;
    }
    return run_bench(seconds, presses, width, height, sizes);
}
