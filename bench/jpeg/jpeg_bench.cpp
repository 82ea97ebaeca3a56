// jpeg_bench: decodes the same real photographs with load_memory_jpg and
// with libjpeg-turbo with its SIMD code (accurate integer transform, no
// fancy upsampling: the same work as ours) at the reader's depth, 32 bits
// per pixel, in alternating bursts, in a child process, and prints the
// ratio of the times: for each size and subsampling, and for each
// subsampling over all sizes, against the aims (at most 1.25 at 4:2:0, 1.5
// at 4:2:2 and 4:4:4).
//
// The photographs are the desktop backgrounds of Debian's mate-backgrounds
// package, scaled at start to the sizes a 640x480 page shows (ImageMagick)
// and encoded as the baseline JFIF files the reader takes (cjpeg).
//
//   jpeg_bench [seconds per measurement] [photo folder]
//   (defaults: 1, /usr/share/backgrounds/mate/nature)
#include "issue/jpeg.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <jpeglib.h>

#include <algorithm>
#include <string>
#include <vector>

typedef std::vector<unsigned char> bytes;

static double now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static bytes read_all(const std::string &path)
{
    bytes out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

// Decodes into a new 32-bit picture in Allegro's own 32-bit layout (blue,
// green, red, unused: JCS_EXT_BGRX), as load_memory_jpg decodes into a new
// 32-bit bitmap.
static int decode_libjpeg(const bytes &jpg)
{
    struct jpeg_decompress_struct cinfo;
    struct jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpg.data(), jpg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    size_t stride = (size_t)cinfo.output_width * 4;
    unsigned char *pixels = (unsigned char *)malloc(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        int n = 0;
        for (; n < 16 && cinfo.output_scanline + n < cinfo.output_height; n++)
            rows[n] = pixels + (size_t)(cinfo.output_scanline + n) * stride;
        jpeg_read_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    free(pixels);
    return 1;
}

// Rounds per second of one burst of at least `seconds`.
template <typename F> static double burst(double seconds, F decode_once)
{
    int runs = 0;
    double start = now(), t;
    do {
        decode_once();
        runs++;
        t = now() - start;
    } while (t < seconds);
    return runs / t;
}

struct rates {
    double ours, turbo;
};

typedef std::vector<bytes> group;

// Measures both decoders on every group in a child process (libjpeg-turbo
// reads JSIMD_FORCENONE once, at its first use: 0 `simd` switches its SIMD
// code off), one round being a decode of
// every picture of the group, in alternating bursts so that both see the
// same machine; the best burst of each counts.
static std::vector<rates> measure(const std::vector<group> &groups, double seconds, int simd)
{
    int fd[2];
    if (pipe(fd) != 0)
        exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        if (!simd)
            setenv("JSIMD_FORCENONE", "1", 1);
        for (const group &g : groups) {
            rates r = { 0, 0 };
            auto ours = [&] {
                for (const bytes &p : g) {
                    BITMAP *bmp = load_memory_jpg(p.data(), (long)p.size(), NULL);
                    if (!bmp || bitmap_color_depth(bmp) != 32)
                        _exit(2);
                    destroy_bitmap(bmp);
                }
            };
            auto turbo = [&] {
                for (const bytes &p : g)
                    decode_libjpeg(p);
            };
            ours();
            turbo();
            for (int round = 0; round < 8; round++) {
                double a = burst(seconds / 8, ours), b = burst(seconds / 8, turbo);
                r.ours = a > r.ours ? a : r.ours;
                r.turbo = b > r.turbo ? b : r.turbo;
            }
            if (write(fd[1], &r, sizeof r) != sizeof r)
                _exit(1);
        }
        _exit(0);
    }
    close(fd[1]);
    std::vector<rates> out;
    rates r;
    while (read(fd[0], &r, sizeof r) == sizeof r)
        out.push_back(r);
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "jpeg_bench: the measuring process failed (a picture refused?)\n");
        exit(1);
    }
    return out;
}

