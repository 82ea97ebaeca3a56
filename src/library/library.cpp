// src/library/library.cpp - the library index over SQLite and FTS5.
//
// The database holds three tables: `issues` (path, size, time, hash, title,
// why it does not open), `articles` (issue, name, first line, the shown text
// in UTF-8 packed with Zstandard) and `words`, a contentless FTS5 table of the
// articles' folded text (its rowid is the article's). The shown text has the
// real letters of whatever code page the article is written in; the folded
// text is made from it character by character (Latin letters to their base
// letters, Cyrillic and Greek to their small basic letters), so a place in
// one is a place in the other. The shown text is kept packed and
// the word index keeps no positions (detail=none): a query is words, each
// quoted on its own, so no positions are needed, and the database stays well
// below the size of the text.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <sqlite3.h>
#include <zstd.h>
#include <allegro.h>
#include "library/library.h"
#include "common/paths.h"
#include "common/words.h"
#include "issue/datacheck.h"
#include "issue/issue.h"
#include "issue/jpeg.h"
#include "issue/mapload.h"
#include "issue/unbzip.h"
#include "text/plain_text.h"
#include "text/polish.h"

static const char damaged_s[] = N_("The library index %s could not be read; it was set aside as %s and is built anew.");
static const char cannot_open_s[] = N_("The library index %s cannot be opened: %s");

// 'PGN1' and the layout of the tables. Versions 1 to 3 kept the shown text one
// byte a character without the letters beyond Latin; a database of one of
// them is emptied and filled anew.
enum { APPLICATION_ID = 0x50474e31, SCHEMA_VERSION = 4, OLDEST_VERSION = 1, BUSY_MS = 10000 };

static std::string database_override;

std::string library_folder(void)
{
    if (layout == LAYOUT_INSTALLED) {
        // A cache: $XDG_CACHE_HOME/paginor/, or ~/.cache/paginor/.
        const char *cache = getenv("XDG_CACHE_HOME"), *home = getenv("HOME");
        std::string base = cache && cache[0] == '/' ? cache : std::string(home && home[0] ? home : "/tmp") + "/.cache";
        std::string folder = base + "/paginor/";
        make_folders(folder.c_str());
        return folder;
    }
    char path[PATH_SIZE];
    make_path(path, sizeof path, "SAVE/");
    return path;
}

std::string library_database(void)
{
    return database_override.empty() ? library_folder() + "library.db" : database_override;
}

void library_set_database(const std::string &path)
{
    database_override = path;
}

static const char schema_sql[] =
    "CREATE TABLE IF NOT EXISTS issues(id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL,"
    " size INTEGER, mtime INTEGER, hash INTEGER, title TEXT, reason TEXT, ident TEXT,"
    " progress REAL, progress_article TEXT, progress_y INTEGER);"
    "CREATE TABLE IF NOT EXISTS articles(id INTEGER PRIMARY KEY, issue INTEGER NOT NULL,"
    " name TEXT, first TEXT, length INTEGER, body BLOB);"
    "CREATE INDEX IF NOT EXISTS articles_issue ON articles(issue);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts5(body, content='', columnsize=0,"
    " detail=none, tokenize='unicode61 remove_diacritics 0');";

// Moves a database that cannot be read out of the way (its journal files
// too) and says so in one line.
static void set_aside(const std::string &db)
{
    std::string aside = db + ".damaged";
    if (rename(db.c_str(), aside.c_str()) != 0)
        unlink(db.c_str());
    unlink((db + "-wal").c_str());
    unlink((db + "-shm").c_str());
    fprintf(stderr, "paginor: ");
    fprintf(stderr, _(damaged_s), db.c_str(), aside.c_str());
    fprintf(stderr, "\n");
}

enum { STATE_FOREIGN = -1, STATE_NEW = 0, STATE_OURS = 1, STATE_OLDER = 2 };

static int user_version(sqlite3 *db)
{
    sqlite3_stmt *st = NULL;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, NULL) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return version;
}

// Whether the open database is ours and whole: STATE_OURS, STATE_NEW (empty),
// STATE_OLDER (ours, of an older layout) or STATE_FOREIGN.
static int database_state(sqlite3 *db, int check)
{
    sqlite3_stmt *st = NULL;
    int app = -1, version = user_version(db), tables = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &st, NULL) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        app = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, NULL) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        tables = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    if (tables < 0)
        return STATE_FOREIGN;
    if (tables == 0 && app == 0)
        return STATE_NEW;
    if (app == APPLICATION_ID && version >= OLDEST_VERSION && version < SCHEMA_VERSION)
        return STATE_OLDER;
    if (app != APPLICATION_ID || version != SCHEMA_VERSION)
        return STATE_FOREIGN;
    if (check) {
        int ok = 0;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, NULL) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char *r = sqlite3_column_text(st, 0);
            ok = r && strcmp((const char *)r, "ok") == 0;
        }
        sqlite3_finalize(st);
        if (ok && sqlite3_exec(db, "INSERT INTO words(words, rank) VALUES('integrity-check', 0)", NULL, NULL, NULL) != SQLITE_OK)
            ok = 0;
        if (!ok)
            return -1;
    }
    return 1;
}

