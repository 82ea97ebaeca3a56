// tools/mkzin/import.cpp - zinimport: web pages into articles of the reader's
// markup. Folders are walked with their subfolders; a file named as a page
// is one when it is HTML by its content (others are reported and left
// out). Each page is decoded (byte order mark, declared charset, or a guess
// by uchardet), parsed by the HTML5 parser gumbo, and written as an article
// in the code page the reader draws: Windows-1252, or Windows-1250 with a
// CHARSET declaration when Central European letters need it; characters
// the code page lacks become look-alikes or Latin letters (translit.h),
// each changed line reported with the page's file and line. A page with
// letters no code page holds (Cyrillic, Greek, ...) is written in UTF-8
// instead, unless --code-pages-only. Elements' ids and A names become the
// reader's places, and links to them stay links to the place. Articles get
// flat names made from the pages' paths, and links between imported pages
// lead to them. Pictures the pages show, and the ones given or lying in a
// given folder, are copied beside the articles under their object names;
// those no page shows get gallery articles linked from the index. Nothing
// is written before every article is made, so --strict (any replacement an
// error) leaves nothing behind.
//
//   zinimport [--strict] [--code-pages-only] -o FOLDER PAGE|PICTURE|FOLDER...
//   zinimport --articles FOLDER STAGE   (the build: UTF-8 articles converted, articles.h)
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <iconv.h>
#include <limits.h>
#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <getopt.h>
#include <set>
#include <string>
#include <vector>
#include <gumbo.h>
#include <uchardet/uchardet.h>
#include "text/polish.h"
#include "articles.h"
#include "translit.h"
#include "common/words.h"

enum { NAME_SIZE = 32, MAX_PAGES = 2048, MAX_PICTURES = 4096, WRAP_COLUMN = 76 };
// Characters of an object name before its number and extension.
enum { STEM_CHARS = 22 };
// Pictures on one gallery article.
enum { GALLERY_PICTURES = 12 };
// Characters of preformatted text that fit the text area: its font is 6
// pixels wide, the narrowest text area 616 pixels.
enum { PRE_COLUMNS = 100 };

// A growing byte buffer.
struct strbuf {
    char *p;
    size_t n, cap;
};

static void sb_addn(strbuf *b, const char *s, size_t n)
{
    if (b->n + n + 1 > b->cap) {
        size_t cap = b->cap ? b->cap * 2 : 4096;
        while (cap < b->n + n + 1)
            cap *= 2;
        char *p = (char *)realloc(b->p, cap);
        if (!p) {
            fprintf(stderr, _("zinimport: out of memory\n"));
            exit(1);
        }
        b->p = p;
        b->cap = cap;
    }
    memcpy(b->p + b->n, s, n);
    b->n += n;
    b->p[b->n] = 0;
}

static void sb_add(strbuf *b, const char *s) { sb_addn(b, s, strlen(s)); }
static void sb_addc(strbuf *b, char c) { sb_addn(b, &c, 1); }

static void sb_free(strbuf *b)
{
    free(b->p);
    b->p = NULL;
    b->n = b->cap = 0;
}

// ---------------------------------------------------------------- pages

struct page {
    char path[PATH_MAX];        // the source file, made absolute
    char rel[PATH_MAX];         // its path under the folder it was found in (its file name when given)
    char name[NAME_SIZE];       // its article's object name
};

struct picture {
    char path[PATH_MAX];
    char name[NAME_SIZE];
    int shown;                  // a page shows it
    int given;                  // given to import, or lying in a given folder
};

static page pages[MAX_PAGES];
static int page_count;
static picture pictures[MAX_PICTURES];
static int picture_count;
static char out_dir[PATH_MAX];
static int reports;             // lines of "what was changed or left out"
static int code_pages_only;     // every article in a code page, other scripts in Latin letters
static int left_out;            // files that are no pages by their content

static void report(const char *page_name, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    printf("  %s: ", page_name);
    vprintf(fmt, ap);
    printf("\n");
    va_end(ap);
    reports++;
}

// Names of objects import makes of its own (the galleries).
static std::vector<std::string> made_names;

static int name_taken(const char *name)
{
    for (const std::string &m : made_names)
        if (!strcasecmp(m.c_str(), name))
            return 1;
    for (int i = 0; i < page_count; i++)
        if (!strcasecmp(pages[i].name, name))
            return 1;
    for (int i = 0; i < picture_count; i++)
        if (!strcasecmp(pictures[i].name, name))
            return 1;
    return !strcasecmp(name, "zin.cfg") || !strcasecmp(name, "music.xm");
}

// An object name from a file name: lower-case letters, digits, "_" and "-"
// (nothing the markup would read as a separator), the given extension, and
// a number added until no other object has it.
// `len` bytes of a UTF-8 file name in ASCII, letters transliterated
// ("Storm żółw" as "Storm zolw"); bytes that are not UTF-8 stay as they are
// (and become "_" in the object name).
static void ascii_name(const char *s, size_t len, char *out, size_t size)
{
    size_t k = 0;
    iconv_t cd = iconv_open("ASCII//TRANSLIT", "UTF-8");
    char *src = (char *)s, *dst = out;
    size_t left = len, room = size - 1;
    while (cd != (iconv_t)-1 && left && room) {
        if (iconv(cd, &src, &left, &dst, &room) != (size_t)-1 || errno == E2BIG)
            break;
        // A byte that is not UTF-8: kept, to become "_".
        *dst++ = *src++;
        left--;
        room--;
    }
    if (cd != (iconv_t)-1)
        iconv_close(cd);
    k = (size_t)(dst - out);
    if (cd == (iconv_t)-1)
        for (; k < len && k + 1 < size; k++)
            out[k] = s[k];
    out[k] = 0;
}

// A file in a subfolder is named by its path under the folder that was
// given ("guide/setup/index.html" as "guide_setup_index.htm"), the end of
// it when that is long, so the flat names of an issue stay apart.
static void make_object_name(const char *file, const char *ext, char *out)
{
    const char *base = strrchr(file, '/');
    base = base ? base + 1 : file;
    char stem[NAME_SIZE];
    int n = 0;
    const char *dot = strrchr(base, '.');
    char ascii[PATH_MAX];
    ascii_name(file, dot ? (size_t)(dot - file) : strlen(file), ascii, sizeof ascii);
    size_t len = strlen(ascii);
    const char *from = ascii;
    if (len > STEM_CHARS) {
        from = ascii + len - STEM_CHARS;
        // Cut at a folder's edge when one is near.
        const char *cut = strchr(from, '/');
        if (cut && cut - from < 8)
            from = cut + 1;
    }
    for (const char *p = from; *p && n < STEM_CHARS; p++) {
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            c = '_';
        stem[n++] = c;
    }
    if (n == 0)
        stem[n++] = 'x';
    stem[n] = 0;
    char name[NAME_SIZE];
    snprintf(name, NAME_SIZE, "%s.%s", stem, ext);
    for (int k = 2; name_taken(name); k++)
        snprintf(name, NAME_SIZE, "%s%d.%s", stem, k, ext);
    memcpy(out, name, NAME_SIZE);
}

static int has_ext(const char *name, const char *const *exts)
{
    const char *dot = strrchr(name, '.');
    if (!dot)
        return 0;
    for (int i = 0; exts[i]; i++)
        if (!strcasecmp(dot + 1, exts[i]))
            return 1;
    return 0;
}

static const char *const page_exts[] = { "htm", "html", "xhtml", "shtml", NULL };
static const char *const picture_exts[] = { "jpg", "jpeg", "png", "gif", "webp", "tif", "tiff", "bmp",
                                            "pcx", "tga", NULL };

static int is_page_file(const char *name) { return has_ext(name, page_exts); }

// Why a file named as a page is none by its content ("it is a JPEG
// picture"), or NULL when it is HTML: after a byte order mark and blanks
// it begins with a tag, or a tag of HTML stands in its first 4 KiB, and it
// holds no zero bytes (UTF-16 pages have their byte order mark).
static const char *not_a_page(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return "it cannot be read";
    unsigned char head[4096];
    size_t n = fread(head, 1, sizeof head, f);
    fclose(f);
    if (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)))
        return NULL;
    static const struct { const char *magic; size_t len; const char *what; } kinds[] = {
        { "\xFF\xD8\xFF", 3, "it is a JPEG picture" }, { "\x89PNG", 4, "it is a PNG picture" },
        { "GIF8", 4, "it is a GIF picture" }, { "%PDF", 4, "it is a PDF document" },
        { "PK\x03\x04", 4, "it is a ZIP archive" }, { "\x1F\x8B", 2, "it is gzip data" },
        { "BZh", 3, "it is bzip2 data" }, { "RIFF", 4, "it is a RIFF file (WebP, WAV, AVI)" },
        { "BM", 2, "it is a BMP picture" },
    };
    for (const auto &k : kinds)
        if (n >= k.len && !memcmp(head, k.magic, k.len))
            return k.what;
    if (n == 0)
        return "it is empty";
    if (memchr(head, 0, n))
        return "it holds binary data, not text";
    size_t i = n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;
    while (i < n && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n' || head[i] == '\f'))
        i++;
    if (i < n && head[i] == '<')
        return NULL;
    static const char *const tags[] = { "<html", "<body", "<head", "<title", "<p>", "<p ", "<div", "<br", "<h1",
                                        "<h2", "<h3", "<table", "<a href", "<meta", "<pre", "<ul", "<!doctype" };
    for (const char *t : tags) {
        size_t len = strlen(t);
        for (size_t k = 0; k + len <= n; k++)
            if (!strncasecmp((const char *)head + k, t, len))
                return NULL;
    }
    return "it holds no HTML markup";
}

