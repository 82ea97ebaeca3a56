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
#include "shell/shelf.h"
#include "shell/marks.h"
#include "bookmarks/bookmarks.h"
#include "common/paths.h"
#include "common/uifont.h"
#include "common/words.h"
#include "library/library.h"
#include "media/xscreen.h"
#include "windows/colors.h"
#include "windows/pacing.h"

static const char not_folder_s[] = N_("Paginor: %s is not a folder.\n");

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

// ---- the shelf's state ----

struct shelf_entry {
    library_issue issue;
    std::string file;        // the path under the folder
    std::string progress;    // the last place read, as shown
    int progress_read = 0;
    BITMAP *cover = NULL;
    int cover_read = 0;
};

static std::string shelf_folder, shelf_exe;
static std::vector<shelf_entry> entries;
static std::vector<std::string> lines;       // the list's lines
static int update_seen;                      // the update was running at the last look
static int update_ended_at;                  // retrace_count when it was last seen ended
// While the shelf is open, the folder is looked at again this often.
enum { RESCAN_SECONDS = 5 };

enum { COVER_X = 400, COVER_Y = 56, COVER_W = 216, COVER_H = 162 };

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
    lines.clear();
    for (const library_issue &i : issues) {
        shelf_entry e;
        e.issue = i;
        e.file = i.path.compare(0, base.size() + 1, base + "/") == 0 ? i.path.substr(base.size() + 1) : i.path;
        std::string title = i.reason.empty() ? (i.title.empty() ? e.file : i.title) : e.file;
        lines.push_back(i.reason.empty() ? title + "   (" + e.file + ")" : title + "   " + _(i.reason.c_str()));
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
    char path[PATH_SIZE + 32];
    issue_key key;
    if (!e->issue.reason.empty() || !bookmarks_file_path(path, sizeof path)
        || !issue_key_of_file(e->issue.path.c_str(), e->issue.ident.c_str(), &key))
        return;
    bookmarks_reset();
    bookmarks_load(path, &key);
    if (last_place_set) {
        std::string first = library_article_first(e->issue.path, last_place.article);
        e->progress = std::string(_("Last read: ")) + (first.empty() ? last_place.article : first + " (" + last_place.article + ")");
    }
    bookmarks_reset();
}

// ---- drawing ----

// Writes `text` in lines of at most `w` pixels from (x, y); at most `rows` lines.
static void draw_wrapped(BITMAP *b, const std::string &text, int x, int y, int w, int rows, int fg)
{
    size_t at = 0;
    for (int row = 0; row < rows && at < text.size(); row++) {
        size_t end = at, last_space = std::string::npos;
        while (end < text.size() && text_length(font, text.substr(at, end - at + 1).c_str()) <= w) {
            if (text[end] == ' ')
                last_space = end;
            end++;
        }
        if (end < text.size() && last_space != std::string::npos && last_space > at)
            end = last_space + 1;
        if (end == at)
            end = at + 1;
        textout_ex(b, font, text.substr(at, end - at).c_str(), x, y + row * UI_LINE_H, fg, -1);
        at = end;
    }
}

static int chosen_entry = -1;
static int first_update_pending;

// Seconds on the monotonic clock.
static int clock_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int)t.tv_sec;
}