// Makes the tables of the current layout, in place of an older one's (what
// it held is read again from the issues). 1 when they stand.
static int make_tables(sqlite3 *db)
{
    char pragmas[96];
    snprintf(pragmas, sizeof pragmas, "PRAGMA application_id=%d; PRAGMA user_version=%d;", APPLICATION_ID, SCHEMA_VERSION);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", NULL, NULL, NULL) != SQLITE_OK)
        return 0;
    // Another reader may have made them since the look that sent us here.
    if (user_version(db) == SCHEMA_VERSION)
        return sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) == SQLITE_OK;
    int ok = sqlite3_exec(db, "DROP TABLE IF EXISTS words; DROP TABLE IF EXISTS articles; DROP TABLE IF EXISTS issues;",
                          NULL, NULL, NULL) == SQLITE_OK
             && sqlite3_exec(db, schema_sql, NULL, NULL, NULL) == SQLITE_OK
             && sqlite3_exec(db, pragmas, NULL, NULL, NULL) == SQLITE_OK
             && sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) == SQLITE_OK;
    if (!ok)
        sqlite3_exec(db, "ROLLBACK", NULL, NULL, NULL);
    return ok;
}

static sqlite3 *open_once(const std::string &path, int check, int *state)
{
    sqlite3 *db = NULL;
    *state = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, NULL)
        != SQLITE_OK) {
        if (db)
            fprintf(stderr, "paginor: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return NULL;
    }
    sqlite3_busy_timeout(db, BUSY_MS);
    *state = database_state(db, check);
    if (*state < 0)
        return db;
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", NULL, NULL, NULL);
    if (*state == STATE_NEW || *state == STATE_OLDER) {
        if (make_tables(db))
            *state = STATE_OURS;
        else
            // Another reader may have made them at the same time.
            *state = database_state(db, 0) == STATE_OURS ? STATE_OURS : STATE_FOREIGN;
    }
    return db;
}

// The database, checked (`check`: its pages too); a damaged or foreign one
// is set aside and made anew. NULL when it cannot be had.
static sqlite3 *open_database(int check)
{
    std::string path = library_database();
    int state;
    sqlite3 *db = open_once(path, check, &state);
    if (db && state < 0) {
        sqlite3_close(db);
        // Another reader (a thread or a process) may be setting the same
        // file aside now: one at a time, and each looks again first.
        static pthread_mutex_t aside_lock = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock(&aside_lock);
        int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock >= 0)
            flock(lock, LOCK_EX);
        db = open_once(path, check, &state);
        if (db && state < 0) {
            sqlite3_close(db);
            set_aside(path);
            db = open_once(path, 0, &state);
        }
        if (lock >= 0)
            close(lock);
        pthread_mutex_unlock(&aside_lock);
    }
    if (db && state < 0) {
        fprintf(stderr, "paginor: ");
        fprintf(stderr, _(cannot_open_s), path.c_str(), sqlite3_errmsg(db));
        fprintf(stderr, "\n");
        sqlite3_close(db);
        return NULL;
    }
    return db;
}

// ---- reading an issue ----

struct read_article {
    std::string name, first, shown;   // the first line and the text, UTF-8
    std::string folded;               // the text for the word index
    std::string packed;               // made by prepare_pending, which then drops `shown`
    long long length = 0;             // the shown text's, in bytes
};

static int ends_with(const char *name, const char *ext)
{
    size_t n = strlen(name), e = strlen(ext);
    return n > e && strcasecmp(name + n - e, ext) == 0;
}

// ---- the two texts of an article ----

static void append_utf8(std::string *s, uint32_t code)
{
    char b[4];
    s->append(b, (size_t)plain_utf8(code, b));
}

// The UTF-8 text of characters `codes`[from, to).
static std::string utf8_of(const std::vector<uint32_t> &codes, size_t from, size_t to)
{
    std::string s;
    s.reserve(to - from);
    for (size_t i = from; i < to; i++) {
        if (codes[i] < 0x80)
            s.push_back((char)codes[i]);
        else
            append_utf8(&s, codes[i]);
    }
    return s;
}

// The folded byte of each ASCII character (the bulk of most texts).
static const unsigned char *ascii_folded(void)
{
    // Made once, by the first caller, before any other caller reads it.
    static const struct folded_table {
        unsigned char c[128];
        folded_table()
        {
            for (int i = 0; i < 128; i++)
                c[i] = plain_char((unsigned int)i, PLAIN_FOLDED);
        }
    } table;
    return table.c;
}

// The folded text of a shown text (UTF-8 as this file writes it), one byte
// a character (as find folds it).
static std::string folded_bytes(const std::string &shown)
{
    const unsigned char *ascii = ascii_folded();
    std::string f;
    f.reserve(shown.size());
    const unsigned char *p = (const unsigned char *)shown.data(), *end = p + shown.size();
    while (p < end) {
        if (*p < 0x80) {
            f.push_back((char)ascii[*p++]);
            continue;
        }
        int n;
        unsigned int code = utf8_decode(p, end, &n);
        f.push_back((char)plain_char(code, PLAIN_FOLDED));
        p += n;
    }
    return f;
}

// A folded byte as the word index holds it, appended to s: a Latin letter
// or digit as itself, a Cyrillic or Greek one as its small basic letter in
// UTF-8, anything else as the byte that separates words.
static void append_indexed(std::string *s, unsigned char f)
{
    unsigned int code = f < 0x80 ? f : plain_folded_code(f);
    if (code >= 0x80)
        append_utf8(s, code);
    else
        s->push_back(code ? (char)code : ' ');
}

// The text the word index holds for folded bytes `f`.
static std::string indexed_of(const std::string &f)
{
    std::string s;
    s.reserve(f.size());
    for (unsigned char c : f) {
        if (c < 0x80)
            s.push_back(c == PLAIN_OTHER ? ' ' : (char)c);
        else
            append_indexed(&s, c);
    }
    return s;
}

