// lib/midas/midas.h - a small sound layer: one module decoded by libopenmpt,
// played in the background on SDL's audio thread. Calls mirror an old DOS/Win
// sound system's: configuration, start-up, load, play, status, stop, free, close.
// Functions returning int give true (non-zero) on success; on failure they give
// 0 and leave a code in MIDASgetLastError().
#ifndef MIDAS_MIDAS_H
#define MIDAS_MIDAS_H
#include <stdint.h>

typedef struct MIDAS_MODULE *MIDASmodule;      // 0: no module
typedef uint32_t MIDASmodulePlayHandle;        // 0: not playing

typedef struct MIDASplayStatus {
    uint32_t position;   // order position
    uint32_t pattern;    // pattern number
    uint32_t row;        // row in the pattern
    int32_t syncInfo;    // last sync value met (0 while none)
    uint32_t songLoopCount;
} MIDASplayStatus;

enum {
    MIDAS_OPTION_MIXRATE = 1,
    MIDAS_OPTION_OUTPUTMODE = 2,
    MIDAS_OPTION_MIXBUFLEN = 3,
    MIDAS_OPTION_MIXBUFBLOCKS = 4,
    MIDAS_OPTION_DSOUND_MODE = 5,
    MIDAS_OPTION_DSOUND_HWND = 6
};

int MIDASloadConfig(const char *fileName);
int MIDASsaveConfig(const char *fileName);
// Runs the configuration dialog. False with last error 0 means the user cancelled.
int MIDASconfig(void);
// The configuration dialog's words (its title, the two rows before the
// devices, its buttons), given by the caller in its user's language (UTF-8
// when Allegro reads UTF-8); NULL keeps a word's English. The strings must
// live while the dialog runs.
void MIDASsetConfigWords(const char *title, const char *automatic, const char *no_sound, const char *ok,
                         const char *cancel);
// The font the dialog draws with (NULL: Allegro's own 8x8 font). Rows,
// title and buttons take its height; buttons grow to fit their words.
void MIDASsetConfigFont(struct FONT *font);
int MIDASstartup(void);
int MIDASsetOption(int option, intptr_t value);
int MIDASinit(void);
MIDASmodule MIDASloadModule(const char *fileName);
MIDASmodulePlayHandle MIDASplayModule(MIDASmodule module, int loopSong);
int MIDASgetPlayStatus(MIDASmodulePlayHandle playHandle, MIDASplayStatus *status);
// Holds or resumes a playing module where it stands.
int MIDASpauseModule(MIDASmodulePlayHandle playHandle, int paused);
int MIDASstopModule(MIDASmodulePlayHandle playHandle);
// Safe while the module is playing: it is stopped first.
int MIDASfreeModule(MIDASmodule module);
int MIDASstopBackgroundPlay(void);
int MIDASclose(void);
int MIDASgetLastError(void);
const char *MIDASgetErrorMessage(int errorCode);

#endif
