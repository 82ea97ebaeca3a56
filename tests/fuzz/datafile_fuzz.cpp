// Fuzz target: bytes as a datafile file, through the structure check and,
// when it passes, the mapped load the reader gives its issue (Allegro's own
// load_datafile with binary data and pictures left in the file's mapping);
// then, with the result as the issue, the ident is read and the music
// extracted as the start-up does, its pictures are asked for as the text
// engine asks, and the datafile is unloaded again. The same bytes loaded by
// copying must give the same objects, and never load where the mapped load
// refused them; pictures are compared through datafile_picture (a bitmap
// whose pixels the mapped load left in the mapping is converted then). The
// bytes written in pieces and loaded entry by entry as they come (the
// reader's load while it unpacks) must give the mapped load's datafile, or
// none.
//
// The corpus replay runs with an allocation cap (tests/fuzz/CMakeLists.txt):
// inputs whose objects the loader could not allocate (a packed data object
// of many megabytes, a bitmap larger than the cap) must be refused before
// load_datafile, which frees twice when an allocation fails.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <allegro.h>
#include "issue/datacheck.h"
#include "issue/issue.h"
#include "issue/jpeg.h"
#include "issue/mapload.h"
#include "../issue/datafile_compare.h"
#include "shell/paginor.h"

// Whole-file packing expands at most about nine times: 4 MiB of input is
// enough for objects beyond the corpus replay's allocation cap.
enum { FUZZ_MAX_INPUT = 4 << 20 };

static char fuzz_path[PATH_SIZE];

static void start(void)
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_conversion(COLORCONV_NONE);
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // The program's folder, with SAVE/ for the temporary files.
    snprintf(exe_path, sizeof exe_path, "%s/datafile_fuzz_%d/", dir, (int)getpid());
    mkdir(exe_path, 0755);
    snprintf(fuzz_path, sizeof fuzz_path, "%sSAVE", exe_path);
    mkdir(fuzz_path, 0755);
    snprintf(fuzz_path, sizeof fuzz_path, "%sSAVE/datazin.tmp", exe_path);
}

// What the start-up does with a loaded issue: the ident (only when there is
// a zin.cfg to read; without one the reader ends) and the music module,
// written to SAVE/tmp.xm and deleted again.
static void use_as_issue(DATAFILE *d)
{
    zin_data = d;
    if (find_binary_object(zin_data, "zin.cfg"))
        read_ident();
    char music[PATH_SIZE];
    if (extract_music(music, sizeof music))
        remove(music);
    // Every picture as the layout and the renderer ask for it: its size from
    // the headers, then its bitmap (decoded or converted into the cache when
    // a JPEG or a bitmap left in the mapping, and destroyed with the
    // datafile), while small enough to stay quick.
    for (DATAFILE *o = d; o->type != DAT_END; o++) {
        int w, h, depth;
        if (datafile_picture_size(o, &w, &h, &depth) && (long)w * h <= 1024 * 1024) {
            BITMAP *bmp = datafile_picture(o);
            if (bmp && (bmp->w != w || bmp->h != h || bitmap_color_depth(bmp) != depth))
                abort();
        }
    }
    zin_data = NULL;
    data_object = NULL;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int started;
    if (!started) {
        start();
        started = 1;
    }
    if (size > FUZZ_MAX_INPUT)
        return 0;
    // Inputs of odd length load as the reader loads them (32 bits, stored
    // pictures converted: 24-bit bitmaps are then read straight into 32-bit
    // ones), the others at the depths they store.
    set_color_depth(size % 2 ? 32 : 8);
    set_color_conversion(size % 2 ? COLORCONV_TOTAL : COLORCONV_NONE);
    FILE *f = fopen(fuzz_path, "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    DATAFILE *d = load_mapped_datafile(fuzz_path);
    if (d)
        use_as_issue(d);
    // The copying load may be refused where the mapped one is not (it
    // needs memory for the bytes the mapping holds), never the other way.
    DATAFILE *copied = load_checked_datafile(fuzz_path);
    if (copied && !d)
        abort();
    if (copied && d && !same_datafiles(copied, d))
        abort();
    unload_datafile(copied);
    // The same bytes read as the reader reads its issue while it unpacks:
    // written in pieces (cut where the input's first byte says), each entry
    // loaded once its bytes are there. What it gives is the mapped load's
    // datafile; it may end without one (the reader then loads the whole
    // file), never take what the mapped load refused.
    f = fopen(fuzz_path, "wb");
    growing_datafile *g = f ? growing_datafile_begin(fuzz_path) : NULL;
    if (g) {
        size_t step = size > 0 ? 1 + (size_t)data[0] * 37 % (size + 1) : 1;
        for (size_t at = 0; at < size;) {
            size_t n = size - at < step ? size - at : step;
            fwrite(data + at, 1, n, f);
            fflush(f);
            at += n;
            growing_datafile_take(g, (long long)at);
        }
    }
    if (f)
        fclose(f);
    DATAFILE *grown = growing_datafile_end(g, (long long)size);
    if (grown && (!d || !same_datafiles(grown, d)))
        abort();
    if (grown)
        use_as_issue(grown);
    unload_mapped_datafile(grown);
    unload_mapped_datafile(d);
    remove(fuzz_path);
    return 0;
}
