// src/shell/shelf.cpp - the shelf of issues and the search across them.
//
// Each issue is read in a reader process of its own, started from here and
// waited for: the reader loads the issue, its fonts and its music once per
// process into global state, so a fresh process gives every issue the
// reader's start as the command line gives it, and an issue that fails or
// ends the reader (a bad file, a closed window) leaves the shelf standing.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>
#include <allegro.h>
#include <xalleg.h>
#include "shell/shelf.h"
#include "shell/marks.h"
#include "bookmarks/bookmarks.h"
#include "common/paths.h"
#include "common/screen.h"
#include "common/uifont.h"
#include "common/visits.h"
#include "issue/issue.h"
#include "common/words.h"
#include "library/library.h"
#include "media/xscreen.h"
#include "shell/scroll.h"
#include "windows/colors.h"
#include "windows/pacing.h"

static const char not_folder_s[] = N_("Paginor: %s is not a folder.\n");
static const char share_read_s[] = N_("%d%% read: %s");

// Set by the shelf for each reader it starts: the library index in which
// that reader keeps how far its issue was read.
static const char library_env[] = "PAGINOR_LIBRARY_INDEX";

// The most hits printed for one search, and listed on the shelf.
enum { PRINTED_HITS_MAX = 1000000, LISTED_HITS_MAX = 1000 };

int is_folder(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int print_library_search(const char *words, const char *folder)
{
    if (!is_folder(folder)) {
        fprintf(stderr, _(not_folder_s), folder);
        return 2;
    }
    if (library_update(folder) < 0)
        return 2;
    std::vector<library_hit> hits;
    int n = library_search(folder, words, PRINTED_HITS_MAX, &hits);
    if (n < 0)
        return 2;
    for (const library_hit &h : hits)
        printf("%s\t%s\t%s\n", h.issue.c_str(), h.article.c_str(), h.context.c_str());
    fflush(stdout);
    return n > 0 ? 0 : 1;
}

void keep_shelf_progress(int page)
{
    const char *db = getenv(library_env);
    if (!db || !*db || !zin_data || !links_level || !zin_file_name[0])
        return;
    const char *name = links_level[links_level_nr].name;
    if (!name[0])
        return;
    // How far down the article: the scroll against the lowest it goes; an
    // article that fits the page is seen whole.
    int lowest = lowest_scroll(page);
    double within = lowest < 0 ? (double)text_start_pos_y / lowest : 1.0;
    library_set_database(db);
    library_keep_progress(zin_file_name, name, text_start_pos_y, within);
}

// ---- the shelf's state ----

struct shelf_entry {
    library_issue issue;
    std::string file;        // the path under the folder
    std::string progress;    // how far it was read, as shown
    double share = -1;       // ... as a share of its text, -1 unknown
    int progress_read = 0;
    BITMAP *cover = NULL;
    int cover_read = 0;
};

static std::string shelf_folder, shelf_exe;
static std::vector<shelf_entry> entries;
static int update_seen;                      // the update was running at the last look
static int update_ended_at;                  // retrace_count when it was last seen ended
// While the shelf is open, the folder is looked at again this often.
enum { RESCAN_SECONDS = 5 };

enum { COVER_W = 136, COVER_H = 102 };

static void free_covers(void)
{
    for (shelf_entry &e : entries)
        if (e.cover)
            destroy_bitmap(e.cover);
    entries.clear();
}

// Reads the shelf from the index again (the chosen entry kept by path).
static void load_entries(void)
{
    std::string key;
    free_covers();
    std::vector<library_issue> issues = library_issues(shelf_folder);
    char *real = realpath(shelf_folder.c_str(), NULL);
    std::string base = real ? real : shelf_folder;
    free(real);
    for (const library_issue &i : issues) {
        shelf_entry e;
        e.issue = i;
        e.file = i.path.compare(0, base.size() + 1, base + "/") == 0 ? i.path.substr(base.size() + 1) : i.path;
        entries.push_back(e);
    }
}

// The last place read of entry e, from the bookmarks file.
static void read_progress(shelf_entry *e)
{
    if (e->progress_read)
        return;
    e->progress_read = 1;
    e->progress = _("Not read yet");
    e->share = -1;
    char path[PATH_SIZE + 32];
    issue_key key;
    if (!e->issue.reason.empty() || !bookmarks_file_path(path, sizeof path)
        || !issue_key_of_file(e->issue.path.c_str(), e->issue.ident.c_str(), &key))
        return;
    bookmarks_reset();
    bookmarks_load(path, &key);
    if (last_place_set) {
        std::string first = library_article_first(e->issue.path, last_place.article);
        std::string where = first.empty() ? last_place.article : first;
        e->share = library_progress(e->issue.path, last_place.article, last_place.y);
        if (e->share >= 0) {
            char line[64 + 4 * 256];
            snprintf(line, sizeof line, _(share_read_s), (int)(e->share * 100 + 0.5), where.c_str());
            e->progress = line;
        } else {
            e->progress = std::string(_("Last read: ")) + where;
        }
    }
    bookmarks_reset();
}

// ---- drawing ----

// The index after the UTF-8 character at `at` of `text`.
static size_t next_char(const std::string &text, size_t at)
{
    at++;
    while (at < text.size() && ((unsigned char)text[at] & 0xC0) == 0x80)
        at++;
    return at;
}

// Writes `text` (UTF-8) in lines of at most `w` pixels from (x, y), broken
// after a space where one is, else between characters; at most `rows` lines.
static void draw_wrapped(BITMAP *b, const std::string &text, int x, int y, int w, int rows, int fg)
{
    size_t at = 0;
    for (int row = 0; row < rows && at < text.size(); row++) {
        size_t end = at, last_space = std::string::npos;
        while (end < text.size()) {
            size_t next = next_char(text, end);
            if (text_length(font, text.substr(at, next - at).c_str()) > w)
                break;
            if (text[end] == ' ')
                last_space = end;
            end = next;
        }
        if (end < text.size() && last_space != std::string::npos && last_space > at)
            end = last_space + 1;
        if (end == at)
            end = next_char(text, at);
        textout_ex(b, font, text.substr(at, end - at).c_str(), x, y + row * UI_LINE_H, fg, -1);
        at = end;
    }
}

static int first_update_pending;

// Seconds on the monotonic clock.
static int clock_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int)t.tv_sec;
}

