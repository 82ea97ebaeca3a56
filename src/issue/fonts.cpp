// src/issue/fonts.cpp - loading the reader's fonts from the system font
// folder, the ascii font from FONTS/dos_font.dat, and the table of the 30
// named font styles.
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <dirent.h>
#include <unistd.h>
#include <allegro.h>
#include <alfont.h>
#include "issue/datacheck.h"
#include "issue/fonts.h"
#include "common/allbase.h"
#include "common/config.h"
#include "common/words.h"

static const char font_missing_s[] = N_("Font not found.");
static const char pre_font_file_s[] = "DOSAPP.FON";

// The styles that a FONT tag's CLASS chooses; the index is the one the
// compiled stream carries. Four families at 14/15, 20 and 25 pixels.
static const struct {
    const char *name, *file;
    int size;
} style_table[] = {
    /* (name)       (file)          (size) */
    { "arial14",    "arial.ttf",    14 },   // 0
    { "arial14b",   "arialbd.ttf",  14 },
    { "arial14i",   "ariali.ttf",   14 },
    { "arial20",    "arial.ttf",    20 },
    { "arial20b",   "arialbd.ttf",  20 },
    { "arial20i",   "ariali.ttf",   20 },   // 5
    { "arial25",    "arial.ttf",    25 },
    { "arial25b",   "arialbd.ttf",  25 },
    { "arial25i",   "ariali.ttf",   25 },
    { "impact15",   "impact.ttf",   15 },
    { "impact20",   "impact.ttf",   20 },   // 10
    { "impact25",   "impact.ttf",   25 },
    { "times15",    "times.ttf",    15 },
    { "times15b",   "timesbd.ttf",  15 },
    { "times15i",   "timesi.ttf",   15 },
    { "times20",    "times.ttf",    20 },   // 15
    { "times20b",   "timesbd.ttf",  20 },
    { "times20i",   "timesi.ttf",   20 },
    { "times25",    "times.ttf",    25 },
    { "times25b",   "timesbd.ttf",  25 },
    { "times25i",   "timesi.ttf",   25 },   // 20
    { "cour15",     "cour.ttf",     15 },
    { "cour15b",    "courbd.ttf",   15 },
    { "cour15i",    "couri.ttf",    15 },
    { "cour20",     "cour.ttf",     20 },
    { "cour20b",    "courbd.ttf",   20 },   // 25
    { "cour20i",    "couri.ttf",    20 },
    { "cour25",     "cour.ttf",     25 },
    { "cour25b",    "courbd.ttf",   25 },
    { "cour25i",    "couri.ttf",    25 },
};
static_assert(sizeof style_table / sizeof style_table[0] == FONT_STYLES_SIZE, "one row per style record");

// Writes sys_path_str + "/fonts/" + file into font_path; 0 when it does not fit.
static int make_font_path(const char *file)
{
    int n = snprintf(font_path, sizeof font_path, "%s/fonts/%s", sys_path_str, file);
    return n >= 0 && n < (int)sizeof font_path;
}

// Windows-era font names come in any case: finds an entry of the fonts
// folder that equals `file` ignoring case, other than `file` itself, and
// loads it. Returns NULL when there is none or none loads.
static ALFONT_FONT *load_font_ignoring_case(const char *file)
{
    char pattern[PATH_SIZE];
    int n = snprintf(pattern, sizeof pattern, "%s/fonts/*", sys_path_str);
    if (n < 0 || n >= (int)sizeof pattern)
        return NULL;
    int old_format = get_uformat();
    set_uformat(U_UTF8);   // file names are bytes; UTF-8 passes them through
    ALFONT_FONT *f = NULL;
    struct al_ffblk info;
    if (al_findfirst(pattern, &info, FA_ALL & ~FA_DIREC) == 0) {
        do {
            if (strcmp(info.name, file) != 0 && strcasecmp(info.name, file) == 0 && make_font_path(info.name))
                f = alfont_load_font(font_path);
        } while (!f && al_findnext(&info) == 0);
        al_findclose(&info);
    }
    set_uformat(old_format);
    return f;
}

