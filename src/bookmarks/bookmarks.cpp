// src/bookmarks/bookmarks.cpp - the bookmarks file: every issue's places,
// read whole and checked line by line; at each save read again under a lock
// of its folder, merged with this reader's own changes, written whole to a
// temporary file of this process and renamed.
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
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>
#include "bookmarks/bookmarks.h"
#include "common/filehash.h"
#include "common/words.h"

// Keeps the open issue's reading places in memory and carries them, with every other issue's, to
// and from one text file. Loading clears the state, remembers the issue key and splits the text:
// places under that key go into the arrays here, the other issues' lines into one raw buffer.
// Saving writes that buffer back and appends the current issue rebuilt from memory. A load must
// therefore come before a save, or the other issues' lines would be missing from the new file.
// Adding, removing and setting places change memory only.
bookmark bookmarks[BOOKMARKS_SIZE];
int bookmarks_nr;
bookmark last_place;
int last_place_set;

static const char header_s[] = "paginor-bookmarks 1";
static issue_key current;

// One issue's places and the other issues' lines, as a file held them.
struct file_places {
    bookmark marks[BOOKMARKS_SIZE];
    int marks_nr;
    bookmark last;
    int last_set;
    char *others;             // the other issues' lines, as read
    long others_len;
};
// What the file held at the last load or save: the current issue's places
// there tell this reader's own changes (bookmarks added and removed, the
// last place set) from another reader's.
static file_places base;

enum { Y_LOWEST = -1000000000 };

int issue_key_of_file(const char *path, const char *ident, issue_key *key)
{
    memset(key, 0, sizeof *key);
    snprintf(key->ident, sizeof key->ident, "%s", ident);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int ok = file_hash_of_fd(fd, &key->hash);
    close(fd);
    return ok;
}

void bookmarks_reset(void)
{
    bookmarks_nr = 0;
    last_place_set = 0;
    memset(&last_place, 0, sizeof last_place);
    free(base.others);
    memset(&base, 0, sizeof base);
}

// The current issue's places of `from` into `to` (not the other lines).
static void keep_places(file_places *to, const file_places *from)
{
    memcpy(to->marks, from->marks, sizeof to->marks);
    to->marks_nr = from->marks_nr;
    to->last = from->last;
    to->last_set = from->last_set;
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
    // Ten digits are enough for Y_LOWEST; an eleventh stays unread, fails the test for a space and
    // refuses the line.
    for (; i < n && s[i] >= '0' && s[i] <= '9' && digits < 10; i++, digits++)
        y = y * 10 + (s[i] - '0');
    if (!digits || i >= n || s[i] != ' ')
        return 0;
    if (minus)
        y = -y;
    if (y > 0 || y < Y_LOWEST)
        return 0;
    i++;
    // For "-120 INDEX.HTM", 14 bytes long, i is now 5 and the article takes the remaining 9. The
    // longest accepted is 255 bytes, which leaves room for the terminator.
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
static int parse(const char *data, long size, const issue_key *key, file_places *out)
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
                    out->last = b;
                    out->last_set = 1;
                } else {
                    out->marks[out->marks_nr++] = b;
                }
            }
        } else {
            return 0;
        }
        // The other issues' lines are kept as they are.
        if (line > 0 && !ended && !in_ours) {
            memcpy(out->others + out->others_len, s, (size_t)n + 1);
            out->others_len += n + 1;
        }
        pos += n + 1;
        line++;
    }
    return ended;
}

// Reads the file at `path` into *out. Returns 1 with
// the places (none when there is no file), 0 for a damaged or foreign file
// (then *out holds nothing).
static int read_places(const char *path, const issue_key *key, file_places *out)
{
    memset(out, 0, sizeof *out);
    FILE *f = fopen(path, "rb");
    if (!f)
        return 1;
    char *data = (char *)malloc(BOOKMARKS_FILE_MAX + 1);
    long size = data ? (long)fread(data, 1, BOOKMARKS_FILE_MAX + 1, f) : -1;
    int read_error = ferror(f);
    fclose(f);
    int ok = 0;
    if (data && !read_error && size <= BOOKMARKS_FILE_MAX) {
        out->others = (char *)malloc((size_t)size + 1);
        ok = out->others && parse(data, size, key, out);
    }
    free(data);
    if (!ok) {
        free(out->others);
        memset(out, 0, sizeof *out);
    }
    return ok;
}

