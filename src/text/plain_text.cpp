// src/text/plain_text.cpp - the text the reader shows, one byte a character,
// from an article's markup or from the compiled stream.
//
// The markup is read as the compiler reads it: the same scanner states and
// tokens, the body alone showing its text, entities (also outside the body,
// where the compiler writes them too), ASCII and PRE blocks raw, the code
// page named in the head. What only moves the pen (fonts, colours, pictures,
// centring) is left out; line breaks and rules are whitespace.
#include <stdint.h>
#include <string.h>
#include "text/plain_text.h"
#include "text/polish.h"
#include "text/stream.h"

enum { QUERY_OTHER = 0x1B };   // a query character no text byte equals

// Base letters of U+0100..U+017F (Latin Extended-A), lower case.
static const char latin_a_base[] =
    "aaaaaacccccccc" "dddd" "eeeeeeeeee" "gggggggg" "hhhh" "iiiiiiiiii" "ii" "jj" "kkk"
    "llllllllll" "nnnnnnnnn" "oooooooo" "rrrrrr" "ssssssss" "tttttt" "uuuuuuuuuuuu" "ww"
    "yyy" "zzzzzz" "s";
static_assert(sizeof latin_a_base - 1 == 0x80, "one letter per character of the block");

// Base letters of U+00C0..U+00FF (Latin-1 letters), lower case; '?' none.
static const char latin_1_base[] =
    "aaaaaaaceeeeiiii" "dnooooo?ouuuuy?s" "aaaaaaaceeeeiiii" "dnooooo?ouuuuy?y";
static_assert(sizeof latin_1_base - 1 == 0x40, "one letter per character of the block");

static int is_upper(unsigned int code)
{
    if (code >= 'A' && code <= 'Z')
        return 1;
    if (code >= 0xC0 && code <= 0xDE)
        return code != 0xD7;
    if (code >= 0x100 && code <= 0x137)
        return !(code & 1);
    if (code >= 0x139 && code <= 0x148)
        return code & 1;
    if (code >= 0x14A && code <= 0x177)
        return !(code & 1);
    if (code == 0x178)
        return 1;
    if (code >= 0x179 && code <= 0x17E)
        return code & 1;
    return 0;
}

// Cyrillic and Greek letters fold to bytes from 128 up, which no other
// character gives (the shown form has no glyph for them: PLAIN_OTHER).
// Cyrillic: U+0430..U+044F (and their capitals) to 0x80..0x9F; the letters
// of U+0450..U+045F that are letters of their own to 0xA0.. (those that are
// a basic letter with a mark fold to it); Greek alpha..omega to 0xB0..0xC8.
enum { FOLD_CYRILLIC = 0x80, FOLD_CYRILLIC_MORE = 0xA0, FOLD_GREEK = 0xB0 };