static void add_page(const char *path, const char *rel)
{
    if (page_count == MAX_PAGES) {
        fprintf(stderr, _("zinimport: more than %d pages\n"), MAX_PAGES);
        exit(1);
    }
    page *p = &pages[page_count];
    if (!realpath(path, p->path)) {
        fprintf(stderr, _("zinimport: cannot read %s: %s\n"), path, strerror(errno));
        exit(1);
    }
    for (int i = 0; i < page_count; i++)
        if (!strcmp(pages[i].path, p->path))
            return;
    const char *why = not_a_page(p->path);
    if (why) {
        printf(_("%s: not a web page by its content (%s); left out\n"), path, why);
        reports++;
        left_out++;
        return;
    }
    snprintf(p->rel, sizeof p->rel, "%s", rel);
    p->name[0] = 0;
    page_count++;
}

static int find_page(const char *abs_path)
{
    for (int i = 0; i < page_count; i++)
        if (!strcmp(pages[i].path, abs_path))
            return i;
    return -1;
}

// The object name of the picture file `abs_path` (its own file name,
// numbered when another object has it), registered the first time it is
// asked for, to be copied beside the articles once they are written; NULL
// when it cannot be read. `shown` marks it as shown by a page, `given` as
// given to import.
static const char *picture_name(const char *abs_path, int shown, int given)
{
    for (int i = 0; i < picture_count; i++)
        if (!strcmp(pictures[i].path, abs_path)) {
            pictures[i].shown |= shown;
            pictures[i].given |= given;
            return pictures[i].name;
        }
    if (picture_count == MAX_PICTURES || access(abs_path, R_OK) != 0)
        return NULL;
    picture *pic = &pictures[picture_count];
    memset(pic, 0, sizeof *pic);
    snprintf(pic->path, sizeof pic->path, "%s", abs_path);
    const char *dot = strrchr(abs_path, '.');
    char ext[8] = "jpg";
    if (dot && strlen(dot + 1) < sizeof ext) {
        for (int i = 0; dot[1 + i]; i++)
            ext[i] = (char)(dot[1 + i] >= 'A' && dot[1 + i] <= 'Z' ? dot[1 + i] + 32 : dot[1 + i]);
        ext[strlen(dot + 1)] = 0;
    }
    const char *base = strrchr(abs_path, '/');
    make_object_name(base ? base + 1 : abs_path, ext, pic->name);
    pic->shown = shown;
    pic->given = given;
    picture_count++;
    return pic->name;
}

// Copies one registered picture into the issue folder; 0 when it fails.
static int copy_picture(const picture *pic)
{
    FILE *in = fopen(pic->path, "rb");
    if (!in)
        return 0;
    char target[PATH_MAX + NAME_SIZE];
    snprintf(target, sizeof target, "%s/%s", out_dir, pic->name);
    FILE *out = fopen(target, "wb");
    if (!out) {
        fclose(in);
        return 0;
    }
    char buf[65536];
    size_t n;
    int ok = 1;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0)
        if (fwrite(buf, 1, n, out) != n)
            ok = 0;
    ok &= !ferror(in);
    fclose(in);
    if (fclose(out) != 0 || !ok) {
        remove(target);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- decoding

static int read_file(const char *path, strbuf *out)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        sb_addn(out, buf, n);
    int ok = !ferror(f);
    fclose(f);
    if (!out->p)
        sb_addn(out, "", 0);
    return ok;
}

// The charset a page declares in its first bytes: <meta charset=X>,
// <meta http-equiv="content-type" content="...; charset=X">, or an XML
// declaration's encoding. Empty when none.
static void declared_charset(const char *s, size_t n, char *out, size_t size)
{
    out[0] = 0;
    size_t limit = n < 8192 ? n : 8192;
    for (size_t i = 0; i + 8 < limit; i++) {
        const char *key = NULL;
        if (!strncasecmp(s + i, "charset", 7))
            key = s + i + 7;
        else if (!strncasecmp(s + i, "encoding", 8) && i > 4 && memmem(s, i, "<?xml", 5))
            key = s + i + 8;
        if (!key)
            continue;
        const char *p = key;
        while (p < s + limit && (*p == ' ' || *p == '\t'))
            p++;
        if (p >= s + limit || *p != '=')
            continue;
        p++;
        while (p < s + limit && (*p == ' ' || *p == '"' || *p == '\''))
            p++;
        size_t k = 0;
        while (p < s + limit && k + 1 < size && (isalnum((unsigned char)*p) || *p == '-' || *p == '_' || *p == ':'))
            out[k++] = *p++;
        out[k] = 0;
        if (k)
            return;
    }
}

// Converts `in` from `charset` to UTF-8 in `out`; bytes that are no
// character of it become U+FFFD and are counted in *bad. 0 when iconv
// does not know the charset.
static int to_utf8(const char *charset, const char *in, size_t n, strbuf *out, int *bad)
{
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == (iconv_t)-1)
        return 0;
    char *src = (char *)in;
    size_t left = n;
    char buf[16384];
    *bad = 0;
    while (left > 0) {
        char *dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        sb_addn(out, buf, (size_t)(dst - buf));
        if (r == (size_t)-1 && errno != E2BIG) {
            sb_add(out, "\xEF\xBF\xBD");
            (*bad)++;
            src++;
            left--;
        }
    }
    iconv_close(cd);
    if (!out->p)
        sb_addn(out, "", 0);
    return 1;
}

// Decodes a page into UTF-8; *charset_out names what it was read as.
static int decode_page(const strbuf *raw, strbuf *utf8, char *charset_out, size_t size, const char *who)
{
    const unsigned char *s = (const unsigned char *)raw->p;
    size_t n = raw->n;
    char cs[64] = "";
    const char *how = "declared";
    size_t skip = 0;
    if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) {
        strcpy(cs, "UTF-8");
        skip = 3;
        how = "byte order mark";
    } else if (n >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
        strcpy(cs, "UTF-16LE");
        skip = 2;
        how = "byte order mark";
    } else if (n >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
        strcpy(cs, "UTF-16BE");
        skip = 2;
        how = "byte order mark";
    } else
        declared_charset(raw->p, n, cs, sizeof cs);
    // A page that declares Latin-1 or ASCII is read as Windows-1252, as
    // browsers do: its quotes and dashes in 0x80..0x9F are meant so.
    if (!strcasecmp(cs, "iso-8859-1") || !strcasecmp(cs, "latin1") || !strcasecmp(cs, "us-ascii") ||
        !strcasecmp(cs, "ascii") || !strcasecmp(cs, "iso_8859-1"))
        strcpy(cs, "WINDOWS-1252");
    // A page labelled with a single-byte charset whose bytes are UTF-8
    // (multi-byte sequences and nothing else) is UTF-8: no text in those
    // charsets reads so by chance.
    if (cs[0] && strcasecmp(cs, "utf-8") && strncasecmp(cs, "utf-16", 6) && utf8_valid(s + skip, n - skip)) {
        int multi = 0;
        for (size_t i = skip; i < n && !multi; i++)
            multi = s[i] >= 0x80;
        if (multi) {
            report(who, "declares %s but is written in UTF-8; read as UTF-8", cs);
            strcpy(cs, "UTF-8");
        }
    }
    if (!strcasecmp(cs, "utf-8") && !utf8_valid(s + skip, n - skip)) {
        report(who, "declares UTF-8 but is not UTF-8; its charset is guessed");
        cs[0] = 0;
    }
    if (!cs[0]) {
        how = "guessed";
        if (utf8_valid(s, n))
            strcpy(cs, "UTF-8");
        else {
            uchardet_t ud = uchardet_new();
            uchardet_handle_data(ud, raw->p, n);
            uchardet_data_end(ud);
            const char *g = uchardet_get_charset(ud);
            snprintf(cs, sizeof cs, "%s", g && g[0] ? g : "WINDOWS-1252");
            uchardet_delete(ud);
            if (!strcasecmp(cs, "ISO-8859-1") || !strcasecmp(cs, "ASCII"))
                strcpy(cs, "WINDOWS-1252");
        }
    }
    int bad = 0;
    if (!to_utf8(cs, raw->p + skip, n - skip, utf8, &bad)) {
        report(who, "charset %s is unknown; read as Windows-1252", cs);
        strcpy(cs, "WINDOWS-1252");
        sb_free(utf8);
        to_utf8(cs, raw->p + skip, n - skip, utf8, &bad);
    }
    if (bad)
        report(who, "%d bytes are no characters of %s; each shows as \"?\"", bad, cs);
    snprintf(charset_out, size, "%s (%s)", cs, how);
    return 1;
}

// ---------------------------------------------------------------- code pages

// Next code point of NUL-terminated UTF-8 text at *p (advanced).
static unsigned int next_code(const char **p)
{
    return utf8_next(p, *p + strnlen(*p, 4));
}

static int is_space(unsigned int c) { return is_blank_char(c) && !is_nonbreaking(c); }
static int is_invisible(unsigned int c) { return is_invisible_char(c); }

// ---------------------------------------------------------------- writing

// The reader's font styles that the importer uses.
enum { STYLE_NONE = -1 };
static const char *const style_names[] = { "ARIAL25B", "ARIAL20B", "ARIAL14B", "ARIAL14I", "COUR15" };
enum { STYLE_H1, STYLE_H2, STYLE_BOLD, STYLE_ITALIC, STYLE_CODE };

struct seen_char {
    unsigned int code;
    int count;
    char shown[12];
};

enum { MAX_SEEN = 64 };

