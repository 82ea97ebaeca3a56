// Fuzz target: bytes as the skin file SKINS/50deroz.skn, through load_skin
// (the structure check, the slot checks or the built-in skin), then every
// slot the reader draws is drawn once and the skin is released again.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <allegro.h>
#include <alfont.h>
#include "issue/jpeg.h"
#include "common/config.h"
#include "common/screen.h"
#include "skin/skin.h"

static char skin_path[PATH_SIZE];

static void start(void)
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    alfont_init();
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    set_color_depth(16);
    screen = create_bitmap(640, 480);
    res_x = 640;
    res_y = 480;
    snprintf(sys_path_str, sizeof sys_path_str, "%s", PAGINOR_APP_DIR "/SYSTEM");
    const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    snprintf(exe_path, sizeof exe_path, "%s/skin_fuzz_%d/", dir, (int)getpid());
    mkdir(exe_path, 0755);
    snprintf(skin_path, sizeof skin_path, "%sSKINS", exe_path);
    mkdir(skin_path, 0755);
    snprintf(skin_path, sizeof skin_path, "%sSKINS/50deroz.skn", exe_path);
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
    FILE *f = fopen(skin_path, "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    load_skin();
    for (int slot = 0; slot < SKIN_SLOTS; slot++) {
        BITMAP *bmp = skin_bitmap(slot);
        if (!bmp)
            continue;
        if (slot <= SKIN_OVERLAY)
            masked_blit(bmp, screen, 0, 0, 0, 0, res_x, res_y);
        else
            draw_sprite(screen, bmp, 300, 200);
    }
    release_skin();
    return 0;
}
