// jpeg_bench: decodes the same pictures with load_memory_jpg and with
// libjpeg-turbo (accurate integer transform, no fancy upsampling, RGB out)
// in alternating bursts, and prints the throughput ratio: once in a child
// process with libjpeg-turbo's SIMD code switched off (JSIMD_FORCENONE=1),
// once in one with it on.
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

// Decodes into a new RGB picture, as load_memory_jpg decodes into a new bitmap.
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
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    unsigned char *rgb = (unsigned char *)malloc((size_t)cinfo.output_width * cinfo.output_height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb + (size_t)cinfo.output_scanline * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    free(rgb);
    return 1;
}

// Decodes per second of one burst of at least `seconds`.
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

// Measures both decoders on every picture in a child process (libjpeg-turbo
// reads JSIMD_FORCENONE once, at its first use), in alternating bursts so that
// both see the same machine; the best burst of each counts.
static std::vector<rates> measure(const std::vector<bytes> &pics, double seconds, int simd)
{
    int fd[2];
    if (pipe(fd) != 0)
        exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        if (!simd)
            setenv("JSIMD_FORCENONE", "1", 1);
        for (const bytes &p : pics) {
            rates r = { 0, 0 };
            auto ours = [&] {
                BITMAP *bmp = load_memory_jpg(p.data(), (long)p.size(), NULL);
                destroy_bitmap(bmp);
            };
            auto turbo = [&] { decode_libjpeg(p); };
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
    waitpid(pid, NULL, 0);
    return out;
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

    std::vector<rates> plain = measure(pics, seconds, 0), simd = measure(pics, seconds, 1);
    if (plain.size() != pics.size() || simd.size() != pics.size())
        return 1;

    printf("decodes per second; libjpeg-turbo: accurate integer transform, no fancy upsampling\n");
    printf("%-22s %8s %10s %10s %10s %10s %8s %8s\n", "picture (1600x1200)", "bytes", "ours", "turbo C",
           "ours", "turbo SIMD", "vs C", "vs SIMD");
    double sum_c = 0, sum_simd = 0, worst_c = 1e9;
    for (size_t i = 0; i < pics.size(); i++) {
        double rc = plain[i].ours / plain[i].turbo, rs = simd[i].ours / simd[i].turbo;
        printf("%-22s %8zu %10.1f %10.1f %10.1f %10.1f %8.2f %8.2f\n", kinds[i].name, pics[i].size(),
               plain[i].ours, plain[i].turbo, simd[i].ours, simd[i].turbo, rc, rs);
        sum_c += rc;
        sum_simd += rs;
        worst_c = rc < worst_c ? rc : worst_c;
    }
    printf("mean ratio: %.2f of libjpeg-turbo without SIMD (lowest %.2f), %.2f with SIMD\n", sum_c / pics.size(),
           worst_c, sum_simd / pics.size());
    return 0;
}
