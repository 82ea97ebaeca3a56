// src/windows/marks.cpp - the bookmarks window, drawn straight on the screen
// in the style of the setup window.
#include <stdio.h>
#include <string.h>
#include <allegro.h>
#include "windows/marks.h"
#include "windows/colors.h"
#include "windows/pacing.h"
#include "bookmarks/bookmarks.h"
#include "common/screen.h"
#include "search/search.h"
#include "common/uifont.h"
#include "common/words.h"

// Lets the user open or remove the last place read and the bookmarks. The last place, when set,
// takes row 0 and moves the bookmarks down by one, and entry() turns a row back into its place.
// do_bookmarks() draws the frame and runs the dialog; removals change the stored places, the
// status and the list while it runs, and the row selected at the end gives the result. The object
// numbers must match the rows of the dialog table, with the status just before the list.
enum { OBJ_STATUS, OBJ_LIST, OBJ_OPEN, OBJ_REMOVE, OBJ_CLOSE };
enum { LINE_CHARS = 200, TITLE_CHARS = 30 };

static char status[160];
static char open_s[64], remove_s[64], close_s[64];
// The caller's flag, set by do_bookmarks() before the dialog runs so that remove_selected() can
// reach it.
static int *changed_flag;

static int entries(void)
{
    return (last_place_set ? 1 : 0) + bookmarks_nr;
}

// The place of list entry `index`, and whether it is the last place read.
static const bookmark *entry(int index, int *is_last)
{
    *is_last = last_place_set && index == 0;
    if (*is_last)
        return &last_place;
    // With a last place set, row 2 is bookmarks[1]. Row 0 of an empty list gives NULL.
    index -= last_place_set ? 1 : 0;
    return index >= 0 && index < bookmarks_nr ? &bookmarks[index] : NULL;
}

void marks_line(int index, char *out, int size)
{
    int is_last;
    const bookmark *b = entry(index, &is_last);
    // A row without a place gives an empty string, not what the buffer held before.
    out[0] = 0;
    if (!b)
        return;
    char title[TITLE_CHARS + 1];
    search_first_line(b->article, title, sizeof title);
    int line = (text_move > 0 ? -b->y / text_move : 0) + 1;
    snprintf(out, size, _("%s%s (%s, line %d)"), is_last ? _("Last read: ") : "", title[0] ? title : "?",
             b->article, line);
}

static const char *list_text(int index, int *list_size)
{
    static char line[LINE_CHARS + 1];
    // d_list_proc asks for the number of rows with a negative index.
    if (index < 0) {
        *list_size = entries();
        return NULL;
    }
    marks_line(index, line, sizeof line);
    return line;
}

static void set_status(void)
{
    // The test counts the last place too, the number shown does not: a last place alone reads as 0
    // bookmarks.
    if (entries() == 0)
        snprintf(status, sizeof status, "%s", _("No bookmarks. Ctrl+D adds a bookmark."));
    else
        snprintf(status, sizeof status, _("Bookmarks: %d"), bookmarks_nr);
}

// Removes the entry selected in the list `list` (its status object just
// before it).
static void remove_selected(DIALOG *list)
{
    int n = entries();
    if (list->d1 < 0 || list->d1 >= n)
        return;
    int is_last;
    entry(list->d1, &is_last);
    bookmarks_remove(is_last ? -1 : list->d1 - (last_place_set ? 1 : 0));
    *changed_flag = 1;
    // Removing the bottom row moves the selection up: row 3 of 4 becomes row 2. An emptied list
    // keeps d1 at 0.
    if (list->d1 >= entries() && list->d1 > 0)
        list->d1--;
    // d2 is the first row shown and must not lie below the selection.
    if (list->d2 > list->d1)
        list->d2 = list->d1;
    set_status();
    list->flags |= D_DIRTY;
    (list - 1)->flags |= D_DIRTY;
}

// The list: d_list_proc with Delete removing the selected place.
static int list_proc(int msg, DIALOG *d, int c)
{
    // The scan code is in the high byte of c.
    if (msg == MSG_CHAR && ((c >> 8) == KEY_DEL || (c >> 8) == KEY_DEL_PAD)) {
        remove_selected(d);
        return D_USED_CHAR;
    }
    return d_list_proc(msg, d, c);
}

// The remove button: removes the list's selected place, the window stays.
static int remove_proc(int msg, DIALOG *d, int c)
{
    int ret = window_button_proc(msg, d, c);
    if (ret & D_CLOSE) {
        remove_selected((DIALOG *)d->dp2);
        d->flags &= ~D_SELECTED;
        d->flags |= D_DIRTY;
        // Without D_CLOSE the dialog runs on; D_USED_CHAR stays, so the key goes no further.
        ret &= ~D_CLOSE;
    }
    return ret;
}

int do_bookmarks(int *changed)
{
    ui_font_scope scope;
    window_label(open_s, sizeof open_s, _("Open"));
    window_label(remove_s, sizeof remove_s, _("Remove"));
    window_label(close_s, sizeof close_s, _("Close"));
    int open_w = button_width(open_s, 80), remove_w = button_width(remove_s, 80), close_w = button_width(close_s, 80);
    // Centres the three buttons on x 320: widths of 80 give 320 - 320 / 2 = 160, then 280 and 400.
    int open_x = 320 - (open_w + remove_w + close_w + 2 * 40) / 2;
    int remove_x = open_x + open_w + 40, close_x = remove_x + remove_w + 40;
    DIALOG dialog[] = {
        /* (proc)        (x)  (y)  (w)  (h)  (fg)      (bg)      (key) (flags) (d1) (d2) (dp)               (dp2) (dp3) */
        { window_status_proc,   40,  74,  560, UI_LINE_H, setup_fg, setup_bg, 0, 0,     0,   0,   status,            NULL, NULL },
        { list_proc,     30,  98,  580, 4 + 15 * UI_LINE_H, setup_fg, setup_bg, 0, D_EXIT, 0, 0,   (void *)list_text, NULL, NULL },
        { window_button_proc, open_x, 404, open_w, 24, setup_fg, setup_bg, 0, D_EXIT, 0,   0,   open_s,            NULL, NULL },
        { remove_proc,   remove_x, 404, remove_w, 24, setup_fg, setup_bg, 0, D_EXIT, 0,   0,   remove_s,          NULL, NULL },
        { window_button_proc, close_x, 404, close_w, 24, setup_fg, setup_bg, 0, D_EXIT, 0,   0,   close_s,           NULL, NULL },
        { NULL,          0,   0,   0,   0,   0,        0,        0,    0,      0,   0,   NULL,              NULL, NULL }
    };
    dialog[OBJ_REMOVE].dp2 = &dialog[OBJ_LIST];
    *changed = 0;
    changed_flag = changed;
    set_status();
    rectfill(screen, 20, 40, 620, 440, setup_bg);
    rect(screen, 25, 45, 615, 435, setup_br);
    textout_centre_ex(screen, font, _("BOOKMARKS"), 320, 46, setup_fg, -1);
    hline(screen, 30, 68, 610, setup_fg);
    int ret = do_paced_dialog(dialog, OBJ_LIST);
    if (ret != OBJ_LIST && ret != OBJ_OPEN)
        return MARKS_NONE;
    int is_last;
    const bookmark *b = entry(dialog[OBJ_LIST].d1, &is_last);
    // Open can be pressed with the list empty.
    if (!b)
        return MARKS_NONE;
    return is_last ? MARKS_LAST_PLACE : dialog[OBJ_LIST].d1 - (last_place_set ? 1 : 0);
}
