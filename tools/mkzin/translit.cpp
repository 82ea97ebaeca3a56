// tools/mkzin/translit.cpp - characters in the reader's code pages, their
// look-alikes, and other scripts in Latin letters.
#include "translit.h"
#include <errno.h>
#include <iconv.h>
#include <string.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include "text/polish.h"

enum { FIRST_PLAIN_BYTE = 146 };

static const unsigned char *polish_table(int codepage)
{
    switch (codepage) {
    case CODEPAGE_MAZOVIA: return chartable_pol_mazovia;
    case CODEPAGE_LATIN2: return chartable_pol_latin2;
    case CODEPAGE_WINDOWS: return chartable_pol_windows;
    case CODEPAGE_ISO: return chartable_pol_iso;
    default: return NULL;
    }
}

unsigned char codepage_byte(unsigned int c, int codepage, int pre)
{
    if (c >= 32 && c < 127)
        return (unsigned char)c;
    if (c < 0xA0)
        return 0;
    if (pre) {
        int cp = codepage ? codepage : CP437;
        for (int b = 128; b < 256; b++)
            if (codepage_to_unicode(cp, (unsigned char)b) == c)
                return (unsigned char)b;
        return 0;
    }
    for (int b = FIRST_PLAIN_BYTE; b < 256; b++)
        if (codepage_to_unicode(codepage, (unsigned char)b) == c) {
            // A byte that is a Polish letter of the code page is read as
            // that letter, whatever the code page's own table says.
            const unsigned char *t = polish_table(codepage);
            int is_letter = 0;
            for (int i = 0; t && i < POLISH_LETTERS; i++)
                is_letter |= t[i] == b;
            if (!is_letter)
                return (unsigned char)b;
        }
    const unsigned char *t = polish_table(codepage);
    for (int i = 0; t && i < POLISH_LETTERS; i++)
        if (polish_unicode[i] == c)
            return t[i];
    return 0;
}

int needs_central_european(unsigned int c)
{
    return codepage_byte(c, CODEPAGE_NONE, 0) == 0 && codepage_byte(c, CODEPAGE_WINDOWS, 0) != 0;
}

int needs_western(unsigned int c)
{
    return codepage_byte(c, CODEPAGE_WINDOWS, 0) == 0 && codepage_byte(c, CODEPAGE_NONE, 0) != 0;
}

int needs_utf8(unsigned int c)
{
    // The scripts the shipped fallback font draws, left to right: Latin
    // beyond the code pages, Greek, Cyrillic, Armenian, Georgian. Others
    // (CJK, ...) are better read in Latin letters than as empty boxes.
    int drawn = (c >= 0x100 && c < 0x590) || (c >= 0x10A0 && c < 0x1100) || (c >= 0x1E00 && c < 0x2000);
    if (!drawn || !u_isalpha((UChar32)c))
        return 0;
    for (int cp = CODEPAGE_NONE; cp <= CODEPAGE_ISO; cp++)
        if (codepage_byte(c, cp, 0))
            return 0;
    return 1;
}

int is_invisible_char(unsigned int c)
{
    return c == 0xAD || c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF || c == 0x2060;
}

int is_nonbreaking(unsigned int c)
{
    return c == 0xA0 || c == 0x202F || c == 0x2007;
}

int is_blank_char(unsigned int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0xA0 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

unsigned int utf8_next(const char **p, const char *end)
{
    const unsigned char *s = (const unsigned char *)*p;
    size_t left = (size_t)(end - *p);
    unsigned int c = s[0];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!len || (size_t)len > left) {
        (*p)++;
        return 0xFFFD;
    }
    c = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < len; k++) {
        if ((s[k] & 0xC0) != 0x80) {
            *p += k;
            return 0xFFFD;
        }
        c = (c << 6) | (s[k] & 0x3F);
    }
    static const unsigned int least[5] = { 0, 0, 0x80, 0x800, 0x10000 };
    *p += len;
    if (c < least[len] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0xFFFD;
    return c;
}

int utf8_valid(const unsigned char *s, size_t n)
{
    const char *p = (const char *)s, *end = p + n;
    while (p < end) {
        const char *at = p;
        if (utf8_next(&p, end) == 0xFFFD &&
            !(p - at == 3 && (unsigned char)at[0] == 0xEF && (unsigned char)at[1] == 0xBF &&
              (unsigned char)at[2] == 0xBD))
            return 0;
    }
    return 1;
}

