// src/bookmarks/bookmarks.cpp - the bookmarks file: every issue's places,
// read whole and checked line by line, written whole and renamed.
//
//   paginor-bookmarks 1
//   issue 0123456789abcdef the issue's ident
//   last -120 INDEX.HTM
//   mark -45 A.HTM
//   end
//
// An "issue" line starts each issue's places (its file's hash, then its
// ident); "last" is its last place read, "mark" a bookmark (the scroll offset,
// then the article). The "end" line closes the file, so that a file cut
// short is told from a whole one.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include "bookmarks/bookmarks.h"
#include "common/words.h"

bookmark bookmarks[BOOKMARKS_SIZE];
int bookmarks_nr;
bookmark last_place;
int last_place_set;

static const char header_s[] = "paginor-bookmarks 1";
static issue_key current;
static char *others;          // the other issues' lines, as read
static long others_len;

enum { Y_LOWEST = -1000000000 };

int issue_key_of_file(const char *path, const char *ident, issue_key *key)
{
    memset(key, 0, sizeof *key);
    snprintf(key->ident, sizeof key->ident, "%s", ident);
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    uint64_t h = 0x243F6A8885A308D3ull, length = 0;
    static unsigned char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            memcpy(&w, buf + i, 8);
            h = (h ^ w) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        for (; i < n; i++) {
            h = (h ^ buf[i]) * 0x100000001B3ull;
            h ^= h >> 31;
        }
        length += n;
    }
    int ok = !ferror(f);
    fclose(f);
    h = (h ^ length) * 0x9E3779B97F4A7C15ull;
    key->hash = h ^ (h >> 32);
    return ok;
}

void bookmarks_reset(void)
{
    bookmarks_nr = 0;
    last_place_set = 0;
    memset(&last_place, 0, sizeof last_place);
    free(others);
    others = NULL;
    others_len = 0;
}

// ---------------------------------------------------------------- reading

// True when [p, p + n) is UTF-8 without control characters.
static int plain_utf8(const unsigned char *p, long n)
{
    const unsigned char *end = p + n;
    while (p < end) {
        unsigned char c = *p++;
        int more;
        if (c < 0x20 || c == 0x7F)
            return 0;
        if (c < 0x80)
            continue;
        if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            more = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            more = 3;
        else
            return 0;
        for (; more > 0; more--, p++)
            if (p >= end || (*p & 0xC0) != 0x80)
                return 0;
    }
    return 1;
}

// A scroll offset and an article: "<y> <article>". Returns 0 when malformed.
static int parse_place(const char *s, long n, bookmark *b)
{
    long i = 0, y = 0;
    int minus = 0, digits = 0;
    if (i < n && s[i] == '-') {
        minus = 1;
        i++;
    }
    for (; i < n && s[i] >= '0' && s[i] <= '9' && digits < 10; i++, digits++)
        y = y * 10 + (s[i] - '0');
    if (!digits || i >= n || s[i] != ' ')
        return 0;
    if (minus)
        y = -y;
    if (y > 0 || y < Y_LOWEST)
        return 0;
    i++;
    long len = n - i;
    if (len < 1 || len >= LINK_NAME_SIZE)
        return 0;
    memcpy(b->article, s + i, (size_t)len);
    b->article[len] = 0;
    b->y = (int)y;
    return 1;
}

// An issue line's key: "<16 hex digits> <ident>".
static int parse_issue(const char *s, long n, issue_key *k)
{
    if (n < 17 || s[16] != ' ')
        return 0;
    unsigned long long h = 0;
    for (int i = 0; i < 16; i++) {
        char c = s[i];
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0)
            return 0;
        h = h * 16 + (unsigned)v;
    }
    long len = n - 17;
    if (len >= BOOKMARK_IDENT_SIZE)
        return 0;
    memset(k, 0, sizeof *k);
    k->hash = h;
    memcpy(k->ident, s + 17, (size_t)len);
    return 1;
}

static int starts(const char *s, long n, const char *word)
{
    long w = (long)strlen(word);
    return n > w && memcmp(s, word, (size_t)w) == 0 && s[w] == ' ';
}

// Checks the whole text and takes `key`'s places; 0 when anything is wrong
// (then nothing is taken).
static int parse(const char *data, long size, const issue_key *key)
{
    if (size <= 0 || data[size - 1] != '\n')
        return 0;
    long pos = 0, line = 0;
    int issues = 0, in_ours = 0, in_issue = 0, ended = 0, marks = 0, lasts = 0;
    issue_key seen[BOOKMARK_ISSUES_SIZE];
    bookmark b;
    while (pos < size) {
        const char *s = data + pos;
        const char *nl = (const char *)memchr(s, '\n', (size_t)(size - pos));
        long n = nl - s;
        if (ended || !plain_utf8((const unsigned char *)s, n))
            return 0;
        if (line == 0) {
            if (n != (long)strlen(header_s) || memcmp(s, header_s, (size_t)n) != 0)
                return 0;
        } else if (n == 3 && memcmp(s, "end", 3) == 0) {
            ended = 1;
        } else if (starts(s, n, "issue")) {
            issue_key k;
            if (!parse_issue(s + 6, n - 6, &k) || issues >= BOOKMARK_ISSUES_SIZE)
                return 0;
            for (int i = 0; i < issues; i++)
                if (seen[i].hash == k.hash && strcmp(seen[i].ident, k.ident) == 0)
                    return 0;
            seen[issues++] = k;
            in_issue = 1;
            in_ours = k.hash == key->hash && strcmp(k.ident, key->ident) == 0;
            marks = lasts = 0;
        } else if (starts(s, n, "last") || starts(s, n, "mark")) {
            int is_last = s[0] == 'l';
            if (!in_issue || !parse_place(s + 5, n - 5, &b))
                return 0;
            if (is_last ? ++lasts > 1 : ++marks > BOOKMARKS_SIZE)
                return 0;
            if (in_ours) {
                if (is_last) {
                    last_place = b;
                    last_place_set = 1;
                } else {
                    bookmarks[bookmarks_nr++] = b;
                }
            }
        } else {
            return 0;
        }
        // The other issues' lines are kept as they are.
        if (line > 0 && !ended && !in_ours) {
            memcpy(others + others_len, s, (size_t)n + 1);
            others_len += n + 1;
        }
        pos += n + 1;
        line++;
    }
    return ended;
}

