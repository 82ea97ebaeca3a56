// tests/e2e/session.h - what the end-to-end tests share: a test fixture that
// owns one X server, one private runtime tree and one reader process and
// always ends them; the two skins' geometry; the test issues; and screen
// checks (text in the library's built-in font, article markers).
#ifndef PAGINOR_TESTS_E2E_SESSION_H
#define PAGINOR_TESTS_E2E_SESSION_H
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

// Where a skin puts things on the 640x480 screen.
struct skin_geometry {
    int text_x1, text_y1, text_x2, text_y2;   // text_area
    int line_h;                               // default font's pixel size: the scroll step
    int has_intro;                            // the reader waits for a key before the first article
    int line_pitch;                           // height of a line of the default font: its type's
                                              // ascent plus descent (Arial 14: 13 + 4, Times 15: 14 + 4)
};

extern const skin_geometry shipped_skin;      // SKINS/50deroz.skn
extern const skin_geometry builtin_skin;      // no skin file

// Markers: every test article starts with a solid block in its own colour
// (text in that colour over the same background), so the article on screen
// is known from one pixel of the text area.
struct article_marker {
    const char *name;
    int r, g, b;
};
extern const article_marker index_marker, a_marker, b_marker, c_marker;

// The markup of the line that draws `m`'s block.
std::string marker_line(const article_marker &m);
// 1 when the first line of the text area shows `m`'s block.
int shows_marker(const rgb_image *img, const skin_geometry &g, const article_marker &m);
// The line the marker is read on, and the two pixels of it (from the text
// area's left edge) that must both show the marker's colour; marker_at
// reads them from `img` with that edge at x and the line at y.
enum { MARKER_PIXEL_1 = 30, MARKER_PIXEL_2 = 90 };
inline int marker_y(const skin_geometry &g)
{
    return g.text_y1 + g.line_pitch / 2;
}
int marker_at(const rgb_image *img, int x, int y, const article_marker &m);

// Colour of line k (0..63) of the long article, and its decoding: returns
// the line whose colour `c` is, or -1.
rgb line_colour(int k);
int decode_line(rgb c);
// Markup of an article of `lines` coloured lines, each one line high.
std::string long_article(const article_marker &m, int lines);
// Coloured lines 1..lines-1 (as long_article's) with `word` alone on line
// `hit` instead of its colour; the marker line 0 is the caller's.
std::string coloured_lines_with_word(int lines, int hit, const char *word);
// The scroll offset of the long article on screen, from the first coloured
// line at the top of the text area; returns 1 and sets *offset, or 0 when no
// line is visible there.
int long_article_offset(const rgb_image *img, const skin_geometry &g, int *offset);

// The articles of the navigation issue: index links to a.htm (line 2) and
// c.htm (line 4), a.htm links to b.htm (line 3). No link stands where the
// link that opens its article was: a held button follows links on.
std::vector<dat_object> navigation_issue(const std::string &ident = "e2e");
// An issue whose index is the long article.
std::vector<dat_object> long_issue(int lines);
// Builds an issue file (bzip2 over the datafile) at `zin`; `dat_out` keeps
// the unpacked datafile when not empty.
int build_issue(const std::string &zin, const std::vector<dat_object> &objects,
                const std::string &dat_out = "");

// Starts Allegro without a screen in the test process (for its font and
// datafiles); once.
void start_allegro_once(void);
// 1 when `s` is written at (x, y) in the library's built-in 8x8 font in the
// colour (r, g, b): every glyph pixel has that colour and no other pixel of
// the text's cells has it.
int text_at(const rgb_image *img, int x, int y, const char *s, int r, int g, int b);
// Finds `s` in the built-in font and colour anywhere with its top-left corner
// inside [x1, x2] x [y1, y2]; returns 1 if found.
int find_text(const rgb_image *img, int x1, int y1, int x2, int y2, const char *s, int r, int g, int b);

// Text in the reader's own font (windows, boxes, notices, start-up lines),
// compared with the text kit's own rendering of `s` in that font: 1 when
// the line box at (x, y) (UI_LINE_H high) shows exactly that rendering in
// fg over bg, within KIT_TOLERANCE a channel (a 16-bit screen loses the low
// bits).
enum { KIT_TOLERANCE = 12 };
int kit_text_at(const rgb_image *img, int x, int y, const char *s, rgb fg, rgb bg);
// The same for the text of an edit field, which draws it a character at a
// time.
int kit_field_text_at(const rgb_image *img, int x, int y, const char *s, rgb fg, rgb bg);
// Finds such a text with its box's top-left corner inside [x1, x2] x [y1, y2].
int find_kit_text(const rgb_image *img, int x1, int y1, int x2, int y2, const char *s, rgb fg, rgb bg);
// The same, saying where it was found.
int find_kit_text_at(const rgb_image *img, int x1, int y1, int x2, int y2, const char *s, rgb fg, rgb bg,
                     int *at_x, int *at_y);
// The width of `s` in the reader's own font.
int kit_text_width(const char *s);
// The number of colours other than bg in the rectangle (x1, y1)-(x2, y2):
// anti-aliased letters have more than two.
int ink_levels(const rgb_image *img, int x1, int y1, int x2, int y2, rgb bg);

