// src/skin/skin.cpp - loading SKINS/50deroz.skn: the slots, the panel layout
// of the loaded skin, its text colours and fonts.
#include <stdlib.h>
#include <string.h>
#include <alfont.h>
#include "skin/skin.h"
#include "skin/skin_internal.h"
#include "common/paths.h"
#include "common/screen.h"
#include "issue/datacheck.h"
#include "issue/fonts.h"
#include "issue/jpeg.h"
#include "common/allbase.h"
#include "common/words.h"
#include "common/uifont.h"
#include "media/scale_text.h"

static const char skin_file_s[] = "SKINS/50deroz.skn";
static const char skin_ok_s[] = N_("ok");
static const char skin_none_s[] = N_("none: using default");
static const char gfx_init_error_s[] = N_("Cannot start the graphics.");

// The panel of the loaded skin, drawn for a 640 x 480 screen.
static const area_rect loaded_text_area = {8, 100, 631, 395};
static const area_rect loaded_up_area = {310, 449, 330, 467};
static const area_rect loaded_down_area = {332, 449, 352, 467};
static const area_rect loaded_left_area = {271, 424, 330, 448};
static const area_rect loaded_right_area = {332, 424, 390, 448};
static const area_rect loaded_menu_area = {599, 0, 639, 43};
static const area_rect loaded_setup_area = {575, 59, 602, 104};
static const area_rect loaded_help_area = {616, 45, 639, 91};
static const area_rect loaded_exit_area = {20, 396, 124, 477};
static const area_rect loaded_music_area = {465, 396, 529, 477};
static const area_rect loaded_save_area = {565, 396, 619, 477};

// The datafile as Allegro returned it, when skin_data had to be a padded copy
// of it (a skin of fewer than SKIN_SLOTS objects). Lives as long as the skin.
static DATAFILE *loaded_skin_file;

// True when the entry holds a picture (a bitmap or a JPEG the decoder takes)
// of the current colour depth; its size goes to *w, *h. Allegro converts
// pictures to the depth set when the skin is loaded; a bitmap of another
// depth would be drawn with the wrong pixel size.
static int entry_picture_size(const DATAFILE *d, int *w, int *h)
{
    int depth;
    return datafile_picture_size(d, w, h, &depth) && depth == get_color_depth();
}

BITMAP *skin_bitmap(int slot)
{
    const DATAFILE *d;
    if (!skin_data || slot < 0 || slot >= SKIN_SLOTS)
        return NULL;
    d = &skin_data[slot];
    // The background and the overlay are checked once by load_skin and are
    // always drawn; every other slot may hold the 1030-byte absent marker.
    if (slot != SKIN_BACKGROUND && slot != SKIN_OVERLAY && d->size == ABSENT_OBJECT_SIZE)
        return NULL;
    int w, h;
    if (!entry_picture_size(d, &w, &h))
        return NULL;
    BITMAP *bmp = datafile_picture(d);
    // The background and the overlay are drawn in every frame: a JPEG of
    // theirs that finds no memory to be decoded into leaves nothing to draw.
    if (!bmp && (slot == SKIN_BACKGROUND || slot == SKIN_OVERLAY))
        FatalError(_("Out of memory."));
    return bmp;
}

// Number of objects before the DAT_END entry.
static int count_objects(const DATAFILE *dat)
{
    int n = 0;
    while (dat[n].type != DAT_END)
        n++;
    return n;
}

// Gives skin_data exactly SKIN_SLOTS entries (and the DAT_END after them):
// a shorter skin is copied into a block whose missing slots are absent.
static void set_skin_slots(DATAFILE *dat)
{
    int n = count_objects(dat), i;
    if (n >= SKIN_SLOTS) {
        skin_data = dat;
        return;
    }
    skin_data = (DATAFILE *)calloc(SKIN_SLOTS + 1, sizeof(DATAFILE));
    if (!skin_data)
        FatalError(_(gfx_init_error_s));
    memcpy(skin_data, dat, n * sizeof(DATAFILE));
    for (i = n; i < SKIN_SLOTS; i++)
        skin_data[i].size = ABSENT_OBJECT_SIZE;
    skin_data[SKIN_SLOTS].type = DAT_END;
    loaded_skin_file = dat;
}

// True when `slot` of `dat` (of `n` objects) is a bitmap that covers the
// whole screen, so that it can be blitted over res_x x res_y.
static int is_full_screen(const DATAFILE *dat, int n, int slot)
{
    int w, h;
    if (slot >= n)
        return 0;
    return entry_picture_size(&dat[slot], &w, &h) && w >= res_x && h >= res_y;
}

static void print_skin_result(const char *text)
{
    progress_word(1, _(text));
}

void load_skin(void)
{
    DATAFILE *dat;
    int n;

    make_path(skn_file_name, PATH_SIZE, skin_file_s);
    dat = load_checked_datafile(skn_file_name);
    // Without its background and overlay a skin cannot draw a single frame.
    if (dat) {
        n = count_objects(dat);
        if (!is_full_screen(dat, n, SKIN_BACKGROUND) || !is_full_screen(dat, n, SKIN_OVERLAY)) {
            unload_datafile(dat);
            dat = NULL;
        }
    }
    if (!dat) {
        print_skin_result(skin_none_s);
        generate_default_skin();
        return;
    }
    set_skin_slots(dat);
    print_skin_result(skin_ok_s);

    set_skin_text("Arial.ttf", 14, makecol(255, 255, 255), makecol(81, 226, 239));

    text_area = loaded_text_area;
    up_area = loaded_up_area;
    down_area = loaded_down_area;
    left_area = loaded_left_area;
    right_area = loaded_right_area;
    menu_area = loaded_menu_area;
    setup_area = loaded_setup_area;
    help_area = loaded_help_area;
    exit_area = loaded_exit_area;
    music_area = loaded_music_area;
    save_area = loaded_save_area;
}

void release_skin(void)
{
    if (!release_generated_skin() && skin_data) {
        if (loaded_skin_file) {
            // skin_data is a padded copy of the entries of this file.
            unload_datafile(loaded_skin_file);
            free(skin_data);
        } else {
            unload_datafile(skin_data);
        }
    }
    loaded_skin_file = NULL;
    scaled_text_drop();   // the text kept for the screen uses these fonts
    if (default_font)
        alfont_destroy_font(default_font);
    if (pre_font)
        alfont_destroy_font(pre_font);
    default_font = pre_font = NULL;
    reset_skin();
}