// The state of writing one article.
struct writer {
    strbuf out;
    int codepage;                // CODEPAGE_NONE (Windows-1252) or CODEPAGE_WINDOWS
    int utf8;                    // the article is written in UTF-8, every character as it is
    char anchors[1024];          // places marked since the last text, written before the next
    int started;                 // something visible was written
    int line_has_text;           // text since the last line break
    int pending_break;           // 0 none, 1 a new line, 2 a blank line
    int pending_space;
    int column;                  // bytes on the current markup line
    int style;                   // FONT style open now, or STYLE_NONE
    int link_open;               // an A tag is open
    const char *link_target;     // an article to link the next text to, or NULL
    int link_page;               // the page link_target leads to
    int heading_chars;           // characters on the current heading line
    int heading_limit;           // characters a heading line may hold, 0 outside headings
    int after_mark;              // a list item's mark was written: its first block stays on its line
    int pending_cell;            // a table cell began after text of its row: " | " before its text
    int pre_wrapped;             // preformatted lines too long for the text area, wrapped
    seen_char replaced[MAX_SEEN];
    int replaced_kinds, replaced_total;
    seen_char lost[MAX_SEEN];
    int lost_kinds, lost_total;
    int latin_total;             // letters of other scripts written in Latin letters
    char first_latin[160];       // the first of them, as the report shows it
    int source_line;             // the page's line the text being written begins on
};

// One line of the page where characters were written otherwise.
struct line_note {
    int line, count, items;
    std::string text;
};
static std::vector<line_note> line_notes;   // of the article being written

static void note_char(seen_char *list, int *kinds, int *total, unsigned int c, const char *shown)
{
    // A look-alike is shown as it is written (at most 11 bytes of it).
    (*total)++;
    for (int i = 0; i < *kinds; i++)
        if (list[i].code == c) {
            list[i].count++;
            return;
        }
    if (*kinds < MAX_SEEN) {
        list[*kinds].code = c;
        list[*kinds].count = 1;
        snprintf(list[*kinds].shown, sizeof list[*kinds].shown, "%s", shown);
        (*kinds)++;
    }
}

static void put_raw(writer *w, const char *s)
{
    sb_add(&w->out, s);
    const char *nl = strrchr(s, '\n');
    w->column = nl ? (int)strlen(nl + 1) : w->column + (int)strlen(s);
}

static void close_link(writer *w)
{
    if (w->link_open) {
        put_raw(w, "</A>");
        w->link_open = 0;
    }
}

static void set_style(writer *w, int style)
{
    if (w->style == style)
        return;
    if (w->style != STYLE_NONE)
        put_raw(w, "</FONT>");
    w->style = style;
    if (style != STYLE_NONE) {
        put_raw(w, "<FONT CLASS=\"");
        put_raw(w, style_names[style]);
        put_raw(w, "\">");
    }
}

// Ends the current line; a blank line follows when `level` is 2.
static void flush_breaks(writer *w)
{
    if (!w->pending_break)
        return;
    int level = w->pending_break;
    w->pending_break = 0;
    w->pending_space = 0;
    if (!w->started)
        return;
    close_link(w);
    set_style(w, STYLE_NONE);
    if (w->line_has_text)
        put_raw(w, "<BR>\n");
    if (level == 2)
        put_raw(w, "<BR>\n");
    w->line_has_text = 0;
}

static void request_break(writer *w, int level)
{
    if (w->after_mark)
        return;
    if (level > w->pending_break)
        w->pending_break = level;
}

// A link to a place inside an article, at byte `at` (its "#") of the
// article being written: kept when the page it leads to marks the place,
// else it leads to the article's top (fix_place_links, once all are written).
struct place_link {
    size_t at;
    int page;
    std::string place;
};
static std::vector<place_link> place_links[MAX_PAGES];
static std::set<std::string> places_marked[MAX_PAGES];
static int writing_page;         // the page whose article is being written

static void note_place_link(writer *w, size_t at, const char *place)
{
    place_links[writing_page].push_back({ at, w->link_page, place });
}

// A place's name as the reader's markup holds it, in ASCII whatever the
// article's code page, in capitals as the reader reads a link's target:
// ASCII letters (made capitals), digits and "-_.:" kept, other bytes
// (those of a Cyrillic id too) as "-" and their two hex digits, at most 96
// characters (an "%XX" of a link decoded first, so that a link and its
// place agree).
static std::string place_name(const char *raw, int decode)
{
    std::string out;
    for (const char *r = raw; *r && out.size() < 96; r++) {
        unsigned char c = (unsigned char)*r;
        if (decode && c == '%' && isxdigit((unsigned char)r[1]) && isxdigit((unsigned char)r[2])) {
            char hex[3] = { r[1], r[2], 0 };
            c = (unsigned char)strtol(hex, NULL, 16);
            r += 2;
        }
        if (c < 0x80 && (isalnum(c) || strchr("-_.:", c)))
            out += (char)toupper(c);
        else {
            char hex[4];
            snprintf(hex, sizeof hex, "-%02X", c);
            out += hex;
        }
    }
    return out;
}

// Marks a place (an element's id or an A's name) where the next text begins.
static void mark_place(writer *w, const char *raw)
{
    std::string name = place_name(raw, 0);
    if (name.empty() || places_marked[writing_page].count(name))
        return;
    size_t used = strlen(w->anchors);
    if (used + name.size() + 16 >= sizeof w->anchors)
        return;
    snprintf(w->anchors + used, sizeof w->anchors - used, "<A NAME=\"%s\"></A>", name.c_str());
    places_marked[writing_page].insert(name);
}

// Writes the places marked since the last text, where the next text
// begins (outside a link: the reader's anchors do not nest).
static void put_anchors(writer *w)
{
    if (!w->anchors[0] || w->link_open)
        return;
    put_raw(w, w->anchors);
    w->anchors[0] = 0;
}

// Writes the bytes for one visible character in the current style.
static void put_char(writer *w, unsigned int c, int style)
{
    flush_breaks(w);
    // A place marked on a non-breaking blank alone (as man2html writes one
    // before each heading) stands at the text after it.
    if (!is_nonbreaking(c))
        put_anchors(w);
    if (w->link_target && !w->link_open) {
        set_style(w, STYLE_NONE);
        if (w->pending_space) {
            put_raw(w, " ");
            w->pending_space = 0;
        }
        put_raw(w, "<A HREF=\"");
        const char *hash = strchr(w->link_target, '#');
        if (hash)
            note_place_link(w, w->out.n + (size_t)(hash - w->link_target), hash + 1);
        put_raw(w, w->link_target);
        put_raw(w, "\">");
        w->link_open = 1;
    }
    w->after_mark = 0;
    if (w->pending_cell) {
        w->pending_cell = 0;
        if (w->line_has_text && !w->link_open) {
            set_style(w, STYLE_NONE);
            put_raw(w, " | ");
            w->pending_space = 0;
        }
    }
    // A blank between words stands outside a font change.
    if (w->pending_space && !w->link_open && style != w->style && !w->heading_limit) {
        set_style(w, STYLE_NONE);
        put_raw(w, w->column >= WRAP_COLUMN ? "\n" : " ");
        w->pending_space = 0;
    }
    // Inside a link the font stays as the link began: a font end would
    // also end the link's colour.
    if (!w->link_open)
        set_style(w, style);
    if (w->pending_space) {
        if (w->heading_limit && w->heading_chars >= w->heading_limit) {
            // A large heading is measured in the body font; its own lines
            // are kept short, with room below each for the taller letters.
            put_raw(w, "<BR>\n<BR>\n");
            w->heading_chars = 0;
        } else if (w->column >= WRAP_COLUMN && !w->link_open && w->style == STYLE_NONE)
            put_raw(w, "\n");
        else
            put_raw(w, " ");
        w->pending_space = 0;
    }
    char buf[2] = { 0, 0 };
    unsigned char b = codepage_byte(c, w->codepage, 0);
    if (c == '&')
        put_raw(w, "&amp;");
    else if (c == '<')
        put_raw(w, "&lt;");
    else if (is_nonbreaking(c))
        put_raw(w, "&nbsp;");
    else if (w->utf8 && c >= 0x80) {
        std::string u;
        utf8_put(&u, c);
        put_raw(w, u.c_str());
    } else if (b) {
        buf[0] = (char)b;
        put_raw(w, buf);
    } else {
        // hold_in_codepage left nothing the code page lacks; kept for safety.
        put_raw(w, "?");
        note_char(w->lost, &w->lost_kinds, &w->lost_total, c, "?");
    }
    w->started = 1;
    w->line_has_text = 1;
    if (w->heading_limit)
        w->heading_chars++;
}

// Notes the changes hold_in_codepage made in `utf8` (text that begins on
// source line w->source_line): the article's lists of look-alikes and "?",
// and one report line per source line that names them.
static void note_changes(writer *w, const char *utf8, const std::vector<text_change> &changes)
{
    int line = w->source_line;
    size_t counted = 0;
    for (const text_change &ch : changes) {
        for (; counted < ch.at; counted++)
            line += utf8[counted] == '\n';
        if (ch.kind == CHANGE_LATIN) {
            if (!w->latin_total)
                snprintf(w->first_latin, sizeof w->first_latin, "\"%s\" as \"%s\"", ch.from.c_str(), ch.to.c_str());
            w->latin_total += ch.count;
        } else if (ch.kind == CHANGE_LOOKALIKE)
            note_char(w->replaced, &w->replaced_kinds, &w->replaced_total, ch.code, ch.to.c_str());
        else
            note_char(w->lost, &w->lost_kinds, &w->lost_total, ch.code, "?");
        if (!line_notes.empty() && line == line_notes.back().line) {
            line_note &n = line_notes.back();
            n.count += ch.count;
            if (++n.items <= 6)
                n.text += ", \"" + ch.from + "\" as \"" + ch.to + "\"";
            else if (n.items == 7)
                n.text += ", ...";
        } else
            line_notes.push_back({ line, ch.count, 1, "\"" + ch.from + "\" as \"" + ch.to + "\"" });
    }
}

