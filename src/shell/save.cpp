// src/shell/save.cpp - writing the current article as text.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <allegro.h>
#include "shell/save.h"
#include "common/visits.h"
#include "common/paths.h"
#include "text/stream.h"
#include "text/polish.h"
#include "common/words.h"
#include "common/uifont.h"

void reduce_article_name(const char *name, char *out, int size)
{
    int n = 0;
    for (const char *p = name; *p && n < size - 1; p++) {
        unsigned char c = (unsigned char)*p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '.' || c == '-' || c == '_')
            out[n++] = (char)c;
    }
    out[n] = 0;
    if (n == 0)
        snprintf(out, size, "article");
}

// The ascii font's glyphs are those of the DOS code page.
enum { SAVE_DOS_CODEPAGE = 437, NOTICE_MS = 4000 };

// Writes the UTF-8 bytes of a code point below 0x10000.
static int put_utf8(FILE *f, unsigned int u)
{
    if (u < 0x80)
        return fputc((int)u, f) != EOF;
    if (u < 0x800)
        return fputc(0xc0 | (u >> 6), f) != EOF && fputc(0x80 | (u & 0x3f), f) != EOF;
    return fputc(0xe0 | (u >> 12), f) != EOF && fputc(0x80 | ((u >> 6) & 0x3f), f) != EOF
        && fputc(0x80 | (u & 0x3f), f) != EOF;
}

// The character the renderer draws for byte `b` of an ascii block (the
// ascii font's glyph of that byte), of a preformatted block (the code page
// in force, DOS when none) or of normal text (a Polish letter code, else
// the code page in force).
static unsigned int drawn_char(int mode_ascii, int mode_pre, unsigned char b)
{
    if (b < 128)
        return b;
    if (mode_ascii)
        return codepage_to_unicode(SAVE_DOS_CODEPAGE, b);
    if (mode_pre)
        return codepage_to_unicode(char_codepage ? char_codepage : SAVE_DOS_CODEPAGE, b);
    if (b < POLISH_CODE_FIRST + POLISH_LETTERS)
        return polish_unicode[b - POLISH_CODE_FIRST];
    return codepage_to_unicode(char_codepage, b);
}

int write_article_text(FILE *f)
{
    if (!compiled_text)
        return 1;
    const unsigned char *p = compiled_text;
    const unsigned char *end = compiled_text + compiled_text_count;
    enum { NORMAL, ASCII, PRE } mode = NORMAL;
    int ok = 1, last = '\n';
    while (p < end && ok) {
        unsigned char c = *p++;
        if (mode != NORMAL) {
            unsigned char closer = mode == ASCII ? TS_ASCII : TS_PRE;
            unsigned char closer_arg = mode == ASCII ? TS_ASCII_END : TS_OFF;
            if (c == closer && p < end && *p == closer_arg) {
                p++;
                mode = NORMAL;
                // The pen goes back to the left edge: what follows is a new line.
                if (last != '\n')
                    ok = fputc('\n', f) != EOF;
                last = '\n';
            } else if (mode == PRE && stream_wide_char(p - 1, end)) {
                ok = put_utf8(f, get_word(p));
                p += 2;
                last = 'x';
            } else if (c == TS_LINE_BREAK) {
                ok = fputc(c, f) != EOF;
                last = c;
            } else if (c >= 32) {
                ok = put_utf8(f, drawn_char(mode == ASCII, mode == PRE, c));
                last = c;
            }
            continue;
        }
        if (c == TS_END)
            break;
        if (c >= 32) {
            ok = put_utf8(f, drawn_char(0, 0, c));
            last = c;
        } else if (c == TS_LINE_BREAK) {
            ok = fputc('\n', f) != EOF;
            last = '\n';
            p += end - p < 2 ? end - p : 2;
        } else if (stream_wide_char(p - 1, end)) {
            ok = put_utf8(f, get_word(p));
            p += 2;
            last = 'x';
        } else if (c == TS_ASCII || c == TS_PRE) {
            if (p < end)
                p++;
            mode = c == TS_ASCII ? ASCII : PRE;
        } else if (c < 32) {
            p = skip_stream_operands(c, p, end);
        }
    }
    return ok;
}

char save_notice[SAVE_NOTICE_SIZE];
static long notice_until_ms;