static int fold_script(unsigned int code)
{
    // U+0450..U+045F: the basic letter a marked one folds to, or its own byte.
    static const short cyrillic_more[16] = {
        0x435, 0x435, -1, 0x433, -1, -1, -1, 0x456, -1, -1, -1, -1, 0x43A, 0x438, 0x443, -1
    };
    if (code >= 0x410 && code <= 0x42F)
        code += 0x20;
    else if (code >= 0x400 && code <= 0x40F)
        code += 0x50;
    if (code == 0x439)
        code = 0x438;   // short i: i with a breve
    if (code == 0x490 || code == 0x491)
        code = 0x433;   // ghe with upturn
    if (code >= 0x450 && code <= 0x45F && cyrillic_more[code - 0x450] > 0)
        code = (unsigned int)cyrillic_more[code - 0x450];
    if (code >= 0x430 && code <= 0x44F)
        return FOLD_CYRILLIC + (int)(code - 0x430);
    if (code >= 0x450 && code <= 0x45F) {
        static const signed char own[16] = { -1, -1, 0, -1, 1, 2, 3, -1, 4, 5, 6, 7, -1, -1, -1, 8 };
        return own[code - 0x450] >= 0 ? FOLD_CYRILLIC_MORE + own[code - 0x450] : -1;
    }
    // Greek: capitals, tonos and dialytika fold to the small basic letters.
    switch (code) {
    case 0x386: case 0x3AC: code = 0x3B1; break;
    case 0x388: case 0x3AD: code = 0x3B5; break;
    case 0x389: case 0x3AE: code = 0x3B7; break;
    case 0x38A: case 0x3AA: case 0x3AF: case 0x3CA: case 0x390: code = 0x3B9; break;
    case 0x38C: case 0x3CC: code = 0x3BF; break;
    case 0x38E: case 0x3AB: case 0x3CD: case 0x3CB: case 0x3B0: code = 0x3C5; break;
    case 0x38F: case 0x3CE: code = 0x3C9; break;
    case 0x3C2: code = 0x3C3; break;   // final sigma
    }
    if (code >= 0x391 && code <= 0x3A9 && code != 0x3A2)
        code += 0x20;
    if (code >= 0x3B1 && code <= 0x3C9)
        return FOLD_GREEK + (int)(code - 0x3B1);
    return -1;
}

// The form of the code text; whitespace and line ends as in PLAIN_SHOWN.
enum { PLAIN_CODES = 2 };

unsigned int plain_code(unsigned int code)
{
    if (code == ' ' || code == '\t' || code == '\n' || code == '\r' || code == 0xA0)
        return ' ';
    if (code < 0x20 || (code >= 0x7F && code < 0xA0) || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF
        || code == 0xFEFF)
        return 0xFFFD;
    return code;
}

unsigned int plain_folded_code(unsigned char folded)
{
    static const unsigned short cyrillic_own[9] = { 0x452, 0x454, 0x455, 0x456, 0x458, 0x459, 0x45A, 0x45B, 0x45F };
    if (folded == PLAIN_OTHER)
        return 0;
    if (folded < 0x80)
        return folded;
    if (folded < FOLD_CYRILLIC + 32)
        return 0x430 + (folded - FOLD_CYRILLIC);
    if (folded >= FOLD_CYRILLIC_MORE && folded < FOLD_CYRILLIC_MORE + 9)
        return cyrillic_own[folded - FOLD_CYRILLIC_MORE];
    if (folded >= FOLD_GREEK && folded <= FOLD_GREEK + 0x3C9 - 0x3B1)
        return 0x3B1 + (folded - FOLD_GREEK);
    return 0;
}