static void put_text(writer *w, const char *utf8, int style)
{
    std::vector<text_change> changes;
    std::string held = w->utf8 ? std::string(utf8) : hold_in_codepage(utf8, strlen(utf8), w->codepage, 0, &changes);
    note_changes(w, utf8, changes);
    const char *p = held.c_str();
    while (*p) {
        unsigned int c = next_code(&p);
        if (is_space(c)) {
            if (w->line_has_text || w->pending_break)
                w->pending_space = 1;
            continue;
        }
        if (is_invisible(c) || c < 32 || (c >= 0x7F && c < 0xA0))
            continue;
        put_char(w, c, style);
    }
}

// A preformatted block: its lines as they are, tabs to the next multiple
// of eight, in the code page that preformatted text is drawn in.
static void put_pre(writer *w, const char *utf8)
{
    request_break(w, 2);
    w->pending_space = 0;
    int had = w->started;
    w->started = 1;
    if (!had)
        w->pending_break = 0;
    flush_breaks(w);
    close_link(w);
    put_anchors(w);
    put_raw(w, "<PRE>");
    int col = 0, wrapped = 0;
    std::vector<text_change> changes;
    std::string held = w->utf8 ? std::string(utf8) : hold_in_codepage(utf8, strlen(utf8), w->codepage, 1, &changes);
    note_changes(w, utf8, changes);
    const char *p = held.c_str();
    strbuf line = {};
    while (*p) {
        unsigned int c = next_code(&p);
        if (c == '\r')
            continue;
        if (c == '\n') {
            sb_addc(&line, '\n');
            col = wrapped = 0;
            continue;
        }
        // A line longer than the text area goes on on the next line.
        if (col >= PRE_COLUMNS) {
            sb_addc(&line, '\n');
            col = 0;
            if (!wrapped++)
                w->pre_wrapped++;
        }
        if (c == '\t') {
            do {
                sb_addc(&line, ' ');
                col++;
            } while (col % 8);
            continue;
        }
        if (c < 32 || is_invisible(c) || (c >= 0x7F && c < 0xA0))
            continue;
        if (is_blank_char(c))
            c = ' ';
        if (w->utf8 && c >= 0x80) {
            std::string u;
            utf8_put(&u, c);
            sb_add(&line, u.c_str());
            col++;
            continue;
        }
        unsigned char b = codepage_byte(c, w->codepage, 1);
        sb_addc(&line, b ? (char)b : '?');
        col++;
        if (!b)
            note_char(w->lost, &w->lost_kinds, &w->lost_total, c, "?");
    }
    if (!line.n || line.p[line.n - 1] != '\n')
        sb_addc(&line, '\n');
    // The block ends at the first "</pre>" or "</PRE>" in it: such text in
    // the block gets a blank after its "<".
    for (size_t i = 0; i < line.n; i++) {
        sb_addc(&w->out, line.p[i]);
        if (line.p[i] == '<' && i + 5 < line.n &&
            (!strncmp(line.p + i + 1, "/pre>", 5) || !strncmp(line.p + i + 1, "/PRE>", 5)))
            sb_addc(&w->out, ' ');
    }
    sb_free(&line);
    put_raw(w, "</PRE>\n");
    w->line_has_text = 0;
    w->pending_space = 0;
}

static void put_picture(writer *w, const char *name)
{
    request_break(w, 1);
    w->started = 1;
    flush_breaks(w);
    close_link(w);
    set_style(w, STYLE_NONE);
    put_anchors(w);
    put_raw(w, "<IMG SRC=\"");
    put_raw(w, name);
    put_raw(w, "\">");
    w->line_has_text = 1;
    request_break(w, 1);
}

// ---------------------------------------------------------------- the tree

struct context {
    const page *pg;
    const char *dir;             // the page's folder, for relative references
    int heading;                 // 1..6 inside a heading
    int bold, italic, code;
    int list_depth;
    int links_dropped, pictures_missing;
    char first_dropped_link[128], first_missing_picture[128];
    int link_has_text;           // the article link being walked has text of its own
    int picture_links;           // pictures that were links, with a text link put after them
    char first_picture_link[128];
};

static int style_of(const context *cx)
{
    if (cx->heading == 1)
        return STYLE_H1;
    if (cx->heading == 2)
        return STYLE_H2;
    if (cx->heading)
        return STYLE_BOLD;
    if (cx->code)
        return STYLE_CODE;
    if (cx->bold)
        return STYLE_BOLD;
    if (cx->italic)
        return STYLE_ITALIC;
    return STYLE_NONE;
}

static int is_tag(GumboNode *n, GumboTag t)
{
    return n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == t;
}

static const char *attr(GumboNode *n, const char *name)
{
    GumboAttribute *a = gumbo_get_attribute(&n->v.element.attributes, name);
    return a ? a->value : NULL;
}

// Block elements: which break they put around themselves.
static int block_level(GumboTag t)
{
    switch (t) {
    case GUMBO_TAG_P: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4:
    case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_DL:
    case GUMBO_TAG_TABLE: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_PRE: case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_LISTING: case GUMBO_TAG_XMP: case GUMBO_TAG_FIELDSET:
        return 2;
    case GUMBO_TAG_DIV: case GUMBO_TAG_LI: case GUMBO_TAG_DT: case GUMBO_TAG_DD: case GUMBO_TAG_TR:
    case GUMBO_TAG_CAPTION: case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER: case GUMBO_TAG_NAV: case GUMBO_TAG_ASIDE: case GUMBO_TAG_MAIN:
    case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_CENTER: case GUMBO_TAG_FORM: case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY: case GUMBO_TAG_BODY: case GUMBO_TAG_LEGEND: case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY: case GUMBO_TAG_TFOOT: case GUMBO_TAG_OPTION: case GUMBO_TAG_TEXTAREA:
        return 1;
    default:
        return 0;
    }
}

static void walk(writer *w, context *cx, GumboNode *n);

static void walk_children(writer *w, context *cx, GumboNode *n)
{
    GumboVector *kids = &n->v.element.children;
    for (unsigned i = 0; i < kids->length; i++)
        walk(w, cx, (GumboNode *)kids->data[i]);
}

// Collects the text under `n` as it stands in the page (for PRE blocks).
static void collect_text(GumboNode *n, strbuf *out)
{
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
        sb_add(out, n->v.text.text);
        return;
    }
    if (n->type != GUMBO_NODE_ELEMENT)
        return;
    if (is_tag(n, GUMBO_TAG_BR)) {
        sb_addc(out, '\n');
        return;
    }
    if (is_tag(n, GUMBO_TAG_SCRIPT) || is_tag(n, GUMBO_TAG_STYLE))
        return;
    GumboVector *kids = &n->v.element.children;
    for (unsigned i = 0; i < kids->length; i++)
        collect_text((GumboNode *)kids->data[i], out);
}

// Resolves a reference of the page to an absolute path without its
// fragment and query; 0 for other sites and for the page itself.
static int local_path(const context *cx, const char *ref, char *out, size_t size)
{
    if (!ref || !ref[0] || ref[0] == '#' || strstr(ref, "://") || !strncasecmp(ref, "mailto:", 7) ||
        !strncasecmp(ref, "javascript:", 11) || !strncasecmp(ref, "data:", 5))
        return 0;
    char rel[PATH_MAX];
    size_t k = 0;
    const char *r = ref;
    if (!strncasecmp(r, "file:", 5))
        r += 5;
    while (*r && *r != '#' && *r != '?' && k + 1 < sizeof rel) {
        if (r[0] == '%' && isxdigit((unsigned char)r[1]) && isxdigit((unsigned char)r[2])) {
            char hex[3] = { r[1], r[2], 0 };
            rel[k++] = (char)strtol(hex, NULL, 16);
            r += 3;
        } else
            rel[k++] = *r++;
    }
    rel[k] = 0;
    if (!k)
        return 0;
    char joined[PATH_MAX * 2];
    if (rel[0] == '/')
        snprintf(joined, sizeof joined, "%s", rel);
    else
        snprintf(joined, sizeof joined, "%s/%s", cx->dir, rel);
    return realpath(joined, out) != NULL && strlen(out) < size;
}

static void walk_link(writer *w, context *cx, GumboNode *n)
{
    const char *href = attr(n, "href");
    char target[PATH_MAX];
    int to = -1;
    if (href && local_path(cx, href, target, sizeof target)) {
        to = find_page(target);
        // A link to a folder leads to its index page.
        struct stat st;
        for (const char *index : { "/index.html", "/index.htm" })
            if (to < 0 && stat(target, &st) == 0 && S_ISDIR(st.st_mode) && strlen(target) + 12 < sizeof target) {
                char in[PATH_MAX + 16];
                snprintf(in, sizeof in, "%s%s", target, index);
                char abs[PATH_MAX];
                if (realpath(in, abs))
                    to = find_page(abs);
            }
    }
    const char *hash = href ? strchr(href, '#') : NULL;
    std::string place = hash ? place_name(hash + 1, 1) : std::string();
    int self = (int)(cx->pg - pages);
    if (href && href[0] == '#')
        to = self;
    if (to < 0 || (to == self && place.empty())) {
        if (href && href[0] != '#' && to < 0) {
            if (!cx->links_dropped)
                snprintf(cx->first_dropped_link, sizeof cx->first_dropped_link, "%s", href);
            cx->links_dropped++;
        }
        walk_children(w, cx, n);
        return;
    }
    const char *outer = w->link_target;
    int outer_has_text = cx->link_has_text;
    strbuf text = {};
    collect_text(n, &text);
    cx->link_has_text = 0;
    for (const char *p = text.p; p && *p;) {
        unsigned int c = next_code(&p);
        if (!is_space(c) && !is_invisible(c))
            cx->link_has_text = 1;
    }
    sb_free(&text);
    close_link(w);
    // A place inside the page itself is "#x", inside another "name#x".
    std::string link_to = place.empty() ? std::string(pages[to].name)
                                       : (to == self ? std::string() : std::string(pages[to].name)) + "#" + place;
    int outer_page = w->link_page;
    w->link_target = link_to.c_str();
    w->link_page = to;
    walk_children(w, cx, n);
    close_link(w);
    w->link_target = outer;
    w->link_page = outer_page;
    cx->link_has_text = outer_has_text;
}