// The same for characters `codes`.
static std::string indexed_of(const std::vector<uint32_t> &codes)
{
    const unsigned char *ascii = ascii_folded();
    std::string f(codes.size(), ' ');
    for (size_t i = 0; i < codes.size(); i++)
        f[i] = (char)(codes[i] < 0x80 ? ascii[codes[i]] : plain_char(codes[i], PLAIN_FOLDED));
    return indexed_of(f);
}

// The first line of a text, without the whitespace at its end.
static std::string first_line(const std::vector<uint32_t> &codes)
{
    size_t end = 0;
    while (end < codes.size() && codes[end] != '\n')
        end++;
    while (end > 0 && codes[end - 1] == ' ')
        end--;
    return utf8_of(codes, 0, end);
}

// Allegro's datafile loading keeps state of its own (the mapping of a load,
// the last check's reason): one issue is read at a time.
static pthread_mutex_t loading = PTHREAD_MUTEX_INITIALIZER;

// Reads every article of the issue at `path` through the reader's own
// unpacking and datafile check. 0 with `reason` when it does not open.
static int read_issue(const std::string &path, std::vector<read_article> *out, std::string *title, std::string *ident,
                      std::string *reason)
{
    int fd = memfd_create("paginor-index", MFD_CLOEXEC);
    if (fd < 0) {
        *reason = strerror(errno);
        return 0;
    }
    FILE *f = fdopen(dup(fd), "wb");
    if (!f) {
        close(fd);
        *reason = strerror(errno);
        return 0;
    }
    char out_path[64], why[256] = "";
    snprintf(out_path, sizeof out_path, "/proc/self/fd/%d", fd);
    pthread_mutex_lock(&loading);
    DATAFILE *d = unpack_and_load_issue(path.c_str(), f, out_path, why, sizeof why);
    if (d) {
        DATAFILE *cfg = find_binary_object(d, "zin.cfg");
        char id[IDENT_SIZE] = "";
        if (cfg && cfg->size > 0)
            parse_ident((const unsigned char *)cfg->dat, cfg->size, id);
        *ident = id;
        for (DATAFILE *o = d; o->type != DAT_END; o++) {
            if (o->type != DAT_DATA || !o->dat || o->size <= 0)
                continue;
            const char *name = get_datafile_property(o, DAT_NAME);
            if (!name || !*name || !(ends_with(name, ".htm") || ends_with(name, ".html") || ends_with(name, ".txt")))
                continue;
            read_article a;
            a.name = name;
            std::vector<uint32_t> codes((size_t)o->size);
            long n = plain_codes_of_markup((const unsigned char *)o->dat, o->size, codes.data());
            codes.resize((size_t)n);
            a.shown = utf8_of(codes, 0, codes.size());
            a.folded = indexed_of(codes);
            a.first = first_line(codes);
            if (strcasecmp(name, "index.htm") == 0)
                *title = a.first;
            out->push_back(std::move(a));
        }
        unload_mapped_datafile(d);
    }
    pthread_mutex_unlock(&loading);
    close(fd);
    if (!d) {
        *reason = why[0] ? why : N_("bad datafile");
        return 0;
    }
    return 1;
}

// ---- packing the shown text ----

// Zstandard at a low level: the text packs to about a third, at some
// hundreds of megabytes a second, and unpacks faster still.
enum { PACK_LEVEL = 3 };

static std::string pack(const std::string &s)
{
    std::string out(ZSTD_compressBound(s.size()), 0);
    size_t n = ZSTD_compress(&out[0], out.size(), s.data(), s.size(), PACK_LEVEL);
    if (ZSTD_isError(n))
        return std::string();
    out.resize(n);
    return out;
}

static std::string unpack(const void *p, int n, long long length)
{
    // A damaged row gives nothing: the frame must say the length the row
    // says, and no more than an issue may unpack to.
    if (length <= 0 || length > UNPACK_LIMIT || !p || n <= 0
        || ZSTD_getFrameContentSize(p, (size_t)n) != (unsigned long long)length)
        return std::string();
    std::string out((size_t)length, 0);
    size_t got = ZSTD_decompress(&out[0], out.size(), p, (size_t)n);
    if (ZSTD_isError(got))
        return std::string();
    out.resize(got);
    return out;
}

// The text the word index holds for a shown text.
static std::string folded(const std::string &shown)
{
    return indexed_of(folded_bytes(shown));
}

// ---- the folder ----

struct found_issue {
    std::string path;
    long long size, mtime;
};

static int is_issue_name(const char *name)
{
    return ends_with(name, ".zin");
}