static void report_damaged(const char *path)
{
    fprintf(stderr, _("Paginor: %s is damaged or not a bookmarks file; ignored (written anew at the next save)\n"),
            path);
}

int bookmarks_load(const char *path, const issue_key *key)
{
    bookmarks_reset();
    current = *key;
    int ok = read_places(path, key, &base);
    memcpy(bookmarks, base.marks, sizeof bookmarks);
    bookmarks_nr = base.marks_nr;
    last_place = base.last;
    last_place_set = base.last_set;
    // The other issues' lines are read again at each save.
    free(base.others);
    base.others = NULL;
    base.others_len = 0;
    if (!ok)
        report_damaged(path);
    return ok;
}

// ---------------------------------------------------------------- writing

static int write_place(FILE *f, const char *word, const bookmark *b)
{
    return fprintf(f, "%s %d %s\n", word, b->y, b->article) > 0;
}

// Only places the file can hold: an article name of plain UTF-8.
static int writable(const bookmark *b)
{
    // Applies the same limits as parse_place, because one line that parser refuses would make the
    // next load drop the whole file.
    long n = (long)strlen(b->article);
    return n > 0 && n < LINK_NAME_SIZE && plain_utf8((const unsigned char *)b->article, n) && b->y <= 0
        && b->y >= Y_LOWEST;
}

static int same_place(const bookmark *a, const bookmark *b)
{
    return a->y == b->y && strcmp(a->article, b->article) == 0;
}

static int holds_place(const bookmark *list, int n, const bookmark *b)
{
    for (int i = 0; i < n; i++)
        if (same_place(&list[i], b))
            return 1;
    return 0;
}

// The current issue's places of the file as read again (`fresh`), with this
// reader's own changes since `base` made over them: its removed bookmarks
// go, its added ones come last, its last place counts when it changed it.
// Every other reader's change stays. The result is the reader's places.
static void merge_into_current(const file_places *fresh)
{
    bookmark merged[BOOKMARKS_SIZE * 2];
    int n = 0;
    for (int i = 0; i < fresh->marks_nr; i++) {
        const bookmark *b = &fresh->marks[i];
        int removed_here = holds_place(base.marks, base.marks_nr, b) && !holds_place(bookmarks, bookmarks_nr, b);
        if (!removed_here && !holds_place(merged, n, b))
            merged[n++] = *b;
    }
    for (int i = 0; i < bookmarks_nr; i++) {
        const bookmark *b = &bookmarks[i];
        if (!holds_place(base.marks, base.marks_nr, b) && !holds_place(merged, n, b))
            merged[n++] = *b;
    }
    // Beyond the limit the oldest go, as when one reader adds them.
    int from = n > BOOKMARKS_SIZE ? n - BOOKMARKS_SIZE : 0;
    bookmarks_nr = n - from;
    memcpy(bookmarks, merged + from, (size_t)bookmarks_nr * sizeof(bookmark));
    int last_changed_here = last_place_set != base.last_set
        || (last_place_set && !same_place(&last_place, &base.last));
    if (!last_changed_here) {
        last_place_set = fresh->last_set;
        last_place = fresh->last_set ? fresh->last : bookmark();
    }
}

// This process's own temporary name beside `path`: ".<pid>.tmp" in place of
// its extension, so that readers saving at once never share one.
static int temp_name(const char *path, char *tmp, size_t size)
{
    const char *dot = strrchr(path, '.'), *slash = strrchr(path, '/');
    int stem = dot && (!slash || dot > slash) ? (int)(dot - path) : (int)strlen(path);
    int n = snprintf(tmp, size, "%.*s.%ld.tmp", stem, path, (long)getpid());
    return n > 0 && (size_t)n < size;
}

// Under the lock: the temporary files beside `path` ("<stem>.<pid>.tmp")
// of writers that ended in the middle of a save (killed outright) go. A
// file whose process is still there, or may be, is kept.
static void remove_orphaned_temps(const char *path, int folder_fd)
{
    const char *slash = strrchr(path, '/'), *base = slash ? slash + 1 : path;
    const char *dot = strrchr(base, '.');
    size_t stem = dot ? (size_t)(dot - base) : strlen(base);
    DIR *dir = fdopendir(dup(folder_fd));
    if (!dir)
        return;
    while (struct dirent *e = readdir(dir)) {
        const char *n = e->d_name;
        if (strncmp(n, base, stem) != 0 || n[stem] != '.')
            continue;
        const char *digits = n + stem + 1, *p = digits;
        long pid = 0;
        for (; *p >= '0' && *p <= '9' && p - digits < 10; p++)
            pid = pid * 10 + (*p - '0');
        if (p == digits || *digits == '0' || strcmp(p, ".tmp") != 0 || pid == (long)getpid() || pid > 0x7fffffffL)
            continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH)
            continue;
        unlinkat(dirfd(dir), n, 0);
    }
    closedir(dir);
}