// The grid: GRID_COLS cells a row, GRID_ROWS rows in view; each cell holds
// a cover of COVER_W x COVER_H and three lines under it.
enum { GRID_X = 20, GRID_Y = 48, GRID_COLS = 4, GRID_ROWS = 2, CELL_W = 150, CELL_PAD = 7,
       CELL_H = 4 + COVER_H + 4 + 3 * UI_LINE_H + 6, PROGRESS_BAR_H = 3 };

// `text` cut with an ellipsis to `w` pixels (at a character's boundary).
static std::string fit_text(const std::string &text, int w)
{
    if (text_length(font, text.c_str()) <= w)
        return text;
    std::string s = text;
    while (!s.empty() && text_length(font, (s + "...").c_str()) > w) {
        s.pop_back();
        while (!s.empty() && ((unsigned char)s.back() & 0xc0) == 0x80)
            s.pop_back();
        if (!s.empty() && ((unsigned char)s.back() & 0xc0) == 0xc0)
            s.pop_back();   // the lead byte of the character just cut
    }
    return s + "...";
}

static int grid_rows_of(int n)
{
    return (n + GRID_COLS - 1) / GRID_COLS;
}

// Keeps the chosen cell d1 in the rows in view from d2.
static void grid_follow(DIALOG *d)
{
    int row = d->d1 / GRID_COLS;
    if (row < d->d2)
        d->d2 = row;
    if (row >= d->d2 + GRID_ROWS)
        d->d2 = row - GRID_ROWS + 1;
    int top = grid_rows_of((int)entries.size()) - GRID_ROWS;
    if (d->d2 > top)
        d->d2 = top;
    if (d->d2 < 0)
        d->d2 = 0;
}

