// tests/e2e/session.cpp - the shared fixture, skin geometry, test issues and
// screen checks of the end-to-end tests.
#include "session.h"

#include <set>

#include <alfont.h>
#include "common/uifont.h"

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

std::string coloured_lines_with_word(int lines, int hit, const char *word)
{
    std::string s;
    for (int k = 1; k < lines; k++) {
        if (k == hit) {
            s += std::string(word) + "<br>\n";
            continue;
        }
        rgb c = line_colour(k);
        char line[160];
        snprintf(line, sizeof line, "<font color=\"#%02x%02x%02x\" bgcolor=\"#%02x%02x%02x\">MMMMMMMMMM</font><br>\n",
                 c.r, c.g, c.b, c.r, c.g, c.b);
        s += line;
    }
    return s;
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

// ---------------------------------------------------------------- the reader's own font

struct kit_render {
    int w, h;
    std::vector<rgb> px;
    int ink;               // pixels that differ from the background
};

// `s` as the text kit draws it in the reader's own font over `bg`: a line
// UI_LINE_H high, the letters' line top UI_TEXT_TOP below its top.
static ALFONT_FONT *kit_font(void)
{
    start_allegro_once();
    static ALFONT_FONT *f;
    if (!f) {
        alfont_init();
        f = alfont_load_font(PAGINOR_APP_DIR "/" UI_FONT_FILE);
        if (f)
            alfont_set_font_size(f, 0, UI_FONT_PX);
    }
    return f;
}

static kit_render render_kit_text(const char *s, rgb fg, rgb bg)
{
    ALFONT_FONT *f = kit_font();
    kit_render r = { 0, UI_LINE_H, {}, 0 };
    if (!f)
        return r;
    r.w = alfont_text_length(f, s);
    BITMAP *b = create_bitmap_ex(32, r.w > 0 ? r.w : 1, r.h);
    int bgc = makecol32(bg.r, bg.g, bg.b);
    clear_to_color(b, bgc);
    alfont_text_mode(-1);
    alfont_textout_aa(b, f, s, 0, UI_TEXT_TOP, makecol32(fg.r, fg.g, fg.b));
    for (int y = 0; y < r.h; y++)
        for (int x = 0; x < r.w; x++) {
            int c = getpixel(b, x, y);
            r.px.push_back(rgb{ getr32(c), getg32(c), getb32(c) });
            r.ink += c != bgc;
        }
    destroy_bitmap(b);
    return r;
}

// `s` as an edit field draws it: one character at a time, each over its
// own box of the background.
// The character at index `cursor` (-1: none) is the field's cursor, drawn
// inverted. Each character fills its own box and is then drawn, in order,
// as the field draws them, so that a glyph's overhang into the box before
// it stays and one into the box after it is covered.
static kit_render render_kit_chars(const char *s, rgb fg, rgb bg, int cursor)
{
    kit_render r = render_kit_text(s, fg, bg);   // loads the font; the size
    ALFONT_FONT *f = kit_font();
    if (!f || r.w <= 0)
        return r;
    BITMAP *b = create_bitmap_ex(32, r.w, r.h);
    int fgc = makecol32(fg.r, fg.g, fg.b), bgc = makecol32(bg.r, bg.g, bg.b);
    clear_to_color(b, bgc);
    alfont_text_mode(-1);
    int pen = 0, index = 0;
    for (const char *c = s; *c; index++) {
        const char *next = c + 1;
        while (((unsigned char)*next & 0xC0) == 0x80)
            next++;
        std::string one(c, next);
        int w = alfont_text_length(f, one.c_str());
        int ink = index == cursor ? bgc : fgc, paper = index == cursor ? fgc : bgc;
        if (w > 0)
            rectfill(b, pen, 0, pen + w - 1, r.h - 1, paper);
        alfont_textout_aa(b, f, one.c_str(), pen, UI_TEXT_TOP, ink);
        pen += w;
        c = next;
    }
    r.ink = 0;
    for (int y = 0; y < r.h; y++)
        for (int x = 0; x < r.w; x++) {
            int c = getpixel(b, x, y);
            r.px[y * r.w + x] = rgb{ getr32(c), getg32(c), getb32(c) };
            r.ink += c != bgc;
        }
    destroy_bitmap(b);
    return r;
}

// Rows above `from_row` of the box are not compared (a line closer to the
// one above than a whole line box, whose descenders reach into it).
static int kit_matches(const rgb_image *img, int x, int y, const kit_render &r, int tol, int from_row = 0)
{
    if (r.w <= 0 || r.ink == 0 || x < 0 || y < 0 || x + r.w > img->w || y + r.h > img->h)
        return 0;
    for (int j = from_row; j < r.h; j++)
        for (int i = 0; i < r.w; i++) {
            const rgb &want = r.px[j * r.w + i];
            if (!near_colour(pixel_at(img, x + i, y + j), want.r, want.g, want.b, tol))
                return 0;
        }
    return 1;
}

int kit_text_at(const rgb_image *img, int x, int y, const char *s, rgb fg, rgb bg)
{
    return kit_matches(img, x, y, render_kit_text(s, fg, bg), KIT_TOLERANCE);
}

int kit_field_text_at(const rgb_image *img, int x, int y, const char *s, rgb fg, rgb bg)
{
    int chars = 0;
    for (const char *c = s; *c; c++)
        chars += ((unsigned char)*c & 0xC0) != 0x80;
    for (int cursor = -1; cursor < chars; cursor++)
        if (kit_matches(img, x, y, render_kit_chars(s, fg, bg, cursor), KIT_TOLERANCE))
            return 1;
    return 0;
}

int find_kit_text(const rgb_image *img, int x1, int y1, int x2, int y2, const char *s, rgb fg, rgb bg)
{
    kit_render r = render_kit_text(s, fg, bg);
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            if (kit_matches(img, x, y, r, KIT_TOLERANCE))
                return 1;
    return 0;
}

int find_kit_text_at(const rgb_image *img, int x1, int y1, int x2, int y2, const char *s, rgb fg, rgb bg,
                     int *at_x, int *at_y)
{
    kit_render r = render_kit_text(s, fg, bg);
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            if (kit_matches(img, x, y, r, KIT_TOLERANCE)) {
                *at_x = x;
                *at_y = y;
                return 1;
            }
    return 0;
}

int kit_text_width(const char *s)
{
    return render_kit_text(s, rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 }).w;
}

