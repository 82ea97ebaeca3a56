// tests/demo/engine.cpp - the text engine in the test's own process.
#include "engine.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>

#include <alfont.h>

#include "issue/datacheck.h"
#include "issue/fonts.h"
#include "issue/issue.h"
#include "issue/jpeg.h"
#include "shell/history.h"
#include "common/config.h"
#include "common/screen.h"
#include "skin/skin.h"
#include "text/compiler.h"
#include "text/render.h"
#include "text/stream.h"

// Compiles and draws articles inside the test process and compares the result with a screen grab.
// engine_open has to come first: it starts the libraries once and loads a skin and an issue into
// the engine's globals, which the drawing and measuring functions then read. Drawn articles are
// kept by name, and a change of skin or issue empties that store, since both decide how an article
// looks.
static const std::string app = PAGINOR_APP_DIR;
static std::map<std::string, article_view> views;
static int skin_in_use = -1;
static std::string issue_in_use, common_in_use;

std::string upper(std::string s)
{
    // toupper is undefined for negative values other than EOF, so bytes above 127 go through
    // unsigned char first.
    for (char &c : s)
        c = (char)toupper((unsigned char)c);
    return s;
}

static int start_once(void)
{
    static int started = -1;
    if (started != -1)
        return started;
    started = 0;
    // Drawing goes to memory bitmaps, so no display driver is needed. Colour depth and conversion
    // are set before any picture is loaded, because they apply at loading time.
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    set_color_conversion(COLORCONV_TOTAL);
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    alfont_init();
    snprintf(sys_path_str, PATH_SIZE, "%s/SYSTEM", app.c_str());
    create_history();
    started = 1;
    return 1;
}

// The skin as the start-up loads it. Without a skin file the engine looks in
// a folder of its own that has the ascii font but no SKINS.
static int set_skin(int shipped)
{
    if (shipped)
        snprintf(exe_path, PATH_SIZE, "%s/", app.c_str());
    else {
        static std::string bare;
        if (bare.empty()) {
            char tmpl[] = "/tmp/paginor-engine-XXXXXX";
            if (!mkdtemp(tmpl))
                return 0;
            bare = tmpl;
            if (symlink((app + "/FONTS").c_str(), (bare + "/FONTS").c_str()) != 0)
                return 0;
        }
        snprintf(exe_path, PATH_SIZE, "%s/", bare.c_str());
    }
    reset_skin();
    load_skin();
    text_area_w = text_area.x2 - text_area.x1;
    text_area_h = text_area.y2 - text_area.y1;
    text_move = alfont_text_height(default_font);
    static int styles = 0;
    // Font styles are loaded once per process and stay through later changes of skin.
    if (!styles) {
        load_font_styles();
        styles = 1;
    }
    return skin_bitmap(SKIN_BACKGROUND) != NULL;
}

static int set_issue(const std::string &zin, const std::string &common)
{
    // A name of its own: tests run side by side in processes of their own.
    char tmpl[] = "/tmp/paginor-engine-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        return 0;
    close(fd);
    std::string unpacked = tmpl;
    if (run_command({ "sh", "-c", "bzip2 -dc '" + zin + "' > " + unpacked }) != 0) {
        remove(unpacked.c_str());
        return 0;
    }
    zin_data = load_checked_datafile(unpacked.c_str());
    remove(unpacked.c_str());
    zin_data_data = common.empty() ? NULL : load_checked_datafile(common.c_str());
    return zin_data && (common.empty() || zin_data_data);
}

int engine_open(const std::string &zin, const std::string &common, int shipped_skin)
{
    if (!start_once())
        return 0;
    if (shipped_skin != skin_in_use) {
        views.clear();
        // Forgotten before the load, so a skin that failed is tried again by the next call.
        skin_in_use = -1;
        if (!set_skin(shipped_skin))
            return 0;
        skin_in_use = shipped_skin;
    }
    if (zin != issue_in_use || common != common_in_use) {
        views.clear();
        issue_in_use.clear();
        if (!set_issue(zin, common))
            return 0;
        issue_in_use = zin;
        common_in_use = common;
    }
    return 1;
}

const article_view &engine_view(const std::string &name)
{
    // Upper case makes "index.htm" and "INDEX.HTM" share one entry.
    std::string key = upper(name);
    auto it = views.find(key);
    if (it != views.end())
        return it->second;
    release_compiled_text();
    links_level_nr = links_level_history_nr = 0;
    compile_text(key.c_str());
    article_view v;
    v.links.assign(links, links + link_nr);
    v.page = create_bitmap(text_area_w, text_area_h);
    // The page's pixel (0,0) is the screen's (text_area.x1, text_area.y1); engine_match adds the
    // same offset back.
    blit(skin_bitmap(SKIN_BACKGROUND), v.page, text_area.x1, text_area.y1, 0, 0, text_area_w, text_area_h);
    text_area_bitmap = v.page;
    reset_renderer();
    display_text();
    // The reference points into the map: adding other articles leaves it valid, but it dies when
    // engine_open clears the map.
    return views[key] = v;
}

double engine_match(const rgb_image *img, const article_view &v)
{
    long same = 0, all = 0;
    for (int y = 0; y < v.page->h; y++)
        for (int x = 0; x < v.page->w; x++) {
            int p = getpixel(v.page, x, y);
            rgb c = pixel_at(img, text_area.x1 + x, text_area.y1 + y);
            all++;
            same += near_colour(c, getr(p), getg(p), getb(p), 10);
        }
    return (double)same / all;
}

int engine_link_point(const link_entry &l, int *x, int *y)
{
    int line = text_move > 0 ? text_move : 14;
    // An entry without a height gets one text line, and one without a width gets 10 pixels. With
    // x1 = x2 = 100 the right edge becomes 110 and the click lands at 105.
    int y2 = l.y2 > l.y1 ? l.y2 : l.y1 + line;
    int x2 = l.x2 > l.x1 ? l.x2 : l.x1 + 10;
    *x = (l.x1 + x2) / 2;
    *y = (l.y1 + y2) / 2;
    return *y > text_area.y1 + 2 && *y < text_area.y2 - 2;
}