// The folder of `path`, opened and locked (flock, exclusive) so that the
// readers' read-merge-write rounds on its bookmarks file come one after the
// other. Returns the descriptor (closing it unlocks), or -1 when the folder
// cannot be opened or stays locked for LOCK_WAIT_MS.
enum { LOCK_WAIT_MS = 5000, LOCK_TURN_MS = 5 };
static int lock_folder(const char *path)
{
    char folder[1024];
    const char *slash = strrchr(path, '/');
    int n = slash ? snprintf(folder, sizeof folder, "%.*s", (int)(slash - path) + 1, path)
                  : snprintf(folder, sizeof folder, ".");
    if (n <= 0 || n >= (int)sizeof folder)
        return -1;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    for (int waited = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; waited += LOCK_TURN_MS) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= LOCK_WAIT_MS) {
            close(fd);
            return -1;
        }
        struct timespec turn = { 0, LOCK_TURN_MS * 1000000L };
        nanosleep(&turn, NULL);
    }
    return fd;
}

// Writes the header, `others` and the current issue's places to `tmp`, a
// file made new here, flushed to the disk. Returns 0 on any failure.
static int write_places(const char *tmp, const char *others, long others_len)
{
    // Whatever stood at this process's own name (a file a crash left, a link
    // planted there) goes; the new file is ours and no link is followed.
    unlink(tmp);
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : NULL;
    if (!f) {
        if (fd >= 0)
            close(fd);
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
    return ok;
}

int bookmarks_save(const char *path)
{
    char tmp[1024];
    if (!temp_name(path, tmp, sizeof tmp))
        return 0;
    int lock = lock_folder(path);
    if (lock < 0)
        return 0;
    remove_orphaned_temps(path, lock);
    // Read again just before the write: what other readers saved since this
    // one read the file stays. A damaged file is written anew.
    file_places *fresh = (file_places *)malloc(sizeof *fresh);
    int ok = fresh != NULL;
    if (ok) {
        // A file damaged since: no other reader's change is known, the
        // reader's own places are written.
        if (!read_places(path, &current, fresh))
            keep_places(fresh, &base);
        // Merged into copies first: a write that fails leaves the reader's
        // places as they were.
        bookmark kept_marks[BOOKMARKS_SIZE], kept_last = last_place;
        int kept_nr = bookmarks_nr, kept_last_set = last_place_set;
        memcpy(kept_marks, bookmarks, sizeof kept_marks);
        merge_into_current(fresh);
        ok = write_places(tmp, fresh->others, fresh->others_len) && rename(tmp, path) == 0;
        if (ok) {
            file_places now;
            memcpy(now.marks, bookmarks, sizeof now.marks);
            now.marks_nr = bookmarks_nr;
            now.last = last_place;
            now.last_set = last_place_set;
            keep_places(&base, &now);
        } else {
            memcpy(bookmarks, kept_marks, sizeof kept_marks);
            bookmarks_nr = kept_nr;
            last_place = kept_last;
            last_place_set = kept_last_set;
        }
        free(fresh->others);
        free(fresh);
    }
    if (!ok)
        unlink(tmp);
    close(lock);
    return ok;
}

// ---------------------------------------------------------------- the places

int bookmarks_add(const char *article, int y)
{
    for (int i = 0; i < bookmarks_nr; i++)
        if (bookmarks[i].y == y && strcmp(bookmarks[i].article, article) == 0)
            return i;
    if (bookmarks_nr >= BOOKMARKS_SIZE) {
        // Dropping entry 0 moves the other 99 down by one, so indices handed out earlier no longer
        // name the same bookmark.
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
    // Removing index 2 of 5 moves two entries down; removing the last one moves none.
    memmove(&bookmarks[n], &bookmarks[n + 1], (size_t)(bookmarks_nr - n - 1) * sizeof(bookmark));
    bookmarks_nr--;
}

void bookmarks_set_last(const char *article, int y)
{
    snprintf(last_place.article, sizeof last_place.article, "%s", article);
    last_place.y = y > 0 ? 0 : y;
    last_place_set = 1;
}