int ink_levels(const rgb_image *img, int x1, int y1, int x2, int y2, rgb bg)
{
    std::set<int> levels;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++) {
            rgb c = pixel_at(img, x, y);
            if (!near_colour(c, bg.r, bg.g, bg.b, 0))
                levels.insert((c.r << 16) | (c.g << 8) | c.b);
        }
    return (int)levels.size();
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

int ReaderTest::open_issue(const std::string &zin, const skin_geometry &g, const article_marker &m,
                           const std::vector<std::string> &before)
{
    std::vector<std::string> args = before;
    args.push_back(zin);
    if (!start_reader(&reader, &tree, &xs, args))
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

static const rgb ink_black = { 0, 0, 0 }, paper_white = { 255, 255, 255 };

int progress_y(int row)
{
    return 5 + row * UI_LINE_H;
}

int progress_word_x(const char *line)
{
    return 5 + kit_text_width(line) + kit_text_width(" ");
}

int progress_line_at(const rgb_image *img, int row, const char *text)
{
    return kit_text_at(img, 5, progress_y(row), text, paper_white, ink_black);
}

int progress_word_at(const rgb_image *img, int row, const char *line, const char *word)
{
    return kit_text_at(img, progress_word_x(line), progress_y(row), word, paper_white, ink_black);
}

int centred_kit_text_at(const rgb_image *img, int centre_x, int y, const char *s, rgb fg, rgb bg)
{
    // Allegro's textout_centre puts the text's left edge at centre - w / 2.
    return kit_text_at(img, centre_x - kit_text_width(s) / 2, y, s, fg, bg);
}

int setup_window_shown(const rgb_image *img, const char *title)
{
    return centred_kit_text_at(img, 320, 166, title, ink_black, paper_white);
}

int message_box_shown(const rgb_image *img, const std::string &line)
{
    // The box is centred: its text starts 20 pixels inside it, and the box
    // is at least 240 pixels wide.
    int w = kit_text_width(line.c_str()) + 40;
    if (w < 240)
        w = 240;
    return find_kit_text(img, (640 - w) / 2 + 20, 120, (640 - w) / 2 + 20, 300, line.c_str(), ink_black, paper_white);
}

int help_page_shown(const rgb_image *img, const char *heading, int *text_x, int *text_y)
{
    int x, y;
    if (!find_kit_text_at(img, 4, 40, 200, 140, heading, rgb{ 50, 50, 200 }, paper_white, &x, &y))
        return 0;
    if (text_x)
        *text_x = x;
    if (text_y)
        *text_y = y;
    return 1;
}

int help_line_at(const rgb_image *img, int text_x, int text_y, int i, const char *key, const char *text)
{
    int y = text_y + i * HELP_LINE_PITCH, skip = UI_LINE_H - HELP_LINE_PITCH;
    if (!kit_matches(img, text_x, y, render_kit_text(key, ink_black, paper_white), KIT_TOLERANCE, skip))
        return 0;
    kit_render r = render_kit_text(text, ink_black, paper_white);
    int from = text_x + kit_text_width(key) + 4;
    for (int x = from; x <= from + 300; x++)
        if (kit_matches(img, x, y, r, KIT_TOLERANCE, skip))
            return 1;
    return 0;
}

int help_heading_at(const rgb_image *img, int text_x, int text_y, int i, const char *heading)
{
    return kit_matches(img, text_x, text_y + i * HELP_LINE_PITCH, render_kit_text(heading, rgb{ 50, 50, 200 }, paper_white),
                       KIT_TOLERANCE, UI_LINE_H - HELP_LINE_PITCH);
}

int find_button(const rgb_image *img, int x1, int y1, int x2, int y2, const char *label, int *cx, int *cy)
{
    int x, y;
    if (!find_kit_text_at(img, x1, y1, x2, y2, label, ink_black, paper_white, &x, &y))
        return 0;
    *cx = x + kit_text_width(label) / 2;
    *cy = y + UI_LINE_H / 2;
    return 1;
}

int focus_frame_clear(const rgb_image *img, int x1, int x2, int row_top)
{
    int bottom = row_top + UI_LINE_H - 1, ink = 0;
    for (int y = row_top + 2; y <= bottom - 2; y++)
        for (int x = x1 + 2; x <= x2 - 2; x++)
            ink += !near_colour(pixel_at(img, x, y), 0, 0, 0, 0);
    if (ink == 0)
        return 0;
    for (int x = x1 + 1; x <= x2 - 1; x++)
        if (!near_colour(pixel_at(img, x, row_top + 1), 0, 0, 0, 0) || !near_colour(pixel_at(img, x, bottom - 1), 0, 0, 0, 0))
            return 0;
    for (int y = row_top + 1; y <= bottom - 1; y++)
        if (!near_colour(pixel_at(img, x1 + 1, y), 0, 0, 0, 0) || !near_colour(pixel_at(img, x2 - 1, y), 0, 0, 0, 0))
            return 0;
    return 1;
}

int ReaderTest::take_message_box(const std::string &line, bool or_builtin_font)
{
    if (!wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            return message_box_shown(img, line) ||
                   (or_builtin_font && find_text(img, 20, 120, 320, 300, line.c_str(), 0, 0, 0));
        }))
        return 0;
    key_tap(&xs, XK_Return);
    return 1;
}

void ReaderTest::pass_sound_window(void)
{
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return centred_kit_text_at(img, 320, 132, "Sound output", ink_black, paper_white);
    })) << "no sound output window";
    sync_pointer(270, 332);
    click(&xs);
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return setup_window_shown(img);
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

