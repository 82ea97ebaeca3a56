// lib/midas/midas.cpp - the sound layer: configuration (a small text file and
// an Allegro dialog), one SDL audio device, and modules decoded by libopenmpt
// in SDL's audio callback. The callback touches only this file's state, and
// only under the device lock that SDL holds around it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <SDL.h>
#include <libopenmpt/libopenmpt.h>
#include "midas.h"
#include "midas_internal.h"

enum {
    MIDAS_OK = 0,
    MIDAS_ERR_NOT_STARTED,
    MIDAS_ERR_NOT_INITIALIZED,
    MIDAS_ERR_FILE_OPEN,
    MIDAS_ERR_FILE_READ,
    MIDAS_ERR_OUT_OF_MEMORY,
    MIDAS_ERR_BAD_MODULE,
    MIDAS_ERR_INVALID_MODULE,
    MIDAS_ERR_INVALID_HANDLE,
    MIDAS_ERR_NO_DEVICE,
    MIDAS_ERR_CONFIG_WRITE,
    MIDAS_ERR_NO_WINDOW,
    MIDAS_ERR_COUNT
};

static const char *const error_messages[MIDAS_ERR_COUNT] = {
    "OK",                                        // MIDAS_OK
    "Sound system not started",                  // MIDAS_ERR_NOT_STARTED
    "Sound system not initialized",              // MIDAS_ERR_NOT_INITIALIZED
    "Unable to open file",                       // MIDAS_ERR_FILE_OPEN
    "Unable to read file",                       // MIDAS_ERR_FILE_READ
    "Out of memory",                             // MIDAS_ERR_OUT_OF_MEMORY
    "Invalid module file",                       // MIDAS_ERR_BAD_MODULE
    "Invalid module handle",                     // MIDAS_ERR_INVALID_MODULE
    "Invalid play handle",                       // MIDAS_ERR_INVALID_HANDLE
    "Unable to open the sound output device",    // MIDAS_ERR_NO_DEVICE
    "Unable to write the configuration file",    // MIDAS_ERR_CONFIG_WRITE
    "Unable to open the configuration window",   // MIDAS_ERR_NO_WINDOW
};

struct MIDAS_MODULE {
    openmpt_module *mod;
};

// Everything the layer knows; the audio callback reads `playing`, `paused`
// and `rate` under the device lock.
static struct {
    int started, initialized;
    int last_error;
    char output[MIDAS_OUTPUT_SIZE];   // "" automatic, MIDAS_OUTPUT_NONE, or a device name
    int mix_rate;
    intptr_t options[8];
    SDL_AudioDeviceID device;         // 0: silent (no device opened)
    int audio_up;                     // SDL's audio subsystem initialised by MIDASinit
    int rate;
    MIDAS_MODULE *playing;
    MIDASmodulePlayHandle handle;     // handle of `playing`
    MIDASmodulePlayHandle next_handle;
    int paused;
} ml;

static int fail(int code)
{
    ml.last_error = code;
    return 0;
}

void midas_reset(void)
{
    if (ml.device)
        SDL_CloseAudioDevice(ml.device);
    if (ml.audio_up)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    memset(&ml, 0, sizeof ml);
    ml.mix_rate = MIDAS_DEFAULT_RATE;
}

const char *midas_output(void)
{
    return ml.output;
}

int midas_set_output(const char *output)
{
    int len = snprintf(ml.output, sizeof ml.output, "%s", output ? output : "");
    if (len < 0 || len >= (int)sizeof ml.output) {
        ml.output[0] = 0;
        return 0;
    }
    return 1;
}

int midas_audio_up(void)
{
    return SDL_WasInit(SDL_INIT_AUDIO) != 0;
}

int midas_driver_starts(void)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 1;
}

int midas_is_silent(void)
{
    return ml.initialized && !ml.device;
}

// The configuration file: lines "key=value"; unknown keys are passed over so
// that older and newer files both read.
int MIDASloadConfig(const char *fileName)
{
    if (!ml.mix_rate)
        ml.mix_rate = MIDAS_DEFAULT_RATE;
    // A missing file is the first start: the defaults stand, nothing to report.
    FILE *f = fileName ? fopen(fileName, "r") : NULL;
    if (!f)
        return 1;
    char line[MIDAS_OUTPUT_SIZE + 32];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\r\n")] = 0;
        if (!strncmp(line, "output=", 7)) {
            const char *v = line + 7;
            midas_set_output(strcmp(v, "auto") ? v : "");
        } else if (!strncmp(line, "mixrate=", 8)) {
            int rate = atoi(line + 8);
            if (rate >= 8000 && rate <= 192000)
                ml.mix_rate = rate;
        }
    }
    fclose(f);
    return 1;
}