static long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Installed: the saved articles go into the documents folder's Paginor
// folder (made when missing), each into a new file: "<name>.txt", or
// "<name>-2.txt" and on when that name is taken, so that no file of the
// user's is written over. The file, or NULL with errno's value in *error.
static FILE *create_in_documents(const char *name, char *path, int size, int *error)
{
    if (!make_folders(documents_dir)) {
        *error = errno ? errno : EACCES;
        return NULL;
    }
    for (int n = 1; n < 1000; n++) {
        int len = n == 1 ? snprintf(path, size, "%s%s.txt", documents_dir, name)
                         : snprintf(path, size, "%s%s-%d.txt", documents_dir, name, n);
        if (len < 0 || len >= size) {
            *error = ENAMETOOLONG;
            return NULL;
        }
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            FILE *f = fdopen(fd, "wb");
            if (!f)
                close(fd);
            return f;
        }
        if (errno != EEXIST) {
            *error = errno;
            return NULL;
        }
    }
    *error = EEXIST;
    return NULL;
}

// Beside the program: the text goes into "<path>.<pid>.tmp" of this reader
// and is renamed over <path> only once it is whole, so that a save that
// fails (a full disk, a file-size limit) leaves the earlier save as it was,
// and a link standing at <path> is replaced, never written through. The
// file, or NULL with errno's value in *error.
static FILE *create_beside(const char *path, char *tmp, int size, int *error)
{
    int len = snprintf(tmp, size, "%s.%ld.tmp", path, (long)getpid());
    if (len < 0 || len >= size) {
        *error = ENAMETOOLONG;
        return NULL;
    }
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : NULL;
    if (!f) {
        *error = errno;
        if (fd >= 0) {
            close(fd);
            remove(tmp);
        }
    }
    return f;
}

void save_article(void)
{
    char name[LINK_NAME_SIZE], relative[LINK_NAME_SIZE + 16], path[PATH_SIZE], tmp[PATH_SIZE + 32];
    tmp[0] = 0;
    reduce_article_name(links_level ? links_level[links_level_nr].name : "", name, sizeof name);
    snprintf(relative, sizeof relative, "SAVE/%s.txt", name);
    // A save never ends the reader: a path too long for its buffer is a
    // file that cannot be written.
    int error = ENAMETOOLONG;
    FILE *f = NULL;
    int len;
    if (layout == LAYOUT_INSTALLED) {
        snprintf(relative, sizeof relative, "%s.txt", name);
        f = create_in_documents(name, path, sizeof path, &error);
        len = f ? (int)strlen(path) : -1;
    } else {
        len = snprintf(path, sizeof path, "%s%s", exe_path, relative);
        if (len > 0 && len < (int)sizeof path)
            f = create_beside(path, tmp, sizeof tmp, &error);
    }
    int ok = f != NULL;
    if (f) {
        errno = 0;
        ok = write_article_text(f);
        ok = fclose(f) == 0 && ok;
        error = errno ? errno : EIO;
        if (ok && tmp[0] && rename(tmp, path) != 0) {
            error = errno;
            ok = 0;
        }
        if (!ok)
            remove(tmp[0] ? tmp : path);   // a cut text is no save
    }
    if (ok)
        snprintf(save_notice, sizeof save_notice, _("Saved: %s"), path);
    else
        snprintf(save_notice, sizeof save_notice, _("Cannot save %s (%s)."), relative, strerror(error));
    notice_until_ms = now_ms() + NOTICE_MS;
}

void show_notice(const char *text)
{
    snprintf(save_notice, sizeof save_notice, "%s", text);
    notice_until_ms = now_ms() + NOTICE_MS;
}

long save_notice_left_ms(void)
{
    if (!save_notice[0])
        return -1;
    long left = notice_until_ms - now_ms();
    return left > 0 ? left : 0;
}

void clear_save_notice(void)
{
    save_notice[0] = 0;
}

void draw_save_notice(BITMAP *page, int x1, int y2, int x2)
{
    if (!save_notice[0])
        return;
    if (now_ms() >= notice_until_ms) {
        save_notice[0] = 0;
        return;
    }
    // One line of the reader's own font on a dark strip at the text area's
    // foot; a text wider than the area shows its end, the file's name.
    FONT *f = ui_font();
    int room = x2 - x1 - 8;
    const char *text = save_notice;
    while (*text && text_length(f, text) > room) {
        text++;
        while (((unsigned char)*text & 0xC0) == 0x80)
            text++;
    }
    rectfill(page, x1, y2 - text_height(f), x2 - 1, y2 - 1, makecol(32, 32, 32));
    textout_ex(page, f, text, x1 + 4, y2 - text_height(f), makecol(255, 255, 255), -1);
}
