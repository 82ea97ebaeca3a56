// src/windows/help.cpp - the help window, drawn straight on the screen: two
// pages, every panel button, the mouse and every key of the reader, in the
// user's language and the shipped font.
#include <allegro.h>
#include "windows/help.h"
#include "windows/colors.h"
#include "windows/pacing.h"
#include "common/uifont.h"
#include "common/words.h"

// One line of a page: a heading (key NULL), or a key and what it does.
struct help_line {
    // Both strings stay untranslated here; widen() and help_text_proc() pass them through _() as
    // they measure and draw, so both work on the same words.
    const char *key, *text;
};

static const help_line panel_page[] = {
    { NULL, N_("-PANEL BUTTONS-") },
    { N_("up, down"), N_("scroll the text") },
    { N_("left, right"), N_("article history (back/forward)") },
    { N_("menu"), N_("back to the main menu") },
    { N_("setup"), N_("settings") },
    { N_("help"), N_("this window") },
    { N_("music"), N_("music on/off") },
    { N_("save"), N_("save the article to disk") },
    { N_("exit"), N_("leave the program") },
    { NULL, N_("-MOUSE-") },
    { N_("left button"), N_("enter an article") },
    { N_("wheel"), N_("scroll the text") },
    { N_("double click"), N_("in a list: open") },
    { NULL, N_("-KEYBOARD-") },
    { N_("up, down"), N_("scroll the text") },
    { N_("page up, page down"), N_("a screen up, a screen down") },
    { N_("home, end"), N_("the top, the bottom of the article") },
    { N_("esc"), N_("leave the program") },
    { N_("alt+f4"), N_("leave at once (no closing picture)") },
};

static const help_line keys_page[] = {
    { NULL, N_("-KEYBOARD: MORE-") },
    { N_("space"), N_("a screen down (with shift: up)") },
    { N_("backspace"), N_("back (also alt+left)") },
    { N_("alt+right"), N_("forward") },
    { N_("alt+home"), N_("back to the main menu") },
    { N_("tab"), N_("next link (with shift: previous)") },
    { N_("enter"), N_("enter the framed link") },
    { N_("f1"), N_("this window") },
    { N_("m"), N_("music on/off") },
    { N_("ctrl+s"), N_("save the article to disk") },
    { N_("ctrl+f, /"), N_("find in the issue") },
    { N_("f3"), N_("next hit (with shift: previous)") },
    { N_("ctrl+d"), N_("bookmark this place") },
    { N_("ctrl+b"), N_("bookmarks and the last place read") },
    { N_("f11, alt+enter"), N_("full screen or window") },
    { NULL, N_("-IN A WINDOW-") },
    { N_("enter"), N_("the framed button; in a list: open") },
    { N_("delete"), N_("remove the selected bookmark") },
    { N_("esc"), N_("close the window") },
};

// PAGE_LINES_MAX sets the height for both pages, so turning the page leaves the frame and the
// buttons in place. Both tables hold 19 rows, the limit: one more row needs a higher limit, which
// makes the window LINE_PITCH (16) pixels taller.
enum { PAGE_LINES_MAX = 19, LINE_PITCH = 16, KEY_GAP = 16, MARGIN = 10, MIN_W = 440 };
static_assert(sizeof panel_page / sizeof panel_page[0] <= PAGE_LINES_MAX, "the panel page fits");
static_assert(sizeof keys_page / sizeof keys_page[0] <= PAGE_LINES_MAX, "the keys page fits");

// The window: its frame, the text's box and the key column's width, from
// the widest line of both pages in the user's language.
struct help_geometry {
    int x1, y1, x2, y2;          // the window
    int text_x, text_y, desc_x;  // the text's left edge and top, the descriptions' column
    int text_x2, text_y2;        // the text box's right and bottom edges
};
// Filled by measure(), which has to run before do_help() places anything; help_text_proc() takes
// its two columns from it at every draw.
static help_geometry g;

// Raises the three widths to the widest entries of `lines` and never lowers them, so measure()
// runs it over both pages with the same variables, started at 0.
static void widen(const help_line *lines, int n, int *key_w, int *desc_w, int *head_w)
{
    for (int i = 0; i < n; i++) {
        int w = text_length(font, _(lines[i].text));
        if (!lines[i].key) {
            // A heading runs across both columns, so it counts against the whole text's width and
            // not against the key column.
            if (w > *head_w)
                *head_w = w;
            continue;
        }
        int k = text_length(font, _(lines[i].key));
        if (k > *key_w)
            *key_w = k;
        if (w > *desc_w)
            *desc_w = w;
    }
}

// Finds the size that holds either page, centres it and derives the text's places from the frame.
// With key_w 150 and desc_w 250 the text is 150 + 16 + 250 = 416 wide and the window 456; on a
// screen 640 wide, x1 is 92, x2 547, text_x 112 and desc_x 278.
static void measure(void)
{
    int key_w = 0, desc_w = 0, head_w = 0;
    widen(panel_page, sizeof panel_page / sizeof panel_page[0], &key_w, &desc_w, &head_w);
    widen(keys_page, sizeof keys_page / sizeof keys_page[0], &key_w, &desc_w, &head_w);
    int text_w = key_w + KEY_GAP + desc_w;
    if (head_w > text_w)
        text_w = head_w;
    int w = text_w + 4 * MARGIN;
    if (w < MIN_W)
        w = MIN_W;
    // Tested last, so the screen's limit wins over both the text and MIN_W.
    if (w > SCREEN_W - 8)
        w = SCREEN_W - 8;
    int text_h = PAGE_LINES_MAX * LINE_PITCH;
    // Title band, text, space, buttons and bottom margin: 32 + 304 + 8 + 24 + 14 = 382. do_help()
    // uses the same 24 and 14 to place the buttons, so they must change together.
    int h = 32 + text_h + 8 + 24 + 14;
    g.x1 = (SCREEN_W - w) / 2;
    g.x2 = g.x1 + w - 1;
    g.y1 = (SCREEN_H - h) / 2;
    g.y2 = g.y1 + h - 1;
    g.text_x = g.x1 + 2 * MARGIN;
    g.desc_x = g.text_x + key_w + KEY_GAP;
    g.text_y = g.y1 + 32;
    g.text_x2 = g.x2 - MARGIN;
    g.text_y2 = g.text_y + text_h;
}

