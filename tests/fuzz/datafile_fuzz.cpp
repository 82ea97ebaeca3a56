// Fuzz target: bytes as a datafile file, through the structure check and,
// when it passes, Allegro's own load_datafile and unload_datafile.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <allegro.h>
#include "issue/datacheck.h"
#include "issue/jpeg.h"

static char fuzz_path[64];

static void start(void)
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_conversion(COLORCONV_NONE);
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    snprintf(fuzz_path, sizeof fuzz_path, "%s/datafile_fuzz_%d.dat", dir, (int)getpid());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int started;
    if (!started) {
        start();
        started = 1;
    }
    // Whole-file packing expands about nine times; larger inputs only slow
    // the search down.
    if (size > (1 << 20))
        return 0;
    FILE *f = fopen(fuzz_path, "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    DATAFILE *d = load_checked_datafile(fuzz_path);
    if (d)
        unload_datafile(d);
    return 0;
}