int MIDASsaveConfig(const char *fileName)
{
    FILE *f = fileName ? fopen(fileName, "w") : NULL;
    if (!f)
        return fail(MIDAS_ERR_CONFIG_WRITE);
    int ok = fprintf(f, "output=%s\nmixrate=%d\n", ml.output[0] ? ml.output : "auto",
                     ml.mix_rate ? ml.mix_rate : MIDAS_DEFAULT_RATE) > 0;
    if (fclose(f) != 0 || !ok)
        return fail(MIDAS_ERR_CONFIG_WRITE);
    return 1;
}

int MIDASstartup(void)
{
    if (!ml.mix_rate)
        ml.mix_rate = MIDAS_DEFAULT_RATE;
    ml.started = 1;
    ml.last_error = MIDAS_OK;
    return 1;
}

int MIDASsetOption(int option, intptr_t value)
{
    if (option >= 0 && option < (int)(sizeof ml.options / sizeof ml.options[0]))
        ml.options[option] = value;
    if (option == MIDAS_OPTION_MIXRATE && value >= 8000 && value <= 192000)
        ml.mix_rate = (int)value;
    return 1;
}

// SDL opens only the devices it lists (some drivers take any name as a file
// name), so a chosen name must be one of them.
static int device_listed(const char *name)
{
    int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; i++) {
        const char *d = SDL_GetAudioDeviceName(i, 0);
        if (d && !strcmp(d, name))
            return 1;
    }
    return 0;
}

static void audio_callback(void *, Uint8 *stream, int len)
{
    int16_t *out = (int16_t *)stream;
    size_t frames = (size_t)len / (2 * sizeof(int16_t));
    size_t done = 0;
    if (ml.playing && !ml.paused)
        done = openmpt_module_read_interleaved_stereo(ml.playing->mod, ml.rate, frames, out);
    if (done < frames)
        memset(out + done * 2, 0, (frames - done) * 2 * sizeof(int16_t));
}

// Opens the output named in the configuration. Automatic output that finds no
// device plays silently, so a machine without sound still runs; a device
// chosen by name that cannot be opened is an error.
int MIDASinit(void)
{
    if (!ml.started)
        return fail(MIDAS_ERR_NOT_STARTED);
    if (ml.initialized)
        return 1;
    ml.device = 0;
    ml.rate = ml.mix_rate;
    if (strcmp(ml.output, MIDAS_OUTPUT_NONE) != 0) {
        int named = ml.output[0] != 0;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            if (named)
                return fail(MIDAS_ERR_NO_DEVICE);
        } else {
            ml.audio_up = 1;
            SDL_AudioSpec want, have;
            SDL_zero(want);
            want.freq = ml.mix_rate;
            want.format = AUDIO_S16SYS;
            want.channels = 2;
            want.samples = 4096;   // about 93 ms: few wake-ups, quick enough for pausing
            want.callback = audio_callback;
            if (!named || device_listed(ml.output))
                ml.device = SDL_OpenAudioDevice(named ? ml.output : NULL, 0, &want, &have,
                                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
            if (ml.device)
                ml.rate = have.freq;
            else if (named) {
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                ml.audio_up = 0;
                return fail(MIDAS_ERR_NO_DEVICE);
            }
            // Automatic output without a device stays silent with the
            // subsystem up until MIDASclose: quitting it here waits for SDL's
            // device-watching thread (ALSA's sleeps a tenth of a second at a
            // time), at every start of a machine without sound.
        }
    }
    ml.initialized = 1;
    return 1;
}

MIDASmodule MIDASloadModule(const char *fileName)
{
    if (!ml.initialized)
        return (MIDASmodule)(intptr_t)fail(MIDAS_ERR_NOT_INITIALIZED);
    FILE *f = fileName ? fopen(fileName, "rb") : NULL;
    if (!f)
        return (MIDASmodule)(intptr_t)fail(MIDAS_ERR_FILE_OPEN);
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    if (size <= 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return (MIDASmodule)(intptr_t)fail(size == 0 ? MIDAS_ERR_BAD_MODULE : MIDAS_ERR_FILE_READ);
    }
    void *data = malloc((size_t)size);
    if (!data) {
        fclose(f);
        return (MIDASmodule)(intptr_t)fail(MIDAS_ERR_OUT_OF_MEMORY);
    }
    size_t got = fread(data, 1, (size_t)size, f);
    fclose(f);
    if (got != (size_t)size) {
        free(data);
        return (MIDASmodule)(intptr_t)fail(MIDAS_ERR_FILE_READ);
    }
    int error = 0;
    // libopenmpt's own log would add its lines on standard error; the
    // caller reports a module that does not load.
    openmpt_module *mod = openmpt_module_create_from_memory2(data, (size_t)size, openmpt_log_func_silent, NULL,
                                                             NULL, NULL, &error, NULL, NULL);
    free(data);
    if (!mod)
        return (MIDASmodule)(intptr_t)fail(MIDAS_ERR_BAD_MODULE);
    MIDAS_MODULE *m = (MIDAS_MODULE *)calloc(1, sizeof *m);
    if (!m) {
        openmpt_module_destroy(mod);
        return (MIDASmodule)(intptr_t)fail(MIDAS_ERR_OUT_OF_MEMORY);
    }
    m->mod = mod;
    return m;
}

