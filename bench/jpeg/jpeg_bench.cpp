// jpeg_bench: decodes the same pictures with load_memory_jpg and with
// libjpeg-turbo (accurate integer transform, no fancy upsampling, RGB out),
// each in the same run, and prints the throughput ratio. libjpeg-turbo runs
// in two child processes, one with its SIMD code switched off
// (JSIMD_FORCENONE=1) and one with it on, since it reads that setting once.
//
//   jpeg_bench [seconds per measurement]     (default 1)
#include "issue/jpeg.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <jpeglib.h>

#include <string>
#include <vector>

typedef std::vector<unsigned char> bytes;

static double now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Photo-like content: value noise over several scales, a few hard edges and
// fine grain, so that the entropy-coded data is as busy as a real picture's.
static bytes make_ppm(int w, int h)
{
    const int G = 64;
    float lattice[3][G][G];
    unsigned seed = 12345;
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < G; i++)
            for (int j = 0; j < G; j++) {
                seed = seed * 1103515245u + 12345u;
                lattice[c][i][j] = (seed >> 16) % 256;
            }
    char head[64];
    int n = snprintf(head, sizeof head, "P6\n%d %d\n255\n", w, h);
    bytes out(head, head + n);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            for (int c = 0; c < 3; c++) {
                float v = 0, amp = 0.5f;
                for (int oct = 0; oct < 4; oct++) {
                    float scale = (float)(1 << oct) / 160.0f;
                    float fx = x * scale + c * 7, fy = y * scale + c * 3;
                    int ix = (int)fx, iy = (int)fy;
                    float ax = fx - ix, ay = fy - iy;
                    float a = lattice[c][iy % G][ix % G], b = lattice[c][iy % G][(ix + 1) % G];
                    float d = lattice[c][(iy + 1) % G][ix % G], e = lattice[c][(iy + 1) % G][(ix + 1) % G];
                    v += amp * ((a * (1 - ax) + b * ax) * (1 - ay) + (d * (1 - ax) + e * ax) * ay);
                    amp *= 0.5f;
                }
                if (((x / 97) + (y / 61)) % 5 == 0)
                    v = 255 - v;
                seed = seed * 1103515245u + 12345u;
                v += (int)((seed >> 16) % 17) - 8;
                out.push_back((unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v));
            }
        }
    return out;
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

static int decode_libjpeg(const bytes &jpg, std::vector<unsigned char> &rgb)
{
    struct jpeg_decompress_struct cinfo;
    struct jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpg.data(), jpg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    rgb.resize((size_t)cinfo.output_width * cinfo.output_height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb.data() + (size_t)cinfo.output_scanline * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 1;
}

// Decodes per second, over at least `seconds`.
template <typename F> static double rate(double seconds, F decode_once)
{
    decode_once();
    int runs = 0;
    double start = now(), t;
    do {
        decode_once();
        runs++;
        t = now() - start;
    } while (t < seconds);
    return runs / t;
}

// Runs libjpeg-turbo over every picture in a child process; fills rates.
static void libjpeg_rates(const std::vector<bytes> &pics, double seconds, int simd, std::vector<double> &rates)
{
    int fd[2];
    if (pipe(fd) != 0)
        exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        if (!simd)
            setenv("JSIMD_FORCENONE", "1", 1);
        std::vector<unsigned char> rgb;
        for (const bytes &p : pics) {
            double r = rate(seconds, [&] { decode_libjpeg(p, rgb); });
            if (write(fd[1], &r, sizeof r) != sizeof r)
                _exit(1);
        }
        _exit(0);
    }
    close(fd[1]);
    rates.clear();
    double r;
    while (read(fd[0], &r, sizeof r) == sizeof r)
        rates.push_back(r);
    close(fd[0]);
    waitpid(pid, NULL, 0);
}

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 1.0;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    set_color_depth(24);

    char dir[] = "/tmp/paginor-jpeg-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    std::string src = std::string(dir) + "/photo.ppm";
    bytes ppm = make_ppm(1600, 1200);
    FILE *f = fopen(src.c_str(), "wb");
    fwrite(ppm.data(), 1, ppm.size(), f);
    fclose(f);

    const struct {
        const char *name, *options;
    } kinds[] = {
        { "4:2:0 q75", "-quality 75" },
        { "4:2:2 q85 optimized", "-sample 2x1 -quality 85 -optimize" },
        { "4:4:4 q92", "-sample 1x1 -quality 92" },
        { "grey q80", "-grayscale -quality 80" },
        { "4:2:0 q75 restarts", "-quality 75 -restart 1" },
    };
    std::vector<bytes> pics;
    for (const auto &k : kinds) {
        std::string out = std::string(dir) + "/pic.jpg";
        std::string cmd = std::string("cjpeg ") + k.options + " -outfile " + out + " " + src;
        if (system(cmd.c_str()) != 0)
            return 1;
        pics.push_back(read_all(out));
        remove(out.c_str());
    }
    remove(src.c_str());
    rmdir(dir);

    std::vector<double> plain, simd;
    libjpeg_rates(pics, seconds, 0, plain);
    libjpeg_rates(pics, seconds, 1, simd);
    if (plain.size() != pics.size() || simd.size() != pics.size())
        return 1;

    printf("%-22s %8s %10s %12s %12s %9s %9s\n", "picture (1600x1200)", "bytes", "ours/s", "turbo-C/s",
           "turbo-SIMD/s", "vs C", "vs SIMD");
    double sum_c = 0, sum_simd = 0;
    for (size_t i = 0; i < pics.size(); i++) {
        const bytes &p = pics[i];
        double ours = rate(seconds, [&] {
            BITMAP *bmp = load_memory_jpg(p.data(), (long)p.size(), NULL);
            destroy_bitmap(bmp);
        });
        printf("%-22s %8zu %10.1f %12.1f %12.1f %9.2f %9.2f\n", kinds[i].name, p.size(), ours, plain[i], simd[i],
               ours / plain[i], ours / simd[i]);
        sum_c += ours / plain[i];
        sum_simd += ours / simd[i];
    }
    printf("mean ratio: %.2f of libjpeg-turbo without SIMD, %.2f with SIMD\n", sum_c / pics.size(),
           sum_simd / pics.size());
    return 0;
}
