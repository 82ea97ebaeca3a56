// tests/text/compile_fixture.h - the world an article compiles in, for the
// text tests and the markup fuzzer: Allegro without a display, the reader's
// fonts at their real sizes, an issue datafile held in memory, the text area
// and the history; and a walker that checks a compiled stream is well formed.
#ifndef PAGINOR_TESTS_TEXT_COMPILE_FIXTURE_H
#define PAGINOR_TESTS_TEXT_COMPILE_FIXTURE_H
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>
#include <allegro.h>
#include <alfont.h>
#include "text/stream.h"
#include "text/layout.h"
#include "text/compiler.h"
#include "text/polish.h"
#include "text/render.h"
#include "text/metrics.h"
#include "issue/issue.h"
#include "issue/fonts.h"
#include "issue/jpeg.h"
#include "skin/skin.h"
#include "common/visits.h"
#include "common/screen.h"
#include "common/config.h"
#include "common/paths.h"

enum { FIXTURE_OBJECTS = 64, FIXTURE_FONT_SIZE = 14, FIXTURE_AREA_X = 20, FIXTURE_AREA_Y = 30,
       FIXTURE_AREA_W = 600, FIXTURE_AREA_H = 400 };

// One issue in memory: named objects like those dat writes.
struct fixture_issue {
    DATAFILE objects[FIXTURE_OBJECTS + 1];
    DATAFILE_PROPERTY props[FIXTURE_OBJECTS][2];
    char names[FIXTURE_OBJECTS][64];
    std::vector<unsigned char> data[FIXTURE_OBJECTS];
    int count;
};

static inline fixture_issue *fixture_issue_get(void)
{
    static fixture_issue issue;
    return &issue;
}

// Index of object `name`, added when new.
static inline int fixture_slot(const char *name)
{
    fixture_issue *is = fixture_issue_get();
    for (int i = 0; i < is->count; i++)
        if (strcmp(is->names[i], name) == 0)
            return i;
    if (is->count >= FIXTURE_OBJECTS)
        abort();
    int i = is->count++;
    snprintf(is->names[i], sizeof is->names[i], "%s", name);
    is->props[i][0].dat = is->names[i];
    is->props[i][0].type = DAT_NAME;
    is->props[i][1].dat = NULL;
    is->props[i][1].type = DAT_END;
    is->objects[i].prop = is->props[i];
    is->objects[is->count].type = DAT_END;
    is->objects[is->count].dat = NULL;
    is->objects[is->count].prop = NULL;
    return i;
}

// Puts an article (a DATA object) into the issue, replacing one of that name.
static inline void fixture_article(const char *name, const void *markup, size_t size)
{
    fixture_issue *is = fixture_issue_get();
    int i = fixture_slot(name);
    is->data[i].assign((const unsigned char *)markup, (const unsigned char *)markup + size);
    is->data[i].push_back(0);   // never read: the size says where the markup ends
    is->objects[i].type = DAT_DATA;
    is->objects[i].dat = is->data[i].data();
    is->objects[i].size = (long)size;
}

static inline void fixture_bitmap(const char *name, int w, int h)
{
    fixture_issue *is = fixture_issue_get();
    int i = fixture_slot(name);
    if (is->objects[i].type == DAT_BITMAP && is->objects[i].dat)
        destroy_bitmap((BITMAP *)is->objects[i].dat);
    BITMAP *bmp = create_bitmap(w, h);
    clear_to_color(bmp, makecol(10, 20, 30));
    is->objects[i].type = DAT_BITMAP;
    is->objects[i].dat = bmp;
    is->objects[i].size = 0;
}

// A "JPG " object whose bytes the decoder refuses: it loads as a placeholder.
// Puts a "JPG " object of these bytes into the issue, loaded by the reader's
// own datafile loader (so a picture keeps its bytes until it is drawn).
static inline void fixture_jpeg(const char *name, const void *bytes, size_t size)
{
    fixture_issue *is = fixture_issue_get();
    int i = fixture_slot(name);
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    char path[] = "/tmp/paginor_jpegXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        abort();
    if (write(fd, bytes, size) != (ssize_t)size)
        abort();
    close(fd);
    PACKFILE *f = pack_fopen(path, F_READ);
    if (!f)
        abort();
    if (is->objects[i].type == DAT_JPG && is->objects[i].dat)
        destroy_datafile_jpg(is->objects[i].dat);
    is->objects[i].dat = load_datafile_jpg(f, (long)size);
    pack_fclose(f);
    unlink(path);
    is->objects[i].type = DAT_JPG;
    is->objects[i].size = (long)size;
}

static inline void fixture_refused_jpeg(const char *name)
{
    const char junk[] = "not a JPEG at all";
    fixture_jpeg(name, junk, sizeof junk);
}