// One issue's cell at (x, y): its cover (the picture, or its title on a
// plain cover, or why it does not open), title, file and how far it was read.
static void draw_cell(BITMAP *b, shelf_entry *e, int x, int y, int chosen)
{
    set_clip_rect(b, x, y, x + CELL_W - 1, y + CELL_H - 1);
    rectfill(b, x, y, x + CELL_W - 1, y + CELL_H - 1, setup_bg);
    if (chosen) {
        rect(b, x, y, x + CELL_W - 1, y + CELL_H - 1, setup_fg);
        rect(b, x + 1, y + 1, x + CELL_W - 2, y + CELL_H - 2, setup_fg);
    }
    int cx = x + CELL_PAD, cy = y + 4, tw = CELL_W - 2 * CELL_PAD;
    if (!e->cover_read && e->issue.reason.empty()) {
        e->cover_read = 1;
        e->cover = library_cover(e->issue.path, COVER_W, COVER_H);
    }
    std::string title = e->issue.title.empty() ? e->file : e->issue.title;
    set_clip_rect(b, cx, cy, cx + COVER_W - 1, cy + COVER_H - 1);
    if (e->cover) {
        blit(e->cover, b, 0, 0, cx, cy, COVER_W, COVER_H);
    } else {
        // No picture: the title (or why it does not open) on a plain cover.
        rectfill(b, cx, cy, cx + COVER_W - 1, cy + COVER_H - 1, setup_br);
        if (e->issue.reason.empty())
            draw_wrapped(b, title, cx + 6, cy + 20, COVER_W - 12, 3, setup_bg);
        else
            draw_wrapped(b, std::string(_("Does not open: ")) + _(e->issue.reason.c_str()), cx + 6, cy + 10,
                         COVER_W - 12, 4, setup_bg);
    }
    set_clip_rect(b, x + 2, y + 2, x + CELL_W - 3, y + CELL_H - 3);
    int ty = cy + COVER_H + 4;
    read_progress(e);
    textout_ex(b, font, fit_text(title, tw).c_str(), cx, ty, setup_fg, -1);
    textout_ex(b, font, fit_text(e->file, tw).c_str(), cx, ty + UI_LINE_H, setup_fg, -1);
    if (e->issue.reason.empty())
        textout_ex(b, font, fit_text(e->progress, tw).c_str(), cx, ty + 2 * UI_LINE_H, setup_fg, -1);
    if (e->issue.reason.empty() && e->share >= 0) {
        // The share read as a bar under its line: the part read filled.
        int by = ty + 3 * UI_LINE_H, filled = (int)(e->share * tw + 0.5);
        rectfill(b, cx, by, cx + tw - 1, by + PROGRESS_BAR_H - 1, setup_br);
        if (filled > 0)
            rectfill(b, cx, by, cx + filled - 1, by + PROGRESS_BAR_H - 1, setup_fg);
    }
    set_clip_rect(b, 0, 0, SCREEN_W - 1, SCREEN_H - 1);
}

// The cell under the point (x, y), or -1.
static int grid_cell_at(DIALOG *d, int x, int y)
{
    if (x < d->x || y < d->y || x >= d->x + GRID_COLS * CELL_W || y >= d->y + GRID_ROWS * CELL_H)
        return -1;
    int i = (d->d2 + (y - d->y) / CELL_H) * GRID_COLS + (x - d->x) / CELL_W;
    return i < (int)entries.size() ? i : -1;
}

// Brings the index up to date in the background and takes what it found.
static void grid_idle(DIALOG *d)
{
    if (!update_seen && !library_update_running() && clock_seconds() - update_ended_at >= RESCAN_SECONDS) {
        library_start_update(shelf_folder);
        update_seen = 1;
        object_message(d + 1, MSG_DRAW, 0);
    }
    if (update_seen && !library_update_running()) {
        update_seen = 0;
        update_ended_at = clock_seconds();
        object_message(d + 1, MSG_DRAW, 0);
        if (!library_last_changes() && !first_update_pending)
            return;
        // What the update found comes on the shelf.
        first_update_pending = 0;
        std::string chosen = d->d1 >= 0 && d->d1 < (int)entries.size() ? entries[d->d1].issue.path : "";
        load_entries();
        d->d1 = 0;
        for (size_t i = 0; i < entries.size(); i++)
            if (entries[i].issue.path == chosen)
                d->d1 = (int)i;
        grid_follow(d);
        object_message(d, MSG_DRAW, 0);
        object_message(d + 1, MSG_DRAW, 0);
    }
}

