// src/media/msxmid.h - the music front over the sound layer: start-up, the
// issue's module, play status, shutdown and the music error path.
#ifndef PAGINOR_MEDIA_MSXMID_H
#define PAGINOR_MEDIA_MSXMID_H
#include <midas.h>

extern MIDASmodule module;             // the loaded module; 0 when none
extern MIDASmodulePlayHandle playHandle;
extern intptr_t consoleHwnd;           // the program window's handle (0 on X11)
extern MIDASplayStatus status;
extern int msx_position, msx_pattern, msx_row, msx_sync_info;

// Starts the sound layer: MIDASstartup, the setup dialog when run_setup is 1,
// the window options, MIDASinit (failure: MIDASerror).
void InitMsx(void);
// The sound layer's configuration dialog (MIDASconfig) with the reader's
// words in the user's language and its UI font; MIDASconfig's result.
int run_sound_window(void);
// Polls the play status of playHandle into status and the msx_ copies;
// failure: MIDASerror.
void UpdMsxInfo(void);
// Prints "MUSIC error: <message>\n" on standard output, closes the layer and
// ends the process with exit code -1.
[[noreturn]] void MIDASerror(void);

// Loads the module file at `path` and deletes the file (also when the load
// fails, so no stray file stays behind), sets music to -1 and starts looped
// playback (failure: MIDASerror). A module that does not load means no
// music: one line on standard error, music stays 0, module 0.

void StartMsx(const char *path);
// Follows a flip of the music flag: pauses while music is 0, resumes at -1.
void SetMsxPlaying(int on);
// Shutdown: stop (when music is -1), free, stop background play, close. Does
// nothing for the module when none was loaded.
void CloseMsx(void);

#endif