// A common data file with one bitmap, for the "DATA/" prefix.
static inline DATAFILE *fixture_common_data(void)
{
    static DATAFILE objects[2];
    static DATAFILE_PROPERTY props[2] = { { (char *)"COMMON.BMP", DAT_NAME }, { NULL, DAT_END } };
    if (!objects[0].dat) {
        objects[0].dat = create_bitmap(30, 40);
        objects[0].type = DAT_BITMAP;
        objects[0].prop = props;
        objects[1].type = DAT_END;
    }
    return objects;
}

// Starts Allegro and the text kit once, loads the reader's own fonts at
// their real sizes from the runtime tree (the skin's Arial 14 as the default
// font, DOSAPP.FON at 12 for preformatted text, FONTS/dos_font.dat for ascii
// blocks and the 30 styles of the style table) and puts the issue, the text
// area and the history in place. Returns 0 when the fonts are not there.
static inline int fixture_init(void)
{
    static int done;
    if (done)
        return done > 0;
    done = -1;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 0;
    set_color_depth(32);
    if (alfont_init() != ALFONT_OK)
        return 0;
    snprintf(sys_path_str, PATH_SIZE, "%s/SYSTEM", PAGINOR_APP_DIR);
    snprintf(exe_path, PATH_SIZE, "%s/", PAGINOR_APP_DIR);
    static const char *const needed[] = { "SYSTEM/fonts/Arial.ttf", "SYSTEM/fonts/DOSAPP.FON", "FONTS/dos_font.dat" };
    for (const char *n : needed) {
        std::string path = std::string(PAGINOR_APP_DIR) + "/" + n;
        if (access(path.c_str(), R_OK) != 0)
            return 0;
    }
    load_font(&default_font, "Arial.ttf", FIXTURE_FONT_SIZE);
    load_font(&pre_font, "DOSAPP.FON", 12);
    load_font_styles();
    if (!default_font || !pre_font || !dos_font || font_styles_nr != FONT_STYLES_SIZE)
        return 0;
    fixture_slot("INDEX.HTM");
    fixture_article("INDEX.HTM", "<BODY>index", 11);
    zin_data = fixture_issue_get()->objects;
    zin_data_data = fixture_common_data();
    text_area.x1 = FIXTURE_AREA_X;
    text_area.y1 = FIXTURE_AREA_Y;
    text_area.x2 = FIXTURE_AREA_X + FIXTURE_AREA_W;
    text_area.y2 = FIXTURE_AREA_Y + FIXTURE_AREA_H;
    text_area_w = FIXTURE_AREA_W;
    text_area_h = FIXTURE_AREA_H;
    links_level = (link_entry *)calloc(HISTORY_SIZE, sizeof(link_entry));
    done = 1;
    return 1;
}

// Compiles `markup` as the article "T.HTM" with a fresh history position.
static inline std::vector<unsigned char> fixture_compile(const std::string &markup)
{
    fixture_article("T.HTM", markup.data(), markup.size());
    release_compiled_text();
    links_level_nr = 0;
    links_level_history_nr = 0;
    compile_text("T.HTM");
    return std::vector<unsigned char>(compiled_text, compiled_text + compiled_text_count);
}