static void walk(const std::string &folder, std::vector<found_issue> *out, int depth)
{
    if (depth > 32)
        return;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (struct dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::string p = folder + "/" + e->d_name;
        struct stat st;
        if (stat(p.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            walk(p, out, depth + 1);
        else if (S_ISREG(st.st_mode) && is_issue_name(e->d_name))
            out->push_back({ p, (long long)st.st_size, (long long)st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec });
    }
    closedir(dir);
}

// The folder as the index names it: its real path, without a trailing slash.
static std::string folder_key(const std::string &folder)
{
    char *real = realpath(folder.c_str(), NULL);
    std::string k = real ? real : folder;
    free(real);
    while (k.size() > 1 && k.back() == '/')
        k.pop_back();
    return k;
}

// FNV-1a over the file's bytes; 0 when it cannot be read.
static long long file_hash(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    unsigned long long h = 1469598103934665603ull;
    static const size_t CHUNK = 1 << 20;
    std::vector<unsigned char> buf(CHUNK);
    size_t n;
    while ((n = fread(buf.data(), 1, CHUNK, f)) > 0)
        for (size_t i = 0; i < n; i++)
            h = (h ^ buf[i]) * 1099511628211ull;
    fclose(f);
    return (long long)(h & 0x7fffffffffffffffull);
}

// ---- writing ----

static int bind_text(sqlite3_stmt *st, int i, const std::string &s)
{
    return sqlite3_bind_text(st, i, s.data(), (int)s.size(), SQLITE_TRANSIENT);
}

// Drops issue `id`: its words, its articles and its row.
static int drop_issue(sqlite3 *db, long long id)
{
    sqlite3_stmt *sel = NULL, *del = NULL;
    int ok = sqlite3_prepare_v2(db, "SELECT id, length, body FROM articles WHERE issue = ?", -1, &sel, NULL) == SQLITE_OK
             && sqlite3_prepare_v2(db, "INSERT INTO words(words, rowid, body) VALUES('delete', ?, ?)", -1, &del, NULL) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int64(sel, 1, id);
        int rc;
        while (ok && (rc = sqlite3_step(sel)) == SQLITE_ROW) {
            std::string shown = unpack(sqlite3_column_blob(sel, 2), sqlite3_column_bytes(sel, 2), sqlite3_column_int64(sel, 1));
            sqlite3_bind_int64(del, 1, sqlite3_column_int64(sel, 0));
            bind_text(del, 2, folded(shown));
            ok = sqlite3_step(del) == SQLITE_DONE;
            sqlite3_reset(del);
        }
        ok = ok && rc == SQLITE_DONE;
    }
    sqlite3_finalize(sel);
    sqlite3_finalize(del);
    sqlite3_stmt *st = NULL;
    for (const char *sql : { "DELETE FROM articles WHERE issue = ?", "DELETE FROM issues WHERE id = ?" }) {
        if (!ok)
            break;
        ok = sqlite3_prepare_v2(db, sql, -1, &st, NULL) == SQLITE_OK;
        if (ok) {
            sqlite3_bind_int64(st, 1, id);
            ok = sqlite3_step(st) == SQLITE_DONE;
        }
        sqlite3_finalize(st);
        st = NULL;
    }
    return ok;
}

static long long issue_id(sqlite3 *db, const std::string &path)
{
    sqlite3_stmt *st = NULL;
    long long id = 0;
    if (sqlite3_prepare_v2(db, "SELECT id FROM issues WHERE path = ?", -1, &st, NULL) == SQLITE_OK) {
        bind_text(st, 1, path);
        if (sqlite3_step(st) == SQLITE_ROW)
            id = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    return id;
}

// Writes the issue and its articles in place of what the index held for its path.
static int store_issue(sqlite3 *db, const found_issue &f, long long hash, const std::string &title,
                       const std::string &ident, const std::string &reason, const std::vector<read_article> &articles)
{
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", NULL, NULL, NULL) != SQLITE_OK)
        return 0;
    long long old = issue_id(db, f.path);
    int ok = !old || drop_issue(db, old);
    sqlite3_stmt *st = NULL, *art = NULL, *words = NULL;
    long long id = 0;
    if (ok && (ok = sqlite3_prepare_v2(db, "INSERT INTO issues(path, size, mtime, hash, title, reason, ident)"
                                       " VALUES(?, ?, ?, ?, ?, ?, ?)",
                                       -1, &st, NULL) == SQLITE_OK)) {
        bind_text(st, 1, f.path);
        sqlite3_bind_int64(st, 2, f.size);
        sqlite3_bind_int64(st, 3, f.mtime);
        sqlite3_bind_int64(st, 4, hash);
        bind_text(st, 5, title);
        bind_text(st, 6, reason);
        bind_text(st, 7, ident);
        ok = sqlite3_step(st) == SQLITE_DONE;
        id = sqlite3_last_insert_rowid(db);
    }
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO articles(issue, name, first, length, body) VALUES(?, ?, ?, ?, ?)",
                                  -1, &art, NULL) == SQLITE_OK
         && sqlite3_prepare_v2(db, "INSERT INTO words(rowid, body) VALUES(?, ?)", -1, &words, NULL) == SQLITE_OK;
    for (size_t i = 0; ok && i < articles.size(); i++) {
        const read_article &a = articles[i];
        const std::string &packed = a.packed;
        sqlite3_bind_int64(art, 1, id);
        bind_text(art, 2, a.name);
        bind_text(art, 3, a.first);
        sqlite3_bind_int64(art, 4, a.length);
        sqlite3_bind_blob(art, 5, packed.data(), (int)packed.size(), SQLITE_TRANSIENT);
        ok = sqlite3_step(art) == SQLITE_DONE;
        sqlite3_reset(art);
        if (!ok)
            break;
        sqlite3_bind_int64(words, 1, sqlite3_last_insert_rowid(db));
        bind_text(words, 2, a.folded);
        ok = sqlite3_step(words) == SQLITE_DONE;
        sqlite3_reset(words);
    }
    sqlite3_finalize(st);
    sqlite3_finalize(art);
    sqlite3_finalize(words);
    ok = ok && sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) == SQLITE_OK;
    if (!ok)
        sqlite3_exec(db, "ROLLBACK", NULL, NULL, NULL);
    return ok;
}

