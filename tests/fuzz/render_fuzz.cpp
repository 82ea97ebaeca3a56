// Whatever bytes a compiled stream holds (cut-off items, stray codes, raw
// blocks left open, any picture names, font classes and offsets), a pass
// reads only the written stream and draws only inside the text area; with
// the stream's line index it draws the same.
// Input: one byte of scroll offset and code page, then the stream; the
// capacity after it is left unwritten on purpose.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <allegro.h>
#include <alfont.h>
#include "issue/fonts.h"
#include "issue/issue.h"
#include "common/screen.h"
#include "skin/skin.h"
#include "text/polish.h"
#include "text/render.h"
#include "text/stream.h"

static ALFONT_FONT *load(const char *name, int size)
{
    ALFONT_FONT *f = alfont_load_font(name);
    if (f)
        alfont_set_font_size(f, 0, size);
    return f;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DATAFILE pictures[3];
    static DATAFILE_PROPERTY names[2][2] = { { { (char *)"P", DAT_NAME }, { NULL, DAT_END } },
                                             { { (char *)"LOGO", DAT_NAME }, { NULL, DAT_END } } };
    if (!text_area_bitmap) {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(32);
        alfont_init();
        default_font = load(PAGINOR_APP_DIR "/SYSTEM/fonts/arial.ttf", 14);
        pre_font = load(PAGINOR_APP_DIR "/SYSTEM/fonts/DOSAPP.FON", 12);
        DATAFILE *dos = load_datafile(PAGINOR_APP_DIR "/FONTS/dos_font.dat");
        if (!default_font || !pre_font || !dos)
            abort();
        dos_font = (FONT *)dos[0].dat;
        // Wide characters the fonts lack are drawn from the fallback font.
        ALFONT_FONT *fallback = alfont_load_font(PAGINOR_APP_DIR "/FONTS/fallback.ttf");
        alfont_set_fallback(default_font, fallback);
        alfont_set_fallback(pre_font, fallback);
        font_styles[3].font = default_font;
        for (int i = 0; i < 2; i++) {
            pictures[i].dat = create_bitmap(20 + 30 * i, 15);
            pictures[i].type = DAT_BITMAP;
            pictures[i].prop = names[i];
        }
        pictures[2].type = DAT_END;
        zin_data = zin_data_data = pictures;
        text_area_bitmap = create_bitmap(160, 90);
        text_area_w = 160;
        default_font_color = makecol(255, 255, 255);
        link_font_color = makecol(0, 0, 255);
        default_font_bgcolor = -1;
    }
    if (size < 1 || size > (1 << 16))
        return 0;
    text_start_pos_y = -(int)(data[0] & 63) * 4;
    char_codepage = (unsigned char)(data[0] >> 6) * 2 % 5;
    int n = (int)size - 1;
    unsigned char *s = (unsigned char *)malloc(n * 2 + 1);
    memcpy(s, data + 1, n);
    compiled_text = s;
    compiled_text_size = n * 2 + 1;
    compiled_text_count = n;
    // A run of five stream bytes marked, as find marks a hit.
    mark_from = n > 0 ? (int)((data[0] * 7u) % (unsigned)n) : -1;
    mark_to = mark_from + 5;
    // Without its line index the pass walks the whole stream; by the index
    // it draws the same pixels, gives the same height and the same lines.
    static BITMAP *whole;
    if (!whole)
        whole = create_bitmap(text_area_bitmap->w, text_area_bitmap->h);
    clear_bitmap(text_area_bitmap);
    reset_renderer();
    display_text();
    blit(text_area_bitmap, whole, 0, 0, 0, 0, whole->w, whole->h);
    int whole_end = text_end, row = (data[0] & 63) * 5, top = -1, height = -1;
    int found = text_line_at(row, &top, &height);
    index_compiled_text();
    clear_bitmap(text_area_bitmap);
    reset_renderer();
    display_text();
    for (int y = 0; y < whole->h; y++)
        if (memcmp(whole->line[y], text_area_bitmap->line[y], (size_t)whole->w * 4) != 0)
            abort();
    int index_top = -1, index_height = -1;
    if (text_end != whole_end || text_line_at(row, &index_top, &index_height) != found || index_top != top ||
        index_height != height)
        abort();
    mark_from = mark_to = -1;
    free(s);
    compiled_text = NULL;
    return 0;
}