// The start-up lines: white on black, row `row` (0 the first) at
// progress_y(row); a result word stands a space after its line.
int progress_y(int row);
int progress_word_x(const char *line);
int progress_line_at(const rgb_image *img, int row, const char *text);
int progress_word_at(const rgb_image *img, int row, const char *line, const char *word);

// `s` centred at centre_x as Allegro's textout_centre puts it.
int centred_kit_text_at(const rgb_image *img, int centre_x, int y, const char *s, rgb fg, rgb bg);
// 1 when the setup window's title (in the user's language) is on screen.
int setup_window_shown(const rgb_image *img, const char *title = "SETUP");
// 1 when the reader's message box shows `line` (one line of its text).
int message_box_shown(const rgb_image *img, const std::string &line);

// The help window's page whose heading (first line, in the heading colour)
// is `heading`: 1 when it is on screen, with *text_x, *text_y the first
// line's box.
int help_page_shown(const rgb_image *img, const char *heading, int *text_x = nullptr, int *text_y = nullptr);
// The distance of the help window's lines.
enum { HELP_LINE_PITCH = 16 };
// 1 when line `i` of the help page at (text_x, text_y) shows `key` and, to
// its right, `text`.
int help_line_at(const rgb_image *img, int text_x, int text_y, int i, const char *key, const char *text);
// 1 when line `i` is the heading `heading`.
int help_heading_at(const rgb_image *img, int text_x, int text_y, int i, const char *heading);
// Finds a window button's label `label` in [x1, x2] x [y1, y2]; *cx, *cy
// the middle of the label.
int find_button(const rgb_image *img, int x1, int y1, int x2, int y2, const char *label, int *cx, int *cy);

// The selected row of a window's list, whose box (UI_LINE_H high) starts at
// row_top and spans x1..x2: drawn inverted (letters light on black) inside
// the list's dotted focus frame on the box's edges. 1 when the row has
// letters and none of their ink touches the frame: the rows and columns
// just inside the frame are pure black.
int focus_frame_clear(const rgb_image *img, int x1, int x2, int row_top);

// Processor time (user + system) process `pid` has used so far, in seconds;
// -1 when it cannot be read.
double process_cpu_seconds(int pid);

// One thread of a process and how often it has been switched out so far
// (voluntary: it slept; nonvoluntary: it was preempted), from
// /proc/PID/task/TID/status: each of its wakeups is one switch.
struct thread_switches {
    int tid;
    std::string name;    // its comm
    long long switches;  // voluntary + nonvoluntary
};
// The threads `pid` has now; empty when it cannot be read.
std::vector<thread_switches> process_thread_switches(int pid);
// Their switches added up over two readings taken `seconds` apart: wakeups
// a second (a thread started in between counts all its switches, one that
// ended in between is not seen; -1 when a reading is empty).
double wakeups_per_second(const std::vector<thread_switches> &before,
                          const std::vector<thread_switches> &after, double seconds);

typedef struct DATAFILE DATAFILE;
typedef struct BITMAP BITMAP;
// The shipped skin file, loaded in the test process at 24 bits (once).
DATAFILE *shipped_skin_data(void);
// Share of a grid of screen pixels that show `picture` (drawn at 0, 0).
double picture_share(const rgb_image *img, BITMAP *picture);

class ReaderTest : public ::testing::Test {
protected:
    xserver xs;
    app_tree tree;
    reader_proc reader;
    rgb_image shot;

    void SetUp() override;
    void TearDown() override;

    // Starts the X server at `depth` and prepares the tree (with SAVE/zin.cfg
    // when `with_cfg`); fails the test when either does not come up.
    // The screen is width x height.
    void prepare(int depth = 24, int with_cfg = 1, int width = XS_WIDTH, int height = XS_HEIGHT);
    // Removes the tree's skin file, so the reader builds its own.
    void remove_skin(void);
    // Starts the reader on `args`.
    void run(const std::vector<std::string> &args);
    // Builds the navigation issue in the tree and starts the reader on it;
    // then waits until the index is on screen (tapping x through an
    // intro picture). Returns 1 when it is.
    int open_navigation(const skin_geometry &g);
    // Starts the reader on `zin` (after the options `before`) and waits
    // until `m` shows; 1 when it does.
    int open_issue(const std::string &zin, const skin_geometry &g, const article_marker &m,
                   const std::vector<std::string> &before = {});
    // Waits until the screen shows `m`; 1 when it does.
    int wait_marker(const skin_geometry &g, const article_marker &m, int timeout_ms = WAIT_MS);
    // Presses Esc until the reader ends (intro and outro pictures take one
    // key each); returns its exit code (-1 when it did not end or was
    // killed by a signal).
    int quit_with_esc(void);
    // Brings the reader's idea of the pointer position in line with the
    // real pointer, which is left at (x, y).
    void sync_pointer(int x, int y);
    // Moves the pointer, then gives the reader time to draw frames there.
    void point(int x, int y);
    // In the setup path: waits for the sound output window, takes its OK,
    // waits for the setup window and leaves the pointer on a bare part of it.
    void pass_sound_window(void);
    // Waits for the reader's message box showing `line` and takes it with
    // Enter; 1 when it was shown. With `or_builtin_font`, a box whose text
    // is in Allegro's built-in font counts too: the reader's own font may
    // not load when the memory runs out.
    int take_message_box(const std::string &line, bool or_builtin_font = false);
};

#endif
