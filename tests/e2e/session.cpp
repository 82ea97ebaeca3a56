// tests/e2e/session.cpp - the shared fixture, skin geometry, test issues and
// screen checks of the end-to-end tests.
#include "session.h"

#include <X11/keysym.h>
#include <allegro.h>
#include <stdio.h>
#include <stdlib.h>
#include <dirent.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

// The loaded skin's panel layout and the built-in skin's (Times 15 on white).
const skin_geometry shipped_skin = { 8, 100, 631, 395, 14, 1, 17 };
const skin_geometry builtin_skin = { 8, 40, 624, 472, 15, 0, 18 };

const article_marker index_marker = { "index.htm", 255, 128, 0 };
const article_marker a_marker = { "a.htm", 0, 160, 0 };
const article_marker b_marker = { "b.htm", 160, 0, 160 };
const article_marker c_marker = { "c.htm", 0, 128, 255 };

std::string marker_line(const article_marker &m)
{
    char line[160];
    snprintf(line, sizeof line, "<font color=\"#%02x%02x%02x\" bgcolor=\"#%02x%02x%02x\">MMMMMMMMMMMMMMMMMMMM</font><br>\n",
             m.r, m.g, m.b, m.r, m.g, m.b);
    return line;
}

int marker_at(const rgb_image *img, int x, int y, const article_marker &m)
{
    // Two pixels of the block: a single stray pixel of the pointer or of
    // anti-aliasing cannot pass for it.
    return near_colour(pixel_at(img, x + MARKER_PIXEL_1, y), m.r, m.g, m.b, 12) &&
           near_colour(pixel_at(img, x + MARKER_PIXEL_2, y), m.r, m.g, m.b, 12);
}

int shows_marker(const rgb_image *img, const skin_geometry &g, const article_marker &m)
{
    return marker_at(img, g.text_x1, marker_y(g), m);
}

rgb line_colour(int k)
{
    rgb c = { 40 + (k % 8) * 24, 40 + (k / 8) * 24, 0 };
    return c;
}

static int decode_channel(int v)
{
    int k = (int)lround((v - 40) / 24.0);
    if (k < 0 || k > 7 || abs(v - (40 + k * 24)) > 6)
        return -1;
    return k;
}

int decode_line(rgb c)
{
    int lo = decode_channel(c.r), hi = decode_channel(c.g);
    if (lo < 0 || hi < 0 || c.b > 20)
        return -1;
    return hi * 8 + lo;
}

std::string long_article(const article_marker &m, int lines)
{
    std::string s = "<html><body>\n" + marker_line(m);
    for (int k = 1; k < lines; k++) {
        rgb c = line_colour(k);
        char line[160];
        snprintf(line, sizeof line, "<font color=\"#%02x%02x%02x\" bgcolor=\"#%02x%02x%02x\">MMMMMMMMMM</font><br>\n",
                 c.r, c.g, c.b, c.r, c.g, c.b);
        s += line;
    }
    return s + "</body></html>\n";
}

int long_article_offset(const rgb_image *img, const skin_geometry &g, int *offset)
{
    int x = g.text_x1 + 20;
    // The article at its top: line 0, the marker, which decode_line does not know.
    if (shows_marker(img, g, index_marker) && decode_line(pixel_at(img, x, g.text_y1)) < 0) {
        int y = g.text_y1;
        while (y < g.text_y2 && decode_line(pixel_at(img, x, y)) < 0)
            y++;
        if (y < g.text_y2 && decode_line(pixel_at(img, x, y)) == 1) {
            *offset = (y - g.text_y1) - g.line_pitch;
            return 1;
        }
    }
    // Else the first line whose top edge is in view (a line cut by the
    // area's top edge is drawn too, from its middle: its top is not seen).
    int prev = decode_line(pixel_at(img, x, g.text_y1));
    for (int y = g.text_y1 + 1; y < g.text_y2; y++) {
        int k = decode_line(pixel_at(img, x, y));
        if (k >= 0 && k != prev) {
            *offset = (y - g.text_y1) - k * g.line_pitch;
            return 1;
        }
        prev = k;
    }
    return 0;
}

static std::string fixture(const char *name)
{
    return read_file(std::string(PAGINOR_FIXTURES) + "/e2e/" + name);
}

static std::string zin_cfg_object(const std::string &ident)
{
    return "ident = \"" + ident + "\"\n";
}

std::vector<dat_object> navigation_issue(const std::string &ident)
{
    return {
        { "zin.cfg", zin_cfg_object(ident) },
        { "index.htm", fixture("index.htm") },
        { "a.htm", fixture("a.htm") },
        { "b.htm", fixture("b.htm") },
        { "c.htm", fixture("c.htm") },
        { "music.xm", minimal_xm() },
    };
}

