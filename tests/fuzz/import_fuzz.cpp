// tests/fuzz/import_fuzz.cpp - the web page importer (mkzin import) over any
// bytes: byte order marks, declared and guessed charsets, decoding, the
// HTML5 parse, and the article written from it. The article must be markup
// the reader reads as it was meant: every tag closed before a line break or
// "&", no control bytes, entities only where they are known, preformatted
// text ended once, and no byte 128..145 (the reader's Polish letter codes)
// except a Polish letter of the code page the article declares; an article
// written in UTF-8 declares it and is valid UTF-8.
//
// The importer is one program; its source is compiled in here with its
// main renamed, so the harness calls its own functions.
#define main zinimport_main
#include "../../tools/mkzin/import.cpp"
#undef main
#include <stdint.h>

static void fail(const char *why, const char *at, const strbuf *out)
{
    fprintf(stderr, "import_fuzz: %s at byte %ld:\n%.*s\n", why, (long)(at - out->p), 80, at);
    abort();
}

static int is_polish_letter(unsigned char b)
{
    for (int i = 0; i < POLISH_LETTERS; i++)
        if (chartable_pol_windows[i] == b)
            return 1;
    return 0;
}

static void check_markup(const strbuf *out, int codepage, int utf8)
{
    const char *p = out->p, *end = out->p + out->n;
    // An article in UTF-8 declares it and is valid UTF-8 throughout.
    static const char declared[] = "<HTML><HEAD><META CHARSET=\"UTF-8\">";
    if (utf8 && (strncmp(p, declared, sizeof declared - 1) ||
                 !utf8_valid((const unsigned char *)p, out->n)))
        fail("an article in UTF-8 that is not declared so or not valid", p, out);
    size_t body = 0;
    const char *b = strstr(p, "<BODY>");
    if (!b)
        fail("no body", p, out);
    body = (size_t)(b - p);
    (void)body;
    while (p < end) {
        unsigned char c = (unsigned char)*p;
        if (!strncmp(p, "<PRE>", 5)) {
            const char *stop = strstr(p + 5, "</PRE>");
            if (!stop)
                fail("a PRE block without its end", p, out);
            const char *lower = strstr(p + 5, "</pre>");
            if (lower && lower < stop)
                fail("a PRE block ended early by </pre>", lower, out);
            for (const char *q = p + 5; q < stop; q++)
                if ((unsigned char)*q < 32 && *q != '\n')
                    fail("a control byte in preformatted text", q, out);
            p = stop + 6;
            continue;
        }
        if (c == '<') {
            const char *q = p + 1;
            while (q < end && *q != '>' && *q != '\n' && *q != '\r' && *q != '&')
                q++;
            if (q >= end || *q != '>')
                fail("a tag not closed on its line", p, out);
            p = q + 1;
            continue;
        }
        if (c == '&') {
            if (strncmp(p, "&amp;", 5) && strncmp(p, "&lt;", 4) && strncmp(p, "&nbsp;", 6))
                fail("an entity the importer does not write", p, out);
            p++;
            continue;
        }
        if (c < 32 && c != '\n')
            fail("a control byte in the text", p, out);
        if (!utf8 && c >= 128 && c < 146 && !(codepage == CODEPAGE_WINDOWS && is_polish_letter(c)))
            fail("a byte the reader draws as a Polish letter", p, out);
        p++;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready;
    if (!ready) {
        if (!freopen("/dev/null", "w", stdout))
            return 0;
        page_count = 1;
        snprintf(pages[0].path, sizeof pages[0].path, "/nonexistent-import-fuzz/page.html");
        snprintf(pages[0].name, sizeof pages[0].name, "index.htm");
        ready = 1;
    }
    strbuf raw = {};
    sb_addn(&raw, (const char *)data, size);
    parsed *pp = &parsed_pages[0];
    memset(&pp->utf8, 0, sizeof pp->utf8);
    decode_page(&raw, &pp->utf8, pp->charset, sizeof pp->charset, "fuzz");
    pp->tree = gumbo_parse_with_options(&kGumboDefaultOptions, pp->utf8.p, pp->utf8.n);
    long central = 0, western = 0;
    pp->utf8_letters = 0;
    count_letters(pp->tree->root, &central, &western, &pp->utf8_letters);
    int codepage = central > western ? CODEPAGE_WINDOWS : CODEPAGE_NONE;
    strbuf out = {};
    context cx = {};
    render_article(0, codepage, &out, &cx);
    check_markup(&out, codepage, pp->utf8_letters > 0);
    sb_free(&out);
    gumbo_destroy_output(&kGumboDefaultOptions, pp->tree);
    sb_free(&pp->utf8);
    sb_free(&raw);
    return 0;
}
