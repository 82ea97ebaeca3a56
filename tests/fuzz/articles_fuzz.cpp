// tests/fuzz/articles_fuzz.cpp - the conversion of UTF-8 articles into an
// issue's code page (the build's) over any bytes, in each of the reader's
// code pages: an article that is not converted comes back byte for byte;
// a converted one keeps every tag as it was, holds no byte 128..145 in its
// text (the reader's Polish letter codes) except a Polish letter of the
// code page, and reports only lines the article has.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <ctype.h>
#include <string.h>
#include <strings.h>
#include <string>
#include "articles.h"
#include "text/polish.h"

static void fail(const char *why, const std::string &out, size_t at)
{
    fprintf(stderr, "articles_fuzz: %s at byte %zu:\n%.80s\n", why, at, out.c_str() + (at < out.size() ? at : 0));
    abort();
}

static int is_letter_of(int codepage, unsigned char b)
{
    const unsigned char *t = codepage == CODEPAGE_MAZOVIA ? chartable_pol_mazovia
                             : codepage == CODEPAGE_LATIN2 ? chartable_pol_latin2
                             : codepage == CODEPAGE_WINDOWS ? chartable_pol_windows
                             : codepage == CODEPAGE_ISO ? chartable_pol_iso : NULL;
    for (int i = 0; t && i < POLISH_LETTERS; i++)
        if (t[i] == b)
            return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    std::string in((const char *)data, size);
    int lines = 1;
    for (char c : in)
        lines += c == '\n';
    for (int cp = CODEPAGE_NONE; cp <= CODEPAGE_ISO; cp++) {
        converted_article r = convert_article(in, "a.htm", cp);
        if (!r.converted) {
            if (r.bytes != in)
                fail("an article that is not converted changed", r.bytes, 0);
            continue;
        }
        const std::string &o = r.bytes;
        for (size_t i = 0; i < o.size(); i++) {
            unsigned char c = (unsigned char)o[i];
            if (c == '<') {
                size_t end = o.find('>', i);
                if (end == std::string::npos)
                    break;
                std::string tag = o.substr(i, end + 1 - i);
                if (in.find(tag) == std::string::npos && tag.find("CHARSET") == std::string::npos &&
                    tag != "<HEAD>" && tag != "</HEAD>")
                    fail("a tag that the article does not hold", o, i);
                // A raw block, ended as the converter ends it: its bytes
                // are drawn through their own code page, unchecked here.
                std::string first, tok;
                for (size_t k = i + 1; k <= end; k++) {
                    char t = o[k];
                    if (strchr(" =\"'\t\n\r>", t)) {
                        if (tok == "PRE" || (tok == "ASCII" && first.empty()))
                            first = tok;
                        tok.clear();
                    } else
                        tok += (char)toupper((unsigned char)t);
                }
                i = end;
                if (first == "PRE" || first == "ASCII") {
                    const char *lo = first == "PRE" ? "</pre>" : "</ascii>", *up = first == "PRE" ? "</PRE>" : "</ASCII>";
                    size_t e0 = o.find(lo, end), e1 = o.find(up, end);
                    size_t e = e0 < e1 ? e0 : e1;
                    if (e == std::string::npos)
                        break;
                    i = e - 1;
                }
                continue;
            }
            if (c >= 128 && c < 146 && !is_letter_of(cp, c))
                fail("a byte the reader draws as a Polish letter", o, i);
        }
        for (const std::string &rep : r.reports) {
            int line = atoi(rep.c_str() + strlen("a.htm:"));
            if (rep.compare(0, 6, "a.htm:") || line < 1 || line > lines)
                fail("a report of a line the article does not have", rep, 0);
        }
    }
    return 0;
}
