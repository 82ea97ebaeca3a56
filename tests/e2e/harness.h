// tests/e2e/harness.h - runs the real reader under a private X server: the
// server, a private copy of the runtime tree, the reader process, real input
// through XTest, the screen read back, bounded waits, issue fixtures.
//
// Every wait is bounded; every process started here is killed when the test
// process dies (parent-death signal), and again explicitly on teardown.
#ifndef PAGINOR_TESTS_E2E_HARNESS_H
#define PAGINOR_TESTS_E2E_HARNESS_H
#include <sys/types.h>
#include <functional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

enum { XS_WIDTH = 640, XS_HEIGHT = 480, WAIT_MS = 10000 };

// ---------------------------------------------------------------- X server

struct xserver {
    int number;            // the display number N of ":N"; -1 when not running
    pid_t pid;             // the Xvfb process
    Display *dpy;          // the harness's own connection (input and screen)
    int depth;             // 24 or 16
    int width, height;     // the screen's size
    pid_t wm_pid;          // the window manager, -1 when none runs
    char wm_home[64];      // the window manager's private home folder, "" when none
    char name[16];         // ":N"
};

// Starts Xvfb of width x height at `depth` on a free display number and
// waits (bounded) until it accepts connections. Returns 1, or 0 when no
// server came up.
int start_xserver(xserver *xs, int depth, int width = XS_WIDTH, int height = XS_HEIGHT);
// Stops the window manager, closes the connection and kills the server;
// safe to call twice.
void stop_xserver(xserver *xs);
// Starts openbox on the server and waits (bounded) until it manages the
// screen (it has set _NET_SUPPORTING_WM_CHECK). Returns 1 once it does.
int start_window_manager(xserver *xs);

// A top-level client window, found by its title (WM_NAME).
struct client_window {
    unsigned long id;      // the client's own window
    int x, y, w, h;        // its inside, in root coordinates
    int fullscreen;        // 1 when _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN
};
// Finds the client titled `title` anywhere in the tree (a window manager
// reparents clients into frames). Returns 1 and fills *c when found.
int find_client(xserver *xs, const std::string &title, client_window *c);

// ---------------------------------------------------------------- runtime tree

struct app_tree {
    std::string root;      // private copy of the runtime tree, with trailing '/'
    std::string save;      // root + "SAVE/"
    std::string msg_log;   // where the xmessage stand-in records the messages
    std::string bin;       // folder put first on PATH (holds the stand-in)
};

// Copies the built runtime tree (PAGINOR_APP_DIR: the reader, SKINS, DATA,
// FONTS, locale; SYSTEM as a link) into a new temporary folder with an empty SAVE/
// and, when `with_cfg`, a SAVE/zin.cfg naming that tree's SYSTEM folder.
// Returns 1, or 0 when the copy failed.
int make_app_tree(app_tree *t, int with_cfg);
// Removes the temporary folder with everything in it.
void remove_app_tree(app_tree *t);
// The 257 bytes of a configuration file: "1" and `path` zero-padded to 256.
std::string zin_cfg_bytes(const std::string &path);
// The file names in SAVE/, sorted.
std::vector<std::string> save_files(const app_tree *t);

// The messages the reader showed so far, in order (the trailing newline
// that the library adds is removed).
std::vector<std::string> recorded_messages(const app_tree *t);

// ---------------------------------------------------------------- the reader

struct reader_proc {
    pid_t pid;             // -1 when not running
    int exited;            // 1 once the process has been reaped
    int status;            // waitpid status once exited
    std::string out_path, err_path;
};

// Starts `paginor` of the tree with `args` (argv[1] on), under the server
// `xs` (NULL: no DISPLAY), SDL_AUDIODRIVER=dummy, the stand-in first on PATH,
// LANG=C.UTF-8 without LANGUAGE, LC_ALL and LC_MESSAGES (the reader speaks
// English), `extra_env` ("NAME=value") added. Returns 1 once started.
int start_reader(reader_proc *r, const app_tree *t, const xserver *xs,
                 const std::vector<std::string> &args,
                 const std::vector<std::string> &extra_env = {});
