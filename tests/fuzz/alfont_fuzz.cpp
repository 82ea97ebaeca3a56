// Fonts are outside bytes: whatever a font file says of its glyphs (sizes,
// bearings, strikes), measuring and drawing stay inside the bitmap.
// A font file stands in as the fallback of a real font, or takes a real one
// as its own, at any size.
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
    static ALFONT_FONT *real;
    if (!bmp[0]) {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        alfont_init();
        real = alfont_load_font(PAGINOR_APP_DIR "/FONTS/fallback.ttf");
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
    // Latin, Polish, Cyrillic, Georgian, a character beyond the Basic Multilingual Plane.
    static const char text[] = "Ag\xc4\x85\xc5\x9b\xe2\x82\xac|W_\xd0\x96\xe1\x83\xaf\xf0\x9f\x98\x80";
    int x = (opts & 16) ? -px : 3, y = (opts & 32) ? -px / 2 : 40;
    // Drawn: the font itself, the real font with it as fallback, or it with the real one as its fallback.
    ALFONT_FONT *drawn = f;
    if ((opts & 192) == 64 && real) {
        alfont_set_font_size(real, 0, px);
        alfont_set_fallback(real, f);
        drawn = real;
    } else if ((opts & 192) == 128 && real) {
        alfont_set_fallback(f, real);
    }
    alfont_text_length(drawn, text);
    alfont_text_height(drawn);
    int x1, y1, x2, y2;
    alfont_ink_box(drawn, text, &x1, &y1, &x2, &y2);
    if (opts & 4)
        alfont_textout(b, drawn, text, x, y, makecol_depth(bitmap_color_depth(b), 255, 255, 255));
    else
        alfont_textout_aa(b, drawn, text, x, y, makecol_depth(bitmap_color_depth(b), 255, 255, 255));
    // Destroying the fallback takes it from the real font.
    alfont_destroy_font(f);
    if (real && alfont_get_fallback(real))
        abort();
    alfont_text_mode(-1);
    return 0;
}