std::vector<dat_object> long_issue(int lines)
{
    return {
        { "zin.cfg", zin_cfg_object("e2e") },
        { "index.htm", long_article(index_marker, lines) },
        { "music.xm", minimal_xm() },
    };
}

int build_issue(const std::string &zin, const std::vector<dat_object> &objects, const std::string &dat_out)
{
    if (dat_out.empty())
        return build_zin(zin, objects);
    return build_datafile(dat_out, objects) && bzip2_file(dat_out, zin);
}

// ---------------------------------------------------------------- built-in font text

void start_allegro_once(void)
{
    static int started;
    if (!started) {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        started = 1;
    }
}

// The glyph pixels of `s` in the library's built-in font: w x 8, 1 = ink.
static std::vector<unsigned char> text_mask(const char *s, int *w, int *h)
{
    start_allegro_once();
    *w = text_length(font, s);
    *h = text_height(font);
    BITMAP *b = create_bitmap_ex(8, *w, *h);
    clear_to_color(b, 0);
    textout_ex(b, font, s, 0, 0, 1, -1);
    std::vector<unsigned char> mask(*w * *h);
    for (int y = 0; y < *h; y++)
        for (int x = 0; x < *w; x++)
            mask[y * *w + x] = getpixel(b, x, y) == 1;
    destroy_bitmap(b);
    return mask;
}

static int mask_matches(const rgb_image *img, int x0, int y0, const std::vector<unsigned char> &mask, int w, int h,
                        int r, int g, int b)
{
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int ink = near_colour(pixel_at(img, x0 + x, y0 + y), r, g, b, 12);
            if (ink != mask[y * w + x])
                return 0;
        }
    }
    return 1;
}

int text_at(const rgb_image *img, int x, int y, const char *s, int r, int g, int b)
{
    int w, h;
    std::vector<unsigned char> mask = text_mask(s, &w, &h);
    return mask_matches(img, x, y, mask, w, h, r, g, b);
}

int find_text(const rgb_image *img, int x1, int y1, int x2, int y2, const char *s, int r, int g, int b)
{
    int w, h;
    std::vector<unsigned char> mask = text_mask(s, &w, &h);
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            if (mask_matches(img, x, y, mask, w, h, r, g, b))
                return 1;
    return 0;
}

// Processor time the process has used so far, in seconds.
double process_cpu_seconds(int pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Fields after the name: state is the 3rd field; utime and stime the 14th and 15th.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size()) {
        size_t sp = stat.find(' ', at);
        fields.push_back(stat.substr(at, sp - at));
        if (sp == std::string::npos)
            break;
        at = sp + 1;
    }
    if (fields.size() < 13)
        return -1;
    return (atof(fields[11].c_str()) + atof(fields[12].c_str())) / sysconf(_SC_CLK_TCK);
}

std::vector<thread_switches> process_thread_switches(int pid)
{
    std::vector<thread_switches> out;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(dir.c_str());
    if (!d)
        return out;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::string status = read_file(dir + "/" + e->d_name + "/status");
        thread_switches t;
        t.tid = atoi(e->d_name);
        t.switches = 0;
        int fields = 0;
        for (const char *key : { "voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:" }) {
            size_t at = status.find(std::string("\n") + key);
            if (at != std::string::npos) {
                t.switches += atoll(status.c_str() + at + 1 + strlen(key));
                fields++;
            }
        }
        size_t name = status.find("Name:\t");
        if (name != std::string::npos)
            t.name = status.substr(name + 6, status.find('\n', name) - name - 6);
        if (fields == 2)
            out.push_back(t);
    }
    closedir(d);
    return out;
}

double wakeups_per_second(const std::vector<thread_switches> &before,
                          const std::vector<thread_switches> &after, double seconds)
{
    if (before.empty() || after.empty() || seconds <= 0)
        return -1;
    long long sum = 0;
    for (const thread_switches &a : after) {
        long long from = 0;
        for (const thread_switches &b : before)
            if (b.tid == a.tid)
                from = b.switches;
        sum += a.switches - from;
    }
    return (double)sum / seconds;
}

// ---------------------------------------------------------------- the fixture

void ReaderTest::SetUp()
{
    xs.number = -1;
    xs.pid = -1;
    xs.dpy = NULL;
    xs.wm_pid = -1;
    xs.wm_home[0] = 0;
    reader.pid = -1;
    reader.exited = 0;
}

