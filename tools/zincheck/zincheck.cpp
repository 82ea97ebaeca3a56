// tools/zincheck/zincheck.cpp - the authoring check: what an issue holds and
// what the reader will make of it. Lists articles, pictures and links, then
// reports by kind, with counts and first places: errors, which a reader will
// see broken (links to missing articles, pictures it cannot find or decode,
// a missing or malformed ident, a missing common data file that articles
// use, music the sound layer cannot load, pictures cut short, articles
// whose code pages disagree), and notes (markup the reader ignores, no
// music). Each finding goes to standard error as "mkzin: FILE:LINE: ...",
// then the findings by kind and a summary line. The library of mkzin check
// and of mkzin's build, which fails on the errors.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <allegro.h>
#include <midas.h>
#include "../../lib/midas/midas_internal.h"
#include "issue/datacheck.h"
#include "issue/issue.h"
#include "issue/jpeg.h"
#include "issue/mapload.h"
#include "text/polish.h"
#include "zincheck.h"
#include "common/words.h"

// What the check found, by kind: errors are what a reader will see broken,
// notes are markup the reader passes over. Each kind keeps its count and
// its first places.
enum { MAX_KINDS = 64, FIRST_PLACES = 3, PLACE_SIZE = 160 };

// Reports are grouped under the pair of is_error and kind. A kind that can repeat must fit in 127
// characters, because report compares the caller's full text with the stored copy. places holds
// min(count, FIRST_PLACES) filled entries, so readers must bound their index by both.
struct finding {
    int is_error;
    char kind[128];
    int count;
    char places[FIRST_PLACES][PLACE_SIZE];
};

static finding findings[MAX_KINDS];
static int finding_kinds, errors, notes;
static int unknown_style_seen;
static check_options opts;
// The line of the article being read (0 outside articles), for messages.
static int current_line;

// The file a finding at `where` (an object name, or the issue) is told of:
// the author's file when the issue was built from a folder.
static void finding_file(const char *where, char *file, size_t size)
{
    const char *space = strchr(where, ' ');
    int len = space ? (int)(space - where) : (int)strlen(where);
    if (opts.zin && opts.shown && !strcmp(where, opts.zin))
        snprintf(file, size, "%s", opts.shown);
    else if (opts.folder && strcmp(where, opts.zin ? opts.zin : ""))
        snprintf(file, size, "%s/%.*s", opts.folder, len, where);
    else
        snprintf(file, size, "%.*s", len, where);
}

static void report(int is_error, const char *kind, const char *place)
{
    if (is_error)
        errors++;
    else
        notes++;
    if (is_error || !opts.quiet) {
        char file[1200];
        finding_file(place, file, sizeof file);
        const char *space = strchr(place, ' ');
        char line[16] = "";
        if (current_line > 0)
            snprintf(line, sizeof line, ":%d", current_line);
        fflush(stdout);
        fprintf(stderr, "mkzin: %s%s: %s: %s%s%s\n", file, line, is_error ? _("error") : _("note"), _(kind),
                space ? ": " : "", space ? space + 1 : "");
    }
    finding *f = NULL;
    for (int i = 0; i < finding_kinds; i++)
        if (findings[i].is_error == is_error && !strcmp(findings[i].kind, kind))
            f = &findings[i];
    if (!f && finding_kinds < MAX_KINDS) {
        f = &findings[finding_kinds++];
        f->is_error = is_error;
        snprintf(f->kind, sizeof f->kind, "%s", kind);
    }
    if (!f)
        return;
    if (f->count < FIRST_PLACES)
        snprintf(f->places[f->count], PLACE_SIZE, "%s", place);
    f->count++;
}

// An error at `where`: `fmt` with `what` names the place's detail.
static void problem(const char *where, const char *kind, const char *what)
{
    char place[PLACE_SIZE];
    snprintf(place, sizeof place, "%s%s%s", where, what && what[0] ? " " : "", what ? what : "");
    report(1, kind, place);
}

