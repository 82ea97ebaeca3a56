// lib/midas/midas_internal.h - what the layer's files share with each other
// and with its tests: the chosen output and a reset to the start state.
#ifndef MIDAS_MIDAS_INTERNAL_H
#define MIDAS_MIDAS_INTERNAL_H

enum { MIDAS_OUTPUT_SIZE = 128, MIDAS_DEFAULT_RATE = 44100 };
#define MIDAS_OUTPUT_NONE "none"

// The output in the configuration: "" automatic, "none", or an SDL device name.
const char *midas_output(void);
// Sets it; returns 0 (and sets automatic) when the name does not fit.
int midas_set_output(const char *output);
// True after MIDASinit when no device is open: modules "play" in silence.
int midas_is_silent(void);
// True while SDL's audio subsystem is initialised.
int midas_audio_up(void);
// Whether SDL's audio subsystem starts with the driver the environment
// names (started and stopped again at once).
int midas_driver_starts(void);
// Back to the state before the first call (closes a device still open).
void midas_reset(void);
// Records that the configuration window could not be opened; returns 0.
int midas_fail_no_window(void);
// A cancelled dialog: clears the last error and returns 0.
int midas_cancelled(void);

#endif