void ReaderTest::TearDown()
{
    if (HasFailure() && xs.dpy && grab_screen(&xs, &shot)) {
        // The last screen of a failed test, for whoever reads the log.
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char &c : name)
            if (c == '/')
                c = '_';
        std::string dir = std::string(PAGINOR_BINARY_DIR) + "/e2e-failures";
        mkdir(dir.c_str(), 0755);
        std::string png = dir + "/" + name + ".png";
        if (save_png(&shot, png))
            printf("screen at failure: %s\n", png.c_str());
    }
    if (HasFailure() && reader.pid > 0) {
        if (reader_running(&reader))
            printf("reader still running\n");
        else
            printf("reader ended: exit code %d, signal %d\n", reader_exit_code(&reader), reader_signal(&reader));
        printf("reader stdout:\n%s\nreader stderr:\n%s\n", reader_stdout(&reader).c_str(),
               reader_stderr(&reader).c_str());
    }
    kill_reader(&reader);
    stop_xserver(&xs);
    if (!tree.root.empty())
        remove_app_tree(&tree);
}

void ReaderTest::prepare(int depth, int with_cfg, int width, int height)
{
    ASSERT_TRUE(start_xserver(&xs, depth, width, height)) << "Xvfb did not start";
    ASSERT_TRUE(make_app_tree(&tree, with_cfg)) << "runtime tree not copied from " << PAGINOR_APP_DIR;
}

void ReaderTest::remove_skin(void)
{
    remove((tree.root + "SKINS/50deroz.skn").c_str());
}

void ReaderTest::run(const std::vector<std::string> &args)
{
    ASSERT_TRUE(start_reader(&reader, &tree, &xs, args));
}

int ReaderTest::wait_marker(const skin_geometry &g, const article_marker &m, int timeout_ms)
{
    return wait_for_screen(&xs, &shot, [&](const rgb_image *img) { return shows_marker(img, g, m); }, timeout_ms);
}

int ReaderTest::open_issue(const std::string &zin, const skin_geometry &g, const article_marker &m)
{
    if (!start_reader(&reader, &tree, &xs, { zin }))
        return 0;
    // Keep the pointer off the text so that it hides nothing of the marker.
    move_pointer(&xs, 600, 300);
    long waited = 0;
    while (waited < WAIT_MS) {
        if (wait_marker(g, m, 300)) {
            sync_pointer(600, 300);
            return 1;
        }
        if (!reader_running(&reader))
            return 0;
        // An intro picture waits for a key; x means nothing to the reader
        // (Space scrolls a screen, were the tap to land after the picture).
        if (g.has_intro)
            key_tap(&xs, XK_x);
        waited += 350;
    }
    return 0;
}

int ReaderTest::open_navigation(const skin_geometry &g)
{
    std::string zin = tree.root + "nav.zin";
    if (!build_issue(zin, navigation_issue()))
        return 0;
    return open_issue(zin, g, index_marker);
}

int ReaderTest::quit_with_esc(void)
{
    // Esc again while the reader runs: an intro or outro picture takes one
    // key of its own.
    for (int waited = 0; waited < WAIT_MS; waited += 300) {
        key_tap(&xs, XK_Escape);
        if (wait_reader_exit(&reader, 300))
            return reader_exit_code(&reader);
    }
    return -1;
}

void ReaderTest::sync_pointer(int x, int y)
{
    // Each time the library places its pointer itself (at its start, and
    // when a window of the reader moves it), it follows the next few dozen
    // moves only by their distance, from where it put the pointer, and warps
    // the real pointer now and then. Enough small moves use that up; from
    // then on its pointer is where the real one is. A window may place the
    // pointer just after it is drawn: that is waited for first.
    sleep_ms(200);
    for (int i = 0; i < 60; i++) {
        move_pointer(&xs, x + (i & 1), y);
        sleep_ms(4);
    }
    move_pointer(&xs, x, y);
    sleep_ms(50);
}

void ReaderTest::point(int x, int y)
{
    move_pointer(&xs, x, y);
    sleep_ms(150);
}

void ReaderTest::pass_sound_window(void)
{
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return text_at(img, 272, 132, "Sound output", 0, 0, 0);
    })) << "no sound output window";
    sync_pointer(270, 332);
    click(&xs);
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return text_at(img, 300, 170, "SETUP", 0, 0, 0);
    })) << "no setup window after the sound window";
    sync_pointer(300, 270);
}

DATAFILE *shipped_skin_data(void)
{
    static DATAFILE *skin;
    if (!skin) {
        start_allegro_once();
        set_color_depth(24);
        set_color_conversion(COLORCONV_TOTAL);
        skin = load_datafile((std::string(PAGINOR_APP_DIR) + "/SKINS/50deroz.skn").c_str());
    }
    return skin;
}

double picture_share(const rgb_image *img, BITMAP *picture)
{
    int seen = 0, shown = 0;
    for (int y = 4; y < 480; y += 16) {
        for (int x = 4; x < 640; x += 16) {
            int c = getpixel(picture, x, y);
            seen++;
            shown += near_colour(pixel_at(img, x, y), getr24(c), getg24(c), getb24(c), 12);
        }
    }
    return (double)shown / seen;
}

