// libFuzzer target: JPEG data of any shape into the decoder, straight and
// as a datafile object (headers read at load, decoded when first asked for).
// Pictures are bounded to a million pixels so that each input stays quick.
#include "issue/jpeg.h"
#include "issue/jpeg_internal.h"

#include <allegro/internal/aintern.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum { FUZZ_MAX_PIXELS = 1024 * 1024 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int started = 0;
    if (!started) {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(32);
        register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
        started = 1;
    }
    PALETTE pal;
    BITMAP *bmp = decode_jpg(data, (long)size, pal, FUZZ_MAX_PIXELS);

    unsigned char *copy = (unsigned char *)_al_malloc(size ? size : 1);
    memcpy(copy, data, size);
    void *obj = make_jpg_object(copy, (long)size, FUZZ_MAX_PIXELS);
    // The headers alone refuse exactly what decoding refuses.
    if (is_refused_picture(obj) != (bmp == NULL))
        abort();
    DATAFILE entry = { obj, DAT_JPG, (long)size, NULL };
    int w, h, depth;
    if (datafile_picture_size(&entry, &w, &h, &depth)) {
        BITMAP *lazy = datafile_picture(&entry);
        if (!lazy || !bmp || lazy->w != w || lazy->h != h || bitmap_color_depth(lazy) != bitmap_color_depth(bmp))
            abort();
        // Decoded later, the picture is the same as decoded at once.
        for (int y = 0; y < h; y++)
            if (memcmp(lazy->line[y], bmp->line[y], (size_t)w * 4) != 0)
                abort();
        if (datafile_picture(&entry) != lazy)
            abort();
    }
    destroy_datafile_jpg(obj);
    if (jpg_cache_count() != 0)
        abort();
    if (bmp)
        destroy_bitmap(bmp);
    return 0;
}