static void note(const char *where, const char *kind, const char *what)
{
    char place[PLACE_SIZE];
    snprintf(place, sizeof place, "%s%s%s", where, what && what[0] ? " " : "", what ? what : "");
    report(0, kind, place);
}

// What the check lists (articles, pictures, links) goes to standard output
// when asked for.
#define listing(...) (opts.listing ? printf(__VA_ARGS__) : 0)

static void print_findings(int want_errors)
{
    if (!opts.grouped)
        return;
    for (int i = 0; i < finding_kinds; i++) {
        const finding *f = &findings[i];
        if (f->is_error != want_errors)
            continue;
        fprintf(stderr, ngettext("%s %s: %d time, first at ", "%s %s: %d times, first at ", (unsigned long)f->count),
                want_errors ? _("ERROR") : _("note"), _(f->kind), f->count);
        for (int k = 0; k < f->count && k < FIRST_PLACES; k++)
            fprintf(stderr, "%s%s", k ? "; " : "", f->places[k]);
        fprintf(stderr, "%s\n", f->count > FIRST_PLACES ? "; ..." : "");
    }
}

// Unpacks the first bzip2 stream of `zin` into `out`; 0 when it is no bzip2 file.
static const char *object_name(const DATAFILE *d)
{
    const char *n = get_datafile_property(d, DAT_NAME);
    return n && n[0] ? n : "(no name)";
}

static int is_article(const DATAFILE *d)
{
    const char *n = object_name(d);
    return is_bytes_object(d) && strcasecmp(n, "zin.cfg") && strcasecmp(n, "music.xm");
}

static int is_picture(const DATAFILE *d)
{
    return d->type == DAT_BITMAP || d->type == DAT_JPG;
}

// The reader understands a tag when any of its tokens is one of these.
static const char *const known_tokens[] = {
    "BR", "P", "/P", "HTML", "/HTML", "BODY", "/BODY", "HEAD", "/HEAD", "A", "HREF", "/A",
    "FONT", "CLASS", "COLOR", "BGCOLOR", "/FONT", "ASCII", "/ASCII", "ANSI", "/ANSI", "PRE",
    "/PRE", "IMG", "LOGO", "SRC", "CHARSET", "HR", "CENTER", "/CENTER", "ID",
};

// Entries must be upper case: split_tag raises every token and in_list compares exactly. main
// prints this same list as help after an unknown style.
static const char *const style_names[] = {
    "ARIAL14", "ARIAL14B", "ARIAL14I", "ARIAL20", "ARIAL20B", "ARIAL20I", "ARIAL25", "ARIAL25B",
    "ARIAL25I", "IMPACT15", "IMPACT20", "IMPACT25", "TIMES15", "TIMES15B", "TIMES15I", "TIMES20",
    "TIMES20B", "TIMES20I", "TIMES25", "TIMES25B", "TIMES25I", "COUR15", "COUR15B", "COUR15I",
    "COUR20", "COUR20B", "COUR20I", "COUR25", "COUR25B", "COUR25I",
};

static int in_list(const char *token, const char *const *list, int n)
{
    for (int i = 0; i < n; i++)
        if (!strcmp(token, list[i]))
            return 1;
    return 0;
}

// The terminator takes one byte, so a token keeps 255 characters and drops the rest; tokens after
// the 64th are dropped too.
enum { TOKEN_SIZE = 256, MAX_TOKENS = 64 };

// tokens and quoted run in parallel, and only the first count entries mean anything. The quoted
// flag lets check_tag tell a keyword from a value that happens to be spelled like one.
struct tag {
    char tokens[MAX_TOKENS][TOKEN_SIZE];
    int quoted[MAX_TOKENS];      // the token was written between double quotes
    int count;
    char text[TOKEN_SIZE];       // the tag as written, for messages
};