// The shelf's grid of issues: d1 the chosen one, d2 the first row in view.
static int grid_proc(int msg, DIALOG *d, int c)
{
    int n = (int)entries.size();
    switch (msg) {
    case MSG_IDLE:
        grid_idle(d);
        return D_O_K;
    case MSG_WANTFOCUS:
        return D_WANTFOCUS;
    case MSG_DRAW:
        rectfill(screen, d->x, d->y, d->x + d->w - 1, d->y + d->h - 1, setup_bg);
        for (int r = 0; r < GRID_ROWS; r++)
            for (int col = 0; col < GRID_COLS; col++) {
                int i = (d->d2 + r) * GRID_COLS + col;
                if (i < n)
                    draw_cell(screen, &entries[i], d->x + col * CELL_W, d->y + r * CELL_H, i == d->d1);
            }
        if (grid_rows_of(n) > GRID_ROWS) {
            // Where the rows in view are among all of them.
            int x = d->x + d->w - 4, h = d->h, rows = grid_rows_of(n);
            vline(screen, x, d->y, d->y + h - 1, setup_br);
            rectfill(screen, x - 1, d->y + h * d->d2 / rows, x + 1, d->y + h * (d->d2 + GRID_ROWS) / rows - 1, setup_fg);
        }
        return D_O_K;
    case MSG_CHAR: {
        int k = c >> 8, was = d->d1, first = d->d2;
        if (k == KEY_ENTER || k == KEY_ENTER_PAD)
            return n > 0 ? D_CLOSE : D_USED_CHAR;
        int i = d->d1 < 0 ? 0 : d->d1, page = GRID_ROWS * GRID_COLS;
        if (k == KEY_RIGHT)
            i++;
        else if (k == KEY_LEFT)
            i--;
        else if (k == KEY_DOWN)
            i = i + GRID_COLS < n ? i + GRID_COLS : i;
        else if (k == KEY_UP)
            i = i - GRID_COLS >= 0 ? i - GRID_COLS : i;
        else if (k == KEY_PGDN)
            i = i + page < n ? i + page : n - 1;
        else if (k == KEY_PGUP)
            i = i - page >= 0 ? i - page : 0;
        else if (k == KEY_HOME)
            i = 0;
        else if (k == KEY_END)
            i = n - 1;
        else
            return D_O_K;
        d->d1 = i >= n ? n - 1 : i;
        if (d->d1 < 0)
            d->d1 = 0;
        grid_follow(d);
        if (d->d1 != was || d->d2 != first)
            object_message(d, MSG_DRAW, 0);
        return D_USED_CHAR;
    }
    case MSG_CLICK: {
        int i = grid_cell_at(d, gui_mouse_x(), gui_mouse_y());
        if (i >= 0 && i != d->d1) {
            d->d1 = i;
            object_message(d, MSG_DRAW, 0);
        }
        while (gui_mouse_b())
            rest(5);
        return D_O_K;
    }
    case MSG_DCLICK:
        return grid_cell_at(d, gui_mouse_x(), gui_mouse_y()) >= 0 ? D_CLOSE : D_O_K;
    case MSG_WHEEL: {
        int first = d->d2, top = grid_rows_of(n) - GRID_ROWS;
        d->d2 -= c;
        if (d->d2 > top)
            d->d2 = top;
        if (d->d2 < 0)
            d->d2 = 0;
        if (d->d2 != first) {
            // The chosen issue stays in the rows in view.
            int row = d->d1 / GRID_COLS;
            if (row < d->d2)
                d->d1 += (d->d2 - row) * GRID_COLS;
            else if (row >= d->d2 + GRID_ROWS)
                d->d1 -= (row - d->d2 - GRID_ROWS + 1) * GRID_COLS;
            if (d->d1 >= n)
                d->d1 = n - 1;
            object_message(d, MSG_DRAW, 0);
        }
        return D_O_K;
    }
    }
    return D_O_K;
}