static void walk_picture(writer *w, context *cx, GumboNode *n)
{
    const char *src = attr(n, "src");
    const char *alt = attr(n, "alt");
    char path[PATH_MAX];
    const char *name = NULL;
    if (src && local_path(cx, src, path, sizeof path) && has_ext(path, picture_exts))
        name = picture_name(path, 1, 0);
    if (name) {
        const char *link = w->link_target;
        put_picture(w, name);
        // The reader links text, not pictures: a link made only of a
        // picture gets a text link after it, its alternative text or the
        // article's name.
        if (link && !cx->link_has_text) {
            if (!cx->picture_links)
                snprintf(cx->first_picture_link, sizeof cx->first_picture_link, "%s", src);
            cx->picture_links++;
            put_text(w, "[", STYLE_NONE);
            put_text(w, alt && alt[0] ? alt : link, STYLE_NONE);
            put_text(w, "]", STYLE_NONE);
            cx->link_has_text = 1;
        }
        return;
    }
    if (!cx->pictures_missing)
        snprintf(cx->first_missing_picture, sizeof cx->first_missing_picture, "%s", src ? src : "(no src)");
    cx->pictures_missing++;
    if (alt && alt[0]) {
        put_text(w, " [", style_of(cx));
        put_text(w, alt, style_of(cx));
        put_text(w, "] ", style_of(cx));
    }
}

static void walk_list(writer *w, context *cx, GumboNode *n, int ordered)
{
    request_break(w, cx->list_depth ? 1 : 2);
    cx->list_depth++;
    const char *start = ordered ? attr(n, "start") : NULL;
    int number = start ? atoi(start) : 1;
    GumboVector *kids = &n->v.element.children;
    for (unsigned i = 0; i < kids->length; i++) {
        GumboNode *k = (GumboNode *)kids->data[i];
        if (!is_tag(k, GUMBO_TAG_LI)) {
            walk(w, cx, k);
            continue;
        }
        request_break(w, 1);
        char mark[24];
        if (ordered)
            snprintf(mark, sizeof mark, "%d. ", number++);
        else
            snprintf(mark, sizeof mark, "%s ", cx->list_depth == 1 ? "\xE2\x80\xA2" : cx->list_depth == 2 ? "-" : "\xC2\xB7");
        // A nested list stands indented under its item: four non-breaking
        // blanks a level (the reader draws them, and no line breaks there).
        for (int k = 1; k < cx->list_depth; k++)
            put_text(w, "\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0", STYLE_NONE);
        put_text(w, mark, STYLE_NONE);
        w->pending_space = 1;
        w->after_mark = 1;
        walk_children(w, cx, k);
        w->after_mark = 0;
        request_break(w, 1);
    }
    cx->list_depth--;
    request_break(w, cx->list_depth ? 1 : 2);
}

static void walk_row(writer *w, context *cx, GumboNode *n)
{
    request_break(w, 1);
    GumboVector *kids = &n->v.element.children;
    int cells = 0;
    for (unsigned i = 0; i < kids->length; i++) {
        GumboNode *k = (GumboNode *)kids->data[i];
        if (is_tag(k, GUMBO_TAG_TD) || is_tag(k, GUMBO_TAG_TH)) {
            if (cells++)
                w->pending_cell = 1;
            int bold = cx->bold;
            if (is_tag(k, GUMBO_TAG_TH))
                cx->bold = 1;
            walk_children(w, cx, k);
            cx->bold = bold;
        } else
            walk(w, cx, k);
    }
    w->pending_cell = 0;
    request_break(w, 1);
}

// ---------------------------------------------------------------- tables

// The text of a cell, its blanks made single, for a table written as
// preformatted text.
static std::string cell_text(GumboNode *cell)
{
    strbuf raw = {};
    collect_text(cell, &raw);
    std::string out;
    const char *p = raw.p ? raw.p : "";
    int blank = 0;
    while (*p) {
        const char *at = p;
        unsigned int c = next_code(&p);
        if (is_blank_char(c) || c < 32) {
            blank = 1;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = 0;
        out.append(at, (size_t)(p - at));
    }
    sb_free(&raw);
    return out;
}

// 1 when something under `n` would be lost in preformatted text: a link to
// an imported page, a picture, a list, a nested table or a block of its own.
static int needs_markup(GumboNode *n, const context *cx)
{
    if (n->type != GUMBO_NODE_ELEMENT)
        return 0;
    GumboTag t = n->v.element.tag;
    if (t == GUMBO_TAG_IMG || t == GUMBO_TAG_TABLE || t == GUMBO_TAG_UL || t == GUMBO_TAG_OL ||
        t == GUMBO_TAG_PRE || t == GUMBO_TAG_DL || t == GUMBO_TAG_BR || t == GUMBO_TAG_P || t == GUMBO_TAG_DIV)
        return 1;
    if (t == GUMBO_TAG_A) {
        char target[PATH_MAX];
        const char *href = attr(n, "href");
        if (href && local_path(cx, href, target, sizeof target) && find_page(target) >= 0)
            return 1;
    }
    GumboVector *kids = &n->v.element.children;
    for (unsigned i = 0; i < kids->length; i++)
        if (needs_markup((GumboNode *)kids->data[i], cx))
            return 1;
    return 0;
}

// The rows of a table (in THEAD, TBODY, TFOOT or directly under it) and
// its caption.
static void table_rows(GumboNode *n, std::vector<GumboNode *> *rows, GumboNode **caption)
{
    GumboVector *kids = &n->v.element.children;
    for (unsigned i = 0; i < kids->length; i++) {
        GumboNode *k = (GumboNode *)kids->data[i];
        if (k->type != GUMBO_NODE_ELEMENT)
            continue;
        GumboTag t = k->v.element.tag;
        if (t == GUMBO_TAG_TR)
            rows->push_back(k);
        else if (t == GUMBO_TAG_THEAD || t == GUMBO_TAG_TBODY || t == GUMBO_TAG_TFOOT)
            table_rows(k, rows, caption);
        else if (t == GUMBO_TAG_CAPTION)
            *caption = k;
    }
}

// Characters a cell takes in preformatted text of the article's code page.
static int cell_width(const std::string &text, int codepage)
{
    std::string held = hold_in_codepage(text.data(), text.size(), codepage, 1, NULL);
    int n = 0;
    for (const char *p = held.c_str(); *p; n++)
        next_code(&p);
    return n;
}

// A table of text whose columns fit the text area, written as a
// preformatted block with its columns aligned (a rule under a heading
// row). Returns 0, writing nothing, when it holds what preformatted text
// would lose or its columns do not fit.
static int walk_table_as_pre(writer *w, context *cx, GumboNode *n)
{
    if (cx->link_has_text || w->link_target)
        return 0;
    std::vector<GumboNode *> rows;
    GumboNode *caption = NULL;
    table_rows(n, &rows, &caption);
    std::vector<std::vector<std::string>> cells;
    std::vector<int> width;
    int heading_row = 0;
    for (size_t r = 0; r < rows.size(); r++) {
        std::vector<std::string> line;
        int all_th = 1;
        GumboVector *kids = &rows[r]->v.element.children;
        for (unsigned i = 0; i < kids->length; i++) {
            GumboNode *k = (GumboNode *)kids->data[i];
            if (!is_tag(k, GUMBO_TAG_TD) && !is_tag(k, GUMBO_TAG_TH))
                continue;
            if (needs_markup(k, cx))
                return 0;
            all_th &= is_tag(k, GUMBO_TAG_TH);
            line.push_back(cell_text(k));
        }
        if (line.empty())
            continue;
        if (cells.empty() && all_th)
            heading_row = 1;
        for (size_t c = 0; c < line.size(); c++) {
            int cw = cell_width(line[c], w->codepage);
            if (c >= width.size())
                width.push_back(0);
            if (cw > width[c])
                width[c] = cw;
        }
        cells.push_back(line);
    }
    if (cells.empty() || width.size() < 2)
        return 0;
    int total = 0;
    for (size_t c = 0; c < width.size(); c++)
        total += width[c] + (c ? 2 : 0);
    if (total > PRE_COLUMNS)
        return 0;
    if (caption) {
        request_break(w, 1);
        walk_children(w, cx, caption);
    }
    std::string text;
    for (size_t r = 0; r < cells.size(); r++) {
        std::string line;
        for (size_t c = 0; c < cells[r].size(); c++) {
            if (c)
                line += "  ";
            line += cells[r][c];
            if (c + 1 < cells[r].size())
                line.append((size_t)(width[c] - cell_width(cells[r][c], w->codepage)), ' ');
        }
        text += line + "\n";
        if (r == 0 && heading_row)
            text += std::string((size_t)total, '-') + "\n";
    }
    close_link(w);
    w->source_line = (int)n->v.element.start_pos.line;
    put_pre(w, text.c_str());
    request_break(w, 2);
    return 1;
}

static void walk(writer *w, context *cx, GumboNode *n)
{
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA) {
        w->source_line = (int)n->v.text.start_pos.line;
        put_text(w, n->v.text.text, style_of(cx));
        return;
    }
    if (n->type == GUMBO_NODE_WHITESPACE) {
        if (w->line_has_text)
            w->pending_space = 1;
        return;
    }
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE)
        return;
    GumboTag t = n->v.element.tag;
    if (t != GUMBO_TAG_HEAD && t != GUMBO_TAG_SCRIPT && t != GUMBO_TAG_STYLE) {
        if (const char *id = attr(n, "id"))
            mark_place(w, id);
        if (t == GUMBO_TAG_A)
            if (const char *name = attr(n, "name"))
                mark_place(w, name);
    }
    switch (t) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_HEAD: case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT: case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH: case GUMBO_TAG_SELECT:
        return;
    case GUMBO_TAG_BR:
        flush_breaks(w);
        close_link(w);
        set_style(w, STYLE_NONE);
        if (w->started)
            put_raw(w, "<BR>\n");
        w->line_has_text = 0;
        w->pending_space = 0;
        return;
    case GUMBO_TAG_HR:
        request_break(w, 1);
        flush_breaks(w);
        put_raw(w, "<HR>\n");
        w->started = 1;
        w->line_has_text = 0;
        request_break(w, 1);
        return;
    case GUMBO_TAG_IMG:
        walk_picture(w, cx, n);
        return;
    case GUMBO_TAG_A:
        walk_link(w, cx, n);
        return;
    case GUMBO_TAG_UL: case GUMBO_TAG_MENU: case GUMBO_TAG_DIR:
        walk_list(w, cx, n, 0);
        return;
    case GUMBO_TAG_OL:
        walk_list(w, cx, n, 1);
        return;
    case GUMBO_TAG_TR:
        walk_row(w, cx, n);
        return;
    case GUMBO_TAG_TABLE:
        if (walk_table_as_pre(w, cx, n))
            return;
        break;
    case GUMBO_TAG_SUP: case GUMBO_TAG_SUB: {
        // The reader has no raised or lowered text: x^2, H_2O, 10^(-3).
        strbuf text = {};
        collect_text(n, &text);
        int chars = 0;
        unsigned int first = 0, last = 0;
        for (const char *p = text.p ? text.p : ""; *p;) {
            unsigned int c = next_code(&p);
            if (!is_blank_char(c)) {
                first = chars++ ? first : c;
                last = c;
            }
        }
        sb_free(&text);
        if (!chars)
            break;
        // Text in brackets of its own ("[1]") needs none around it.
        if ((first == '[' && last == ']') || (first == '(' && last == ')'))
            chars = 1;
        int pending = w->pending_space;
        put_text(w, t == GUMBO_TAG_SUP ? "^" : "_", style_of(cx));
        if (!pending)
            w->pending_space = 0;
        if (chars > 1)
            put_text(w, "(", style_of(cx));
        walk_children(w, cx, n);
        if (chars > 1)
            put_text(w, ")", style_of(cx));
        return;
    }
    case GUMBO_TAG_PRE: case GUMBO_TAG_LISTING: case GUMBO_TAG_XMP: case GUMBO_TAG_PLAINTEXT: {
        strbuf text = {};
        collect_text(n, &text);
        sb_addn(&text, "", 0);
        close_link(w);
        w->source_line = (int)n->v.element.start_pos.line;
        put_pre(w, text.p);
        sb_free(&text);
        request_break(w, 2);
        return;
    }
    case GUMBO_TAG_INPUT: {
        const char *type = attr(n, "type");
        const char *value = attr(n, "value");
        if (value && type && (!strcasecmp(type, "submit") || !strcasecmp(type, "button")))
            put_text(w, value, style_of(cx));
        return;
    }
    default:
        break;
    }
    int level = block_level(t);
    if (level)
        request_break(w, level);
    context saved = *cx;
    if (t >= GUMBO_TAG_H1 && t <= GUMBO_TAG_H6) {
        cx->heading = 1 + (int)(t - GUMBO_TAG_H1);
        w->heading_limit = cx->heading == 1 ? 34 : cx->heading == 2 ? 44 : 0;
        w->heading_chars = 0;
    }
    if (t == GUMBO_TAG_B || t == GUMBO_TAG_STRONG || t == GUMBO_TAG_DT || t == GUMBO_TAG_TH)
        cx->bold = 1;
    if (t == GUMBO_TAG_I || t == GUMBO_TAG_EM || t == GUMBO_TAG_CITE || t == GUMBO_TAG_VAR ||
        t == GUMBO_TAG_DFN)
        cx->italic = 1;
    if (t == GUMBO_TAG_CODE || t == GUMBO_TAG_TT || t == GUMBO_TAG_KBD || t == GUMBO_TAG_SAMP)
        cx->code = 1;
    walk_children(w, cx, n);
    if (t >= GUMBO_TAG_H1 && t <= GUMBO_TAG_H6) {
        // A large heading's letters reach below its line: a blank line after.
        if (cx->heading <= 2 && w->line_has_text) {
            flush_breaks(w);
            set_style(w, STYLE_NONE);
            close_link(w);
            put_raw(w, "<BR>\n");
            w->line_has_text = 0;
        }
        w->heading_limit = 0;
    }
    cx->heading = saved.heading;
    cx->bold = saved.bold;
    cx->italic = saved.italic;
    cx->code = saved.code;
    if (level)
        request_break(w, level);
}

