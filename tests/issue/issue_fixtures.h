// tests/issue/issue_fixtures.h - building real issues and datafiles at test
// time: pictures written by Allegro, datafiles by Allegro's dat tool and our
// mkzin, in a fresh folder of their own.
#ifndef PAGINOR_TESTS_ISSUE_FIXTURES_H
#define PAGINOR_TESTS_ISSUE_FIXTURES_H
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <dirent.h>
#include <algorithm>
#include <string>
#include <vector>
#include <allegro.h>

// Allegro without a display, once per test binary.
inline void start_allegro_for_tests()
{
    static bool started = false;
    if (!started) {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        started = true;
    }
}

// The reader's temporary files of process `pid`, relative to its folder.
inline std::string unpacked_name(long pid)
{
    return "SAVE/datazin." + std::to_string(pid) + ".tmp";
}
inline std::string music_name(long pid)
{
    return "SAVE/tmp." + std::to_string(pid) + ".xm";
}

// The names in `folder`, sorted, joined by spaces ("" when empty or absent).
inline std::string folder_entries(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string &n : names)
        all += (all.empty() ? "" : " ") + n;
    return all;
}

// The reader's temporary files (of any process) in the SAVE folder `save`,
// joined by spaces ("" when there are none).
inline std::string reader_temp_files(const std::string &save)
{
    std::string all, names = folder_entries(save) + " ";
    for (size_t at = 0, sp; (sp = names.find(' ', at)) != std::string::npos; at = sp + 1) {
        std::string n = names.substr(at, sp - at);
        if (n.compare(0, 8, "datazin.") == 0 || n.compare(0, 4, "tmp.") == 0)
            all += (all.empty() ? "" : " ") + n;
    }
    return all;
}

// A fresh folder under /tmp; `tag` names it for whoever looks.
inline std::string make_temp_dir(const char *tag)
{
    std::string tmpl = std::string("/tmp/paginor_") + tag + "_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    const char *dir = mkdtemp(buf.data());
    return dir ? std::string(dir) : std::string();
}

inline bool write_file(const std::string &path, const void *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

inline bool write_text(const std::string &path, const std::string &text)
{
    return write_file(path, text.data(), text.size());
}

inline std::vector<unsigned char> read_whole(const std::string &path)
{
    std::vector<unsigned char> out;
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

inline bool file_exists_at(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Shell-quotes one argument.
inline std::string shell_quote(const std::string &s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

inline int run_quiet(const std::string &cmd)
{
    return system(("(" + cmd + ") > /dev/null 2>&1").c_str());
}

// The issue-building tool in the source tree.
inline std::string mkzin_path()
{
    return std::string(PAGINOR_BINARY_DIR) + "/tools/mkzin/mkzin";
}

// A picture of `w` by `h` at `depth` bits with a pattern that shows rows and
// columns apart, saved by Allegro (BMP version 3, PCX or TGA by extension).
inline bool write_picture(const std::string &path, int w, int h, int depth)
{
    BITMAP *bmp = create_bitmap_ex(depth, w, h);
    if (!bmp)
        return false;
    PALETTE pal;
    for (int i = 0; i < PAL_SIZE; i++) {
        pal[i].r = i & 63;
        pal[i].g = (i * 3) & 63;
        pal[i].b = (i * 7) & 63;
    }
    select_palette(pal);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            putpixel(bmp, x, y, depth == 8 ? (x * 7 + y * 13) & 255
                                           : makecol_depth(depth, x * 9 & 255, y * 5 & 255, (x ^ y) & 255));
    bool ok = save_bitmap(path.c_str(), bmp, pal) == 0;
    unselect_palette();
    destroy_bitmap(bmp);
    return ok;
}

// A picture font: glyph boxes of `w` by `h` on a border of the grabber's
// border colour, in 8-bit colours (`colours` inks per glyph; 1 gives a mono font).
inline bool write_font_picture(const std::string &path, int glyphs, int w, int h, int colours)
{
    int bw = 1 + glyphs * (w + 1), bh = h + 2;
    BITMAP *bmp = create_bitmap_ex(8, bw, bh);
    if (!bmp)
        return false;
    clear_to_color(bmp, 255);
    for (int g = 0; g < glyphs; g++) {
        int x0 = 1 + g * (w + 1);
        rectfill(bmp, x0, 1, x0 + w - 1, h, 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if ((x + y + g) % 3 == 0)
                    putpixel(bmp, x0 + x, 1 + y, 1 + (x + g) % colours);
    }
    PALETTE pal;
    for (int i = 0; i < PAL_SIZE; i++)
        pal[i].r = pal[i].g = pal[i].b = i / 4;
    bool ok = save_bitmap(path.c_str(), bmp, pal) == 0;
    destroy_bitmap(bmp);
    return ok;
}

// A PCM WAV file of `samples` frames.
inline bool write_wav(const std::string &path, int bits, int channels, int samples)
{
    int bytes = samples * channels * bits / 8;
    std::vector<unsigned char> w;
    auto put32 = [&](unsigned v) { for (int i = 0; i < 4; i++) w.push_back((v >> (8 * i)) & 255); };
    auto put16 = [&](unsigned v) { w.push_back(v & 255); w.push_back((v >> 8) & 255); };
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    put32(36 + bytes);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(channels);
    put32(11025);
    put32(11025 * channels * bits / 8);
    put16(channels * bits / 8);
    put16(bits);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    put32(bytes);
    for (int i = 0; i < bytes; i++)
        w.push_back((unsigned char)(i * 37));
    return write_file(path, w.data(), w.size());
}

// A type-0 MIDI file with one short track.
inline bool write_midi(const std::string &path)
{
    const unsigned char midi[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 12,
        0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00,
    };
    return write_file(path, midi, sizeof midi);
}

// Runs Allegro's dat on `target` with `args` (already quoted) from `dir`.
inline bool run_dat(const std::string &dir, const std::string &args)
{
    return run_quiet("cd " + shell_quote(dir) + " && dat " + args) == 0;
}

#endif
