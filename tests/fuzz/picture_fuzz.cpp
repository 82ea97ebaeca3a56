// tests/fuzz/picture_fuzz.cpp - mkzin's picture step (zinpic) over any bytes
// given as a JPEG: the Exif orientation walk and the lossless rewrite, whose
// result, when there is one, must be a JPEG the reader's decoder reads
// without reading outside it.
//
// The picture step is one program; its source is compiled in here with its
// main renamed, so the harness calls its own functions.
#define main zinpic_main
#include "../../tools/mkzin/pictures.cpp"
#undef main
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready;
    if (!ready) {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(32);
        ready = 1;
    }
    int orientation = exif_orientation(data, (long)size);
    if (orientation < 1 || orientation > 8)
        abort();
    unsigned char *out;
    unsigned long out_size;
    if (size > 2 && data[0] == 0xFF && data[1] == 0xD8 && size < 65536 &&
        rewrite_losslessly(data, (long)size, orientation, &out, &out_size)) {
        int w, h;
        reader_takes(out, (long)out_size, &w, &h);
        tjFree(out);
    }
    return 0;
}