static int status_proc(int msg, DIALOG *d, int c)
{
    d->dp = (void *)(first_update_pending ? _("Bringing the index up to date...")
                     : entries.empty()        ? _("No issues in this folder.")
                                              : "");
    return window_status_proc(msg, d, c);
}

// ---- reading an issue ----

// ---- the keyboard while a reader runs ----
//
// The reader is another window: while it has the keyboard focus, the keys
// go to it and none to the shelf. What reaches the shelf's buffer then was
// typed before the reader's window took the focus (meant for the reader)
// and is dropped; what comes after the shelf has the focus again (the
// reader's window gone, its process perhaps still ending) is the shelf's
// and is kept. A key held on from the reader (the Esc that left it) repeats
// into the shelf's window once it has the focus: its presses are dropped
// until it is let go.

// Keys (by scancode) down at the last look while the reader had the
// keyboard, and those held on from then since the shelf has it again.
static volatile unsigned char down_away[KEY_MAX], held_over[KEY_MAX];
static void (*lowlevel_before)(int);
// How often the shelf looks at the reader and the focus while it waits.
enum { WAIT_TURN_MS = 5 };

// Whether the shelf's window has the keyboard focus (1 without X). Without
// a window manager the reader gives its own window the focus, which goes
// back to following the pointer when that window is gone: the shelf's then.
static int shelf_has_focus(void)
{
    if (!_xwin.display)
        return 1;
    Window w = None;
    int revert;
    XLOCK();
    XGetInputFocus(_xwin.display, &w, &revert);
    XUNLOCK();
    return w == PointerRoot || (w != None && (w == _xwin.window || w == _xwin.wm_window));
}

// A press for the buffer: dropped when its key is held on from the reader
// (also before the shelf's wait has seen that it has the focus again: the
// first repeat may come first).
static int drop_held_over(int key, int *scancode)
{
    int k = *scancode;
    if (k > 0 && k < KEY_MAX && (held_over[k] || down_away[k])) {
        *scancode = 0;
        return 0;
    }
    return key;
}

static void note_held_over_release(int scancode)
{
    int k = scancode & 0x7f;
    if ((scancode & 0x80) && k < KEY_MAX)
        held_over[k] = down_away[k] = 0;
    if (lowlevel_before)
        lowlevel_before(scancode);
}

static void watch_held_over(void)
{
    if (keyboard_ucallback != drop_held_over) {
        keyboard_ucallback = drop_held_over;
        lowlevel_before = keyboard_lowlevel_callback;
        keyboard_lowlevel_callback = note_held_over_release;
    }
}

// The keys held down now on the whole display (whichever window has them),
// by scancode.
static void keys_down(unsigned char down[KEY_MAX])
{
    char bits[32];
    memset(down, 0, KEY_MAX);
    if (!_xwin.display)
        return;
    XLOCK();
    XQueryKeymap(_xwin.display, bits);
    XUNLOCK();
    for (int kc = 0; kc < 256; kc++) {
        int sc = _xwin.keycode_to_scancode[kc];
        if ((bits[kc / 8] >> (kc % 8)) & 1 && sc > 0 && sc < KEY_MODIFIERS)
            down[sc] = 1;
    }
}

// While the reader has the keyboard: the keys it holds now.
static void note_keys_away(void)
{
    unsigned char down[KEY_MAX];
    keys_down(down);
    for (int k = 0; k < KEY_MAX; k++)
        down_away[k] = down[k];
}

// The shelf has the keyboard again: the keys down then and still down now
// act on the shelf only once let go and pressed again; a key pressed since
// is the shelf's, its press kept.
static void hold_over_keys_down(void)
{
    unsigned char down[KEY_MAX];
    keys_down(down);
    for (int k = 0; k < KEY_MAX; k++) {
        held_over[k] = down[k] && down_away[k];
        down_away[k] = 0;
    }
}