// The end for a font that is not there: which file, and how to set the
// folder right, on standard error; then the message box.
[[noreturn]] static void font_missing(const char *path)
{
    fprintf(stderr, _("Paginor: font not found: %s (the system folder is \"%s\"; paginor -s sets it)\n"), path,
            sys_path_str);
    fflush(stderr);
    FatalError(_(font_missing_s));
}

void load_font(ALFONT_FONT **handle, const char *file, int size)
{
    ALFONT_FONT *f = NULL;
    if (make_font_path(file))
        f = alfont_load_font(font_path);
    if (!f)
        f = load_font_ignoring_case(file);
    *handle = f;
    if (!f) {
        char wanted[PATH_SIZE + FONT_NAME_SIZE + 8];
        snprintf(wanted, sizeof wanted, "%s/fonts/%s", sys_path_str, file);
        // A font that is there but could not be read into memory is no
        // missing font: "paginor -s" would not help.
        if (alfont_failed_for_memory()) {
            fprintf(stderr, _("Paginor: out of memory loading the font %s\n"), wanted);
            fflush(stderr);
            FatalErrorAfterReport(_("Out of memory."));
        }
        font_missing(wanted);
    }
    alfont_set_font_size(f, 0, size);
}

// True when `folder` holds a readable file called `file`, or one whose name
// equals it ignoring case (the rule load_font finds fonts by).
static int font_file_there(const char *folder, const char *file)
{
    char path[PATH_SIZE + FONT_NAME_SIZE + 8];
    int n = snprintf(path, sizeof path, "%s/%s", folder, file);
    if (n > 0 && n < (int)sizeof path && access(path, R_OK) == 0)
        return 1;
    DIR *dir = opendir(folder);
    if (!dir)
        return 0;
    int found = 0;
    while (struct dirent *e = readdir(dir)) {
        if (strcasecmp(e->d_name, file) != 0)
            continue;
        n = snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
        if (n > 0 && n < (int)sizeof path && access(path, R_OK) == 0) {
            found = 1;
            break;
        }
    }
    closedir(dir);
    return found;
}

const char *missing_font_file(const char *system_path)
{
    char folder[PATH_SIZE + 8];
    int n = snprintf(folder, sizeof folder, "%s/fonts", system_path);
    if (n < 0 || n >= (int)sizeof folder)
        return style_table[0].file;
    if (!font_file_there(folder, pre_font_file_s))
        return pre_font_file_s;
    for (const auto &style : style_table)
        if (!font_file_there(folder, style.file))
            return style.file;
    return NULL;
}

void create_font_style(const char *name, const char *file, int size)
{
    if (font_styles_nr < 0 || font_styles_nr >= FONT_STYLES_SIZE)
        return;
    font_style *s = &font_styles[font_styles_nr];
    load_font(&s->font, file, size);
    // At most STYLE_NAME_SIZE - 1 characters, so the name always ends in a zero.
    int i;
    for (i = 0; i < STYLE_NAME_SIZE - 1 && name[i]; i++)
        s->name[i] = name[i] >= 'a' && name[i] <= 'z' ? name[i] - 'a' + 'A' : name[i];
    s->name[i] = 0;
    font_styles_nr++;
}

void load_font_styles(void)
{
    char path[PATH_SIZE];
    make_path(path, sizeof path, "FONTS/dos_font.dat");
    dos_font_data = load_checked_datafile(path);
    if (!dos_font_data || dos_font_data[0].type != DAT_FONT || !dos_font_data[0].dat) {
        // A datafile without a font first would hand the renderer a font
        // that is not there.
        if (dos_font_data)
            unload_datafile(dos_font_data);
        dos_font_data = NULL;
        dos_font = NULL;
        font_missing(path);
    }
    dos_font = (FONT *)dos_font_data[0].dat;
    font_styles_nr = 0;
    for (int i = 0; i < FONT_STYLES_SIZE; i++)
        create_font_style(style_table[i].name, style_table[i].file, style_table[i].size);
}

void reset_fonts(void)
{
    default_font = NULL;
    default_font_name[0] = 0;
    default_font_size = 0;
    pre_font = NULL;
    pre_font_name[0] = 0;
    pre_font_size = 0;
    dos_font_data = NULL;
    dos_font = NULL;
    memset(font_styles, 0, sizeof font_styles);
    font_styles_nr = 0;
    font_path[0] = 0;
}
