// bench/alfont/alfont_bench.cpp - a page of Polish text drawn through the text
// kit against SDL2_ttf, the peer a user would pick, in one run. Both draw the
// same lines (wrapped to 620 px, as many as fill 480 px) at the same pixel
// size, anti-aliased, into a 640x480 32-bit target cleared each frame, each
// from its own glyph cache: the kit with one call a line into an Allegro
// bitmap; SDL2_ttf rendering each line blended (TTF_RenderUTF8_Blended) and
// blitting it onto an ARGB8888 surface, the way its users draw. Sizes 14, 20
// and 25 px. Target: the kit at most 0.5 times SDL2_ttf's time at each.
//
//   alfont_bench [font.ttf] [frames]
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <string>
#include <vector>
#include <allegro.h>
#include <alfont.h>
#include <SDL.h>
#include <SDL_ttf.h>

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Article text with every Polish letter, small and capital, in UTF-8.
static const char TEXT[] =
    "Zażółć gęślą jaźń. Pchnąć w tę łódź jeża lub ośm skrzyń fig! Gazeta dyskowa numer siedem: recenzje, "
    "porady, kod i muzyka. Wszystko, co trzeba (i trochę więcej). Źdźbło trawy, żółwie łąki, ćma nad "
    "stawem; ŻÓŁĆ, GĘŚLĄ, JAŹŃ, ĆMA, ŁÓDŹ, ŚWIĘTY. Redakcja dziękuje czytelnikom za listy: \"Świetny "
    "numer!\", \"Więcej gier!\" i [nawiasy] {klamry} <znaczniki> #1 0123456789; 50% taniej, a cena 12,99 zł. "
    "Następny numer ukaże się w październiku, a w nim: wywiad z autorem dema, przegląd modułów XM, "
    "kurs asemblera (część czwarta) i ogłoszenia drobne. Bądźcie z nami!";

enum { WRAP_W = 620, AREA_H = 480, LEFT = 8 };

// The text's words wrapped to WRAP_W pixels as the kit measures them, lines
// of size * 1.4 pixels until the area is full (the text repeats).
static std::vector<std::string> wrap(ALFONT_FONT *f, int size)
{
    std::vector<std::string> words;
    const char *p = TEXT;
    while (*p) {
        const char *q = strchr(p, ' ');
        if (!q)
            q = p + strlen(p);
        words.push_back(std::string(p, q));
        p = *q ? q + 1 : q;
    }
    std::vector<std::string> lines;
    int rows = AREA_H * 10 / (size * 14);
    size_t w = 0;
    while ((int)lines.size() < rows) {
        std::string line;
        for (;;) {
            std::string next = line.empty() ? words[w] : line + " " + words[w];
            if (!line.empty() && alfont_text_length(f, next.c_str()) > WRAP_W)
                break;
            line = next;
            w = (w + 1) % words.size();
        }
        lines.push_back(line);
    }
    return lines;
}

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
    int frames = argc > 2 ? atoi(argv[2]) : 300;
    if (frames < 10)
        frames = 10;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0 || alfont_init() != ALFONT_OK || TTF_Init() != 0) {
        fprintf(stderr, "alfont_bench: set-up failed\n");
        return 1;
    }
    set_uformat(U_UTF8);
    ALFONT_FONT *kit = alfont_load_font(path);
    if (!kit) {
        fprintf(stderr, "alfont_bench: %s: %s\n", path, alfont_error_string());
        return 1;
    }
    BITMAP *bmp = create_bitmap_ex(32, 640, 480);
    SDL_Surface *surf = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!bmp || !surf)
        return 1;
    int bg_kit = makecol32(20, 30, 60), fg_kit = makecol32(240, 240, 230);
    Uint32 bg_sdl = SDL_MapRGB(surf->format, 20, 30, 60);
    SDL_Color fg_sdl = { 240, 240, 230, 255 };

    printf("page of Polish text wrapped to %d px, %s, %d frames a size\n", WRAP_W, path, frames);
    printf("%4s %5s %7s %12s %12s %12s %12s %8s\n", "px", "lines", "chars", "kit 1st ms", "ttf 1st ms", "kit ms",
           "ttf ms", "ratio");
    int all_met = 1;
    const int sizes[] = { 14, 20, 25 };
    for (int size : sizes) {
        if (alfont_set_font_size(kit, 0, size) != ALFONT_OK)
            return 1;
        TTF_Font *ttf = TTF_OpenFont(path, size);
        if (!ttf) {
            fprintf(stderr, "alfont_bench: SDL2_ttf: %s\n", TTF_GetError());
            return 1;
        }
        std::vector<std::string> lines = wrap(kit, size);
        int step = size * 14 / 10;
        long chars = 0;
        for (auto &l : lines)
            chars += (long)l.size();

        auto kit_frame = [&]() {
            clear_to_color(bmp, bg_kit);
            for (size_t i = 0; i < lines.size(); i++)
                alfont_textout_aa(bmp, kit, lines[i].c_str(), LEFT, (int)i * step, fg_kit);
        };
        auto ttf_frame = [&]() {
            SDL_FillRect(surf, NULL, bg_sdl);
            for (size_t i = 0; i < lines.size(); i++) {
                SDL_Surface *s = TTF_RenderUTF8_Blended(ttf, lines[i].c_str(), fg_sdl);
                if (!s)
                    continue;
                SDL_Rect at = { LEFT, (int)i * step, 0, 0 };
                SDL_BlitSurface(s, NULL, surf, &at);
                SDL_FreeSurface(s);
            }
        };
        // First frames fill each side's glyph cache.
        double t0 = now();
        kit_frame();
        double kit_cold = now() - t0;
        t0 = now();
        ttf_frame();
        double ttf_cold = now() - t0;

        // Rounds interleaved so both see the same machine state.
        enum { ROUNDS = 10 };
        int n = frames / ROUNDS;
        double tk = 0, tt = 0;
        for (int r = 0; r < ROUNDS; r++) {
            t0 = now();
            for (int i = 0; i < n; i++)
                kit_frame();
            tk += now() - t0;
            t0 = now();
            for (int i = 0; i < n; i++)
                ttf_frame();
            tt += now() - t0;
        }
        n *= ROUNDS;
        double ratio = tk / tt;
        int met = ratio <= 0.5;
        all_met &= met;
        printf("%4d %5zu %7ld %12.3f %12.3f %12.4f %12.4f %8.3f %s\n", size, lines.size(), chars, kit_cold * 1e3,
               ttf_cold * 1e3, tk / n * 1e3, tt / n * 1e3, ratio, met ? "met (<= 0.5)" : "MISSED (<= 0.5)");
        TTF_CloseFont(ttf);
    }
    printf("target kit / SDL2_ttf <= 0.5 at 14, 20 and 25 px: %s\n", all_met ? "met" : "MISSED");
    SDL_FreeSurface(surf);
    destroy_bitmap(bmp);
    alfont_destroy_font(kit);
    TTF_Quit();
    alfont_exit();
    return 0;
}
