// src/shell/save.cpp - writing the current article as text.
#include <stdio.h>
#include <allegro.h>
#include "shell/save.h"
#include "common/visits.h"
#include "common/paths.h"
#include "text/stream.h"
#include "text/polish.h"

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

// Writes the UTF-8 bytes of a code point below 0x800.
static int put_utf8(FILE *f, unsigned int u)
{
    if (u < 0x80)
        return fputc((int)u, f) != EOF;
    return fputc(0xc0 | (u >> 6), f) != EOF && fputc(0x80 | (u & 0x3f), f) != EOF;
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
            } else if (c == TS_LINE_BREAK || c >= 32) {
                ok = fputc(c, f) != EOF;
                last = c;
            }
            continue;
        }
        if (c == TS_END)
            break;
        if (c >= 32 && c < 128) {
            ok = fputc(c, f) != EOF;
            last = c;
        } else if (c >= POLISH_CODE_FIRST && c < POLISH_CODE_FIRST + POLISH_LETTERS) {
            ok = put_utf8(f, polish_unicode[c - POLISH_CODE_FIRST]);
            last = c;
        } else if (c == TS_LINE_BREAK) {
            ok = fputc('\n', f) != EOF;
            last = '\n';
            p += end - p < 2 ? end - p : 2;
        } else if (c == TS_ASCII || c == TS_PRE) {
            if (p < end)
                p++;
            mode = c == TS_ASCII ? ASCII : PRE;
        } else if (c < 32) {
            int n = stream_operand_bytes(c, p, end);
            if (n < 0) {
                if (p < end)
                    p++;
                while (p < end && *p != TS_NAME_END)
                    p++;
                if (p < end)
                    p++;
            } else {
                p += end - p < n ? end - p : n;
            }
        }
    }
    return ok;
}

void save_article(void)
{
    char name[LINK_NAME_SIZE], relative[LINK_NAME_SIZE + 16], path[PATH_SIZE];
    reduce_article_name(links_level ? links_level[links_level_nr].name : "", name, sizeof name);
    snprintf(relative, sizeof relative, "SAVE/%s.txt", name);
    // A save never ends the reader: a path too long for its buffer is a
    // file that cannot be written.
    int len = snprintf(path, sizeof path, "%s%s", exe_path, relative);
    FILE *f = len > 0 && len < (int)sizeof path ? fopen(path, "wb") : NULL;
    int ok = f != NULL;
    if (f) {
        ok = write_article_text(f);
        ok = fclose(f) == 0 && ok;
    }
    if (!ok) {
        snprintf(tmp_str, PATH_SIZE, "Nie mozna zapisac %s.", relative);
        allegro_message("%s", tmp_str);
    }
}
