// bench/midas/midas_bench.cpp - processor cost while a module plays through the
// sound layer (SDL's disk driver as the output) against libopenmpt rendering
// the same module for the same length of time on its own, in one run.
//
//   midas_bench module.xm [seconds]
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

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: midas_bench module.xm [seconds]\n");
        return 2;
    }
    double seconds = argc > 2 ? atof(argv[2]) : 5.0;
    FILE *f = fopen(argv[1], "rb");
    if (!f)
        return 1;
    std::vector<char> file;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        file.insert(file.end(), chunk, chunk + n);
    fclose(f);
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    double layer = layer_cost(argv[1], seconds);
    double ref = reference_cost(file, seconds, 1);
    double tight = reference_cost(file, seconds, 0);
    if (layer < 0 || ref <= 0 || tight <= 0) {
        fprintf(stderr, "midas_bench: could not play the module\n");
        return 1;
    }
    printf("playing %.1f s: layer %.4f s cpu; libopenmpt alone, paced %.4f s, tight loop %.4f s\n",
           seconds, layer, ref, tight);
    printf("ratio to paced rendering %.2f (target <= 1.2); to the tight loop %.2f\n", layer / ref, layer / tight);
    return 0;
}