static int touch_issue(sqlite3 *db, const found_issue &f)
{
    sqlite3_stmt *st = NULL;
    int ok = sqlite3_prepare_v2(db, "UPDATE issues SET size = ?, mtime = ? WHERE path = ?", -1, &st, NULL) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int64(st, 1, f.size);
        sqlite3_bind_int64(st, 2, f.mtime);
        bind_text(st, 3, f.path);
        ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    return ok;
}

// The issues the index holds under `key` (the folder's real path).
struct known_issue {
    long long id, size, mtime, hash;
};

static int under(const std::string &path, const std::string &key)
{
    return path.size() > key.size() && path.compare(0, key.size(), key) == 0 && path[key.size()] == '/';
}

// One issue of an update: what the folder shows, what the index knew, and
// what reading it gave.
struct pending_issue {
    found_issue found;
    int had = 0;
    long long known_hash = 0, known_size = -1;
    long long hash = 0;
    int same_bytes = 0;      // only its time changed
    std::vector<read_article> articles;
    std::string title, ident, reason;
    int done = 0;
};

// Hashes the issue and, when its bytes are new, reads and packs its articles.
static void prepare_pending(pending_issue *p)
{
    p->hash = file_hash(p->found.path);
    if (p->had && p->known_hash == p->hash && p->known_size == p->found.size) {
        p->same_bytes = 1;
        return;
    }
    read_issue(p->found.path, &p->articles, &p->title, &p->ident, &p->reason);
    for (read_article &a : p->articles) {
        a.length = (long long)a.shown.size();
        a.packed = pack(a.shown);
        a.shown.clear();
        a.shown.shrink_to_fit();
    }
}

// At most this many readers, and issues read ahead of the one written.
enum { READERS_MAX = 4, READ_AHEAD = 2 * READERS_MAX };

struct reading_queue {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    std::vector<pending_issue> *items = nullptr;
    size_t next = 0, written = 0;
};

static void *read_pending(void *arg)
{
    reading_queue *q = (reading_queue *)arg;
    for (;;) {
        pthread_mutex_lock(&q->lock);
        while (q->next < q->items->size() && q->next >= q->written + READ_AHEAD)
            pthread_cond_wait(&q->changed, &q->lock);
        size_t i = q->next++;
        pthread_mutex_unlock(&q->lock);
        if (i >= q->items->size())
            return NULL;
        pending_issue *p = &(*q->items)[i];
        prepare_pending(p);
        pthread_mutex_lock(&q->lock);
        p->done = 1;
        pthread_cond_broadcast(&q->changed);
        pthread_mutex_unlock(&q->lock);
    }
}

static pthread_mutex_t changes_lock = PTHREAD_MUTEX_INITIALIZER;
static int last_changes;

int library_update(const std::string &folder)
{
    std::string key = folder_key(folder);
    std::vector<found_issue> found;
    walk(key, &found, 0);
    sqlite3 *db = open_database(1);
    if (!db)
        return -1;
    std::vector<std::pair<std::string, known_issue>> known;
    sqlite3_stmt *st = NULL;
    if (sqlite3_prepare_v2(db, "SELECT path, id, size, mtime, hash FROM issues", -1, &st, NULL) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            const char *p = (const char *)sqlite3_column_text(st, 0);
            if (p && under(p, key))
                known.push_back({ p, { sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                                       sqlite3_column_int64(st, 3), sqlite3_column_int64(st, 4) } });
        }
    }
    sqlite3_finalize(st);
    std::sort(known.begin(), known.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.path < b.path; });

    // The issues to look at: new ones, and those of another size or time.
    std::vector<pending_issue> todo;
    for (const found_issue &f : found) {
        auto k = std::lower_bound(known.begin(), known.end(), f.path,
                                  [](const auto &a, const std::string &p) { return a.first < p; });
        int had = k != known.end() && k->first == f.path;
        if (had && k->second.size == f.size && k->second.mtime == f.mtime)
            continue;
        pending_issue p;
        p.found = f;
        p.had = had;
        p.known_hash = had ? k->second.hash : 0;
        p.known_size = had ? k->second.size : -1;
        todo.push_back(std::move(p));
    }
    // Read on several processors, written here in order as they come.
    reading_queue q;
    q.items = &todo;
    int workers = (int)std::min<size_t>(todo.size(), (size_t)std::max(1, std::min(unbzip_cores(), (int)READERS_MAX)));
    std::vector<pthread_t> threads((size_t)workers);
    int started = 0;
    for (int i = 0; i < workers; i++)
        if (pthread_create(&threads[(size_t)i], NULL, read_pending, &q) == 0)
            started++;
    int read = 0;
    for (size_t i = 0; i < todo.size(); i++) {
        pending_issue &p = todo[i];
        if (!started) {
            prepare_pending(&p);
        } else {
            pthread_mutex_lock(&q.lock);
            while (!p.done)
                pthread_cond_wait(&q.changed, &q.lock);
            pthread_mutex_unlock(&q.lock);
        }
        if (p.same_bytes)
            touch_issue(db, p.found);
        else if (store_issue(db, p.found, p.hash, p.title, p.ident, p.reason, p.articles))
            read++;
        p.articles.clear();
        p.articles.shrink_to_fit();
        pthread_mutex_lock(&q.lock);
        q.written = i + 1;
        pthread_cond_broadcast(&q.changed);
        pthread_mutex_unlock(&q.lock);
    }
    for (int i = 0; i < started; i++)
        pthread_join(threads[(size_t)i], NULL);
    // Issues gone from the folder leave the index.
    int removed = 0;
    for (const auto &k : known) {
        auto f = std::lower_bound(found.begin(), found.end(), k.first,
                                  [](const found_issue &a, const std::string &p) { return a.path < p; });
        if (f != found.end() && f->path == k.first)
            continue;
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", NULL, NULL, NULL) != SQLITE_OK)
            continue;
        if (drop_issue(db, k.second.id) && sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) == SQLITE_OK)
            removed++;
        else
            sqlite3_exec(db, "ROLLBACK", NULL, NULL, NULL);
    }
    sqlite3_close(db);
    pthread_mutex_lock(&changes_lock);
    last_changes = read + removed;
    pthread_mutex_unlock(&changes_lock);
    return read;
}

