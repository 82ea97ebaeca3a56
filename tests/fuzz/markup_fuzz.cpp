// tests/fuzz/markup_fuzz.cpp - compiles arbitrary bytes as an article and
// checks that the stream is well formed and the links table sound. The first
// byte picks the text area's width and the code page in force.
#include "../text/compile_fixture.h"

enum { FUZZ_MAX_MARKUP = 1 << 16 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > FUZZ_MAX_MARKUP)
        return 0;
    if (!fixture_init())
        abort();
    static const int widths[4] = { FIXTURE_AREA_W, 200, 40, 8 };
    text_area_w = widths[data[0] & 3];
    char_codepage = (unsigned char)((data[0] >> 2) % 5);
    fixture_bitmap("A", 20, 10);
    fixture_bitmap("P.BMP", 300, 5);
    std::string markup((const char *)data + 1, size - 1);
    fixture_compile(markup);
    const char *why = walk_current();
    if (why) {
        fprintf(stderr, "malformed stream: %s\n", why);
        abort();
    }
    // One entry for each line a link covers; each a rectangle in reading order.
    if (link_nr < 0 || link_nr > LINK_ENTRIES_MAX)
        abort();
    for (int i = 0; i < link_nr; i++)
        if (links[i].kind != LINK_KIND_ARTICLE || memchr(links[i].name, 0, LINK_NAME_SIZE) == NULL ||
            links[i].x1 > links[i].x2 || links[i].y1 > links[i].y2)
            abort();
    return 0;
}