static void lock_audio(void)
{
    if (ml.device)
        SDL_LockAudioDevice(ml.device);
}

static void unlock_audio(void)
{
    if (ml.device)
        SDL_UnlockAudioDevice(ml.device);
}

MIDASmodulePlayHandle MIDASplayModule(MIDASmodule module, int loopSong)
{
    if (!ml.initialized)
        return (MIDASmodulePlayHandle)fail(MIDAS_ERR_NOT_INITIALIZED);
    if (!module)
        return (MIDASmodulePlayHandle)fail(MIDAS_ERR_INVALID_MODULE);
    lock_audio();
    openmpt_module_set_repeat_count(module->mod, loopSong ? -1 : 0);
    openmpt_module_set_position_seconds(module->mod, 0.0);
    ml.playing = module;
    ml.paused = 0;
    if (++ml.next_handle == 0)
        ml.next_handle = 1;
    ml.handle = ml.next_handle;
    unlock_audio();
    if (ml.device)
        SDL_PauseAudioDevice(ml.device, 0);
    return ml.handle;
}

static int valid_handle(MIDASmodulePlayHandle h)
{
    return ml.initialized && ml.playing && h != 0 && h == ml.handle;
}

int MIDASgetPlayStatus(MIDASmodulePlayHandle playHandle, MIDASplayStatus *status)
{
    if (!valid_handle(playHandle) || !status)
        return fail(MIDAS_ERR_INVALID_HANDLE);
    lock_audio();
    openmpt_module *mod = ml.playing->mod;
    status->position = (uint32_t)openmpt_module_get_current_order(mod);
    status->pattern = (uint32_t)openmpt_module_get_current_pattern(mod);
    status->row = (uint32_t)openmpt_module_get_current_row(mod);
    status->syncInfo = 0;
    status->songLoopCount = 0;
    unlock_audio();
    return 1;
}

int MIDASpauseModule(MIDASmodulePlayHandle playHandle, int paused)
{
    if (!valid_handle(playHandle))
        return fail(MIDAS_ERR_INVALID_HANDLE);
    lock_audio();
    ml.paused = paused ? 1 : 0;
    unlock_audio();
    return 1;
}

int MIDASstopModule(MIDASmodulePlayHandle playHandle)
{
    if (!valid_handle(playHandle))
        return fail(MIDAS_ERR_INVALID_HANDLE);
    lock_audio();
    ml.playing = NULL;
    ml.handle = 0;
    unlock_audio();
    return 1;
}

int MIDASfreeModule(MIDASmodule module)
{
    if (!module)
        return fail(MIDAS_ERR_INVALID_MODULE);
    lock_audio();
    if (ml.playing == module) {
        ml.playing = NULL;
        ml.handle = 0;
    }
    unlock_audio();
    openmpt_module_destroy(module->mod);
    free(module);
    return 1;
}

int MIDASstopBackgroundPlay(void)
{
    if (ml.device)
        SDL_PauseAudioDevice(ml.device, 1);
    return 1;
}

// Safe in any state, also twice and from the error path.
int MIDASclose(void)
{
    if (ml.device) {
        SDL_CloseAudioDevice(ml.device);
        ml.device = 0;
    }
    if (ml.audio_up) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ml.audio_up = 0;
    }
    ml.playing = NULL;
    ml.handle = 0;
    ml.initialized = 0;
    ml.started = 0;
    return 1;
}

int MIDASgetLastError(void)
{
    return ml.last_error;
}

const char *MIDASgetErrorMessage(int errorCode)
{
    if (errorCode < 0 || errorCode >= MIDAS_ERR_COUNT)
        return "Unknown error";
    return error_messages[errorCode];
}

int midas_fail_no_window(void)
{
    return fail(MIDAS_ERR_NO_WINDOW);
}

int midas_cancelled(void)
{
    ml.last_error = MIDAS_OK;
    return 0;
}
