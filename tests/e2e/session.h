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
    // Starts the reader on `zin` and waits until `m` shows; 1 when it does.
    int open_issue(const std::string &zin, const skin_geometry &g, const article_marker &m);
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
};

#endif