int plain_utf8(unsigned int code, char *out)
{
    unsigned char *o = (unsigned char *)out;
    if ((code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)
        code = 0xFFFD;
    if (code < 0x80) {
        o[0] = (unsigned char)code;
        return 1;
    }
    if (code < 0x800) {
        o[0] = (unsigned char)(0xC0 | (code >> 6));
        o[1] = (unsigned char)(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        o[0] = (unsigned char)(0xE0 | (code >> 12));
        o[1] = (unsigned char)(0x80 | ((code >> 6) & 0x3F));
        o[2] = (unsigned char)(0x80 | (code & 0x3F));
        return 3;
    }
    o[0] = (unsigned char)(0xF0 | (code >> 18));
    o[1] = (unsigned char)(0x80 | ((code >> 12) & 0x3F));
    o[2] = (unsigned char)(0x80 | ((code >> 6) & 0x3F));
    o[3] = (unsigned char)(0x80 | (code & 0x3F));
    return 4;
}

unsigned char plain_char(unsigned int code, int form)
{
    if (code >= 0x370 && code < 0x530) {
        int folded = fold_script(code);
        if (folded < 0 || form == PLAIN_SHOWN)
            return PLAIN_OTHER;
        return (unsigned char)folded;
    }
    if (code == ' ' || code == '\t' || code == '\n' || code == '\r' || code == 0xA0)
        return ' ';
    unsigned char base;
    if (code < 0x80)
        base = code >= 'A' && code <= 'Z' ? (unsigned char)(code - 'A' + 'a') : (unsigned char)code;
    else if (code >= 0xC0 && code <= 0xFF && latin_1_base[code - 0xC0] != '?')
        base = (unsigned char)latin_1_base[code - 0xC0];
    else if (code >= 0x100 && code <= 0x17F)
        base = (unsigned char)latin_a_base[code - 0x100];
    else
        return PLAIN_OTHER;
    if (base < 32 || base == 0x7F)
        return PLAIN_OTHER;
    if (form == PLAIN_SHOWN && is_upper(code) && base >= 'a' && base <= 'z')
        base = (unsigned char)(base - 'a' + 'A');
    return base;
}

// ---------------------------------------------------------------- byte tables

// Tables of the bytes of each place text stands in. Normal text of the
// markup: the compiler turns the Polish letters of the code page in force
// where it reads them into letter codes; the renderer draws those codes as
// the letters and every other upper byte through the code page in force when
// the article is drawn (the last one the article named). Normal text of the
// stream (Polish letters already codes), PRE blocks (drawn through that last
// code page, or code page 437 without one) and ASCII blocks (code page 437).
enum { CODEPAGES = 6, DOS_CODEPAGE = 437 };

static unsigned char normal_tables[2][CODEPAGES][CODEPAGES][256];   // [form][where read][when drawn]
static unsigned char stream_tables[2][CODEPAGES][256];              // [form][when drawn]
static unsigned char pre_tables[2][CODEPAGES][256];
static unsigned char ascii_tables[2][256];
// The same for the code text.
static uint32_t normal_codes[CODEPAGES][CODEPAGES][256];
static uint32_t pre_codes[CODEPAGES][256];
static uint32_t ascii_codes[256];
static unsigned char stops_text[256];      // bytes that end a run of plain body text
static unsigned char stops_utf8[256];      // the same in a UTF-8 article: every byte from 128 up too
static int tables_ready;

static const unsigned char *polish_table(int codepage)
{
    switch (codepage) {
    case CODEPAGE_MAZOVIA: return chartable_pol_mazovia;
    case CODEPAGE_LATIN2: return chartable_pol_latin2;
    case CODEPAGE_WINDOWS: return chartable_pol_windows;
    case CODEPAGE_ISO: return chartable_pol_iso;
    }
    return NULL;
}

// The character a byte of the stream shows in normal text.
static unsigned int stream_code(int drawn, int b)
{
    if (b < POLISH_CODE_FIRST)
        return (unsigned int)b;
    if (b < POLISH_CODE_FIRST + POLISH_LETTERS)
        return polish_unicode[b - POLISH_CODE_FIRST];
    return codepage_to_unicode(drawn, (unsigned char)b);
}

static void make_tables(void)
{
    for (int form = 0; form < 2; form++) {
        for (int drawn = 0; drawn < CODEPAGES; drawn++) {
            for (int b = 0; b < 256; b++) {
                stream_tables[form][drawn][b] = plain_char(stream_code(drawn, b), form);
                pre_tables[form][drawn][b] =
                    plain_char(codepage_to_unicode(drawn ? drawn : DOS_CODEPAGE, (unsigned char)b), form);
            }
            for (int read = 0; read < CODEPAGES; read++) {
                const unsigned char *table = polish_table(read);
                for (int b = 0; b < 256; b++) {
                    int converted = b;
                    for (int n = 0; table && b >= 128 && n < POLISH_LETTERS; n++)
                        if (table[n] == b)
                            converted = POLISH_CODE_FIRST + n;
                    normal_tables[form][read][drawn][b] = stream_tables[form][drawn][converted];
                }
            }
        }
        for (int b = 0; b < 256; b++)
            ascii_tables[form][b] = plain_char(codepage_to_unicode(DOS_CODEPAGE, (unsigned char)b), form);
    }
    for (int drawn = 0; drawn < CODEPAGES; drawn++) {
        for (int b = 0; b < 256; b++)
            pre_codes[drawn][b] = plain_code(codepage_to_unicode(drawn ? drawn : DOS_CODEPAGE, (unsigned char)b));
        for (int read = 0; read < CODEPAGES; read++) {
            const unsigned char *table = polish_table(read);
            for (int b = 0; b < 256; b++) {
                int converted = b;
                for (int n = 0; table && b >= 128 && n < POLISH_LETTERS; n++)
                    if (table[n] == b)
                        converted = POLISH_CODE_FIRST + n;
                normal_codes[read][drawn][b] = plain_code(stream_code(drawn, converted));
            }
        }
    }
    for (int b = 0; b < 256; b++)
        ascii_codes[b] = plain_code(codepage_to_unicode(DOS_CODEPAGE, (unsigned char)b));
    // Markup, entities and control bytes.
    for (int b = 0; b < 256; b++) {
        stops_text[b] = b < ' ' || b == '<' || b == '&';
        stops_utf8[b] = stops_text[b] || b >= 0x80;
    }
    tables_ready = 1;
}

// ---------------------------------------------------------------- output

// The tables of each form by the type of its text: a byte a character in
// the two plain forms, a Unicode character in the code text.
static inline const unsigned char *normal_table(const unsigned char *, int form, int read, int drawn)
{
    return normal_tables[form][read][drawn];
}
static inline const uint32_t *normal_table(const uint32_t *, int, int read, int drawn)
{
    return normal_codes[read][drawn];
}
static inline unsigned char pre_char(const unsigned char *, int form, int drawn, unsigned char b)
{
    return pre_tables[form][drawn][b];
}
static inline uint32_t pre_char(const uint32_t *, int, int drawn, unsigned char b)
{
    return pre_codes[drawn][b];
}
static inline unsigned char ascii_char(const unsigned char *, int form, unsigned char b)
{
    return ascii_tables[form][b];
}
static inline uint32_t ascii_char(const uint32_t *, int, unsigned char b)
{
    return ascii_codes[b];
}
static inline unsigned char char_of(const unsigned char *, int form, unsigned int code)
{
    return plain_char(code, form);
}
static inline uint32_t char_of(const uint32_t *, int, unsigned int code)
{
    return plain_code(code);
}

template <typename T>
struct plain_out {
    T *out;
    int *where;
    long n, size;
    int form;
    int space;           // the last byte written is whitespace (or none is written)
};

// A whitespace byte; `line_end` when a line ends in it.
template <typename T>
static inline void put_space(plain_out<T> *o, int line_end, long from)
{
    if (o->space) {
        if (line_end && o->form != PLAIN_FOLDED && o->n > 0)
            o->out[o->n - 1] = '\n';
        return;
    }
    if (o->n >= o->size)
        return;
    if (o->where)
        o->where[o->n] = (int)from;
    o->out[o->n++] = line_end && o->form != PLAIN_FOLDED ? '\n' : ' ';
    o->space = 1;
}

template <typename T>
static inline void put_char(plain_out<T> *o, T c, long from)
{
    if (c == ' ') {
        put_space(o, 0, from);
        return;
    }
    if (o->n >= o->size)
        return;
    if (o->where)
        o->where[o->n] = (int)from;
    o->out[o->n++] = c;
    o->space = 0;
}

// ---------------------------------------------------------------- markup

// Scanner states, as the compiler numbers them.
enum { ST_TEXT = 0, ST_TAG = 1, ST_TOKEN_END = 2, ST_TAG_END = 3, ST_SKIP = 4, ST_ASCII = 5, ST_ENTITY = 6, ST_PRE = 7 };
enum { MODE_NORMAL, MODE_ASCII, MODE_PRE };
enum { TOKEN_MAX = 254 };

struct markup_scan {
    int state, quote, body, head, charset, mode, codepage;
    int drawn;           // the code page the article is drawn in; -1: the one in force
    int upper_shown;     // an upper byte was shown through the code page in force
    int last_space;      // the last character the layout placed was a space
    int text_on_line;    // the layout placed a character since the last line break
    int drawn_differs;   // the code page changed after such a byte
    int token_len;
    char token[TOKEN_MAX + 2];
};

// The first byte from p on (up to end) that ends a run of plain body text:
// below 32, '<' or '&'. Eight bytes at a time while none of them does.
static const unsigned char *plain_run(const unsigned char *p, const unsigned char *end, int utf8)
{
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t w;
        memcpy(&w, p, 8);
        uint64_t lt = (w - 0x20 * ones) & ~w;          // bytes below 32 (of those below 128)
        uint64_t x = w ^ ('<' * ones), y = w ^ ('&' * ones);
        uint64_t eq = ((x - ones) & ~x) | ((y - ones) & ~y);
        if ((lt | eq | (utf8 ? w : 0)) & highs)
            break;
        p += 8;
    }
    const unsigned char *stops = utf8 ? stops_utf8 : stops_text;
    while (p < end && !stops[*p])
        p++;
    return p;
}

static int reads(const unsigned char *m, long len, long pos, const char *s)
{
    long n = (long)strlen(s);
    return len - pos >= n && memcmp(m + pos, s, (size_t)n) == 0;
}

// CHARSET in the head and the code page name after it.
static void take_charset(markup_scan *s, const char *t)
{
    if (!strcmp(t, "CHARSET")) {
        if (s->head)
            s->charset = 1;
    } else if (s->charset) {
        int cp = !strcmp(t, "MAZOVIA") ? CODEPAGE_MAZOVIA : !strcmp(t, "LATIN2") ? CODEPAGE_LATIN2
            : !strcmp(t, "WINDOWS-1250") ? CODEPAGE_WINDOWS : !strcmp(t, "ISO-8859-2") ? CODEPAGE_ISO
            : !strcmp(t, "UTF-8") || !strcmp(t, "UTF8") ? CODEPAGE_UTF8 : -1;
        if (cp >= 0) {
            if (cp != s->codepage && s->upper_shown)
                s->drawn_differs = 1;
            s->codepage = cp;
            s->charset = 0;
        }
    }
}

// The tokens that change what is shown; the others only change how. A value
// closed by its double quote (`quoted`) is read as the compiler reads it: as
// no tag or attribute name, only as CHARSET or a code page's name.
template <typename T>
static void take_token(markup_scan *s, plain_out<T> *o, long pos, int quoted)
{
    const char *t = s->token;
    if (quoted) {
        take_charset(s, t);
    } else if (!strcmp(t, "BR") || !strcmp(t, "P") || !strcmp(t, "/P")) {
        put_space(o, 1, pos);
        s->text_on_line = 0;
    } else if (!strcmp(t, "HR")) {
        put_space(o, 1, pos);
    } else if (!strcmp(t, "BODY")) {
        s->body = 1;
    } else if (!strcmp(t, "/BODY")) {
        s->body = 0;
    } else if (!strcmp(t, "HEAD")) {
        s->head = 1;
    } else if (!strcmp(t, "/HEAD")) {
        s->head = 0;
    } else if (!strcmp(t, "ASCII")) {
        if (s->mode == MODE_NORMAL) {
            s->mode = MODE_ASCII;
            s->state = ST_ASCII;
            put_space(o, 1, pos);
        }
    } else if (!strcmp(t, "PRE")) {
        if (s->mode == MODE_NORMAL) {
            s->mode = MODE_PRE;
            s->state = ST_PRE;
            put_space(o, 1, pos);
        }
    } else {
        take_charset(s, t);
    }
}

// An entity at the "&" at `pos`: writes its character (placed by the layout
// as text, wherever it stands) and returns the index after it, or pos + 1
// (the "&" alone is dropped).
template <typename T>
static long take_entity(const unsigned char *m, long len, long pos, plain_out<T> *o, markup_scan *s)
{
    static const struct { const char *name; char c; } entities[] = {
        { "nbsp;", ' ' }, { "NBSP;", ' ' }, { "amp;", '&' }, { "AMP;", '&' },
        { "lt;", '<' }, { "LT;", '<' }, { "gt;", '>' }, { "GT;", '>' }
    };
    for (const auto &e : entities) {
        if (reads(m, len, pos + 1, e.name)) {
            put_char(o, (T)e.c, pos);
            s->last_space = 0;
            s->text_on_line = 1;
            return pos + 1 + (long)strlen(e.name);
        }
    }
    return pos + 1;
}

// One reading of the markup; `drawn` as in markup_scan. Returns the length,
// and in *again whether the reading must be done anew with the code page the
// article ends in.
template <typename T>
static long read_markup(const unsigned char *m, long len, int form, T *out, int drawn, int *again,
                        int *last_codepage)
{
    plain_out<T> o = { out, NULL, 0, len, form, 1 };
    markup_scan s;
    memset(&s, 0, sizeof s);
    s.state = ST_TEXT;
    s.drawn = drawn;
    long pos = 0;
    while (pos < len) {
        int st = s.state;
        // Plain text of the body, the bulk of an article: its run up to the
        // next markup, entity or control byte goes straight through its byte
        // table. Within the run a byte is whitespace exactly when the
        // compiler skips it or the text has whitespace before it only for a
        // space after a space, so one look back decides; the first byte also
        // looks at what came before the run. The text is never longer than
        // the markup read so far, so out[n] is always inside out.
        if (s.body && st != ST_TAG && st != ST_ASCII && st != ST_PRE) {
            const T *table = normal_table(out, form, s.codepage, s.drawn < 0 ? s.codepage : s.drawn);
            long run = plain_run(m + pos, m + len, s.codepage == CODEPAGE_UTF8) - m;
            if (run > pos) {
                long n = o.n;
                // A space the compiler skips (after a placed space) counts as
                // whitespace before the next byte, as does written whitespace.
                int before = o.space | ((m[pos] == ' ') & s.last_space);
                unsigned int high = 0, other = 0;
                for (long i = pos; i < run; i++) {
                    unsigned char b = m[i];
                    T c = table[b];
                    int space = c == ' ';
                    out[n] = c;
                    n += !(space & before);
                    before = space;
                    high |= b;
                    other |= b != ' ';
                }
                // Whitespace written last, unless the run wrote nothing.
                if (n > o.n)
                    o.space = out[n - 1] == ' ';
                o.n = n;
                // The compiler placed something unless every byte was a
                // space after a placed space.
                s.text_on_line |= other || !s.last_space;
                s.last_space = m[run - 1] == ' ';
                s.upper_shown |= (high & 0x80) != 0;
                s.state = ST_TEXT;
                pos = run;
            }
            if (pos >= len)
                break;
            st = s.state;
        }
        unsigned char c = m[pos];
        long next = pos + 1;
        int quoted = 0;   // this byte closes a quoted value
        if (st == ST_ASCII || st == ST_PRE) {
            if (c == '<' && (st == ST_ASCII ? reads(m, len, pos, "</ascii>") || reads(m, len, pos, "</ASCII>")
                                            : reads(m, len, pos, "</pre>") || reads(m, len, pos, "</PRE>"))) {
                s.mode = MODE_NORMAL;
                st = ST_TAG;
                put_space(&o, 1, pos);
            } else {
                if (c == 10)
                    put_space(&o, 1, pos);
                else if (c == 9 || (c == 13 && st == ST_PRE))
                    put_space(&o, 0, pos);
                else if (c >= 32 && st == ST_ASCII)
                    put_char(&o, ascii_char(out, form, c), pos);
                else if (c >= 0x80 && st == ST_PRE && s.codepage == CODEPAGE_UTF8) {
                    int n;
                    unsigned int code = utf8_decode(m + pos, m + len, &n);
                    if (code >= 0xA0)
                        put_char(&o, char_of(out, form, code), pos);
                    next = pos + n;
                } else if (c >= 32) {
                    put_char(&o, pre_char(out, form, s.drawn < 0 ? s.codepage : s.drawn, c), pos);
                    s.upper_shown |= c >= 128;
                }
                pos = next;
                continue;
            }
        } else {
            if (c < 32 && c != 10 && c != 13 && st != ST_TAG) {
                if (c != 9) {
                    pos = next;
                    continue;
                }
                c = ' ';
            }
            if (c >= 32 && st != ST_TAG)
                st = ST_TEXT;
            if (c == '<')
                st = ST_TAG;
            if (c == '>' && st == ST_TAG)
                st = ST_TAG_END;
            if (c == '&' && !(st == ST_TAG && s.quote == 1))
                st = ST_ENTITY;   // as the compiler: inside a quoted value of a tag it is a byte of the value
            if (c == ' ' && s.last_space && st != ST_TAG)
                st = ST_SKIP;
            if (st == ST_TAG && (c == 13 || c == 10 || c == 9))
                c = ' ';   // as the compiler: a blank between the tag's tokens
            else if (c == 13)
                st = ST_SKIP;
            else if (c == 10) {
                if (s.text_on_line) {
                    st = ST_TEXT;
                    c = ' ';
                } else {
                    st = ST_SKIP;
                }
            }
        }
        s.state = st;
        if (st == ST_TEXT && c >= 0x80 && s.codepage == CODEPAGE_UTF8) {
            // A character of a UTF-8 article (the C1 controls are dropped, as the compiler drops them).
            int n;
            unsigned int code = utf8_decode(m + pos, m + len, &n);
            if (s.body && code >= 0xA0) {
                put_char(&o, char_of(out, form, code), pos);
                s.last_space = 0;
                s.text_on_line = 1;
            }
            next = pos + n;
        } else if (st == ST_TEXT) {
            if (s.body) {
                put_char(&o, normal_table(out, form, s.codepage, s.drawn < 0 ? s.codepage : s.drawn)[c], pos);
                s.upper_shown |= c >= POLISH_CODE_FIRST + POLISH_LETTERS;
                s.last_space = c == ' ';
                s.text_on_line = 1;
            }
        } else if (st == ST_TAG) {
            if (c == ' ' || c == '=') {
                st = ST_TOKEN_END;
            } else if (c == '"') {
                if (++s.quote == 2) {
                    s.quote = 0;
                    st = ST_TOKEN_END;
                    quoted = 1;
                }
            } else if (c != '<' && c != '#') {
                if (c >= 'a' && c <= 'z')
                    c = (unsigned char)(c - 'a' + 'A');
                s.token[s.token_len] = (char)c;
                s.token[s.token_len + 1] = 0;
                if (s.token_len < TOKEN_MAX)
                    s.token_len++;
            }
            s.state = st;
        }
        if (st == ST_TOKEN_END || st == ST_TAG_END) {
            take_token(&s, &o, pos, quoted);
            s.token_len = 0;
            s.token[0] = 0;
            if (s.state == ST_TOKEN_END)
                s.state = ST_TAG;
        } else if (st == ST_ENTITY) {
            next = take_entity(m, len, pos, &o, &s);
        }
        pos = next;
    }
    *again = s.drawn_differs;
    *last_codepage = s.codepage;
    return o.n;
}

template <typename T>
static long markup_text(const unsigned char *m, long len, int form, T *out)
{
    if (!tables_ready)
        make_tables();
    int again = 0, last = 0;
    long n = read_markup(m, len, form, out, -1, &again, &last);
    // Text shown before the article names its code page is drawn in that
    // code page too: read it again knowing the last one.
    if (again)
        n = read_markup(m, len, form, out, last, &again, &last);
    return n;
}

long plain_text_of_markup(const unsigned char *m, long len, int form, unsigned char *out)
{
    return markup_text(m, len, form, out);
}

long plain_codes_of_markup(const unsigned char *m, long len, uint32_t *out)
{
    return markup_text(m, len, (int)PLAIN_CODES, out);
}

// ---------------------------------------------------------------- stream

long plain_text_of_stream(int form, unsigned char *out, int *where, long size)
{
    if (!tables_ready)
        make_tables();
    plain_out<unsigned char> o = { out, where, 0, size, form, 1 };
    if (!compiled_text || compiled_text_count <= 0)
        return 0;
    int cp = char_codepage < CODEPAGES ? char_codepage : 0;
    const unsigned char *start = compiled_text, *p = start;
    const unsigned char *end = start + (compiled_text_count < compiled_text_size ? compiled_text_count : compiled_text_size);
    int mode = MODE_NORMAL;
    while (p < end && o.n < o.size) {
        long at = p - start;
        unsigned char c = *p++;
        if (mode != MODE_NORMAL) {
            unsigned char closer = mode == MODE_ASCII ? TS_ASCII : TS_PRE;
            unsigned char closer_arg = mode == MODE_ASCII ? TS_ASCII_END : TS_OFF;
            if (c == closer && p < end && *p == closer_arg) {
                p++;
                mode = MODE_NORMAL;
                put_space(&o, 1, at);
            } else if (mode == MODE_PRE && stream_wide_char(p - 1, end)) {
                put_char(&o, plain_char(get_word(p), form), at);
                p += 2;
            } else if (c == TS_LINE_BREAK) {
                put_space(&o, 1, at);
            } else if (c >= 32) {
                put_char(&o, mode == MODE_ASCII ? ascii_tables[form][c] : pre_tables[form][cp][c], at);
            }
            continue;
        }
        if (c == TS_END)
            break;
        if (c >= 32) {
            put_char(&o, stream_tables[form][cp][c], at);
        } else if (stream_wide_char(p - 1, end)) {
            put_char(&o, plain_char(get_word(p), form), at);
            p += 2;
        } else if (c == TS_LINE_BREAK || c == TS_RULE) {
            put_space(&o, 1, at);
            if (c == TS_LINE_BREAK)
                p += end - p < 2 ? end - p : 2;
        } else if (c == TS_ASCII || c == TS_PRE) {
            if (p < end)
                p++;
            mode = c == TS_ASCII ? MODE_ASCII : MODE_PRE;
            put_space(&o, 1, at);
        } else {
            p = skip_stream_operands(c, p, end);
        }
    }
    return o.n;
}

// ---------------------------------------------------------------- query

int plain_query(const char *query, unsigned char *out, int size)
{
    int n = 0, space = 1;
    const unsigned char *p = (const unsigned char *)query;
    if (size <= 0)
        return 0;
    while (*p && n < size - 1) {
        unsigned int code;
        int more;
        if (*p < 0x80) { code = *p; more = 0; }
        else if (*p >= 0xC2 && *p <= 0xDF) { code = *p & 0x1F; more = 1; }
        else if (*p >= 0xE0 && *p <= 0xEF) { code = *p & 0x0F; more = 2; }
        else if (*p >= 0xF0 && *p <= 0xF4) { code = *p & 0x07; more = 3; }
        else { code = 0xFFFD; more = 0; }
        p++;
        for (; more > 0; more--, p++) {
            if ((*p & 0xC0) != 0x80) {
                code = 0xFFFD;
                break;
            }
            code = (code << 6) | (*p & 0x3F);
        }
        unsigned char c = plain_char(code, PLAIN_FOLDED);
        if (c == PLAIN_OTHER)
            c = QUERY_OTHER;
        if (c == ' ') {
            if (space)
                continue;
            space = 1;
        } else {
            space = 0;
        }
        out[n++] = c;
    }
    while (n > 0 && out[n - 1] == ' ')
        n--;
    out[n] = 0;
    return n;
}