int library_last_changes(void)
{
    pthread_mutex_lock(&changes_lock);
    int n = last_changes;
    pthread_mutex_unlock(&changes_lock);
    return n;
}

// ---- the background update ----

static pthread_mutex_t update_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_t update_thread;
static int update_started, update_running;

static void *run_update(void *arg)
{
    std::string *folder = (std::string *)arg;
    library_update(*folder);
    delete folder;
    pthread_mutex_lock(&update_lock);
    update_running = 0;
    pthread_mutex_unlock(&update_lock);
    return NULL;
}

void library_start_update(const std::string &folder)
{
    library_wait();
    // The text tables are built before the thread reads with them.
    unsigned char none[4];
    plain_text_of_markup((const unsigned char *)"", 0, PLAIN_SHOWN, none);
    sqlite3_initialize();
    pthread_mutex_lock(&update_lock);
    update_running = 1;
    pthread_mutex_unlock(&update_lock);
    std::string *arg = new std::string(folder);
    if (pthread_create(&update_thread, NULL, run_update, arg) != 0) {
        run_update(arg);
        return;
    }
    update_started = 1;
}

int library_update_running(void)
{
    pthread_mutex_lock(&update_lock);
    int r = update_running;
    pthread_mutex_unlock(&update_lock);
    return r;
}

void library_wait(void)
{
    if (update_started) {
        pthread_join(update_thread, NULL);
        update_started = 0;
    }
}

// ---- reading the index ----

