// src/windows/find.cpp - the find window, drawn straight on the screen in the
// style of the setup window.
#include <stdio.h>
#include <string.h>
#include <string>
#include <allegro.h>
#include "windows/find.h"
#include "windows/colors.h"
#include "windows/pacing.h"
#include "search/search.h"
#include "common/uifont.h"
#include "common/words.h"

enum { FIELD_CHARS = 60, FIRST_CHARS = 22, LINE_CHARS = 72 };
enum { OBJ_FIELD, OBJ_STATUS, OBJ_LIST, OBJ_OPEN, OBJ_CLOSE };

static char field[SEARCH_QUERY_SIZE];          // the box's text, kept between windows
static char searched[SEARCH_QUERY_SIZE];       // the text the last search was run with
static int searched_once;                      // a search was run in this window or an earlier one
static int searched_here;                      // ... in this window: Enter on its text opens
static char status[160];
static char open_s[64], close_s[64];

void find_hit_line(int h, char *out, int size)
{
    std::string first, context;
    int at;
    search_describe(h, FIRST_CHARS, LINE_CHARS - FIRST_CHARS - 3, &first, &context, &at);
    // The first line padded to its column's characters (not bytes: a letter
    // beyond ASCII takes more than one).
    int chars = 0;
    for (unsigned char c : first)
        chars += (c & 0xC0) != 0x80;
    first.append((size_t)(chars < FIRST_CHARS ? FIRST_CHARS - chars : 0), ' ');
    snprintf(out, size, "%s | %s", first.c_str(), context.c_str());
}

static const char *list_text(int index, int *list_size)
{
    // Room for the line's characters at up to four bytes each.
    static char line[4 * LINE_CHARS + 8];
    if (index < 0) {
        *list_size = search_hits_nr;
        return NULL;
    }
    find_hit_line(index, line, sizeof line);
    return line;
}

static void set_status(void)
{
    if (!searched_once || search_query_len == 0)
        snprintf(status, sizeof status, "%s", _("Type the text to find and press Enter."));
    else if (search_total < 0)
        snprintf(status, sizeof status, "%s", _("Not enough memory to search."));
    else if (search_total == 0)
        snprintf(status, sizeof status, "%s", _("Not found in this issue."));
    else if (search_total > search_hits_nr)
        snprintf(status, sizeof status, _("Found: %ld (the list shows the first %d)"), search_total, search_hits_nr);
    else
        snprintf(status, sizeof status, _("Found: %ld"), search_total);
}

// The box: d_edit_proc, refusing a character whose bytes would not fit, with
// Enter searching, or opening the selected hit when the text was searched.
static int field_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_UCHAR && c >= ' ' && uisok(c) && ustrsizez((const char *)d->dp) + ucwidth(c) > SEARCH_QUERY_SIZE)
        return D_USED_CHAR;
    if (msg == MSG_CHAR && ((c >> 8) == KEY_ENTER || (c >> 8) == KEY_ENTER_PAD)) {
        DIALOG *list = d + (OBJ_LIST - OBJ_FIELD);
        if (searched_here && strcmp(field, searched) == 0 && search_hits_nr > 0)
            return D_CLOSE | D_USED_CHAR;
        snprintf(searched, sizeof searched, "%s", field);
        searched_once = searched_here = 1;
        search_total = search_issue(field);
        list->d1 = 0;
        list->d2 = 0;
        set_status();
        list->flags |= D_DIRTY;
        (d + (OBJ_STATUS - OBJ_FIELD))->flags |= D_DIRTY;
        return D_USED_CHAR;
    }
    return d_edit_proc(msg, d, c);
}

int do_find(void)
{
    ui_font_scope scope;
    window_label(open_s, sizeof open_s, _("Open"));
    window_label(close_s, sizeof close_s, _("Close"));
    const char *label = _("Find:");
    int field_x = 40 + text_length(font, label) + 8;
    int open_w = button_width(open_s, 80), close_w = button_width(close_s, 80);
    int open_x = 320 - (open_w + 40 + close_w) / 2;
    DIALOG dialog[] = {
        /* (proc)        (x)  (y)  (w)  (h)  (fg)      (bg)      (key) (flags)     (d1)         (d2) (dp)               (dp2) (dp3) */
        { field_proc,    field_x, 74, 600 - field_x, UI_LINE_H, setup_fg, setup_bg, 0, 0, FIELD_CHARS, 0, field, NULL, NULL },
        { window_status_proc,   40,  98,  560, UI_LINE_H, setup_fg, setup_bg, 0, 0,       0,           0,   status,            NULL, NULL },
        { d_list_proc,   30,  120, 580, 4 + 14 * UI_LINE_H, setup_fg, setup_bg, 0, D_EXIT, 0,        0,   (void *)list_text, NULL, NULL },
        { window_button_proc, open_x, 404, open_w, 24, setup_fg, setup_bg, 0, D_EXIT,     0,           0,   open_s,            NULL, NULL },
        { window_button_proc, open_x + open_w + 40, 404, close_w, 24, setup_fg, setup_bg, 0, D_EXIT, 0,  0,   close_s,           NULL, NULL },
        { NULL,          0,   0,   0,   0,   0,        0,        0,    0,          0,           0,   NULL,              NULL, NULL }
    };
    // The list shows the last search's hits; Enter searches anew first.
    searched_here = 0;
    set_status();
    rectfill(screen, 20, 40, 620, 440, setup_bg);
    rect(screen, 25, 45, 615, 435, setup_br);
    textout_centre_ex(screen, font, _("FIND IN THE ISSUE"), 320, 46, setup_fg, -1);
    hline(screen, 30, 68, 610, setup_fg);
    textout_ex(screen, font, label, 40, 74, setup_fg, -1);
    int ret = do_paced_dialog(dialog, OBJ_FIELD);
    if (ret == OBJ_FIELD || ret == OBJ_LIST || ret == OBJ_OPEN) {
        int h = dialog[OBJ_LIST].d1;
        if (h >= 0 && h < search_hits_nr)
            return h;
    }
    return -1;
}
