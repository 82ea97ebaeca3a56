// libFuzzer target: JPEG data of any shape into the decoder. Pictures are
// bounded to a million pixels so that each input stays quick.
#include "issue/jpeg.h"
#include "issue/jpeg_internal.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int started = 0;
    if (!started) {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(32);
        started = 1;
    }
    PALETTE pal;
    BITMAP *bmp = decode_jpg(data, (long)size, pal, 1024 * 1024);
    if (bmp)
        destroy_bitmap(bmp);
    return 0;
}
