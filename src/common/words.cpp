// src/common/words.cpp - the locale and the message catalogues.
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include "common/words.h"

#ifndef PAGINOR_LOCALEDIR
#define PAGINOR_LOCALEDIR "/usr/local/share/locale"
#endif

static const char domain_s[] = "paginor";
static char folder[4096];

// "<the executable's folder>/<relative>" when that folder exists.
static int folder_from_executable(char *out, size_t size, const char *relative)
{
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0 || n >= (ssize_t)sizeof exe - 1)
        return 0;
    exe[n] = 0;
    char *slash = strrchr(exe, '/');
    if (!slash)
        return 0;
    slash[1] = 0;
    int len = snprintf(out, size, "%s%s", exe, relative);
    struct stat st;
    return len > 0 && (size_t)len < size && stat(out, &st) == 0 && S_ISDIR(st.st_mode);
}

void start_words(void)
{
    if (folder[0])
        return;
    setlocale(LC_ALL, "");
    // Numbers are read and written in one form whatever the language: the
    // files the reader keeps must not change with the user's locale.
    setlocale(LC_NUMERIC, "C");
    // Beside the program (the runtime tree), else its prefix's share/locale
    // (installed anywhere, a package under /usr too), else the configured one.
    if (!folder_from_executable(folder, sizeof folder, "locale")
        && !folder_from_executable(folder, sizeof folder, "../share/locale"))
        snprintf(folder, sizeof folder, "%s", PAGINOR_LOCALEDIR);
    bindtextdomain(domain_s, folder);
    // Allegro reads every string as UTF-8, whatever the locale's own
    // character set.
    bind_textdomain_codeset(domain_s, "UTF-8");
    textdomain(domain_s);
}

const char *words_folder(void)
{
    return folder;
}

// The letter without its marks for the Latin letters of U+00C0..U+017F, 0
// for others.
static char plain_latin(unsigned c)
{
    static const char latin1[] =       // U+00C0 .. U+00FF
        "AAAAAAACEEEEIIII" "DNOOOOO?OUUUUYTs" "aaaaaaaceeeeiiii" "dnooooo?ouuuuyty";
    static const char extended[] =     // U+0100 .. U+017F
        "AaAaAaCcCcCcCcDd" "DdEeEeEeEeEeGgGg" "GgGgHhHhIiIiIiIi" "IiJjJjKkkLlLlLlL"
        "lLlNnNnNnnNnOoOo" "OoOoRrRrRrSsSsSs" "SsTtTtTtUuUuUuUu" "UuUuWwYyYZzZzZzs";
    if (c >= 0xC0 && c <= 0xFF)
        return latin1[c - 0xC0];
    if (c >= 0x100 && c <= 0x17F)
        return extended[c - 0x100];
    return 0;
}

void words_in_ascii(const char *text, char *out, int size)
{
    int o = 0;
    const unsigned char *s = (const unsigned char *)text;
    while (*s && o < size - 1) {
        unsigned c = *s++;
        if (c >= 0x80) {
            int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            c &= 0x3F >> more;
            for (; more > 0 && (*s & 0xC0) == 0x80; more--)
                c = (c << 6) | (*s++ & 0x3F);
            char plain = plain_latin(c);
            out[o++] = plain ? plain : '?';
            continue;
        }
        out[o++] = (char)c;
    }
    out[o] = 0;
}

// The first `len` bytes of `text` translated, when the catalogue has them.
static const char *translated_part(const char *text, size_t len, char *buf, size_t size)
{
    if (len >= size)
        return NULL;
    memcpy(buf, text, len);
    buf[len] = 0;
    const char *t = gettext(buf);
    return t != buf ? t : NULL;
}

const char *reason_words(const char *reason, char *out, int size)
{
    const char *whole = gettext(reason);
    if (whole != reason) {
        snprintf(out, size, "%s", whole);
        return out;
    }
    // "words: detail" or "words name: detail": the words translated, the
    // rest (a file's name, the system's own error text) as it is.
    char head[128];
    const char *colon = strstr(reason, ": ");
    size_t head_len = colon ? (size_t)(colon - reason) : strlen(reason);
    const char *t = translated_part(reason, head_len, head, sizeof head);
    if (t) {
        snprintf(out, size, "%s%s", t, reason + head_len);
        return out;
    }
    for (size_t n = head_len; n > 0; n--) {
        if (reason[n] != ' ')
            continue;
        t = translated_part(reason, n, head, sizeof head);
        if (t) {
            snprintf(out, size, "%s%s", t, reason + n);
            return out;
        }
    }
    snprintf(out, size, "%s", reason);
    return out;
}