// ---------------------------------------------------------------- one page

// Central European letters in the page's visible text against Western
// ones: which code page the issue needs.
static void count_letters(GumboNode *n, long *central, long *western, long *utf8)
{
    if (n->type == GUMBO_NODE_TEXT) {
        const char *p = n->v.text.text;
        while (*p) {
            unsigned int c = next_code(&p);
            if (needs_utf8(c))
                (*utf8)++;
            else if (needs_central_european(c))
                (*central)++;
            else if (needs_western(c))
                (*western)++;
        }
        return;
    }
    if (n->type != GUMBO_NODE_ELEMENT)
        return;
    if (is_tag(n, GUMBO_TAG_SCRIPT) || is_tag(n, GUMBO_TAG_STYLE) || is_tag(n, GUMBO_TAG_HEAD))
        return;
    GumboVector *kids = &n->v.element.children;
    for (unsigned i = 0; i < kids->length; i++)
        count_letters((GumboNode *)kids->data[i], central, western, utf8);
}

struct parsed {
    strbuf utf8;
    GumboOutput *tree;
    char charset[96];
    long utf8_letters;           // letters no code page holds (needs_utf8)
};

static parsed parsed_pages[MAX_PAGES];

static void print_chars(const char *what, const seen_char *list, int kinds, int total, const char *who)
{
    char line[MAX_SEEN * 48];
    size_t k = 0;
    for (int i = 0; i < kinds && k + 48 < sizeof line; i++)
        k += (size_t)snprintf(line + k, sizeof line - k, "%sU+%04X as \"%s\" (%d)", i ? ", " : "",
                              list[i].code, list[i].shown, list[i].count);
    report(who, "%d characters %s: %s%s", total, what, line, kinds == MAX_SEEN ? ", ..." : "");
}

// The article of page `index` in `out`, written in `codepage`; what was
// written otherwise is counted in *cx and in the writer's lists.
static void render_article(int index, int codepage, strbuf *out, context *cx_out, writer *w_out = NULL)
{
    page *pg = &pages[index];
    parsed *pp = &parsed_pages[index];
    static writer w;
    memset(&w, 0, sizeof w);
    w.codepage = codepage;
    w.utf8 = !code_pages_only && pp->utf8_letters > 0;
    writing_page = index;
    place_links[index].clear();
    places_marked[index].clear();
    w.style = STYLE_NONE;
    context &cx = *cx_out;
    cx.pg = pg;
    char dir[PATH_MAX];
    snprintf(dir, sizeof dir, "%s", pg->path);
    char *slash = strrchr(dir, '/');
    if (slash)
        *slash = 0;
    cx.dir = dir;
    sb_add(&w.out, "<HTML><HEAD>");
    if (w.utf8)
        sb_add(&w.out, "<META CHARSET=\"UTF-8\">");
    else if (codepage == CODEPAGE_WINDOWS)
        sb_add(&w.out, "<META CHARSET=\"WINDOWS-1250\">");
    sb_add(&w.out, "</HEAD><BODY>\n");
    w.column = 0;
    GumboNode *root = pp->tree->root;
    GumboVector *kids = &root->v.element.children;
    for (unsigned i = 0; i < kids->length; i++) {
        GumboNode *k = (GumboNode *)kids->data[i];
        if (!is_tag(k, GUMBO_TAG_HEAD))
            walk(&w, &cx, k);
    }
    close_link(&w);
    set_style(&w, STYLE_NONE);
    put_anchors(&w);
    if (w.line_has_text)
        put_raw(&w, "<BR>\n");
    put_raw(&w, "</BODY></HTML>\n");
    cx.dir = NULL;
    *out = w.out;
    if (w_out)
        *w_out = w;
}

static const char *const codepage_names[] = { "Windows-1252", "Mazovia", "DOS 852", "Windows-1250", "ISO-8859-2" };

// The article of each page, rendered before anything is written.
static std::string articles_out[MAX_PAGES];
static long replaced_chars;      // characters written otherwise in all articles