// Reads `issue` in a reader process of its own; `article` and `find` (may be
// NULL) open it at an article with a word marked. Waits for it to end.
static void read_in_reader(const std::string &issue, const char *article, const char *find)
{
    std::vector<std::string> args = { shelf_exe };
    if (article)
        args.insert(args.end(), { "--article", article });
    if (find)
        args.insert(args.end(), { "--find", find });
    args.push_back(issue);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(NULL);
    fflush(stdout);
    fflush(stderr);
    std::string db = library_database();
    pid_t pid = fork();
    if (pid == 0) {
        setenv(library_env, db.c_str(), 1);
        execv(shelf_exe.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0)
        return;
    int status, away = 0;
    watch_held_over();
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (window_closed)
            break;
        if (!shelf_has_focus()) {
            // The reader has the keyboard: what the shelf holds was typed
            // for it; the keys held now are the reader's.
            note_keys_away();
            clear_keybuf();
            away = 1;
        } else if (away) {
            away = 0;
            hold_over_keys_down();
        }
        rest(WAIT_TURN_MS);
    }
    if (window_closed) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    if (away)
        hold_over_keys_down();
}

// ---- the search window ----

static std::vector<library_hit> found;
static std::vector<std::string> found_lines;
static char search_field[4 * 64 + 1];

static const char *hit_line(int index, int *list_size)
{
    if (index < 0) {
        *list_size = (int)found_lines.size();
        return NULL;
    }
    return index < (int)found_lines.size() ? found_lines[index].c_str() : "";
}

static char search_status[128];

static void run_search(void)
{
    library_wait();
    int n = library_search(shelf_folder, search_field, LISTED_HITS_MAX, &found);
    found_lines.clear();
    char *real = realpath(shelf_folder.c_str(), NULL);
    std::string base = real ? std::string(real) + "/" : "";
    free(real);
    for (const library_hit &h : found) {
        std::string file = !base.empty() && h.issue.compare(0, base.size(), base) == 0 ? h.issue.substr(base.size()) : h.issue;
        found_lines.push_back(file + ": " + (h.first.empty() ? h.article : h.first) + ": " + h.context);
    }
    if (n < 0)
        snprintf(search_status, sizeof search_status, "%s", _("The index cannot be read."));
    else
        snprintf(search_status, sizeof search_status, _("Found: %d"), n);
}

static int search_field_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_CHAR && ((c & 0xff) == '\r' || (c & 0xff) == '\n')) {
        run_search();
        d[1].d1 = 0;
        d[1].d2 = 0;
        object_message(&d[1], MSG_DRAW, 0);
        object_message(&d[2], MSG_DRAW, 0);
        return D_USED_CHAR;
    }
    return d_edit_proc(msg, d, c);
}

// The search window over the shelf; the hit chosen, or -1.
static int do_shelf_search(void)
{
    static char open_s[64], close_s[64];
    window_label(open_s, sizeof open_s, _("Open"));
    window_label(close_s, sizeof close_s, _("Close"));
    const char *label = _("Find:");
    int field_x = 40 + text_length(font, label) + 8;
    int open_w = button_width(open_s, 80), close_w = button_width(close_s, 80);
    int open_x = 320 - (open_w + 40 + close_w) / 2;
    enum { FIELD, LIST, STATUS, OPEN, CLOSE };
    DIALOG dialog[] = {
        { search_field_proc, field_x, 74, 600 - field_x, UI_LINE_H, setup_fg, setup_bg, 0, 0, 64, 0, search_field, NULL, NULL },
        { d_list_proc, 30, 120, 580, 4 + 14 * UI_LINE_H, setup_fg, setup_bg, 0, D_EXIT, 0, 0, (void *)hit_line, NULL, NULL },
        { window_status_proc, 40, 98, 560, UI_LINE_H, setup_fg, setup_bg, 0, 0, 0, 0, search_status, NULL, NULL },
        { window_button_proc, open_x, 404, open_w, 24, setup_fg, setup_bg, 0, D_EXIT, 0, 0, open_s, NULL, NULL },
        { window_button_proc, open_x + open_w + 40, 404, close_w, 24, setup_fg, setup_bg, 0, D_EXIT, 0, 0, close_s, NULL, NULL },
        { NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NULL, NULL, NULL }
    };
    if (!search_status[0])
        snprintf(search_status, sizeof search_status, "%s", "");
    rectfill(screen, 0, 0, 639, 479, setup_bg);
    rect(screen, 25, 45, 615, 435, setup_br);
    textout_centre_ex(screen, font, _("FIND IN EVERY ISSUE"), 320, 46, setup_fg, -1);
    hline(screen, 30, 68, 610, setup_fg);
    textout_ex(screen, font, label, 40, 74, setup_fg, -1);
    int ret = do_paced_dialog(dialog, found.empty() ? FIELD : LIST);
    if (ret == LIST || ret == OPEN) {
        int h = dialog[LIST].d1;
        if (h >= 0 && h < (int)found.size())
            return h;
    }
    return -1;
}