std::vector<library_issue> library_issues(const std::string &folder)
{
    std::vector<library_issue> out;
    std::string key = folder_key(folder);
    sqlite3 *db = open_database(0);
    if (!db)
        return out;
    sqlite3_stmt *st = NULL;
    if (sqlite3_prepare_v2(db, "SELECT path, title, reason, size, mtime, ident FROM issues ORDER BY path", -1, &st, NULL) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            const char *p = (const char *)sqlite3_column_text(st, 0);
            if (!p || !under(p, key))
                continue;
            library_issue i;
            i.path = p;
            const char *t = (const char *)sqlite3_column_text(st, 1);
            const char *r = (const char *)sqlite3_column_text(st, 2);
            i.title = t ? t : "";
            i.reason = r ? r : "";
            i.size = sqlite3_column_int64(st, 3);
            i.mtime = sqlite3_column_int64(st, 4);
            const char *id = (const char *)sqlite3_column_text(st, 5);
            i.ident = id ? id : "";
            out.push_back(i);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// A byte of a folded word: a Latin letter or digit, or a Cyrillic or Greek letter.
static int word_char(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 0x80 && plain_folded_code(c) != 0);
}

// The words of a folded query: runs of letters and digits, one byte a character.
static std::vector<std::string> query_words(const char *words)
{
    std::vector<std::string> out;
    size_t n = strlen(words);
    std::vector<unsigned char> f(n + 2);
    int len = plain_query(words, f.data(), (int)f.size());
    std::string w;
    for (int i = 0; i <= len; i++) {
        unsigned char c = i < len ? f[i] : ' ';
        if (word_char(c)) {
            w += (char)c;
        } else if (!w.empty()) {
            out.push_back(w);
            w.clear();
        }
    }
    return out;
}

// The byte after the UTF-8 character at byte `at` of `s`, and the first
// byte of the one before it.
static size_t next_char(const std::string &s, size_t at)
{
    at++;
    while (at < s.size() && ((unsigned char)s[at] & 0xC0) == 0x80)
        at++;
    return at;
}

static size_t previous_char(const std::string &s, size_t at)
{
    while (at > 0 && ((unsigned char)s[--at] & 0xC0) == 0x80)
        ;
    return at;
}

// The line of `shown` around the first place a word begins with `word` (a
// folded word), at most about 100 characters.
static std::string context_of(const std::string &shown, const std::string &word)
{
    std::string f = folded_bytes(shown);
    size_t at = 0;
    for (;;) {
        at = f.find(word, at);
        if (at == std::string::npos || at == 0 || !word_char((unsigned char)f[at - 1]))
            break;
        at++;
    }
    if (at == std::string::npos)
        at = 0;
    // The hit's first byte in the shown text: its character counted from the start.
    size_t hit = 0;
    for (size_t chars = 0; hit < shown.size() && chars < at; chars++)
        hit = next_char(shown, hit);
    size_t ls = hit == 0 ? std::string::npos : shown.rfind('\n', hit - 1);
    ls = ls == std::string::npos ? 0 : ls + 1;
    size_t le = shown.find('\n', hit);
    if (le == std::string::npos)
        le = shown.size();
    enum { ROOM = 100 };
    size_t chars = 0;
    for (size_t t = ls; t < le && chars <= ROOM; t = next_char(shown, t))
        chars++;
    size_t s = ls, e = le;
    if (chars > ROOM) {
        // A long line: a third of the room before the hit, then the room.
        s = hit;
        for (int n = 0; n < ROOM / 3 && s > ls; n++)
            s = previous_char(shown, s);
        e = s;
        for (int n = 0; n < ROOM && e < le; n++)
            e = next_char(shown, e);
    }
    return (s > ls ? "..." : "") + shown.substr(s, e - s) + (e < le ? "..." : "");
}

int library_search(const std::string &folder, const char *words, int max, std::vector<library_hit> *hits)
{
    hits->clear();
    std::vector<std::string> w = query_words(words);
    if (w.empty())
        return 0;
    // Each word quoted on its own and matched as the start of a word: what
    // the user typed is never read as query syntax.
    std::string match;
    for (const std::string &x : w) {
        match += match.empty() ? "\"" : " \"";
        for (unsigned char c : x)
            append_indexed(&match, c);
        match += "\"*";
    }
    std::string key = folder_key(folder);
    sqlite3 *db = open_database(0);
    if (!db)
        return -1;
    // The hits first, without their text, as the word index gives them (in
    // the order the articles came into it, which needs no sorting of every
    // match: a word of every issue stops at `max`), then put in order of
    // issue path and article; then the text of those kept, one at a time.
    sqlite3_stmt *st = NULL, *body = NULL;
    std::vector<long long> ids;
    int rc = sqlite3_prepare_v2(db,
                                "SELECT i.path, a.name, a.first, a.id FROM words"
                                " JOIN articles a ON a.id = words.rowid JOIN issues i ON i.id = a.issue"
                                " WHERE words MATCH ? AND i.path > ? AND i.path < ?"
                                " ORDER BY words.rowid LIMIT ?",
                                -1, &st, NULL);
    if (rc == SQLITE_OK) {
        bind_text(st, 1, match);
        bind_text(st, 2, key + "/");
        bind_text(st, 3, key + "0");   // '0' follows '/'
        sqlite3_bind_int(st, 4, max);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            library_hit h;
            const char *p = (const char *)sqlite3_column_text(st, 0);
            const char *n = (const char *)sqlite3_column_text(st, 1);
            const char *first = (const char *)sqlite3_column_text(st, 2);
            h.issue = p ? p : "";
            h.article = n ? n : "";
            h.first = first ? first : "";
            ids.push_back(sqlite3_column_int64(st, 3));
            hits->push_back(h);
        }
    }
    std::vector<size_t> order(ids.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        int c = (*hits)[a].issue.compare((*hits)[b].issue);
        return c != 0 ? c < 0 : ids[a] < ids[b];
    });
    std::vector<library_hit> sorted;
    std::vector<long long> sorted_ids;
    for (size_t i : order) {
        sorted.push_back(std::move((*hits)[i]));
        sorted_ids.push_back(ids[i]);
    }
    hits->swap(sorted);
    ids.swap(sorted_ids);
    if ((rc == SQLITE_DONE || rc == SQLITE_OK)
        && (rc = sqlite3_prepare_v2(db, "SELECT length, body FROM articles WHERE id = ?", -1, &body, NULL)) == SQLITE_OK) {
        for (size_t i = 0; i < ids.size(); i++) {
            sqlite3_bind_int64(body, 1, ids[i]);
            if ((rc = sqlite3_step(body)) == SQLITE_ROW) {
                std::string shown = unpack(sqlite3_column_blob(body, 1), sqlite3_column_bytes(body, 1),
                                           sqlite3_column_int64(body, 0));
                (*hits)[i].context = context_of(shown, w[0]);
                rc = SQLITE_DONE;
            }
            sqlite3_reset(body);
        }
    }
    sqlite3_finalize(body);
    int ok = rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE;
    if (!ok)
        fprintf(stderr, "paginor: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok ? (int)hits->size() : -1;
}

// ---- how far an issue was read ----

// The articles of `issue` in the issue's order with their text lengths: the
// text before `article` (case ignored) in *before, its own in *own, all of it
// in *total. 0 when the index holds no such article of the issue.
static int article_shares(sqlite3 *db, const std::string &issue, const std::string &article, long long *before,
                          long long *own, long long *total)
{
    sqlite3_stmt *st = NULL;
    int found = 0;
    *before = *own = *total = 0;
    if (sqlite3_prepare_v2(db, "SELECT a.name, a.length FROM articles a JOIN issues i ON i.id = a.issue"
                               " WHERE i.path = ? ORDER BY a.id", -1, &st, NULL) == SQLITE_OK) {
        bind_text(st, 1, issue);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const char *name = (const char *)sqlite3_column_text(st, 0);
            long long length = std::max<long long>(0, sqlite3_column_int64(st, 1));
            if (!found && name && strcasecmp(name, article.c_str()) == 0) {
                found = 1;
                *own = length;
            } else if (!found) {
                *before += length;
            }
            *total += length;
        }
    }
    sqlite3_finalize(st);
    return found && *total > 0;
}