void utf8_put(std::string *s, unsigned int c)
{
    if (c < 0x80)
        *s += (char)c;
    else if (c < 0x800) {
        *s += (char)(0xC0 | (c >> 6));
        *s += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *s += (char)(0xE0 | (c >> 12));
        *s += (char)(0x80 | ((c >> 6) & 0x3F));
        *s += (char)(0x80 | (c & 0x3F));
    } else {
        *s += (char)(0xF0 | (c >> 18));
        *s += (char)(0x80 | ((c >> 12) & 0x3F));
        *s += (char)(0x80 | ((c >> 6) & 0x3F));
        *s += (char)(0x80 | (c & 0x3F));
    }
}

struct replacement {
    unsigned int from;
    const char *to;
};

// Characters the reader's code pages lack, written the way people type them.
static const replacement replacements[] = {
    { 0x2018, "'" }, { 0x2019, "'" }, { 0x201A, "," }, { 0x201B, "'" }, { 0x201C, "\"" },
    { 0x201D, "\"" }, { 0x201E, "\"" }, { 0x2026, "..." }, { 0x2013, "-" }, { 0x2014, "--" },
    { 0x2212, "-" }, { 0x2010, "-" }, { 0x2011, "-" }, { 0x20AC, "EUR" }, { 0x2020, "+" },
    { 0x2021, "++" }, { 0x2030, "%o" }, { 0x2039, "<" }, { 0x203A, ">" }, { 0x2022, "*" },
    { 0x2190, "<-" }, { 0x2192, "->" }, { 0x21D2, "=>" }, { 0x21D0, "<=" }, { 0x2264, "<=" },
    { 0x2265, ">=" }, { 0x2260, "!=" }, { 0x00D7, "x" }, { 0x00BD, "1/2" }, { 0x00BC, "1/4" },
    { 0x00BE, "3/4" }, { 0x2122, "(TM)" }, { 0x00A9, "(c)" }, { 0x00AE, "(R)" }, { 0x0152, "OE" },
    { 0x0153, "oe" }, { 0x0192, "f" }, { 0x02C6, "^" }, { 0x02DC, "~" }, { 0x00AB, "<<" },
    { 0x00BB, ">>" }, { 0x2032, "'" }, { 0x2033, "\"" }, { 0x25CF, "*" }, { 0x25E6, "o" },
    { 0x00B7, "." }, { 0x2219, "." }, { 0x00B9, "1" }, { 0x00B2, "2" }, { 0x00B3, "3" },
};

static const char *table_lookalike(unsigned int c)
{
    for (const replacement &r : replacements)
        if (r.from == c)
            return r.to;
    return NULL;
}

// iconv's ASCII transliteration of one character (it knows symbols ICU
// leaves alone, such as U+263A as ":)"); needs a UTF-8 LC_CTYPE, which the
// tools set. "" when it knows none.
static std::string iconv_lookalike(unsigned int c)
{
    std::string in;
    utf8_put(&in, c);
    iconv_t cd = iconv_open("ASCII//TRANSLIT", "UTF-8");
    if (cd == (iconv_t)-1)
        return "";
    char buf[32];
    char *src = (char *)in.data(), *dst = buf;
    size_t left = in.size(), room = sizeof buf - 1;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    *dst = 0;
    if (r == (size_t)-1 || !buf[0] || strchr(buf, '?'))
        return "";
    return buf;
}

// ICU's transliterators, made once: other scripts into Latin letters
// (Russian by the BGN/PCGN romanisation, which reads as people write it:
// "я" as "ya"), and Latin letters a code page lacks into ASCII.
static icu::Transliterator *icu_latin, *icu_ascii;

static int icu_ready(void)
{
    static int tried;
    if (!tried) {
        tried = 1;
        UErrorCode e = U_ZERO_ERROR;
        icu_latin = icu::Transliterator::createInstance("Russian-Latin/BGN; Any-Latin", UTRANS_FORWARD, e);
        if (U_FAILURE(e))
            icu_latin = NULL;
        e = U_ZERO_ERROR;
        icu_ascii = icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, e);
        if (U_FAILURE(e))
            icu_ascii = NULL;
    }
    return icu_latin && icu_ascii;
}

static std::string icu_apply(icu::Transliterator *t, const std::string &utf8)
{
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
    t->transliterate(s);
    std::string out;
    s.toUTF8String(out);
    return out;
}