// ---- the shelf ----

void run_shelf(const char *folder, const char *exe)
{
    shelf_folder = folder;
    shelf_exe = exe;
    set_setup_colors();
    ui_font_scope scope;
    library_start_update(shelf_folder);
    update_seen = 1;
    first_update_pending = 1;
    load_entries();
    static char open_s[64], find_s[64], close_s[64];
    window_label(open_s, sizeof open_s, _("Open"));
    window_label(find_s, sizeof find_s, _("Find in every issue"));
    window_label(close_s, sizeof close_s, _("Close"));
    int open_w = button_width(open_s, 80), find_w = button_width(find_s, 80), close_w = button_width(close_s, 80);
    enum { GRID, STATUS, OPEN, FIND, CLOSE };
    int grid_first = 0;
    for (;;) {
        int close_x = 620 - close_w, find_x = close_x - 12 - find_w, open_x = find_x - 12 - open_w;
        DIALOG dialog[] = {
            { grid_proc, GRID_X, GRID_Y, 600, GRID_ROWS * CELL_H, setup_fg, setup_bg, 0, D_EXIT, 0, grid_first, NULL, NULL, NULL },
            { status_proc, 20, 446, open_x - 28, UI_LINE_H, setup_fg, setup_bg, 0, 0, 0, 0, (void *)"", NULL, NULL },
            { window_button_proc, open_x, 442, open_w, 24, setup_fg, setup_bg, 0, D_EXIT, 0, 0, open_s, NULL, NULL },
            { window_button_proc, find_x, 442, find_w, 24, setup_fg, setup_bg, 6, D_EXIT, 0, 0, find_s, NULL, NULL },
            { window_button_proc, close_x, 442, close_w, 24, setup_fg, setup_bg, 0, D_EXIT, 0, 0, close_s, NULL, NULL },
            { NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NULL, NULL, NULL }
        };
        static int chosen;
        dialog[GRID].d1 = chosen;
        grid_follow(&dialog[GRID]);
        rectfill(screen, 0, 0, 639, 479, setup_bg);
        textout_ex(screen, font, _("SHELF"), 20, 14, setup_fg, -1);
        textout_ex(screen, font, shelf_folder.c_str(), 20 + text_length(font, _("SHELF")) + 16, 14, setup_fg, -1);
        hline(screen, 20, 40, 620, setup_fg);
        show_mouse(screen);
        int ret = do_paced_dialog(dialog, GRID);
        show_mouse(NULL);
        chosen = dialog[GRID].d1;
        grid_first = dialog[GRID].d2;
        if (ret < 0 || ret == CLOSE || window_closed)
            break;
        if ((ret == GRID || ret == OPEN) && chosen >= 0 && chosen < (int)entries.size()) {
            shelf_entry &e = entries[chosen];
            read_in_reader(e.issue.path, NULL, NULL);
            e.progress_read = 0;
        } else if (ret == FIND) {
            for (;;) {
                show_mouse(screen);
                int h = do_shelf_search();
                show_mouse(NULL);
                if (h < 0 || window_closed)
                    break;
                read_in_reader(found[h].issue, found[h].article.c_str(), search_field);
                for (shelf_entry &e : entries)
                    e.progress_read = 0;
            }
        }
        if (window_closed)
            break;
    }
    library_wait();
    free_covers();
}
