// tests/fuzz/markup_fuzz.cpp - compiles arbitrary bytes as an article and
// checks that the stream is well formed and the links table sound, and reads
// the text the reader shows from the bytes and from the stream, within their
// buffers; writes the article as text, draws it, and opens it again at an
// anchor its first link names. The first byte picks the text area's width
// and the code page in force (UTF-8 among them).
#include "../text/compile_fixture.h"
#include "text/plain_text.h"
#include "text/render.h"
#include "shell/save.h"

enum { FUZZ_MAX_MARKUP = 1 << 16 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > FUZZ_MAX_MARKUP)
        return 0;
    if (!fixture_init())
        abort();
    static const int widths[4] = { FIXTURE_AREA_W, 200, 40, 8 };
    text_area_w = widths[data[0] & 3];
    char_codepage = (unsigned char)((data[0] >> 2) % 6);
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
    // Buffers of exactly the promised size: a byte written past one is a fault.
    std::vector<unsigned char> folded(markup.size() ? markup.size() : 1), shown(folded.size());
    long a = plain_text_of_markup((const unsigned char *)markup.data(), (long)markup.size(), PLAIN_FOLDED, folded.data());
    long b = plain_text_of_markup((const unsigned char *)markup.data(), (long)markup.size(), PLAIN_SHOWN, shown.data());
    if (a < 0 || a > (long)markup.size() || a != b)
        abort();
    // The code text: as long, and folding to the folded text character by character.
    std::vector<uint32_t> codes(folded.size());
    long c = plain_codes_of_markup((const unsigned char *)markup.data(), (long)markup.size(), codes.data());
    if (c != a)
        abort();
    for (long i = 0; i < c; i++)
        if (plain_char(codes[(size_t)i], PLAIN_FOLDED) != folded[(size_t)i])
            abort();
    std::vector<unsigned char> text(compiled_text_count > 0 ? compiled_text_count : 1);
    std::vector<int> where(text.size());
    long n = plain_text_of_stream(PLAIN_FOLDED, text.data(), where.data(), (long)text.size());
    for (long i = 0; i < n; i++)
        if (where[i] < 0 || where[i] >= compiled_text_count)
            abort();
    // Saved as text, and drawn with its first characters marked as find marks them.
    static FILE *sink = fopen("/dev/null", "wb");
    if (!sink || !write_article_text(sink))
        abort();
    static BITMAP *area = create_bitmap(text_area_w + 40, 120);
    text_area_bitmap = area;
    mark_from = n > 0 ? where[0] : -1;
    mark_to = n > 2 ? where[2] + 1 : mark_from + 1;
    text_start_pos_y = -(int)(data[0] >> 5) * 7;
    reset_renderer();
    display_text();
    mark_from = mark_to = -1;
    // Opened again at the place its first link names (or at "#" alone).
    const char *hash = link_nr > 0 ? strchr(links[0].name, '#') : NULL;
    std::string target = hash ? std::string(hash) : "#";
    release_compiled_text();
    compile_text(target.c_str());
    why = walk_current();
    if (why) {
        fprintf(stderr, "malformed stream at an anchor: %s\n", why);
        abort();
    }
    int y;
    if (compiled_anchor_y >= 0 && (!text_anchor_y(target.c_str() + 1, &y) || y != compiled_anchor_y))
        abort();
    return 0;
}
