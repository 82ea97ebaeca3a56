// src/shell/marks.cpp - bookmarks and the last place read, from the reader.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <allegro.h>
#include "shell/marks.h"
#include "shell/history.h"
#include "shell/panel.h"
#include "shell/pointer.h"
#include "shell/save.h"
#include "bookmarks/bookmarks.h"
#include "common/paths.h"
#include "common/screen.h"
#include "issue/issue.h"
#include "text/render.h"
#include "windows/marks.h"
#include "common/words.h"
#include "common/allbase.h"

static const char marks_file_s[] = "SAVE/bookmarks.cfg";
static const char marks_error_s[] = N_("Cannot save SAVE/bookmarks.cfg.");
static int loaded;

// The file's path; 0 when it does not fit (then there are no bookmarks).
static int marks_path(char *path, int size)
{
    return own_path(path, size, marks_file_s);
}

// Writes every place; the file's folder is made first where it is missing.
static int save_marks(const char *path)
{
    char again[PATH_SIZE + 32];
    return own_path_to_write(again, sizeof again, marks_file_s) && bookmarks_save(path);
}

int bookmarks_file_path(char *path, int size)
{
    return marks_path(path, size);
}

// Reads this issue's places once.
static int load_once(char *path, int size)
{
    if (!marks_path(path, size))
        return 0;
    if (!loaded) {
        // The hash of the bytes the unpacking read: the issue is never opened
        // again by name (a FIFO would wait for ever). An issue whose reading
        // failed keeps its places under its ident alone.
        issue_key key;
        memset(&key, 0, sizeof key);
        snprintf(key.ident, sizeof key.ident, "%s", ident_str);
        key.hash = zin_file_hash_known ? zin_file_hash : 0;
        bookmarks_load(path, &key);
        loaded = 1;
    }
    return 1;
}

static const char *current_article(void)
{
    return links_level ? links_level[links_level_nr].name : "";
}

void add_bookmark_here(void)
{
    char path[PATH_SIZE + 32];
    if (!load_once(path, sizeof path) || !current_article()[0])
        return;
    bookmarks_add(current_article(), text_start_pos_y);
    if (!save_marks(path)) {
        show_refusal(_(marks_error_s), strerror(errno));
        return;
    }
    char notice[LINK_NAME_SIZE + 64];
    snprintf(notice, sizeof notice, _("Bookmark added: %s"), current_article());
    show_notice(notice);
}

void open_last_place(int page)
{
    char path[PATH_SIZE + 32];
    if (!marks_path(path, sizeof path) || !file_exists(path, FA_ALL, NULL))
        return;
    if (!load_once(path, sizeof path) || !last_place_set || !last_place.article[0])
        return;
    if (ustricmp(last_place.article, current_article()) == 0) {
        // The article open now, at the place it was read to.
        measure_current_article();
        place_page_at(last_place.y, page);
        return;
    }
    go_to_place(last_place.article, last_place.y, page);
}

void go_to_place(const char *article, int y, int page)
{
    char name[LINK_NAME_SIZE];
    snprintf(name, sizeof name, "%s", article);
    history_follow(name);
    if (!text_area_bitmap)
        return;
    // A pass from the top gives the article's height.
    measure_current_article();
    place_page_at(y, page);
}

void open_bookmarks_window(int page)
{
    char path[PATH_SIZE + 32];
    if (!load_once(path, sizeof path))
        return;
    int changed = 0;
    show_mouse(screen);
    int choice = do_bookmarks(&changed);
    show_mouse(NULL);
    after_window();
    if (changed && !save_marks(path))
        show_refusal(_(marks_error_s), strerror(errno));
    if (choice == MARKS_LAST_PLACE && last_place_set)
        go_to_place(last_place.article, last_place.y, page);
    else if (choice >= 0 && choice < bookmarks_nr)
        go_to_place(bookmarks[choice].article, bookmarks[choice].y, page);
}

void keep_last_place(void)
{
    const char *name = current_article();
    if (!name[0])
        return;
    int at_start = ustricmp(name, "index.htm") == 0 && text_start_pos_y == 0;
    if (!loaded && at_start) {
        // Nothing read yet that a restart could not give: no file for it,
        // unless one already holds a last place of this issue.
        char path[PATH_SIZE + 32];
        if (!marks_path(path, sizeof path) || !file_exists(path, FA_ALL, NULL))
            return;
    }
    char path[PATH_SIZE + 32];
    if (!load_once(path, sizeof path))
        return;
    if (at_start && !last_place_set)
        return;
    if (last_place_set && last_place.y == text_start_pos_y && strcmp(last_place.article, name) == 0)
        return;
    bookmarks_set_last(name, text_start_pos_y);
    if (!save_marks(path))
        fprintf(stderr, _("Paginor: %s could not be written; the last place read is not kept\n"), path);
}