int bookmarks_load(const char *path, const issue_key *key)
{
    bookmarks_reset();
    current = *key;
    FILE *f = fopen(path, "rb");
    if (!f)
        return 1;
    char *data = (char *)malloc(BOOKMARKS_FILE_MAX + 1);
    long size = data ? (long)fread(data, 1, BOOKMARKS_FILE_MAX + 1, f) : -1;
    int read_error = ferror(f);
    fclose(f);
    int ok = 0;
    if (data && !read_error && size <= BOOKMARKS_FILE_MAX) {
        others = (char *)malloc((size_t)size + 1);
        ok = others && parse(data, size, key);
    }
    free(data);
    if (!ok) {
        bookmarks_reset();
        fprintf(stderr, _("Paginor: %s is damaged or not a bookmarks file; ignored (written anew at the next save)\n"),
                path);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- writing

static int write_place(FILE *f, const char *word, const bookmark *b)
{
    return fprintf(f, "%s %d %s\n", word, b->y, b->article) > 0;
}

// Only places the file can hold: an article name of plain UTF-8.
static int writable(const bookmark *b)
{
    long n = (long)strlen(b->article);
    return n > 0 && n < LINK_NAME_SIZE && plain_utf8((const unsigned char *)b->article, n) && b->y <= 0
        && b->y >= Y_LOWEST;
}

int bookmarks_save(const char *path)
{
    char tmp[1024];
    const char *dot = strrchr(path, '.'), *slash = strrchr(path, '/');
    int stem = dot && (!slash || dot > slash) ? (int)(dot - path) : (int)strlen(path);
    if (snprintf(tmp, sizeof tmp, "%.*s.tmp", stem, path) >= (int)sizeof tmp)
        return 0;
    // A new file of our own: whatever stood at that name (a file left by a
    // crash, a link planted there) is not written through.
    unlink(tmp);
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : NULL;
    if (!f) {
        if (fd >= 0) {
            close(fd);
            unlink(tmp);
        }
        return 0;
    }
    int ok = fprintf(f, "%s\n", header_s) > 0;
    if (others_len > 0)
        ok = ok && fwrite(others, 1, (size_t)others_len, f) == (size_t)others_len;
    int ident_ok = plain_utf8((const unsigned char *)current.ident, (long)strlen(current.ident));
    if (ident_ok && (last_place_set || bookmarks_nr > 0)) {
        ok = ok && fprintf(f, "issue %016llx %s\n", current.hash, current.ident) > 0;
        if (last_place_set && writable(&last_place))
            ok = ok && write_place(f, "last", &last_place);
        for (int i = 0; i < bookmarks_nr; i++)
            if (writable(&bookmarks[i]))
                ok = ok && write_place(f, "mark", &bookmarks[i]);
    }
    ok = ok && fprintf(f, "end\n") > 0;
    ok = fflush(f) == 0 && ok;
    ok = ok && fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    if (ok)
        ok = rename(tmp, path) == 0;
    if (!ok)
        unlink(tmp);
    return ok;
}

// ---------------------------------------------------------------- the places

int bookmarks_add(const char *article, int y)
{
    for (int i = 0; i < bookmarks_nr; i++)
        if (bookmarks[i].y == y && strcmp(bookmarks[i].article, article) == 0)
            return i;
    if (bookmarks_nr >= BOOKMARKS_SIZE) {
        memmove(&bookmarks[0], &bookmarks[1], (BOOKMARKS_SIZE - 1) * sizeof(bookmark));
        bookmarks_nr--;
    }
    bookmark *b = &bookmarks[bookmarks_nr];
    snprintf(b->article, sizeof b->article, "%s", article);
    b->y = y > 0 ? 0 : y;
    return bookmarks_nr++;
}

void bookmarks_remove(int n)
{
    if (n == -1) {
        last_place_set = 0;
        return;
    }
    if (n < 0 || n >= bookmarks_nr)
        return;
    memmove(&bookmarks[n], &bookmarks[n + 1], (size_t)(bookmarks_nr - n - 1) * sizeof(bookmark));
    bookmarks_nr--;
}

void bookmarks_set_last(const char *article, int y)
{
    snprintf(last_place.article, sizeof last_place.article, "%s", article);
    last_place.y = y > 0 ? 0 : y;
    last_place_set = 1;
}
