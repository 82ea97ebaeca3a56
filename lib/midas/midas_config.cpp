// lib/midas/midas_config.cpp - the configuration dialog: the sound output,
// chosen in an Allegro dialog in the library's own 640x480 safe mode.
#include <string.h>
#include <allegro.h>
#include <SDL.h>
#include "midas.h"
#include "midas_internal.h"

enum { CONFIG_MAX_OUTPUTS = 34 };

// The dialog's words and font, as the caller set them.
static const char *word_title = "Sound output", *word_automatic = "Automatic", *word_no_sound = "No sound",
                  *word_ok = "OK", *word_cancel = "Cancel";
static FONT *config_font;

void MIDASsetConfigWords(const char *title, const char *automatic, const char *no_sound, const char *ok,
                         const char *cancel)
{
    word_title = title ? title : "Sound output";
    word_automatic = automatic ? automatic : "Automatic";
    word_no_sound = no_sound ? no_sound : "No sound";
    word_ok = ok ? ok : "OK";
    word_cancel = cancel ? cancel : "Cancel";
}

void MIDASsetConfigFont(FONT *f)
{
    config_font = f;
}

static int output_count;
static char output_names[CONFIG_MAX_OUTPUTS][MIDAS_OUTPUT_SIZE];

// Rows of the list: "Automatic", "No sound", then every output SDL offers.
static void gather_outputs(void)
{
    output_count = 0;
    snprintf(output_names[output_count++], MIDAS_OUTPUT_SIZE, "%s", word_automatic);
    snprintf(output_names[output_count++], MIDAS_OUTPUT_SIZE, "%s", word_no_sound);
    int had_audio = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    if (!had_audio && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return;
    int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n && output_count < CONFIG_MAX_OUTPUTS; i++) {
        const char *name = SDL_GetAudioDeviceName(i, 0);
        if (name && strlen(name) < MIDAS_OUTPUT_SIZE)
            snprintf(output_names[output_count++], MIDAS_OUTPUT_SIZE, "%s", name);
    }
    if (!had_audio)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

static const char *list_getter(int index, int *list_size)
{
    if (index < 0) {
        *list_size = output_count;
        return NULL;
    }
    return index < output_count ? output_names[index] : NULL;
}

static int current_row(void)
{
    const char *out = midas_output();
    if (!out[0])
        return 0;
    if (!strcmp(out, MIDAS_OUTPUT_NONE))
        return 1;
    for (int i = 2; i < output_count; i++)
        if (!strcmp(out, output_names[i]))
            return i;
    return 0;
}

// The output list: Allegro's list box, but the chosen row is drawn whole.
// Allegro marks the chosen row with a dotted frame inside the row's own
// text_height(font) pixels, over the top glyph row of its label, so the label
// reads as cut short against the row below. The row is repainted inverted,
// label whole; the list's own dotted frame still shows it has the focus.
static int output_list_proc(int msg, DIALOG *d, int c)
{
    int ret = d_list_proc(msg, d, c);
    if (msg != MSG_DRAW)
        return ret;
    int size = 0;
    list_getter(-1, &size);
    int row_h = text_height(font);
    int rows = (d->h - 4) / row_h;
    int shown = d->d1 - d->d2;
    if (d->d1 < 0 || d->d1 >= size || shown < 0 || shown >= rows)
        return ret;
    int right = size > rows ? d->x + d->w - 15 : d->x + d->w - 3;
    int y = d->y + 2 + shown * row_h;
    BITMAP *bmp = gui_get_screen();
    rectfill(bmp, d->x + 2, y, right, y + row_h - 1, d->fg);
    set_clip_rect(bmp, d->x + 2, y, right, y + row_h - 1);
    textout_ex(bmp, font, list_getter(d->d1, NULL), d->x + 10, y, d->bg, -1);
    set_clip_rect(bmp, 0, 0, bmp->w - 1, bmp->h - 1);
    return ret;
}

// Allegro's do_dialog runs its turns flat out and holds a core while the
// window waits; a turn only reads the input and redraws what changed, so a
// short rest between turns costs nothing the user can see.
enum { CONFIG_TURN_MS = 2 };

static int paced_dialog(DIALOG *dialog, int focus)
{
    DIALOG_PLAYER *player = init_dialog(dialog, focus);
    while (update_dialog(player))
        rest(CONFIG_TURN_MS);
    return shutdown_dialog(player);
}

enum { CFG_FRAME, CFG_TITLE, CFG_LIST, CFG_OK, CFG_CANCEL };

int MIDASconfig(void)
{
    if (set_gfx_mode(GFX_SAFE, 640, 480, 0, 0) != 0)
        return midas_fail_no_window();
    gather_outputs();
    // The dialog's objects draw with Allegro's `font`: the caller's for
    // this dialog. With Allegro's own 8x8 font the geometry is the one the
    // dialog always had; a taller font takes taller rows, title and buttons.
    FONT *font_before = font;
    if (config_font)
        font = config_font;
    int fg = makecol(0, 0, 0), bg = makecol(255, 255, 255);
    int line_h = text_height(font);
    int title_y = 132, list_y = line_h > 8 ? title_y + line_h + 4 : 150;
    int list_h = line_h > 8 ? 8 * line_h + 4 : 160;
    int button_h = line_h > 8 ? line_h + 6 : 20, buttons_y = list_y + list_h + 12;
    int ok_w = text_length(font, word_ok) + 16, cancel_w = text_length(font, word_cancel) + 16;
    ok_w = ok_w < 80 ? 80 : ok_w;
    cancel_w = cancel_w < 80 ? 80 : cancel_w;
    int box_h = buttons_y + button_h + 18 - 120;
    box_h = box_h < 240 ? 240 : box_h;
    DIALOG dialog[] = {
        /* (proc)          (x)  (y)  (w)  (h) (fg) (bg) (key) (flags) (d1) (d2) (dp) (dp2) (dp3) */
        { d_box_proc,      120, 120, 400, box_h, fg, bg, 0, 0, 0, 0, NULL, NULL, NULL },
        { d_ctext_proc,    320, title_y, 0, line_h, fg, bg, 0, 0, 0, 0, (void *)word_title, NULL, NULL },
        { output_list_proc, 140, list_y, 360, list_h, fg, bg, 0, D_EXIT, current_row(), 0, (void *)list_getter, NULL, NULL },
        { d_button_proc,   310 - ok_w, buttons_y, ok_w, button_h, fg, bg, 0, D_EXIT, 0, 0, (void *)word_ok, NULL, NULL },
        { d_button_proc,   330, buttons_y, cancel_w, button_h, fg, bg, 0, D_EXIT, 0, 0, (void *)word_cancel, NULL, NULL },
        { NULL,              0,   0,   0,   0,  0,  0, 0, 0, 0, 0, NULL, NULL, NULL }
    };
    clear_to_color(screen, makecol(0, 0, 0));
    show_mouse(screen);
    int result = paced_dialog(dialog, CFG_LIST);
    show_mouse(NULL);
    font = font_before;
    int row = dialog[CFG_LIST].d1;
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    if (result != CFG_OK && result != CFG_LIST)
        return midas_cancelled();
    if (row == 0)
        midas_set_output("");
    else if (row == 1)
        midas_set_output(MIDAS_OUTPUT_NONE);
    else
        midas_set_output(output_names[row]);
    return 1;
}
