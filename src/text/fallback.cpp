// src/text/fallback.cpp - the fonts that draw what the reader's fonts lack:
// an article in UTF-8 may hold letters of any script, and the text kit takes
// each character the font has no glyph for from its fallback, of the same
// size and of the font's weight and kind.
#include <allegro.h>
#include <alfont.h>
#include "text/metrics.h"
#include "issue/fonts.h"
#include "common/paths.h"

enum { FALLBACK_KINDS = 4, FALLBACK_BOLD = 1, FALLBACK_FIXED = 2 };

static const char *const fallback_files[FALLBACK_KINDS] = {
    "FONTS/fallback.ttf", "FONTS/fallbackbd.ttf", "FONTS/fallbackmono.ttf", "FONTS/fallbackmonobd.ttf"
};

static ALFONT_FONT *fallbacks[FALLBACK_KINDS];
static int tried[FALLBACK_KINDS];
static unsigned loaded_in;   // the text kit's start the fallbacks belong to

static ALFONT_FONT *fallback_for(ALFONT_FONT *f)
{
    int kind = (alfont_is_bold(f) ? FALLBACK_BOLD : 0) | (alfont_is_fixed_width(f) ? FALLBACK_FIXED : 0);
    if (!tried[kind]) {
        char path[PATH_SIZE];
        tried[kind] = 1;
        make_path(path, sizeof path, fallback_files[kind]);
        fallbacks[kind] = alfont_load_font(path);
    }
    return fallbacks[kind];
}

static void attach(ALFONT_FONT *f, int on)
{
    if (!f)
        return;
    if (!on) {
        alfont_set_fallback(f, NULL);
    } else if (!alfont_get_fallback(f)) {
        ALFONT_FONT *fb = fallback_for(f);
        if (fb && fb != f)
            alfont_set_fallback(f, fb);
    }
}

void text_use_fallbacks(int on)
{
    if (loaded_in != alfont_starts()) {
        loaded_in = alfont_starts();
        for (int k = 0; k < FALLBACK_KINDS; k++) {
            fallbacks[k] = NULL;
            tried[k] = 0;
        }
    }
    attach(default_font, on);
    attach(pre_font, on);
    for (int i = 0; i < FONT_STYLES_SIZE; i++)
        attach(font_styles[i].font, on);
}