// The chosen issue: its cover (or its title set in the text kit), title,
// file, last place read or why it does not open.
static int cover_proc(int msg, DIALOG *d, int c)
{
    (void)c;
    DIALOG *list = (DIALOG *)d->dp;
    if (msg == MSG_IDLE) {
        if (list->d1 != chosen_entry)
            object_message(d, MSG_DRAW, 0);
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
                return D_O_K;
            // What the update found comes on the shelf.
            first_update_pending = 0;
            std::string chosen = list->d1 >= 0 && list->d1 < (int)entries.size() ? entries[list->d1].issue.path : "";
            load_entries();
            list->d1 = 0;
            for (size_t i = 0; i < entries.size(); i++)
                if (entries[i].issue.path == chosen)
                    list->d1 = (int)i;
            list->d2 = 0;
            object_message(list, MSG_DRAW, 0);
            object_message(d, MSG_DRAW, 0);
            object_message(d + 1, MSG_DRAW, 0);
        }
        return D_O_K;
    }
    if (msg != MSG_DRAW)
        return D_O_K;
    chosen_entry = list->d1;
    rectfill(screen, d->x, d->y, d->x + d->w - 1, d->y + d->h - 1, setup_bg);
    if (chosen_entry < 0 || chosen_entry >= (int)entries.size())
        return D_O_K;
    shelf_entry *e = &entries[chosen_entry];
    if (!e->cover_read && e->issue.reason.empty()) {
        e->cover_read = 1;
        e->cover = library_cover(e->issue.path, COVER_W, COVER_H);
    }
    if (e->cover) {
        blit(e->cover, screen, 0, 0, d->x, d->y, COVER_W, COVER_H);
    } else {
        // No picture: the title on a plain cover.
        rectfill(screen, d->x, d->y, d->x + COVER_W - 1, d->y + COVER_H - 1, setup_br);
        std::string t = e->issue.title.empty() ? e->file : e->issue.title;
        draw_wrapped(screen, t, d->x + 10, d->y + 50, COVER_W - 20, 3, setup_bg);
    }
    int y = d->y + COVER_H + 8;
    read_progress(e);
    draw_wrapped(screen, e->issue.title.empty() ? e->file : e->issue.title, d->x, y, d->w, 2, setup_fg);
    draw_wrapped(screen, e->file, d->x, y + 2 * UI_LINE_H, d->w, 2, setup_fg);
    if (!e->issue.reason.empty())
        draw_wrapped(screen, std::string(_("Does not open: ")) + _(e->issue.reason.c_str()), d->x, y + 4 * UI_LINE_H,
                     d->w, 3, setup_fg);
    else
        draw_wrapped(screen, e->progress, d->x, y + 4 * UI_LINE_H, d->w, 4, setup_fg);
    return D_O_K;
}

static const char *issue_line(int index, int *list_size)
{
    if (index < 0) {
        *list_size = (int)lines.size();
        return NULL;
    }
    return index < (int)lines.size() ? lines[index].c_str() : "";
}

static int status_proc(int msg, DIALOG *d, int c)
{
    d->dp = (void *)(first_update_pending ? _("Bringing the index up to date...")
                     : entries.empty()        ? _("No issues in this folder.")
                                              : "");
    return window_status_proc(msg, d, c);
}

// ---- reading an issue ----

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
    pid_t pid = fork();
    if (pid == 0) {
        execv(shelf_exe.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0)
        return;
    int status;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (window_closed)
            break;
        rest(20);
    }
    if (window_closed) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    clear_keybuf();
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
    enum { LIST, COVER, STATUS, OPEN, FIND, CLOSE };
    int list_first = 0;
    for (;;) {
        DIALOG dialog[] = {
            { d_list_proc, 20, 56, 370, 4 + 19 * UI_LINE_H, setup_fg, setup_bg, 0, D_EXIT, 0, list_first, (void *)issue_line, NULL, NULL },
            { cover_proc, COVER_X, COVER_Y, COVER_W, 300, setup_fg, setup_bg, 0, 0, 0, 0, NULL, NULL, NULL },
            { status_proc, 20, 446, 370, UI_LINE_H, setup_fg, setup_bg, 0, 0, 0, 0, (void *)"", NULL, NULL },
            { window_button_proc, 400, 364, open_w, 24, setup_fg, setup_bg, 0, D_EXIT, 0, 0, open_s, NULL, NULL },
            { window_button_proc, 400, 396, find_w, 24, setup_fg, setup_bg, 6, D_EXIT, 0, 0, find_s, NULL, NULL },
            { window_button_proc, 400, 428, close_w, 24, setup_fg, setup_bg, 0, D_EXIT, 0, 0, close_s, NULL, NULL },
            { NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NULL, NULL, NULL }
        };
        dialog[COVER].dp = &dialog[LIST];
        static int chosen;
        dialog[LIST].d1 = chosen;
        chosen_entry = -1;
        rectfill(screen, 0, 0, 639, 479, setup_bg);
        textout_ex(screen, font, _("SHELF"), 20, 14, setup_fg, -1);
        textout_ex(screen, font, shelf_folder.c_str(), 20 + text_length(font, _("SHELF")) + 16, 14, setup_fg, -1);
        hline(screen, 20, 40, 620, setup_fg);
        show_mouse(screen);
        int ret = do_paced_dialog(dialog, LIST);
        show_mouse(NULL);
        chosen = dialog[LIST].d1;
        list_first = dialog[LIST].d2;
        if (ret < 0 || ret == CLOSE || window_closed)
            break;
        if ((ret == LIST || ret == OPEN) && chosen >= 0 && chosen < (int)entries.size()) {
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