// Cuts a tag's inside (between "<" and ">") into upper-case tokens the way
// the reader does: blanks and "=" separate, double quotes enclose a value.
// The index of the ">" that closes the tag whose "<" is at `lt`, as the
// reader finds it: line breaks and tabs are blanks inside a tag, an "&"
// ends the tag unless it stands in a quoted value. The index of that "&",
// or n, when the tag has no ">".
static long tag_end(const unsigned char *p, long n, long lt)
{
    int in_quote = 0;
    long j = lt + 1;
    for (; j < n && p[j] != '>'; j++) {
        if (p[j] == '"')
            in_quote = !in_quote;
        else if (p[j] == '&' && !in_quote)
            break;
    }
    return j;
}

static void split_tag(const unsigned char *p, long n, tag *t)
{
    memset(t, 0, sizeof *t);
    snprintf(t->text, sizeof t->text, "<%.*s>", (int)(n < 200 ? n : 200), (const char *)p);
    char cur[TOKEN_SIZE];
    int len = 0, in_quote = 0;
    for (long i = 0; i <= n; i++) {
        int c = i < n ? p[i] : ' ';
        int separator = !in_quote && (c == ' ' || c == '=' || c == '\t' || c == '\r' || c == '\n');
        if (c == '"' || separator) {
            if (len > 0 || (c == '"' && in_quote)) {
                if (t->count < MAX_TOKENS) {
                    cur[len] = 0;
                    snprintf(t->tokens[t->count], TOKEN_SIZE, "%s", cur);
                    t->quoted[t->count] = in_quote;
                    t->count++;
                }
                len = 0;
            }
            if (c == '"')
                in_quote = !in_quote;
            continue;
        }
        // The reader drops "#" from tokens, except from a link's target,
        // where it names a place inside an article.
        if (c == '#' && !in_quote && !(t->count > 0 && !strcmp(t->tokens[t->count - 1], "HREF")))
            continue;
        if (len < TOKEN_SIZE - 1)
            cur[len++] = (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
}

// Both are set by main before any article is checked. common stays NULL when no common data file
// was found, which check_picture tests before searching it.
static DATAFILE *issue, *common;
// Where readers look for the common data file, for messages.
static char common_where[512] = "DATA/<ident>.dat beside the reader";
// Set even when the common file is missing, so that main can tell a missing file nobody needs from
// one that articles ask for.
static int common_used;          // an article shows a picture of it

static void check_picture(const char *article, const char *name)
{
    char msg[600];
    const char *rest = name;
    DATAFILE *where = issue;
    if (!strncmp(name, "DATA/", 5)) {
        rest = name + 5;
        common_used = 1;
        where = common;
        if (!common) {
            snprintf(msg, sizeof msg, _("%s (the reader looks for it at %s)"), name, common_where);
            if (opts.common_optional)
                note(article, N_("picture of the common data file, which is not beside the issue (not checked)"), msg);
            else
                problem(article, N_("picture of the common data file, which is missing"), msg);
            return;
        }
    }
    if (!is_lookup_name(rest)) {
        problem(article, N_("picture name that is no UTF-8 text: the reader cannot look it up"), "");
        return;
    }
    DATAFILE *d = rest[0] ? find_picture_entry(where, rest) : NULL;
    if (!d)
        problem(article, N_("picture not found"), name);

    else if (d->type == DAT_JPG && is_refused_picture(d->dat))
        problem(article, N_("picture the reader cannot decode"), name);
    else if (!is_picture(d))
        problem(article, N_("picture name of an object that is no picture"), name);
}

// The places article `d` marks (upper case): each A tag's NAME and any
// tag's ID, read as the reader reads them. Gathered once an article and
// kept for the rest of the check, so that a link costs a look-up rather
// than a walk over its whole target article.
typedef std::unordered_set<std::string> anchor_set;
static std::unordered_map<const DATAFILE *, anchor_set> anchors_by_article;

static const anchor_set &article_anchors(const DATAFILE *d)
{
    auto found = anchors_by_article.find(d);
    if (found != anchors_by_article.end())
        return found->second;
    anchor_set &set = anchors_by_article[d];
    const unsigned char *p = (const unsigned char *)d->dat;
    long n = d->size;
    for (long i = 0; i < n; i++) {
        if (p[i] != '<')
            continue;
        long j = i + 1;
        while (j < n && p[j] != '>')
            j++;
        tag t;
        split_tag(p + i + 1, j - i - 1, &t);
        int anchor = t.count > 0 && !strcmp(t.tokens[0], "A");
        for (int k = 0; k + 1 < t.count; k++)
            if ((anchor && !strcmp(t.tokens[k], "NAME")) || !strcmp(t.tokens[k], "ID"))
                set.insert(t.tokens[k + 1]);
        i = j;
    }
    return set;
}

// True when article `d` marks the place `name` (upper case).
static int article_has_anchor(const DATAFILE *d, const char *name)
{
    return article_anchors(d).count(name) != 0;
}

// A link's target: an article, "article#place" or "#place" (a place in `article`).
static void check_link(const char *article, const char *value)
{
    char target[TOKEN_SIZE];
    snprintf(target, sizeof target, "%s", value);
    char *hash = strchr(target, '#');
    const char *place = NULL;
    if (hash) {
        *hash = 0;
        place = hash + 1;
    }
    const char *name = hash && hash == target ? article : target;
    DATAFILE *d = find_datafile_object(issue, name);
    if (!d || !is_article(d))
        problem(article, N_("link to a missing article"), value);
    else if (place && place[0] && !article_has_anchor(d, place))
        problem(article, N_("link to a place its article does not mark (the reader opens it at its top)"), value);
}

// The code page the article being read declares (CODEPAGE_NONE: none), and
// whether letters beyond ASCII stand outside its ASCII blocks.
static int article_codepage, article_high_letters;
// The article declares UTF-8: it is read so, and no code page of another
// article stays in force for it.
static int article_utf8;
static const char *const codepage_names[] = { "none (Windows-1252)", "MAZOVIA", "LATIN2", "WINDOWS-1250",
                                              "ISO-8859-2" };
// The first article that declares each code page, and the first one with
// letters beyond ASCII that declares none.
static char first_declaring[5][PLACE_SIZE];
static int first_declaring_line[5];

// One tag of an article: links, pictures, font styles and the traps.
static void check_tag(const char *article, const tag *t, int closed_by_gt_after_value, int *links)
{
    int known = 0;
    for (int i = 0; i < t->count; i++)
        if (!t->quoted[i] && in_list(t->tokens[i], known_tokens, sizeof known_tokens / sizeof *known_tokens))
            known = 1;
    for (int i = 0; i < t->count; i++)
        if (!t->quoted[i] && !strcmp(t->tokens[i], "BR/")) {
            note(article, N_("<BR/> breaks no line (write <BR>)"), t->text);
            return;
        }
    if (!known) {
        note(article, N_("tag ignored by the reader"), t->text);
        return;
    }
    for (int i = 0; i < t->count; i++) {
        const char *tok = t->tokens[i];
        if (t->quoted[i])
            continue;
        const char *value = i + 1 < t->count ? t->tokens[i + 1] : NULL;
        int value_last = i + 1 == t->count - 1;
        if (!strcmp(tok, "HREF") && value) {
            (*links)++;
            listing(_("  link %s -> %s\n"), article, value);
            if (!is_lookup_name(value))
                problem(article, N_("link name that is no UTF-8 text: the reader cannot look it up"), "");
            else
                check_link(article, value);
        } else if (!strcmp(tok, "SRC") && value) {
            if (value_last && !t->quoted[i + 1] && closed_by_gt_after_value)
                problem(article, N_("picture lost: its name is closed by \">\" (write it in double quotes)"), t->text);
            else
                check_picture(article, value);
        } else if (!strcmp(tok, "CHARSET") && value && !article_codepage) {
            static const char *const names[] = { "MAZOVIA", "LATIN2", "WINDOWS-1250", "ISO-8859-2" };
            for (int k = 0; k < 4; k++)
                if (!strcmp(value, names[k]))
                    article_codepage = CODEPAGE_MAZOVIA + k;
            if (!strcmp(value, "UTF-8") || !strcmp(value, "UTF8"))
                article_utf8 = 1;
        } else if (!strcmp(tok, "CLASS") && value) {
            if (!in_list(value, style_names, sizeof style_names / sizeof *style_names))
            {
                problem(article, N_("font style that does not exist"), value);
                unknown_style_seen = 1;
            }
        }
    }
}

// The semicolon is part of each entry and only these two spellings match, so "&amp" without it and
// "&Amp;" are both noted.
static const char *const entities[] = { "nbsp;", "NBSP;", "amp;", "AMP;", "lt;", "LT;", "gt;", "GT;" };

// Only the length of a is measured, so b must be just as long. The test on left keeps both
// comparisons inside the article.
static int raw_block_end(const unsigned char *p, long left, const char *a, const char *b)
{
    long la = (long)strlen(a);
    return left >= la && (!memcmp(p, a, la) || !memcmp(p, b, la));
}

// The line of byte `pos` of `p`, counted on from the last position asked
// (positions only grow within one article; `p` changing starts again).
static int line_of(const unsigned char *p, long pos)
{
    static const unsigned char *last_p;
    static long last_pos;
    static int last_line;
    if (p != last_p || pos < last_pos) {
        last_p = p;
        last_pos = 0;
        last_line = 1;
    }
    for (; last_pos < pos; last_pos++)
        last_line += p[last_pos] == '\n';
    return last_line;
}

// Bytes no article holds: a picture's signature at its start.
static const char *binary_kind(const unsigned char *p, long n)
{
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return "a JPEG picture";
    if (n >= 8 && !memcmp(p, "\x89PNG\r\n\x1a\n", 8))
        return "a PNG picture";
    if (n >= 6 && (!memcmp(p, "GIF87a", 6) || !memcmp(p, "GIF89a", 6)))
        return "a GIF picture";
    return NULL;
}

static void check_article(const DATAFILE *d, int *links)
{
    const char *name = object_name(d);
    const unsigned char *p = (const unsigned char *)d->dat;
    long n = d->size;
    listing(_("article %s (%ld bytes)\n"), name, n);
    article_codepage = CODEPAGE_NONE;
    article_utf8 = 0;
    article_high_letters = 0;
    int high_line = 0;
    const char *binary = p ? binary_kind(p, n) : NULL;
    if (binary) {
        char what[200];
        snprintf(what, sizeof what, _("its bytes are %s; name it for what it is"), binary);
        problem(name, N_("article that is no text: the reader shows its bytes as letters"), what);
        return;
    }
    if (n == 0)
        note(name, N_("empty article: the reader shows an empty page"), "");
    for (long i = 0; i < n; i++) {
        current_line = line_of(p, i);
        if (p[i] == '&') {
            int ok = 0;
            for (const char *e : entities)
                if (n - i - 1 >= (long)strlen(e) && !memcmp(p + i + 1, e, strlen(e)))
                    ok = 1;
            if (!ok)
                note(name, N_("an \"&\" that begins no entity is dropped (write &amp;)"), "");
            continue;
        }
        if (p[i] != '<') {
            if (p[i] >= 0x80 && !article_high_letters) {
                article_high_letters = 1;
                high_line = current_line;
            }
            continue;
        }
        long j = tag_end(p, n, i);
        if (j >= n || p[j] != '>') {
            note(name, N_("a tag broken by an \"&\" before its \">\"; the rest is read as text"), "");
            i = j;
            continue;
        }
        tag t;
        split_tag(p + i + 1, j - i - 1, &t);
        int gt_after_value = j > 0 && p[j - 1] != '"' && p[j - 1] != ' ';
        int had_codepage = article_codepage;
        check_tag(name, &t, gt_after_value, links);
        if (article_codepage && !had_codepage && !first_declaring[article_codepage][0]) {
            snprintf(first_declaring[article_codepage], PLACE_SIZE, "%s", name);
            first_declaring_line[article_codepage] = current_line;
        }
        i = j;
        // Raw blocks run to their end tag; nothing inside them is markup.
        // An ASCII block is drawn in the DOS font's own code page.
        const char *end_a = NULL, *end_b = NULL;
        int ascii = 0;
        for (int k = 0; k < t.count; k++) {
            if (!strcmp(t.tokens[k], "ASCII")) { end_a = "</ascii>"; end_b = "</ASCII>"; ascii = 1; }
            if (!strcmp(t.tokens[k], "PRE")) { end_a = "</pre>"; end_b = "</PRE>"; }
        }
        if (end_a) {
            long k = i + 1;
            while (k < n && !raw_block_end(p + k, n - k, end_a, end_b)) {
                if (!ascii && p[k] >= 0x80 && !article_high_letters) {
                    article_high_letters = 1;
                    high_line = line_of(p, k);
                }
                k++;
            }
            if (k >= n)
                note(name, N_("raw block not closed: it runs to the article's end"), t.text);
            i = k - 1;
        }
    }
    if (article_high_letters && !article_codepage && !article_utf8 && !first_declaring[0][0]) {
        snprintf(first_declaring[0], PLACE_SIZE, "%s", name);
        first_declaring_line[0] = high_line;
    }
    current_line = 0;
}

// The reader keeps the code page an article declares for the articles after
// it: an article with letters beyond ASCII that declares none is drawn in
// whichever code page the article read before it declared.
static void check_codepages(void)
{
    if (!first_declaring[0][0])
        return;
    for (int cp = 1; cp < 5; cp++)
        if (first_declaring[cp][0]) {
            char what[PLACE_SIZE + 1400], other[1200];
            finding_file(first_declaring[cp], other, sizeof other);
            snprintf(what, sizeof what, _("it declares no code page, while %s:%d declares %s (declare one in every "
                     "article: <HEAD><META CHARSET=\"...\"></HEAD>)"), other, first_declaring_line[cp],
                     codepage_names[cp]);
            current_line = first_declaring_line[0];
            problem(first_declaring[0], N_("letters beyond ASCII in an article whose code page disagrees with the others"),
                    what);
            current_line = 0;
            return;
        }
}

static void check_ident(void)
{
    DATAFILE *cfg = find_binary_object(issue, "zin.cfg");
    if (!cfg) {
        if (find_datafile_object(issue, "zin.cfg"))
            problem("zin.cfg", N_("zin.cfg that is no bytes (a picture, a font, ...; grab it with -t DATA): the reader shows \"Blad pliku zin.\""), "");
        else
            // The reader opens it (an empty ident); mkzin's build still asks
            // for one in a new issue.
            note("zin.cfg", N_("zin.cfg missing: the reader opens the issue with an empty ident, without common data (mkzin -i NAME writes one)"), "");
        return;
    }
    parse_ident((const unsigned char *)cfg->dat, cfg->size, ident_str);
    if (!ident_str[0])
        problem("zin.cfg", N_("no ident found (write: ident = \"name\")"), "");
    else if (strpbrk(ident_str, "/\\:"))
        problem("zin.cfg", N_("ident with a path character: it names no common data file"), ident_str);
    else
        listing(_("ident %s (common data file DATA/%s.dat)\n"), ident_str, ident_str);
}

static void check_music(const char *tmp_dir)
{
    DATAFILE *m = find_binary_object(issue, "music.xm");
    if (!m || !m->dat) {
        if (find_datafile_object(issue, "music.xm"))
            problem("music.xm", N_("music.xm that is no bytes (a picture, a sample, ...; grab it with -t DATA): the issue plays no music"), "");
        else
            note("music.xm", N_("music.xm missing: the issue plays no music"), "");
        return;
    }
    char path[512];
    snprintf(path, sizeof path, "%s/music.xm", tmp_dir);
    FILE *f = fopen(path, "wb");
    if (!f || fwrite(m->dat, 1, (size_t)m->size, f) != (size_t)m->size) {
        if (f)
            fclose(f);
        problem("music.xm", N_("music that cannot be written to a temporary file"), "");
        return;
    }
    fclose(f);
    midas_set_output(MIDAS_OUTPUT_NONE);
    MIDASstartup();
    MIDASinit();
    MIDASmodule mod = MIDASloadModule(path);
    if (!mod)
        problem("music.xm", N_("music the sound layer cannot load"), MIDASgetErrorMessage(MIDASgetLastError()));
    else {
        listing(_("music.xm (%ld bytes) loads\n"), m->size);
        MIDASfreeModule(mod);
    }
    MIDASclose();
    remove(path);
}

static DATAFILE *load_common(const char *given, const char *zin)
{
    char path[1024];
    if (ident_str[0] && !strpbrk(ident_str, "/\\:"))
        snprintf(common_where, sizeof common_where,
                 _("DATA/%s.dat in the reader's folder (an installed reader: ~/.local/share/paginor/DATA/%s.dat)"),
                 ident_str, ident_str);
    if (given)
        snprintf(path, sizeof path, "%s", given);
    else if (ident_str[0] && !strpbrk(ident_str, "/\\:")) {
        // Beside the issue, as in a reader's folder: DATA/<ident>.dat.
        char dir[900];
        snprintf(dir, sizeof dir, "%s", zin);
        char *slash = strrchr(dir, '/');
        if (slash)
            slash[1] = 0;
        else
            dir[0] = 0;
        snprintf(path, sizeof path, "%sDATA/%s.dat", dir, ident_str);
        if (access(path, R_OK) != 0)
            return NULL;
    } else
        return NULL;
    DATAFILE *d = load_checked_datafile(path);
    if (!d && given)
        problem(given, N_("common data file that does not load"), "");
    else if (d)
        listing(_("common data file %s\n"), path);
    return d;
}

// Names the reader cannot look up, or looks up as something else.
static void check_names(void)
{
    for (DATAFILE *d = issue; d->type != DAT_END; d++) {
        const char *n = get_datafile_property(d, DAT_NAME);
        if (!n || !n[0])
            continue;
        if (strchr(n, '#'))
            problem(n, N_("name with \"#\": the reader takes it for an object inside another datafile and never finds it"),
                    "");
        else if (!is_lookup_name(n))
            problem(n, N_("name that is no UTF-8 text: the reader cannot look it up"), "");
    }
    DATAFILE *index = find_datafile_object(issue, "index.htm");
    if (index && !is_article(index))
        problem("index.htm", N_("index.htm that is no article (binary data): the reader has nothing to open"), "");
}

static void check_pictures(int *pictures)
{
    int w, h, depth;
    for (DATAFILE *d = issue; d->type != DAT_END; d++) {
        if (!is_picture(d))
            continue;
        (*pictures)++;
        if (d->type == DAT_JPG && is_refused_picture(d->dat))
            problem(object_name(d), N_("a JPEG the reader cannot decode (mkzin rewrites such files when it builds from a folder, unless it cannot decode them either)"), "");
        else if (d->type == DAT_JPG && !datafile_jpeg_whole(d))
            problem(object_name(d), N_("a JPEG cut short or damaged: the reader shows the rest of it black"), "");
        else if (datafile_picture_size(d, &w, &h, &depth))
            listing(_("picture %s %dx%d\n"), object_name(d), w, h);
    }
}

static void reset_check(void)
{
    memset(findings, 0, sizeof findings);
    finding_kinds = errors = notes = unknown_style_seen = common_used = 0;
    memset(first_declaring, 0, sizeof first_declaring);
    current_line = 0;
    issue = common = NULL;
    snprintf(common_where, sizeof common_where, "%s", _("DATA/<ident>.dat beside the reader"));
    memset(ident_str, 0, sizeof ident_str);
    anchors_by_article.clear();
}

int check_issue(const char *zin, const check_options *o, check_result *result)
{
    reset_check();
    opts = *o;
    opts.zin = zin;
    const char *common_path = o->common;
    listing(_("checking %s\n"), zin);
    check_result r = {};
    if (access(zin, F_OK) != 0) {
        problem(zin, N_("no such file"), "");
        if (o->grouped)
            fprintf(stderr, _("ERROR %s: no such file\nsummary: 1 error, 0 notes\n"), zin);
        r.errors = 1;
        if (result)
            *result = r;
        return 1;
    }
    set_color_depth(32);
    set_color_conversion(COLORCONV_TOTAL);
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    char unpacked[PATH_MAX];
    snprintf(unpacked, sizeof unpacked, "%s/check.dat", o->work);
    // Unpacked and loaded the way the reader does it, with its limit and
    // its reasons for refusing a file.
    FILE *unpacked_file = fopen(unpacked, "wb");
    char why[128] = "cannot write a temporary file";
    if (unpacked_file)
        issue = unpack_and_load_issue(zin, unpacked_file, unpacked, why, sizeof why);
    if (!issue) {
        // The reason as the reader writes it on standard error.
        char kind[200];
        char why_words[256];
        snprintf(kind, sizeof kind, _("the reader refuses the file (%s) and shows \"Blad pliku zin.\""),
                 reason_words(why, why_words, sizeof why_words));
        problem(zin, kind, "");
    } else {
        // Read before any other load: the count is the last load's.
        const char *unpaletted[UNPALETTED_NAMES];
        int without_palette = unpaletted_bitmaps(unpaletted, UNPALETTED_NAMES);
        for (int i = 0; i < without_palette; i++)
            note(i < UNPALETTED_NAMES ? unpaletted[i] : "",
                 N_("8-bit bitmap without a palette: shown in the default palette's colours (add its palette under its name)"),
                 "");
        check_ident();
        common = load_common(common_path, zin);
        if (!find_datafile_object(issue, "index.htm"))
            report(!opts.pieces_optional, "no article index.htm: the reader has nothing to open", zin);
        check_names();
        check_pictures(&r.pictures);
        for (DATAFILE *d = issue; d->type != DAT_END; d++)
            if (is_article(d)) {
                r.articles++;
                check_article(d, &r.links);
            }
        check_codepages();
        if (!common && ident_str[0] && !common_used)
            note("zin.cfg", N_("no common data file; no article uses one"), common_where);
        check_music(o->work);
        unload_mapped_datafile(issue);
        issue = NULL;
        anchors_by_article.clear();
    }
    if (common)
        unload_datafile(common);
    common = NULL;
    remove(unpacked);
    fflush(stdout);
    print_findings(1);
    print_findings(0);
    if (unknown_style_seen && o->grouped) {
        fprintf(stderr, "%s", _("the font styles are:"));
        for (const char *st : style_names)
            fprintf(stderr, " %s", st);
        fprintf(stderr, "\n");
    }
    if (o->grouped) {
        char error_words[64], note_words[64];
        snprintf(error_words, sizeof error_words, ngettext("%d error", "%d errors", (unsigned long)errors), errors);
        snprintf(note_words, sizeof note_words, ngettext("%d note", "%d notes", (unsigned long)notes), notes);
        fprintf(stderr, _("summary: %s, %s (%d articles, %d pictures, %d links)%s\n"), error_words, note_words,
                r.articles, r.pictures, r.links, errors ? "" : _(": the reader will show everything"));
    }
    r.errors = errors;
    r.notes = notes;
    if (result)
        *result = r;
    return errors;
}