// The text of the window: page d1 (0 the panel, 1 the keys).
static int help_text_proc(int msg, DIALOG *d, int c)
{
    (void)c;
    // D_O_K for every other message also declines the focus, so Tab moves between the buttons
    // only.
    if (msg != MSG_DRAW)
        return D_O_K;
    // The lines are drawn with a transparent background (-1), so without this the old page would
    // show through the new one.
    rectfill(screen, d->x, d->y, d->x + d->w - 1, d->y + d->h - 1, setup_bg);
    int heading_color = makecol(50, 50, 200);
    const help_line *lines = d->d1 ? keys_page : panel_page;
    int n = d->d1 ? (int)(sizeof keys_page / sizeof keys_page[0]) : (int)(sizeof panel_page / sizeof panel_page[0]);
    for (int i = 0; i < n; i++) {
        int y = d->y + i * LINE_PITCH;
        if (!lines[i].key) {
            textout_ex(screen, font, _(lines[i].text), g.text_x, y, heading_color, -1);
            continue;
        }
        textout_ex(screen, font, _(lines[i].key), g.text_x, y, setup_fg, -1);
        textout_ex(screen, font, _(lines[i].text), g.desc_x, y, setup_fg, -1);
    }
    return D_O_K;
}

static char ok_s[32], more_s[64], back_s[64];

// The page button: turns the text (the object in dp2) to its other page.
static int help_page_proc(int msg, DIALOG *d, int c)
{
    int ret = window_button_proc(msg, d, c);
    if (ret & D_CLOSE) {
        DIALOG *text = (DIALOG *)d->dp2;
        text->d1 = !text->d1;
        // The label names the page that the next press brings.
        d->dp = text->d1 ? back_s : more_s;
        d->flags &= ~D_SELECTED;
        text->flags |= D_DIRTY;
        d->flags |= D_DIRTY;
        // Only D_CLOSE is taken out, which keeps the dialog running. D_USED_CHAR has to stay:
        // without it, Enter on this button would go on to OK, whose shortcut is '\r', and close
        // the window.
        ret &= ~D_CLOSE;
    }
    return ret;
}

int do_help(void)
{
    // Comes before any measuring, so that widths and drawing rest on the same font.
    ui_font_scope scope;
    window_label(ok_s, sizeof ok_s, _("OK"));
    window_label(more_s, sizeof more_s, _("Keys >"));
    window_label(back_s, sizeof back_s, _("< Panel"));
    measure();
    int ok_w = button_width(ok_s, 60), page_w = button_width(more_s, 90);
    // The label changes while the button's width does not, so the wider of the two labels decides.
    if (button_width(back_s, 90) > page_w)
        page_w = button_width(back_s, 90);
    int by = g.y2 - 14 - 24, gap = 20;
    // Centres the pair: with x1 92, x2 547 and widths of 60 and 90, 320 - 170 / 2 puts OK at 235
    // and the page button at 315.
    int ok_x = (g.x1 + g.x2 + 1) / 2 - (ok_w + gap + page_w) / 2;
    DIALOG dialog[] = {
        /* (proc)             (x)   (y) (w)     (h) (fg)      (bg)      (key) (flags) (d1) (d2) (dp)    (dp2) (dp3) */
        { window_button_proc, ok_x, by, ok_w,   24, setup_fg, setup_bg, '\r', D_EXIT, 0,   0,   ok_s,   NULL, NULL },
        { help_page_proc,     ok_x + ok_w + gap, by, page_w, 24, setup_fg, setup_bg, 0, D_EXIT, 0, 0, more_s, NULL, NULL },
        { help_text_proc,     g.text_x, g.text_y, g.text_x2 - g.text_x, g.text_y2 - g.text_y, setup_fg, setup_bg, 0, 0, 0, 0, NULL, NULL, NULL },
        { NULL,               0,    0,  0,      0,  0,        0,        0,    0,      0,   0,   NULL,   NULL, NULL }
    };
    // help_page_proc() turns the text through this pointer, so the indices must follow the order
    // of the rows above.
    dialog[1].dp2 = &dialog[2];
    rectfill(screen, g.x1, g.y1, g.x2, g.y2, setup_bg);
    rect(screen, g.x1 + 5, g.y1 + 5, g.x2 - 5, g.y2 - 5, setup_br);
    textout_centre_ex(screen, font, _("HELP"), (g.x1 + g.x2 + 1) / 2, g.y1 + 8, setup_fg, -1);
    hline(screen, g.x1 + 10, g.y1 + 28, g.x2 - 10, setup_fg);
    // With -1 no object starts with the focus, so Enter reaches OK through its '\r' shortcut.
    return do_paced_dialog(dialog, -1);
}