// Waits up to `timeout_ms` for the reader to end; returns 1 if it did.
int wait_reader_exit(reader_proc *r, int timeout_ms);
// 1 while the process runs (reaps it when it has ended).
int reader_running(reader_proc *r);
// Exit code (0..255) of an ended reader; -1 if it was ended by a signal or
// has not ended.
int reader_exit_code(const reader_proc *r);
// The signal that ended the reader, or 0.
int reader_signal(const reader_proc *r);
// Kills the reader if it still runs and reaps it.
void kill_reader(reader_proc *r);
std::string reader_stdout(const reader_proc *r);
std::string reader_stderr(const reader_proc *r);
// Runs `cmd` under /bin/sh and gives its standard output and error; its
// exit code in *rc (-1 when it did not exit).
std::string shell_output(const std::string &cmd, int *rc);

// ---------------------------------------------------------------- input

void key_down(xserver *xs, unsigned long keysym);
void key_up(xserver *xs, unsigned long keysym);
// Press, hold about 50 ms, release.
void key_tap(xserver *xs, unsigned long keysym);
// Gives each keysym that no key of the server's keyboard has a spare key of
// its own (letters of other scripts, say), before a client starts. Returns
// 1 when every one has a key.
int map_keysyms(xserver *xs, const std::vector<unsigned long> &keysyms);
void move_pointer(xserver *xs, int x, int y);
void button_down(xserver *xs, int button);
void button_up(xserver *xs, int button);
// Press, hold about 100 ms, release.
void click(xserver *xs, int button = 1);
// `steps` wheel steps: positive = button 4 (away from the user), negative = 5.
void wheel(xserver *xs, int steps);

// ---------------------------------------------------------------- screen

struct rgb { int r, g, b; };

struct rgb_image {
    int w, h;
    std::vector<unsigned char> px;     // w * h * 3 bytes, row by row
};

// Reads the whole screen back; returns 1, or 0 on failure.
int grab_screen(xserver *xs, rgb_image *img);
// 1 when the X pointer's picture (the cursor the server draws) has any
// pixel that is not transparent; 0 for an invisible one; -1 when unknown.
int pointer_picture_visible(xserver *xs);
// Reads the rectangle (x, y, w, h) of the screen back.
int grab_area(xserver *xs, int x, int y, int w, int h, rgb_image *img);
rgb pixel_at(const rgb_image *img, int x, int y);
// 1 when each channel is within `tol` (16-bit screens lose the low bits).
int near_colour(rgb c, int r, int g, int b, int tol = 8);
// Size of the largest mapped top-level window (the reader's); returns 1
// and sets *w, *h, or 0 when no window is mapped.
int window_size(xserver *xs, int *w, int *h);
int save_ppm(const rgb_image *img, const std::string &path);
// PNG through ImageMagick's convert; returns 1 on success.
int save_png(const rgb_image *img, const std::string &path);

// ---------------------------------------------------------------- waits

void sleep_ms(int ms);
// Calls `cond` every `step_ms` until it holds or `timeout_ms` passed.
// Returns 1 if it held.
int wait_until(const std::function<int()> &cond, int timeout_ms = WAIT_MS, int step_ms = 20);
// Grabs the screen until `cond` holds on it; the last grab stays in `img`.
int wait_for_screen(xserver *xs, rgb_image *img, const std::function<int(const rgb_image *)> &cond,
                    int timeout_ms = WAIT_MS);

// ---------------------------------------------------------------- fixtures

// Runs a command (argv[0] looked up on PATH) in `cwd`, with its output
// appended to `log`; returns its exit code, or -1.
int run_command(const std::vector<std::string> &argv, const std::string &cwd = "",
                const std::string &log = "/dev/null", int timeout_ms = 30000);

std::string read_file(const std::string &path);
int write_file(const std::string &path, const std::string &bytes);
int file_exists(const std::string &path);

struct dat_object {
    std::string name;      // the object's name and file name; its extension gives its type
    std::string bytes;     // the file's contents
};

// Builds a plain Allegro datafile at `out` from `objects`, in their order,
// with the issue tool (mkzin common). Returns 1 on success.
int build_datafile(const std::string &out, const std::vector<dat_object> &objects);
// Builds an issue file (bzip2-packed datafile) at `out` from `objects`, in
// their order, with the issue tool (mkzin build). Returns 1 on success.
int build_zin(const std::string &out, const std::vector<dat_object> &objects);
// Packs `in` with bzip2 into `out`. Returns 1 on success.
int bzip2_file(const std::string &in, const std::string &out);
// The smallest XM module that plays: one empty pattern, no instruments.
std::string minimal_xm(void);
// A version 3 BMP file of w x h pixels in one colour.
std::string solid_bmp(int w, int h, int r, int g, int b);

#endif