// Renders page `index` into articles_out and reports what was written
// otherwise, each changed line with the page's file and line.
static void render_and_report(int index, int codepage)
{
    page *pg = &pages[index];
    parsed *pp = &parsed_pages[index];
    context cx = {};
    writer w;
    line_notes.clear();
    render_article(index, codepage, &w.out, &cx, &w);

    const char *cp_name = codepage_names[codepage];
    printf(_("%s -> %s (read as %s, written as %s)\n"), pg->path, pg->name, pp->charset,
           w.utf8 ? _("UTF-8: letters no code page holds") : cp_name);
    char what[160];
    if (w.replaced_total) {
        snprintf(what, sizeof what, "not in %s (the code page of this issue), written as look-alikes", cp_name);
        print_chars(what, w.replaced, w.replaced_kinds, w.replaced_total, pg->name);
    }
    if (w.latin_total)
        report(pg->name, "%d characters of other scripts, not in %s, written in Latin letters (first: %s)",
               w.latin_total, cp_name, w.first_latin);
    if (w.lost_total) {
        snprintf(what, sizeof what, "not in %s (the code page of this issue) and without a look-alike, written as \"?\"",
                 cp_name);
        print_chars(what, w.lost, w.lost_kinds, w.lost_total, pg->name);
    }
    for (const line_note &n : line_notes)
        printf(_("    %s:%d: %d characters written otherwise: %s\n"), pg->path, n.line, n.count, n.text.c_str());
    replaced_chars += w.replaced_total + w.latin_total + w.lost_total;
    if (w.pre_wrapped)
        report(pg->name, "%d preformatted lines are wider than the text area (%d characters); each goes on on the next line",
               w.pre_wrapped, PRE_COLUMNS);
    if (cx.links_dropped)
        report(pg->name, "%d links lead out of the imported pages (first: %s); their text stays, without a link",
               cx.links_dropped, cx.first_dropped_link);
    if (cx.picture_links)
        report(pg->name, "%d pictures are links (first: %s); the reader links only text, so a text link stands after each",
               cx.picture_links, cx.first_picture_link);
    if (cx.pictures_missing)
        report(pg->name, "%d pictures are not local files (first: %s); their alternative text stands instead",
               cx.pictures_missing, cx.first_missing_picture);
    articles_out[index].assign(w.out.p ? w.out.p : "", w.out.n);
    sb_free(&w.out);
}

// Links to places the pages they lead to do not mark lead to the top of
// the article instead (their "#x" taken out), reported per page.
static void fix_place_links(void)
{
    for (int i = 0; i < page_count; i++) {
        int dropped = 0;
        std::string first;
        for (size_t k = place_links[i].size(); k-- > 0;) {
            const place_link &l = place_links[i][k];
            if (places_marked[l.page].count(l.place))
                continue;
            // A link within the page itself leads to its own top by its name.
            int own = l.at > 0 && articles_out[i][l.at - 1] == '"';
            articles_out[i].replace(l.at, l.place.size() + 1, own ? pages[i].name : "");
            dropped++;
            first = l.place;
        }
        if (dropped)
            report(pages[i].name, "%d links lead to places their pages do not mark (first: #%s); they open the article at its top",
                   dropped, first.c_str());
    }
}

static int write_bytes(const char *name, const std::string &bytes)
{
    char path[PATH_MAX + NAME_SIZE];
    snprintf(path, sizeof path, "%s/%s", out_dir, name);
    FILE *f = fopen(path, "wb");
    int ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && fclose(f) != 0)
        ok = 0;
    if (!ok) {
        fprintf(stderr, _("zinimport: cannot write %s\n"), path);
        remove(path);
    }
    return ok;
}

// ---------------------------------------------------------------- galleries

struct gallery_article {
    char name[NAME_SIZE];
    std::string bytes;
};
static std::vector<gallery_article> galleries;

// Text of a caption in the issue's code page, as the articles write text.
static std::string caption_bytes(const char *utf8, int codepage)
{
    std::string held = hold_in_codepage(utf8, strlen(utf8), codepage, 0, NULL), out;
    for (const char *p = held.c_str(); *p;) {
        unsigned int c = next_code(&p);
        unsigned char b = codepage_byte(c, codepage, 0);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (b)
            out += (char)b;
    }
    return out;
}

// Gallery articles for the pictures given to import that no page shows,
// GALLERY_PICTURES on each, each picture over its file name; each gallery
// links to the next one and back to the index. Returns how many pictures
// they show.
static int make_galleries(int codepage)
{
    std::vector<int> loose;
    for (int i = 0; i < picture_count; i++)
        if (pictures[i].given && !pictures[i].shown)
            loose.push_back(i);
    if (loose.empty())
        return 0;
    size_t count = (loose.size() + GALLERY_PICTURES - 1) / GALLERY_PICTURES;
    galleries.resize(count);
    for (size_t g = 0; g < count; g++) {
        make_object_name("gallery", "htm", galleries[g].name);
        made_names.push_back(galleries[g].name);
    }
    for (size_t g = 0; g < count; g++) {
        std::string &m = galleries[g].bytes;
        m = "<HTML><HEAD>";
        if (codepage != CODEPAGE_NONE)
            m += std::string("<META CHARSET=\"") + (codepage == CODEPAGE_WINDOWS ? "WINDOWS-1250" : "ISO-8859-2") + "\">";
        m += "</HEAD><BODY>\n<FONT CLASS=\"ARIAL20B\">Pictures</FONT>";
        if (count > 1)
            m += " (" + std::to_string(g + 1) + " of " + std::to_string(count) + ")";
        m += "<BR>\n<BR>\n";
        for (size_t k = g * GALLERY_PICTURES; k < loose.size() && k < (g + 1) * GALLERY_PICTURES; k++) {
            const picture &pic = pictures[loose[k]];
            const char *base = strrchr(pic.path, '/');
            m += std::string("<IMG SRC=\"") + pic.name + "\"><BR>\n" + caption_bytes(base ? base + 1 : pic.path, codepage) +
                 "<BR>\n<BR>\n";
            pictures[loose[k]].shown = 1;
        }
        if (g + 1 < count)
            m += std::string("<A HREF=\"") + galleries[g + 1].name + "\">More pictures</A><BR>\n";
        m += "<A HREF=\"index.htm\">Back to the index</A><BR>\n</BODY></HTML>\n";
    }
    return (int)loose.size();
}

// The index links to the first gallery at its end.
static void link_gallery_from(std::string *index, int shown)
{
    if (galleries.empty())
        return;
    std::string link = std::string("<BR>\n<A HREF=\"") + galleries[0].name + "\">Pictures (" + std::to_string(shown) +
                       ")</A><BR>\n";
    size_t end = index->rfind("</BODY>");
    index->insert(end == std::string::npos ? index->size() : end, link);
}

// ---------------------------------------------------------------- pages no link reaches

// Marks in *reached the pages page `start` reaches by the links of the
// written articles ("x.htm" and "x.htm#place" reach x.htm), itself too.
static void reach_pages(int start, std::vector<char> *reached)
{
    std::vector<int> todo = { start };
    (*reached)[start] = 1;
    static const char href[] = "<A HREF=\"";
    while (!todo.empty()) {
        const std::string &m = articles_out[todo.back()];
        todo.pop_back();
        for (size_t at = m.find(href); at != std::string::npos; at = m.find(href, at + 1)) {
            size_t from = at + sizeof href - 1, to = m.find_first_of("#\"", from);
            if (to == std::string::npos)
                break;
            std::string target = m.substr(from, to - from);
            for (int i = 0; i < page_count; i++)
                if (!(*reached)[i] && strcasecmp(pages[i].name, target.c_str()) == 0) {
                    (*reached)[i] = 1;
                    todo.push_back(i);
                }
        }
    }
}

// A file's path as text of the index: in the index's UTF-8 as it is (when
// it is UTF-8), else as the captions write text.
static std::string index_caption(const char *path, int utf8, int codepage)
{
    if (!utf8 || !utf8_valid((const unsigned char *)path, strlen(path)))
        return caption_bytes(path, codepage);
    std::string out;
    for (const char *p = path; *p; p++)
        out += *p == '&' ? std::string("&amp;") : *p == '<' ? std::string("&lt;") : std::string(1, *p);
    return out;
}

// The index lists, at its end, the pages no chain of links from it reaches
// (pages given side by side, or linked only from outside the site), each by
// its path under the folder it was found in; a page that one listed page
// reaches is not listed again. Returns how many are listed.
static int link_unreached_pages(int index, int codepage)
{
    int utf8 = !code_pages_only && parsed_pages[index].utf8_letters > 0;
    std::vector<char> reached(page_count, 0);
    reach_pages(index, &reached);
    std::string list;
    int n = 0;
    for (int i = 0; i < page_count; i++)
        if (!reached[i]) {
            reach_pages(i, &reached);
            list += std::string("<A HREF=\"") + pages[i].name + "\">" + index_caption(pages[i].rel, utf8, codepage) + "</A><BR>\n";
            n++;
        }
    if (!n)
        return 0;
    std::string *out = &articles_out[index];
    size_t end = out->rfind("</BODY>");
    out->insert(end == std::string::npos ? out->size() : end,
                "<BR>\n<FONT CLASS=\"ARIAL20B\">More pages</FONT><BR>\n" + list);
    return n;
}

// ---------------------------------------------------------------- inputs

// The folders given, made absolute: pictures lying in them come along.
static std::vector<std::string> roots;

// Adds what folder `dir` holds (`rel` its path under the given folder, ""
// for the folder itself), with its subfolders: pages by their names (and
// then by their content), pictures as given ones.
static void add_folder(const char *dir, const char *rel, int depth)
{
    struct dirent **list;
    int n = scandir(dir, &list, NULL, alphasort);
    if (n < 0) {
        fprintf(stderr, _("zinimport: cannot read folder %s\n"), dir);
        exit(1);
    }
    // Pages of this folder first, then those of its subfolders.
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < n; i++) {
            const char *name = list[i]->d_name;
            if (name[0] == '.')
                continue;
            char path[PATH_MAX], sub[PATH_MAX];
            snprintf(path, sizeof path, "%s/%s", dir, name);
            snprintf(sub, sizeof sub, "%s%s%s", rel, rel[0] ? "/" : "", name);
            struct stat st;
            if (stat(path, &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                if (pass == 1 && depth < 32)
                    add_folder(path, sub, depth + 1);
            } else if (pass == 0 && S_ISREG(st.st_mode)) {
                char abs[PATH_MAX];
                if (is_page_file(name))
                    add_page(path, sub);
                else if (has_ext(name, picture_exts) && realpath(path, abs))
                    picture_name(abs, 0, 1);
            }
        }
    for (int i = 0; i < n; i++)
        free(list[i]);
    free(list);
}