// A character passed on as it is: held by the code page, or left to the
// caller (blanks, invisible and control characters).
static int passes(unsigned int c, int codepage, int pre)
{
    return c < 0xA0 || is_blank_char(c) || is_invisible_char(c) || codepage_byte(c, codepage, pre);
}

// One character's look-alike, for a letter still not held after ICU: the
// table, ICU's Latin-ASCII, iconv; "" when none.
static std::string one_lookalike(unsigned int c, int codepage, int pre)
{
    const char *t = table_lookalike(c);
    if (t)
        return t;
    std::string in;
    utf8_put(&in, c);
    if (icu_ready()) {
        std::string a = icu_apply(icu_ascii, in);
        int ok = !a.empty() && a != in;
        const char *p = a.data(), *end = p + a.size();
        while (ok && p < end) {
            unsigned int k = utf8_next(&p, end);
            ok = k != '?' && k >= 32 && codepage_byte(k, codepage, pre);
        }
        if (ok)
            return a;
    }
    return iconv_lookalike(c);
}

// A run of characters the code page lacks and the table does not know,
// in Latin letters the code page holds; "" when ICU leaves it as it was.
static std::string run_in_latin(const std::string &run, int codepage, int pre)
{
    if (!icu_ready())
        return "";
    std::string latin = icu_apply(icu_latin, run);
    if (latin == run)
        return "";
    // A word in capitals stays in capitals ("НАЗВАНИЕ" as "NAZVANIYE", not
    // the "NAZVANIYe" of a romanisation that writes one letter as two).
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(run);
    int upper = 0, lower = 0;
    for (int32_t i = 0; i < u.length(); i++) {
        upper += u_isupper(u.charAt(i)) != 0;
        lower += u_islower(u.charAt(i)) != 0;
    }
    if (upper >= 2 && !lower)
        for (char &c : latin)
            if (c >= 'a' && c <= 'z')
                c = (char)(c - 'a' + 'A');
    std::string out;
    const char *p = latin.data(), *end = p + latin.size();
    while (p < end) {
        unsigned int c = utf8_next(&p, end);
        if (codepage_byte(c, codepage, pre) || c == ' ') {
            utf8_put(&out, c);
            continue;
        }
        if (is_invisible_char(c) || c < 32)
            continue;
        std::string a = one_lookalike(c, codepage, pre);
        if (a.empty())
            return "";
        out += a;
    }
    return out;
}

std::string hold_in_codepage(const char *utf8, size_t n, int codepage, int pre, std::vector<text_change> *changes)
{
    std::string out;
    const char *p = utf8, *end = utf8 + n;
    while (p < end) {
        const char *at = p;
        unsigned int c = utf8_next(&p, end);
        if (passes(c, codepage, pre)) {
            out.append(at, (size_t)(p - at));
            continue;
        }
        text_change ch;
        ch.at = (size_t)(at - utf8);
        ch.code = c;
        ch.count = 1;
        const char *t = table_lookalike(c);
        if (t) {
            ch.kind = CHANGE_LOOKALIKE;
            ch.to = t;
        } else {
            // The run of characters for ICU: up to the next one that is
            // held or that the table knows.
            const char *q = p;
            while (q < end) {
                const char *r = q;
                unsigned int k = utf8_next(&r, end);
                if (passes(k, codepage, pre) || table_lookalike(k))
                    break;
                q = r;
                ch.count++;
            }
            std::string run(at, (size_t)(q - at));
            std::string latin = run_in_latin(run, codepage, pre);
            if (!latin.empty()) {
                ch.kind = CHANGE_LATIN;
                ch.to = latin;
                p = q;
            } else {
                // Not another script: this character alone.
                ch.count = 1;
                std::string a = one_lookalike(c, codepage, pre);
                ch.kind = a.empty() ? CHANGE_LOST : CHANGE_LOOKALIKE;
                ch.to = a.empty() ? "?" : a;
            }
        }
        ch.from.assign(at, (size_t)(p - at));
        out += ch.to;
        if (changes)
            changes->push_back(ch);
    }
    return out;
}

const char *codepage_name(int codepage, int pre)
{
    switch (codepage) {
    case CODEPAGE_NONE: return pre ? "DOS 437" : "Windows-1252";
    case CODEPAGE_MAZOVIA: return "Mazovia";
    case CODEPAGE_LATIN2: return "DOS 852";
    case CODEPAGE_WINDOWS: return "Windows-1250";
    case CODEPAGE_ISO: return "ISO-8859-2";
    case CP437: return "DOS 437";
    default: return "an unknown code page";
    }
}
