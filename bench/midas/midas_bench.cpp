// bench/midas/midas_bench.cpp - processor cost while a module plays through the
// sound layer (SDL's disk driver as the output) against libopenmpt rendering
// the same module for the same length of time on its own, in one run, for
// each module given. Without modules it plays the XM modules of Debian's
// powermanga-data (8 channels in 130 KB, 18 in 530 KB, 14 in 1 MB). Target:
// the layer at most 1.2 times libopenmpt's paced rendering.
//
//   midas_bench [-s seconds] [module.xm ...]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>
#include <libopenmpt/libopenmpt.h>
#include <midas.h>

static double cpu_seconds(void)
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// libopenmpt on its own, rendering `seconds` of sound in chunks of the size the
// layer's device asks for; `paced` sleeps after each chunk for as long as it
// plays, as a sound card's thread does (a processor that idles between
// chunks runs them colder than a tight loop).
static double reference_cost(const std::vector<char> &file, double seconds, int paced)
{
    openmpt_module *mod = openmpt_module_create_from_memory2(file.data(), file.size(), NULL, NULL,
                                                             NULL, NULL, NULL, NULL, NULL);
    if (!mod)
        return -1;
    openmpt_module_set_repeat_count(mod, -1);
    double start = cpu_seconds();
    enum { CHUNK = 4096 };
    static int16_t buf[CHUNK * 2];
    long frames = (long)(seconds * 44100);
    struct timespec chunk_time = { 0, (long)(1e9 * CHUNK / 44100) };
    for (long done = 0; done < frames; done += CHUNK) {
        openmpt_module_read_interleaved_stereo(mod, 44100, CHUNK, buf);
        if (paced)
            nanosleep(&chunk_time, NULL);
    }
    double cost = cpu_seconds() - start;
    openmpt_module_destroy(mod);
    return cost;
}

static double layer_cost(const char *path, double seconds)
{
    MIDASstartup();
    if (!MIDASinit())
        return -1;
    MIDASmodule m = MIDASloadModule(path);
    if (!m)
        return -1;
    double start = cpu_seconds();
    MIDASmodulePlayHandle h = MIDASplayModule(m, -1);
    struct timespec ts = { (time_t)seconds, (long)((seconds - (long)seconds) * 1e9) };
    nanosleep(&ts, NULL);
    double cost = cpu_seconds() - start;
    MIDASstopModule(h);
    MIDASfreeModule(m);
    MIDASclose();
    return cost;
}

static const char *const DEBIAN_MODULES[] = {
    "/usr/share/games/powermanga/sounds/music_menu.zik",
    "/usr/share/games/powermanga/sounds/music_congratulations.zik",
    "/usr/share/games/powermanga/sounds/music_game.zik",
};

static int read_file(const char *path, std::vector<char> *file)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        file->insert(file->end(), chunk, chunk + n);
    fclose(f);
    return 1;
}

int main(int argc, char **argv)
{
    double seconds = 5.0;
    std::vector<const char *> paths;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-s") && i + 1 < argc)
            seconds = atof(argv[++i]);
        else
            paths.push_back(argv[i]);
    }
    if (seconds <= 0)
        seconds = 5.0;
    if (paths.empty())
        paths.assign(DEBIAN_MODULES, DEBIAN_MODULES + sizeof DEBIAN_MODULES / sizeof DEBIAN_MODULES[0]);
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    printf("%.1f s of each module at 44100 Hz stereo; cpu seconds\n", seconds);
    printf("%-40s %9s %9s %9s %9s %8s\n", "module", "bytes", "layer", "paced", "tight", "ratio");
    int all_met = 1, played = 0;
    for (const char *path : paths) {
        std::vector<char> file;
        if (!read_file(path, &file)) {
            fprintf(stderr, "midas_bench: %s: cannot read\n", path);
            all_met = 0;
            continue;
        }
        double layer = layer_cost(path, seconds);
        double ref = reference_cost(file, seconds, 1);
        double tight = reference_cost(file, seconds, 0);
        if (layer < 0 || ref <= 0 || tight <= 0) {
            fprintf(stderr, "midas_bench: %s: could not play the module\n", path);
            all_met = 0;
            continue;
        }
        const char *name = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
        int met = layer / ref <= 1.2;
        all_met &= met;
        played++;
        printf("%-40s %9zu %9.4f %9.4f %9.4f %8.2f %s\n", name, file.size(), layer, ref, tight, layer / ref,
               met ? "met (<= 1.2)" : "MISSED (<= 1.2)");
    }
    printf("layer / libopenmpt paced <= 1.2 on %d modules: %s\n", played, all_met && played ? "met" : "MISSED");
    return played ? 0 : 1;
}
