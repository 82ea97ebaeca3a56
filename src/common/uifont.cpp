// src/common/uifont.cpp - the reader's own words in the shipped TrueType
// font, behind Allegro's FONT interface.
#include <stdio.h>
#include <string.h>
#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <alfont.h>
#include "common/uifont.h"
#include "common/paths.h"

// Keeps one lazily loaded face and presents it as an Allegro FONT whose table of functions
// forwards measuring and drawing to alfont. Callers get that FONT from ui_font, which falls back
// to Allegro's own font while no face is loaded. The start-up lines draw through it too, and
// progress_line must run before progress_word on a row, because it records where the word goes.
static ALFONT_FONT *face;
static FONT wrapped;
// Set before the first load attempt, so a failed load is not repeated on each call;
// release_ui_font clears it.
static int tried;

static int ui_height(AL_CONST FONT *f)
{
    (void)f;
    return UI_LINE_H;
}

static int ui_text_length(AL_CONST FONT *f, AL_CONST char *text)
{
    (void)f;
    return face ? alfont_text_length(face, text) : 0;
}

static int ui_char_length(AL_CONST FONT *f, int ch)
{
    char one[8];
    one[usetc(one, ch)] = 0;
    return ui_text_length(f, one);
}

static void ui_render(AL_CONST FONT *f, AL_CONST char *text, int fg, int bg, BITMAP *bmp, int x, int y)
{
    (void)f;
    if (!face)
        return;
    int w = alfont_text_length(face, text);
    // A negative bg leaves the background alone. Otherwise the full line height is filled: y = 10
    // fills rows 10 to 28, with the text placed at 12.
    if (bg >= 0 && w > 0)
        rectfill(bmp, x, y, x + w - 1, y + UI_LINE_H - 1, bg);
    // Transparent mode keeps alfont from painting over that fill; its mode is global, so the
    // previous one is restored.
    int before = alfont_text_mode(-1);
    // -1 asks for the font's own colours; this font has one, the text's.
    alfont_textout_aa(bmp, face, text, x, y + UI_TEXT_TOP, fg < 0 ? makecol(0, 0, 0) : fg);
    alfont_text_mode(before);
}

static int ui_render_char(AL_CONST FONT *f, int ch, int fg, int bg, BITMAP *bmp, int x, int y)
{
    char one[8];
    one[usetc(one, ch)] = 0;
    ui_render(f, one, fg, bg, bmp, x, y);
    return ui_text_length(f, one);
}

static void ui_destroy(FONT *f)
{
    (void)f;   // the font lives in this module; release_ui_font ends it
}

static FONT_VTABLE ui_vtable = {
    ui_height, ui_char_length, ui_text_length, ui_render_char, ui_render, ui_destroy,
    NULL, NULL, NULL, NULL, NULL, NULL
};

FONT *ui_font(void)
{
    // While exe_path is empty no attempt is counted, so a later call can still load the font.
    if (!face && !tried && exe_path[0]) {
        tried = 1;
        char path[PATH_SIZE];
        // Beside the program, or among the installed layout's shared files.
        if (own_path(path, sizeof path, UI_FONT_FILE) && alfont_init() == ALFONT_OK) {
            face = alfont_load_font(path);
            // A face that refuses the size is dropped, so a non-null face is always ready to draw.
            if (face && alfont_set_font_size(face, 0, UI_FONT_PX) != ALFONT_OK) {
                alfont_destroy_font(face);
                face = NULL;
            }
        }
        wrapped.data = NULL;
        wrapped.height = UI_LINE_H;
        wrapped.vtable = &ui_vtable;
    }
    return face ? &wrapped : font;
}

int ui_font_loaded(void)
{
    return ui_font() == &wrapped;
}

void release_ui_font(void)
{
    if (face)
        alfont_destroy_font(face);
    face = NULL;
    tried = 0;
}

ui_font_scope::ui_font_scope() : before(font)
{
    font = ui_font();
}

// Nested scopes must end in reverse order, or an outer font is restored too early.
ui_font_scope::~ui_font_scope()
{
    font = before;
}

// ---- the start-up lines ----

enum { PROGRESS_X = 5, PROGRESS_Y = 5, PROGRESS_ROWS = 8 };
static int line_end[PROGRESS_ROWS];

// Row 2 starts at 5 + 2 * 19 = 43.
static int row_y(int row)
{
    return PROGRESS_Y + row * UI_LINE_H;
}

void progress_line(int row, const char *text)
{
    if (!screen || row < 0 || row >= PROGRESS_ROWS)
        return;
    FONT *f = ui_font();
    textout_ex(screen, f, text, PROGRESS_X, row_y(row), makecol(255, 255, 255), -1);
    line_end[row] = PROGRESS_X + text_length(f, text) + text_length(f, " ");
}

void progress_word(int row, const char *word)
{
    if (!screen || row < 0 || row >= PROGRESS_ROWS)
        return;
    textout_ex(screen, ui_font(), word, line_end[row], row_y(row), makecol(255, 255, 255), -1);
}

void progress_word_place(int row, int w, int *x, int *y, int *h)
{
    *x = row >= 0 && row < PROGRESS_ROWS ? line_end[row] : PROGRESS_X;
    *y = row_y(row);
    *h = text_height(ui_font());
    (void)w;
}
