// src/media/msxmid.cpp - the music front: starts the sound layer, plays the
// issue's module, polls its status, shuts it down, and the music error path.
#include <stdio.h>
#include <stdlib.h>
#include <allegro.h>
#include "common/words.h"
#include "common/uifont.h"
#include "media/msxmid.h"
#include "common/allbase.h"
#include "common/config.h"

int run_sound_window(void)
{
    MIDASsetConfigWords(_("Sound output"), _("Automatic"), _("No sound"), _("OK"), _("Cancel"));
    MIDASsetConfigFont(ui_font());
    // The font's letters are anti-aliased: the window takes the desktop's
    // depth (a palette has too few shades), and the depth before comes back.
    int depth_before = get_color_depth();
    int depth = desktop_color_depth();
    set_color_depth(depth >= 15 ? depth : 32);
    int result = MIDASconfig();
    set_color_depth(depth_before);
    return result;
}

void InitMsx(void)
{
    MIDASstartup();
    if (run_setup == 1) {
        if (!run_sound_window() && MIDASgetLastError())
            MIDASerror();
        MIDASsaveConfig("musicwin.cfg");
    }
#ifdef ALLEGRO_WINDOWS
    consoleHwnd = (intptr_t)win_get_window();
#else
    consoleHwnd = 0;   // no window handle to give on X11
#endif
    MIDASsetOption(MIDAS_OPTION_DSOUND_HWND, consoleHwnd);
    MIDASsetOption(MIDAS_OPTION_DSOUND_MODE, 3);
    if (!MIDASinit())
        MIDASerror();
}

void UpdMsxInfo(void)
{
    if (!MIDASgetPlayStatus(playHandle, &status))
        MIDASerror();
    msx_position = (int)status.position;
    msx_pattern = (int)status.pattern;
    msx_row = (int)status.row;
    msx_sync_info = (int)status.syncInfo;
}

void MIDASerror(void)
{
    printf(_("MUSIC error: %s\n"), MIDASgetErrorMessage(MIDASgetLastError()));
    fflush(stdout);
    MIDASclose();
    exit(-1);
}

void StartMsx(const char *path)
{
    module = MIDASloadModule(path);
    remove(path);   // the path is bytes; Allegro would convert it through its text format
    if (!module) {
        // The music is decoration: a module that does not load (cut short,
        // damaged, no XM) leaves the issue without music, read as usual.
        fprintf(stderr, _("Paginor: music.xm does not load (%s): no music\n"),
                MIDASgetErrorMessage(MIDASgetLastError()));
        fflush(stderr);
        return;
    }
    music = -1;
    playHandle = MIDASplayModule(module, -1);
    if (!playHandle)
        MIDASerror();
}

void SetMsxPlaying(int on)
{
    if (!playHandle)
        return;
    if (!MIDASpauseModule(playHandle, on ? 0 : 1))
        MIDASerror();
}

void CloseMsx(void)
{
    if (module) {
        if (music && !MIDASstopModule(playHandle))
            MIDASerror();
        if (!MIDASfreeModule(module))
            MIDASerror();
        module = 0;
        playHandle = 0;
    }
    MIDASstopBackgroundPlay();
    if (!MIDASclose())
        MIDASerror();
}