static std::vector<std::string> photos_in(const char *folder)
{
    std::vector<std::string> out;
    DIR *d = opendir(folder);
    if (!d)
        return out;
    while (struct dirent *e = readdir(d)) {
        size_t n = strlen(e->d_name);
        if (n > 4 && strcasecmp(e->d_name + n - 4, ".jpg") == 0)
            out.push_back(std::string(folder) + "/" + e->d_name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

static int run(const std::string &cmd)
{
    return system((cmd + " >/dev/null 2>&1").c_str());
}

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 1.0;
    const char *folder = argc > 2 ? argv[2] : "/usr/share/backgrounds/mate/nature";
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    set_color_depth(32);

    std::vector<std::string> photos = photos_in(folder);
    if (photos.empty()) {
        fprintf(stderr, "jpeg_bench: no photographs in %s (package mate-backgrounds)\n", folder);
        return 1;
    }
    // What a 640x480 page shows: the skin's full-screen pictures, and
    // article pictures up to the width of the text area.
    const struct {
        int w, h;
    } sizes[] = { { 640, 480 }, { 480, 360 }, { 320, 240 }, { 160, 120 } };
    const int size_count = sizeof sizes / sizeof sizes[0];
    const struct {
        const char *name, *options;
        double aim;   // at most this times libjpeg-turbo's time; 0: none
    } kinds[] = {
        { "4:2:0 q75", "-quality 75", 1.25 },
        { "4:2:2 q90 optimized", "-sample 2x1 -quality 90 -optimize", 1.5 },
        { "4:4:4 q92", "-sample 1x1 -quality 92", 1.5 },
        { "grey q85", "-grayscale -quality 85", 0 },
    };
    const int kind_count = sizeof kinds / sizeof kinds[0];

    char dir[] = "/tmp/paginor-jpeg-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    std::vector<group> groups(size_count * kind_count);
    size_t compressed[16] = { 0 };
    for (size_t p = 0; p < photos.size(); p++) {
        // One ImageMagick run per photograph: cropped to 4:3, then each size.
        std::string cmd = "convert '" + photos[p] + "' -resize 640x480^ -gravity center -extent 640x480";
        for (int s = 0; s < size_count; s++) {
            char part[160];
            snprintf(part, sizeof part, " -resize %dx%d +write '%s/%d.ppm'", sizes[s].w, sizes[s].h, dir, s);
            cmd += part;
        }
        cmd += " null:";
        if (run(cmd) != 0) {
            fprintf(stderr, "jpeg_bench: could not scale %s\n", photos[p].c_str());
            return 1;
        }
        for (int s = 0; s < size_count; s++)
            for (int k = 0; k < kind_count; k++) {
                char ppm[64], jpg[64];
                snprintf(ppm, sizeof ppm, "%s/%d.ppm", dir, s);
                snprintf(jpg, sizeof jpg, "%s/out.jpg", dir);
                if (run(std::string("cjpeg ") + kinds[k].options + " -outfile " + jpg + " " + ppm) != 0)
                    return 1;
                bytes b = read_all(jpg);
                if (b.empty())
                    return 1;
                compressed[s * kind_count + k] += b.size();
                groups[s * kind_count + k].push_back(b);
            }
    }
    run(std::string("rm -rf '") + dir + "'");

    std::vector<rates> simd = measure(groups, seconds, 1);
    if (simd.size() != groups.size())
        return 1;

    printf("%zu photographs from %s at 32 bits per pixel; rounds (every photograph once) per second\n",
           photos.size(), folder);
    printf("libjpeg-turbo with its SIMD: accurate integer transform, no fancy upsampling, JCS_EXT_BGRX\n");
    printf("%-9s %-20s %8s %9s %10s %16s\n", "size", "kind", "KB/photo", "ours", "turbo SIMD", "time ratio");
    // Each kind over all sizes: the time of one round of each of its groups.
    double ours_k[8] = { 0 }, turbo_k[8] = { 0 };
    for (int s = 0; s < size_count; s++)
        for (int k = 0; k < kind_count; k++) {
            int i = s * kind_count + k;
            char size[32];
            snprintf(size, sizeof size, "%dx%d", sizes[s].w, sizes[s].h);
            printf("%-9s %-20s %8.1f %9.1f %10.1f %16.2f\n", size, kinds[k].name, compressed[i] / 1024.0 / photos.size(),
                   simd[i].ours, simd[i].turbo, simd[i].turbo / simd[i].ours);
            ours_k[k] += 1 / simd[i].ours;
            turbo_k[k] += 1 / simd[i].turbo;
        }
    for (int k = 0; k < kind_count; k++) {
        double ratio = ours_k[k] / turbo_k[k];
        if (kinds[k].aim > 0)
            printf("%-20s all sizes: %.2f of libjpeg-turbo SIMD's time (aim at most %.2f: %s)\n", kinds[k].name, ratio,
                   kinds[k].aim, ratio <= kinds[k].aim ? "met" : "MISSED");
        else
            printf("%-20s all sizes: %.2f of libjpeg-turbo SIMD's time\n", kinds[k].name, ratio);
    }
    return 0;
}