// Checks that the stream is made of items valid for the mode they stand in and
// ends with the end code, within the buffer, and that the line break ending
// a row of text is as tall as its line metrics say. Returns NULL when it is, else
// what is wrong and where (in a static buffer).
static inline const char *walk_stream(const unsigned char *s, int count, int capacity, int links_count)
{
    static char why[128];
#define WALK_FAIL(msg)                                                                   \
    do {                                                                                 \
        snprintf(why, sizeof why, "%s at %d (byte %d)", msg, i, i < count ? s[i] : -1); \
        return why;                                                                      \
    } while (0)
    int i = 0, mode = 0, row_height = -1;
    if (count < 1 || count > capacity)
        WALK_FAIL("length outside the buffer");
    if (s[count - 1] != TS_END)
        WALK_FAIL("no end code at the end");
    while (i < count) {
        int left = count - i;
        int b = s[i];
        if (mode != 0) {
            if (i == count - 1 && b == TS_END)
                return NULL;   // an article that leaves a raw block open
            if (b == 10 || b >= 32) { i++; continue; }
            if (mode == 2 && b == TS_WIDE_CHAR) {
                if (left < 3 || get_word(s + i + 1) < 256) WALK_FAIL("bad wide character");
                i += 3; continue;
            }
            if (mode == 1 && b == TS_ASCII && left >= 2 && s[i + 1] == TS_ASCII_END) { mode = 0; i += 2; continue; }
            if (mode == 2 && b == TS_PRE && left >= 2 && s[i + 1] == TS_OFF) { mode = 0; i += 2; continue; }
            WALK_FAIL("no item of a raw block");
        }
        if (b >= 32) { i++; continue; }
        switch (b) {
        case TS_COLOR: case TS_BGCOLOR:
            if (left < 4) WALK_FAIL("colour cut off");
            i += 4; break;
        case TS_FONT_CLASS:
            if (left < 3 || get_word(s + i + 1) >= FONT_STYLES_SIZE) WALK_FAIL("bad font class");
            i += 3; break;
        case TS_LINE_OFFSET:
            if (left < 3 || get_word(s + i + 1) > (unsigned)text_area_w) WALK_FAIL("bad line offset");
            i += 3; break;
        case TS_LINE_METRICS:
            if (left < 5 || get_word(s + i + 1) + get_word(s + i + 3) == 0) WALK_FAIL("bad line metrics");
            row_height = (int)(get_word(s + i + 1) + get_word(s + i + 3));
            i += 5; break;
        case TS_WIDE_CHAR:
            if (left < 3 || get_word(s + i + 1) < 256) WALK_FAIL("bad wide character");
            i += 3; break;
        case TS_FONT_END: case TS_RULE:
            i += 1; break;
        case TS_CENTER:
            if (left < 2 || (s[i + 1] != TS_ON && s[i + 1] != TS_OFF)) WALK_FAIL("bad centre");
            i += 2; break;
        case TS_LOGO: case TS_IMAGE: {
            if (left < 4 || (s[i + 1] != TS_ON && s[i + 1] != TS_DATA_PICTURE) || s[i + 2] == TS_NAME_END)
                WALK_FAIL("bad picture");
            int j = i + 2;
            while (j < count && s[j] != TS_NAME_END) j++;
            if (j >= count) WALK_FAIL("picture name not ended");
            j++;
            if (b == TS_IMAGE) {
                if (count - j < 5 || s[j] != TS_IMAGE_ADVANCE) WALK_FAIL("image without its advance");
                j += 5;
            }
            i = j; break;
        }
        case TS_LINK:
            if (left >= 2 && s[i + 1] == TS_OFF) { i += 2; break; }
            if (left < 4 || s[i + 1] != TS_ON || (int)get_word(s + i + 2) >= links_count)
                WALK_FAIL("bad link mark");
            i += 4; break;
        case TS_LINE_BREAK:
            if (left < 3) WALK_FAIL("line break cut off");
            if (row_height >= 0 && (int)get_word(s + i + 1) != row_height)
                WALK_FAIL("line break not as tall as its row's metrics");
            row_height = -1;
            i += 3; break;
        case TS_PRE:
            if (left < 2 || s[i + 1] != TS_ON) WALK_FAIL("bad preformatted begin");
            mode = 2; row_height = -1; i += 2; break;
        case TS_ASCII:
            if (left < 2 || s[i + 1] != TS_ON) WALK_FAIL("bad ascii begin");
            mode = 1; row_height = -1; i += 2; break;
        case TS_END:
            if (i != count - 1) WALK_FAIL("end code before the end");
            return NULL;
        default:
            WALK_FAIL("no item of normal mode");
        }
    }
    WALK_FAIL("ran past the end");
#undef WALK_FAIL
}

// The stream `s` without its line metrics items; each one's ascent and
// descent go to `metrics` when given.
static inline std::vector<unsigned char> without_line_metrics(const std::vector<unsigned char> &s,
                                                              std::vector<std::pair<int, int>> *metrics = nullptr)
{
    std::vector<unsigned char> out;
    const unsigned char *p = s.data(), *end = s.data() + s.size();
    int mode = 0;
    while (p < end) {
        unsigned char b = *p;
        const unsigned char *next = p + 1;
        if (mode) {
            if (end - p >= 2 && ((mode == 1 && b == TS_ASCII && p[1] == TS_ASCII_END) || (mode == 2 && b == TS_PRE && p[1] == TS_OFF))) {
                mode = 0;
                next = p + 2;
            }
        } else if (b == TS_LINE_METRICS && end - p >= 5) {
            if (metrics)
                metrics->push_back({ (int)get_word(p + 1), (int)get_word(p + 3) });
            p += 5;
            continue;
        } else if (b < 32) {
            if ((b == TS_ASCII || b == TS_PRE) && end - p >= 2 && p[1] == TS_ON)
                mode = b == TS_ASCII ? 1 : 2;
            next = b == TS_LINE_BREAK ? std::min(p + 3, end) : skip_stream_operands(b, p + 1, end);
            if ((b == TS_ASCII || b == TS_PRE) && mode)
                next = p + 2;
        }
        out.insert(out.end(), p, next);
        p = next;
    }
    return out;
}

// Height of a line of text in font `f` and the default font: the tallest
// ascent over the deepest descent.
static inline int fixture_line_height(ALFONT_FONT *f)
{
    type_box d = text_type_box(default_font), b = text_type_box(f);
    return std::max(d.ascent, b.ascent) + std::max(d.descent, b.descent);
}

// The walker over the current article.
static inline const char *walk_current(void)
{
    return walk_stream(compiled_text, compiled_text_count, compiled_text_size, LINK_ENTRIES_MAX);
}

#endif
