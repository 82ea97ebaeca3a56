// Fonts are outside bytes: whatever a font file says of its glyphs (sizes,
// bearings, strikes), measuring and drawing stay inside the bitmap.
// Input: one byte of pixel size, one of drawing options, then the font file.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <allegro.h>
#include <alfont.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static BITMAP *bmp[3];
    static const int depths[3] = { 8, 16, 32 };
    if (!bmp[0]) {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        alfont_init();
        for (int i = 0; i < 3; i++)
            bmp[i] = create_bitmap_ex(depths[i], 64, 48);
    }
    if (size < 3 || size > (1 << 20))
        return 0;
    int px = 1 + data[0] % 64, opts = data[1];
    ALFONT_FONT *f = alfont_load_font_from_mem((const char *)data + 2, (int)(size - 2));
    if (!f)
        return 0;
    alfont_set_font_size(f, (opts & 1) ? px / 2 : 0, px);
    BITMAP *b = bmp[(opts >> 1) % 3];
    alfont_text_mode((opts & 8) ? makecol_depth(bitmap_color_depth(b), 40, 50, 60) : -1);
    static const char text[] = "Ag\xc4\x85\xc5\x9b\xe2\x82\xac|W_";
    int x = (opts & 16) ? -px : 3, y = (opts & 32) ? -px / 2 : 40;
    alfont_text_length(f, text);
    alfont_text_height(f);
    if (opts & 4)
        alfont_textout(b, f, text, x, y, makecol_depth(bitmap_color_depth(b), 255, 255, 255));
    else
        alfont_textout_aa(b, f, text, x, y, makecol_depth(bitmap_color_depth(b), 255, 255, 255));
    alfont_destroy_font(f);
    alfont_text_mode(-1);
    return 0;
}