static void add_input(const char *arg)
{
    struct stat st;
    if (stat(arg, &st) != 0) {
        fprintf(stderr, _("zinimport: no file or folder %s\n"), arg);
        exit(1);
    }
    if (S_ISDIR(st.st_mode)) {
        char abs[PATH_MAX];
        if (realpath(arg, abs))
            roots.push_back(abs);
        add_folder(arg, "", 0);
        return;
    }
    const char *base = strrchr(arg, '/');
    base = base ? base + 1 : arg;
    char abs[PATH_MAX];
    if (has_ext(base, picture_exts) && !is_page_file(base)) {
        if (!realpath(arg, abs) || !picture_name(abs, 0, 1)) {
            fprintf(stderr, _("zinimport: cannot read %s\n"), arg);
            exit(1);
        }
        return;
    }
    add_page(arg, base);
}

// ---------------------------------------------------------------- articles at build time

// zinimport --articles FOLDER STAGE: every article of an issue folder that
// is written in UTF-8 (and not declared otherwise) converted into the
// issue's code page, written to STAGE under its name and added to
// STAGE/manifest ("DATA<tab>NAME<tab>FILE"), which the build reads; what
// was written otherwise is printed as "NAME:LINE: message". Returns 1 when
// a converted article cannot be written.
static int convert_folder_articles(const char *folder, const char *stage)
{
    static const char *const article_exts[] = { "htm", "html", "txt", NULL };
    struct dirent **list;
    int n = scandir(folder, &list, NULL, alphasort);
    if (n < 0) {
        fprintf(stderr, _("zinimport: cannot read folder %s\n"), folder);
        return 1;
    }
    std::vector<std::string> names, bytes;
    for (int i = 0; i < n; i++) {
        const char *name = list[i]->d_name;
        char path[PATH_MAX];
        snprintf(path, sizeof path, "%s/%s", folder, name);
        struct stat st;
        strbuf raw = {};
        if (name[0] != '.' && has_ext(name, article_exts) && stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
            read_file(path, &raw)) {
            // The index first: it decides the code page when it declares one.
            size_t at = strcmp(name, "index.htm") ? names.size() : 0;
            names.insert(names.begin() + (long)at, name);
            bytes.insert(bytes.begin() + (long)at, std::string(raw.p, raw.n));
        }
        sb_free(&raw);
        free(list[i]);
    }
    free(list);
    int codepage = issue_codepage(bytes);
    char manifest_path[PATH_MAX];
    snprintf(manifest_path, sizeof manifest_path, "%s/manifest", stage);
    FILE *manifest = NULL;
    int failed = 0;
    for (size_t i = 0; i < names.size(); i++) {
        converted_article c = convert_article(bytes[i], names[i], codepage);
        for (const std::string &r : c.reports)
            printf("%s\n", r.c_str());
        if (!c.converted)
            continue;
        printf(_("%s: written in UTF-8; converted to %s%s\n"), names[i].c_str(), codepage_names[codepage],
               c.replaced ? _(" (characters written otherwise above)") : "");
        char path[PATH_MAX * 2];
        snprintf(path, sizeof path, "%s/%s", stage, names[i].c_str());
        FILE *f = fopen(path, "wb");
        int ok = f && fwrite(c.bytes.data(), 1, c.bytes.size(), f) == c.bytes.size();
        if (f && fclose(f) != 0)
            ok = 0;
        if (!manifest)
            manifest = fopen(manifest_path, "a");
        if (!ok || !manifest || fprintf(manifest, "DATA\t%s\t%s\n", names[i].c_str(), path) < 0) {
            fprintf(stderr, _("zinimport: cannot write %s\n"), path);
            failed = 1;
        }
    }
    if (manifest && fclose(manifest) != 0)
        failed = 1;
    return failed;
}

static void usage(FILE *to, int code)
{
    fprintf(to, _("usage: zinimport [--strict] [--code-pages-only] -o FOLDER PAGE|PICTURE|FOLDER...\n"
                "       zinimport --articles FOLDER STAGE\n"
                "  --strict           any character written otherwise (a look-alike, Latin letters, \"?\")\n"
                "                     is an error: nothing is written and the exit code is 1\n"
                "  --code-pages-only  every article in a code page, letters of other scripts in Latin\n"
                "                     letters (for readers without UTF-8 articles)\n"));
    exit(code);
}

// The import as a program of its own (its arguments as above); mkzin import
// calls it with a fresh folder of its own as FOLDER.
int zinimport_main(int argc, char **argv)
{
    const char *out = NULL;
    int strict = 0, articles_mode = 0;
    // Transliteration by iconv works only in a UTF-8 character type.
    if (!setlocale(LC_CTYPE, "C.UTF-8") && !setlocale(LC_CTYPE, "C.utf8"))
        setlocale(LC_CTYPE, "");
    static const option longs[] = { { "strict", no_argument, NULL, 's' }, { "articles", no_argument, NULL, 'a' },
                                    { "code-pages-only", no_argument, NULL, 'c' },
                                    { "help", no_argument, NULL, 'h' }, { NULL, 0, NULL, 0 } };
    int opt;
    while ((opt = getopt_long(argc, argv, "o:h", longs, NULL)) != -1) {
        if (opt == 'o')
            out = optarg;
        else if (opt == 's')
            strict = 1;
        else if (opt == 'a')
            articles_mode = 1;
        else if (opt == 'c')
            code_pages_only = 1;
        else if (opt == 'h')
            usage(stdout, 0);
        else
            usage(stderr, 2);
    }
    if (articles_mode) {
        if (argc - optind != 2)
            usage(stderr, 2);
        return convert_folder_articles(argv[optind], argv[optind + 1]);
    }
    if (!out || optind >= argc)
        usage(stderr, 2);
    int made = mkdir(out, 0777) == 0;
    if (!realpath(out, out_dir)) {
        fprintf(stderr, _("zinimport: cannot make folder %s\n"), out);
        return 1;
    }
    for (int i = optind; i < argc; i++)
        add_input(argv[i]);
    if (!page_count) {
        fprintf(stderr, _("zinimport: no web pages (*.htm, *.html) among the inputs\n"));
        if (made)
            rmdir(out_dir);
        return 1;
    }
    // The index: a page called index.* nearest the top of what was given,
    // else the first one given.
    int index = 0, best_depth = INT_MAX;
    for (int i = 0; i < page_count; i++) {
        const char *base = strrchr(pages[i].rel, '/');
        base = base ? base + 1 : pages[i].rel;
        int depth = 0;
        for (const char *p = pages[i].rel; *p; p++)
            depth += *p == '/';
        if (!strncasecmp(base, "index.", 6) && depth < best_depth) {
            index = i;
            best_depth = depth;
        }
    }
    snprintf(pages[index].name, NAME_SIZE, "index.htm");
    for (int i = 0; i < page_count; i++)
        if (i != index)
            make_object_name(pages[i].rel, "htm", pages[i].name);

    long central = 0, western = 0;
    for (int i = 0; i < page_count; i++) {
        strbuf raw = {};
        if (!read_file(pages[i].path, &raw)) {
            fprintf(stderr, _("zinimport: cannot read %s\n"), pages[i].path);
            return 1;
        }
        decode_page(&raw, &parsed_pages[i].utf8, parsed_pages[i].charset, sizeof parsed_pages[i].charset,
                    pages[i].name);
        sb_free(&raw);
        parsed_pages[i].tree = gumbo_parse_with_options(&kGumboDefaultOptions, parsed_pages[i].utf8.p,
                                                        parsed_pages[i].utf8.n);
        parsed_pages[i].utf8_letters = 0;
        count_letters(parsed_pages[i].tree->root, &central, &western, &parsed_pages[i].utf8_letters);
    }
    // The reader keeps an article's code page for the articles after it,
    // so one issue is written in one code page.
    int codepage = central > western ? CODEPAGE_WINDOWS : CODEPAGE_NONE;
    for (int i = 0; i < page_count; i++)
        render_and_report(i, codepage);
    fix_place_links();
    int unreached = link_unreached_pages(index, codepage);
    int in_galleries = make_galleries(codepage);
    link_gallery_from(&articles_out[index], in_galleries);
    if (strict && replaced_chars) {
        fprintf(stderr, _("zinimport: --strict: %ld characters would be written otherwise (above); nothing written\n"),
                replaced_chars);
        if (made)
            rmdir(out_dir);
        return 1;
    }
    int ok = 1;
    for (int i = 0; i < page_count; i++)
        ok &= write_bytes(pages[i].name, articles_out[i]);
    for (const gallery_article &g : galleries)
        ok &= write_bytes(g.name, g.bytes);
    for (int i = 0; i < picture_count; i++) {
        if (!copy_picture(&pictures[i])) {
            fprintf(stderr, _("zinimport: cannot copy %s to %s/%s\n"), pictures[i].path, out_dir, pictures[i].name);
            ok = 0;
            continue;
        }
        printf(_("%s -> %s (picture; made fit for the reader when the issue is built)\n"), pictures[i].path,
               pictures[i].name);
    }
    if (unreached)
        printf(_("%d pages no link from index.htm reaches are linked from its end\n"), unreached);
    if (!galleries.empty())
        printf(_("%d pictures no page shows are on %d gallery articles (%s first), linked from the end of index.htm\n"),
               in_galleries, (int)galleries.size(), galleries[0].name);
    char cfg[PATH_MAX + 16];
    snprintf(cfg, sizeof cfg, "%s/zin.cfg", out_dir);
    if (access(cfg, F_OK) != 0)
        printf(_("%s has no zin.cfg yet: build with -i IDENT to write one\n"), out_dir);
    for (int i = 0; i < page_count; i++) {
        gumbo_destroy_output(&kGumboDefaultOptions, parsed_pages[i].tree);
        sb_free(&parsed_pages[i].utf8);
    }
    printf(_("%d pages, %d pictures imported into %s; %d things to look at above\n"), page_count, picture_count,
           out_dir, reports);
    return ok ? 0 : 1;
}