void library_keep_progress(const std::string &issue, const std::string &article, int y, double within)
{
    // Only an index that is there already and ours: a reader never makes one.
    std::string path = library_database();
    sqlite3 *db = NULL;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    sqlite3_busy_timeout(db, BUSY_MS);
    long long before, own, total;
    if (database_state(db, 0) == STATE_OURS && article_shares(db, issue, article, &before, &own, &total)) {
        within = within < 0 ? 0 : within > 1 ? 1 : within;
        double share = ((double)before + within * (double)own) / (double)total;
        sqlite3_stmt *st = NULL;
        if (sqlite3_prepare_v2(db, "UPDATE issues SET progress = ?, progress_article = ?, progress_y = ? WHERE path = ?",
                               -1, &st, NULL) == SQLITE_OK) {
            sqlite3_bind_double(st, 1, share);
            bind_text(st, 2, article);
            sqlite3_bind_int(st, 3, y);
            bind_text(st, 4, issue);
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

double library_progress(const std::string &issue, const std::string &article, int y)
{
    sqlite3 *db = open_database(0);
    if (!db)
        return -1;
    double share = -1;
    sqlite3_stmt *st = NULL;
    if (sqlite3_prepare_v2(db, "SELECT progress, progress_article, progress_y FROM issues WHERE path = ?", -1, &st,
                           NULL) == SQLITE_OK) {
        bind_text(st, 1, issue);
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
            const char *a = (const char *)sqlite3_column_text(st, 1);
            if (a && strcasecmp(a, article.c_str()) == 0 && sqlite3_column_int(st, 2) == y)
                share = sqlite3_column_double(st, 0);
        }
    }
    sqlite3_finalize(st);
    long long before, own, total;
    // A place the index has no share for: the text before its article.
    if (share < 0 && article_shares(db, issue, article, &before, &own, &total))
        share = (double)before / (double)total;
    sqlite3_close(db);
    return share < 0 ? -1 : share > 1 ? 1 : share;
}

std::string library_article_first(const std::string &issue, const std::string &article)
{
    std::string first;
    sqlite3 *db = open_database(0);
    if (!db)
        return first;
    sqlite3_stmt *st = NULL;
    if (sqlite3_prepare_v2(db, "SELECT a.first FROM articles a JOIN issues i ON i.id = a.issue"
                               " WHERE i.path = ? AND a.name = ? COLLATE NOCASE", -1, &st, NULL) == SQLITE_OK) {
        bind_text(st, 1, issue);
        bind_text(st, 2, article);
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            first = (const char *)sqlite3_column_text(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return first;
}

// The name in the first SRC of an IMG tag of `m` (`n` bytes); empty when none.
static std::string first_picture_name(const unsigned char *m, long n)
{
    for (long i = 0; i + 4 < n; i++) {
        if (m[i] != '<' || strncasecmp((const char *)m + i + 1, "img", 3) != 0)
            continue;
        long end = i;
        while (end < n && m[end] != '>')
            end++;
        for (long j = i + 4; j + 4 < end; j++) {
            if (strncasecmp((const char *)m + j, "src", 3) != 0)
                continue;
            long k = j + 3;
            while (k < end && (m[k] == ' ' || m[k] == '='))
                k++;
            char quote = k < end && (m[k] == '"' || m[k] == '\'') ? (char)m[k++] : 0;
            long v = k;
            while (k < end && (quote ? m[k] != quote : m[k] != ' '))
                k++;
            return std::string((const char *)m + v, (size_t)(k - v));
        }
        i = end;
    }
    return std::string();
}

BITMAP *library_cover(const std::string &path, int w, int h)
{
    int fd = memfd_create("paginor-cover", MFD_CLOEXEC);
    if (fd < 0)
        return NULL;
    FILE *f = fdopen(dup(fd), "wb");
    if (!f) {
        close(fd);
        return NULL;
    }
    char out_path[64], why[256];
    snprintf(out_path, sizeof out_path, "/proc/self/fd/%d", fd);
    BITMAP *cover = NULL;
    pthread_mutex_lock(&loading);
    DATAFILE *d = unpack_and_load_issue(path.c_str(), f, out_path, why, sizeof why);
    DATAFILE *index = d ? find_binary_object(d, "index.htm") : NULL;
    std::string name = index ? first_picture_name((const unsigned char *)index->dat, index->size) : "";
    DATAFILE *pic = !name.empty() && strchr(name.c_str(), '#') == NULL ? find_datafile_object(d, name.c_str()) : NULL;
    BITMAP *b = pic ? (pic->type == DAT_BITMAP ? (BITMAP *)pic->dat : datafile_picture(pic)) : NULL;
    if (b && b->w > 0 && b->h > 0 && (cover = create_bitmap(w, h)) != NULL) {
        clear_to_color(cover, makecol(0, 0, 0));
        // The whole picture, its sides kept, centred.
        int cw = w, ch = (int)((long long)b->h * w / b->w);
        if (ch > h) {
            ch = h;
            cw = (int)((long long)b->w * h / b->h);
        }
        if (cw < 1)
            cw = 1;
        if (ch < 1)
            ch = 1;
        if (bitmap_color_depth(b) == bitmap_color_depth(cover))
            stretch_blit(b, cover, 0, 0, b->w, b->h, (w - cw) / 2, (h - ch) / 2, cw, ch);
        else {
            BITMAP *c = create_bitmap(b->w, b->h);
            if (c) {
                blit(b, c, 0, 0, 0, 0, b->w, b->h);
                stretch_blit(c, cover, 0, 0, b->w, b->h, (w - cw) / 2, (h - ch) / 2, cw, ch);
                destroy_bitmap(c);
            }
        }
    }
    if (d)
        unload_mapped_datafile(d);
    pthread_mutex_unlock(&loading);
    close(fd);
    return cover;
}
