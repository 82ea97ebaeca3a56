// tests/text/layout_property_test.cpp - the layout against the renderer over
// many generated articles (every style, entities, links that wrap, centring,
// pictures, rules, both raw blocks, Polish letters in every code page, UTF-8
// articles of mixed scripts (letters the fonts lack drawn from the fallback),
// several text-area widths), drawn with the real fonts: every link's entries cover
// exactly the boxes the renderer fills for its text, and nothing drawn runs
// past the text area's right edge.
#include <gtest/gtest.h>
#include <stdint.h>
#include <map>
#include "compile_fixture.h"

// Builds pseudo-random HTML articles from a seed, compiles each one at a given text width, draws
// it on an off-screen bitmap and compares the pixels with the global links table. The link number
// ties the two sides together: it is written into the link's name and into the green of its box,
// so a single pixel tells whose entries to search. The steps share globals, so text_area_w has to
// be set before the article is compiled, and the article compiled before it is drawn. The same
// seed, width and code page give the same markup again, which makes a reported failure repeatable.
enum { EXTRA_W = 160, MAX_LINKS_PER_ARTICLE = 60 };

// Colours of the drawing: every link's text fills its boxes with a colour of
// its own (its FONT BGCOLOR, a green no other drawing has) and is written in
// black of the same green, so a pixel of a box keeps that green and the
// box's ratio of red to blue wherever a glyph covers it partly; glyph ink
// outside the boxes (descenders, overhangs) blends with the page, whose
// ratio is another.
static const int page_rgb[3] = { 40, 40, 90 };
static const int picture_rgb[3] = { 10, 20, 30 };   // fixture_bitmap's fill

// Green is 100 + 2k, so link 0 has 100 and link 48 has 196. It must stay within 255, because
// link() prints it as two hex digits and box_link() turns it back into k.
static int link_box_rgb(int k, int c)
{
    const int rgb[3] = { 250, 100 + 2 * k, 240 };
    return rgb[c];
}

static int link_ink_rgb(int k, int c)
{
    const int rgb[3] = { 0, 100 + 2 * k, 0 };
    return rgb[c];
}

// Link of a pixel of a link's box, or -1.
static int box_link(uint32_t p)
{
    // A glyph edge half covering a box blends (250, g, 240) with (0, g, 0) into (125, g, 120):
    // green is unchanged and 250 * 120 - 240 * 125 = 0. The tolerance of 245 absorbs rounding of
    // the channels. Ink over the bare page keeps the page's ratio, where 250 * 90 - 240 * 40 =
    // 12900. Pixels with red under 3 are nearly pure ink, where the ratio says nothing, so they
    // count as no box. Odd greens belong to no link.
    int r = getr32(p), g = getg32(p), b = getb32(p);
    if (r < 3 || g < 100 || (g & 1) || abs(250 * b - 240 * r) > 245)
        return -1;
    return (g - 100) / 2;
}

// Appends markup to out while r carries the random state, so adding, removing or reordering any
// call of next() changes all that follows in every article. generate() fills it by position, so
// the order of the fields matters.
struct generator {
    unsigned r;
    int codepage;
    int links;
    int style_turn;
    std::string out;

    unsigned next(unsigned n)
    {
        // Unsigned overflow wraps and is part of the generator. The low eight bits are dropped
        // because they repeat with short periods in a generator of this kind. n must not be zero.
        r = r * 1103515245u + 12345u;
        return (r >> 8) % n;
    }
    // Steps through the style table by 7, starting from the seed. This reaches every style only
    // while FONT_STYLES_SIZE is not a multiple of 7.
    int style() { return (style_turn++ * 7) % FONT_STYLES_SIZE; }
    void letter()
    {
        // Indexed by code page number, so the order must match the numbering. Entry 0 is NULL and
        // is never read, because the code page is tested for zero first.
        static const unsigned char *const tables[] = { NULL, chartable_pol_mazovia, chartable_pol_latin2,
                                                       chartable_pol_windows, chartable_pol_iso };
        unsigned k = next(20);
        // In UTF-8 articles this takes k from 0 to 7, so the remaining values all fall through to
        // the lower-case branch. In the other articles k picks a Polish letter (0 to 2, if there
        // is a code page), a capital (up to 4), a W (5) or a lower-case letter.
        if (codepage == CODEPAGE_UTF8 && k < 8) {
            // Polish, Cyrillic, Greek, Georgian (from the fallback), accented capitals.
            static const char *const mixed[] = { "ą", "Ź", "ó", "Я", "ж", "Щ", "й", "Ω", "ά", "ξ", "ჯ", "ა",
                                                  "Ǻ", "Ḝ", "ŉ", "€", "—", "ﬁ" };
            out += mixed[next(sizeof mixed / sizeof mixed[0])];
        } else if (codepage && codepage != CODEPAGE_UTF8 && k < 3)
            out += (char)tables[codepage][next(POLISH_LETTERS)];
        else if (k < 5)
            out += (char)('A' + next(26));
        else if (k == 5)
            out += 'W';
        else
            out += (char)('a' + next(26));
    }
    void word()
    {
        // About one word in twelve has 30 to 79 letters with no place to break, which puts the
        // layout's handling of overlong words to the test; the others have 1 to 9.
        int n = next(12) == 0 ? 30 + (int)next(50) : 1 + (int)next(9);
        for (int i = 0; i < n; i++)
            letter();
    }
    void entity()
    {
        static const char *const e[] = { "&amp;", "&lt;", "&gt;", "&nbsp;", "&AMP;", "&LT;&GT;" };
        out += e[next(6)];
    }
    void words(int n)
    {
        for (int i = 0; i < n; i++) {
            // An entity may be glued to either end of a word, and a non-breaking space may follow
            // an ordinary one, so breaks are tried next to both.
            if (i)
                out += next(6) == 0 ? " &nbsp;" : " ";
            if (next(5) == 0)
                entity();
            word();
            if (next(7) == 0)
                entity();
        }
    }
    void link()
    {
        // The number is taken before any text is written, so numbers run from 0 without gaps and
        // links ends up as the count that generate() hands back.
        int k = links++;
        char colour[8], ink[8];
        snprintf(colour, sizeof colour, "%02X%02X%02X", link_box_rgb(k, 0), link_box_rgb(k, 1), link_box_rgb(k, 2));
        snprintf(ink, sizeof ink, "%02X%02X%02X", link_ink_rgb(k, 0), link_ink_rgb(k, 1), link_ink_rgb(k, 2));
        out += "<A HREF=\"L" + std::to_string(k) + "\">";
        // One to three FONT parts share the link's colours but take different styles, so a single
        // link can mix fonts on one line. A space between parts stands outside the FONT elements
        // and so is not given the box colour.
        int parts = 1 + (int)next(3);
        for (int p = 0; p < parts; p++) {
            out += "<FONT CLASS=\"" + std::string(font_styles[style()].name) + "\" COLOR=\"#" + std::string(ink) + "\" BGCOLOR=\"#";
            out += colour;
            out += "\">";
            words(1 + (int)next(p == 0 ? 20 : 6));
            if (p + 1 < parts && next(2))
                out += ' ';
            out += "</FONT>";
        }
        out += "</A>";
    }
    void raw(const char *tag)
    {
        out += std::string("<") + tag + ">\n";
        int lines = 1 + (int)next(4);
        for (int l = 0; l < lines; l++) {
            // A quarter of the lines have 60 to 139 characters, to overrun the text area; the rest
            // have 0 to 29, so empty lines occur too.
            int n = next(4) == 0 ? 60 + (int)next(80) : (int)next(30);
            for (int i = 0; i < n; i++) {
                if (codepage == CODEPAGE_UTF8 && next(6) == 0)
                    out += next(2) ? "Ж" : "ჯ";
                else
                    out += (char)(next(8) == 0 ? ' ' : 33 + next(26 + 26));
            }
            // The last line's newline is left to chance, so the closing tag comes both straight
            // after text and on a line of its own.
            if (l + 1 < lines || next(2))
                out += '\n';
        }
        out += std::string("</") + tag + ">";
    }
    void piece()
    {
        switch (next(14)) {
        case 0: case 1: case 2: words(1 + (int)next(12)); break;
        case 3: case 4:
            // The class is unquoted here but quoted in link(). The test searches for the quoted
            // form, so only styles used inside links count as seen.
            out += "<FONT CLASS=" + std::string(font_styles[style()].name) + ">";
            words(1 + (int)next(8));
            out += "</FONT>";
            break;
        case 5: case 6: if (links < MAX_LINKS_PER_ARTICLE) link(); break;
        case 7: out += next(2) ? "<BR>" : "<P>"; break;
        case 8:
            out += "<CENTER>";
            if (next(2) && links < MAX_LINKS_PER_ARTICLE)
                link();
            else
                words(1 + (int)next(10));
            out += "</CENTER><BR>";
            break;
        case 9: {
            static const char *const pics[] = { "PIC.BMP", "TALL.BMP", "DOT.BMP" };
            out += std::string("<IMG SRC=\"") + pics[next(3)] + "\">";
            break;
        }
        case 10: out += "<HR>"; break;
        case 11: raw(next(2) ? "PRE" : "ASCII"); break;
        case 12: entity(); entity(); break;
        default: out += next(2) ? " " : "\n"; break;
        }
        out += next(3) ? " " : "\n";
    }
};

static std::string generate(unsigned seed, int codepage, int *link_count)
{
    // Indexed by code page number like the tables in letter(), so CODEPAGE_UTF8 has to land on the
    // last name. Code page 0 writes no META at all.
    static const char *const names[] = { "", "MAZOVIA", "LATIN2", "WINDOWS-1250", "ISO-8859-2", "UTF-8" };
    generator g = { seed, codepage, 0, (int)seed, "" };
    g.out = "<HTML><HEAD>";
    if (codepage)
        g.out += std::string("<META CHARSET=") + names[codepage] + ">";
    g.out += "</HEAD><BODY>";
    // Gives 20 to 49 pieces. A piece adds at most one link, so the count stays below
    // MAX_LINKS_PER_ARTICLE.
    int pieces = 20 + (int)g.next(30);
    for (int i = 0; i < pieces; i++)
        g.piece();
    g.out += "</BODY></HTML>";
    *link_count = g.links;
    return g.out;
}

static inline uint32_t pixel(BITMAP *b, int x, int y)
{
    // Reads the row as 32-bit pixels without a bounds check, so the bitmap must have that depth
    // and the caller must stay inside it.
    return ((uint32_t *)b->line[y])[x];
}

class LayoutProperty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture_init()) << "no font to measure with";
        fixture_bitmap("PIC.BMP", 50, 20);
        fixture_bitmap("TALL.BMP", 30, 60);
        fixture_bitmap("DOT.BMP", 8, 6);
        // Neither colour can pass for a link's box: the first has a green of 60, below 100, and
        // the second gives 250 * 60 - 240 * 60 = 600, above the tolerance.
        default_font_color = makecol(220, 60, 60);
        link_font_color = makecol(60, 220, 60);
        default_font_bgcolor = -1;
    }
    void TearDown() override
    {
        // These globals outlive the test, so they are put back for whichever test runs next.
        text_area_w = FIXTURE_AREA_W;
        char_codepage = 0;
    }
};

// Draws the current article whole into a new bitmap EXTRA_W wider than the
// text area.
static BITMAP *draw_whole(void)
{
    // The first pass is drawn on a bitmap one row high just to obtain text_end, which then sets
    // the height of the real page. The caller must destroy the returned page.
    BITMAP *probe = create_bitmap(text_area_w + EXTRA_W, 1);
    text_area_bitmap = probe;
    reset_renderer();
    display_text();
    destroy_bitmap(probe);
    // The extra columns and the 100 spare rows keep stray drawing on the bitmap, where the scan
    // can find it, instead of letting it be clipped away.
    BITMAP *page = create_bitmap(text_area_w + EXTRA_W, text_end + 100);
    clear_to_color(page, makecol(page_rgb[0], page_rgb[1], page_rgb[2]));
    text_area_bitmap = page;
    reset_renderer();
    display_text();
    return page;
}

TEST_F(LayoutProperty, LinkEntriesCoverTheirTextAndNothingRunsPastTheRightEdge)
{
    static const int widths[] = { 140, 251, 402, 623 };
    int articles = 0, wrapped_links = 0, entries_checked = 0;
    int styles_seen[FONT_STYLES_SIZE] = { 0 };
    for (int width : widths) {
        for (unsigned seed = 1; seed <= 60; seed++) {
            // Seeds 31 to 60: UTF-8 articles.
            int codepage = seed > 30 ? CODEPAGE_UTF8 : (int)(seed % 5), link_count = 0;
            // Clears the code page left by the previous article, since an article of code page 0
            // has no META to replace it.
            char_codepage = 0;
            // The widths differ by less than 977, so no two pairs of seed and width start the
            // generator alike.
            std::string markup = generate(seed * 977u + (unsigned)width, codepage, &link_count);
            for (int i = 0; i < FONT_STYLES_SIZE; i++)
                styles_seen[i] += markup.find("\"" + std::string(font_styles[i].name) + "\"") != std::string::npos;
            text_area_w = width;
            fixture_compile(markup);
            const char *why = walk_current();
            ASSERT_EQ(why, nullptr) << why;
            articles++;
            std::string where = "width " + std::to_string(width) + ", seed " + std::to_string(seed);

            BITMAP *page = draw_whole();
            const uint32_t page_px = makecol(page_rgb[0], page_rgb[1], page_rgb[2]);
            const uint32_t picture_px = makecol(picture_rgb[0], picture_rgb[1], picture_rgb[2]);
            const uint32_t white = makecol(255, 255, 255), black = makecol(0, 0, 0);

            // Entries by link, from their names.
            std::vector<std::vector<int>> entries(link_count);
            for (int i = 0; i < link_nr; i++) {
                ASSERT_EQ(links[i].name[0], 'L') << where;
                int k = atoi(links[i].name + 1);
                ASSERT_TRUE(k >= 0 && k < link_count) << where << ": entry " << i << " " << links[i].name;
                EXPECT_EQ(links[i].kind, 1);
                entries[k].push_back(i);
            }
            for (int k = 0; k < link_count; k++) {
                EXPECT_FALSE(entries[k].empty()) << where << ": link L" << k << " has no entry";
                // A link has more than one entry when its text is split, as by a line wrap; the
                // total is checked at the end.
                wrapped_links += entries[k].size() > 1;
            }

            // Every box pixel lies in an entry of its link; nothing but
            // rules and pictures stands right of the text area.
            std::vector<std::vector<int>> bbox(link_nr, std::vector<int>{ 1 << 30, 1 << 30, -1, -1 });
            int cut = 0;
            for (int y = 0; y < page->h; y++) {
                for (int x = 0; x < page->w; x++) {
                    uint32_t p = pixel(page, x, y);
                    // cut++ comes last in the condition, so it counts offending pixels only and
                    // stops the reports after five per article.
                    if (x >= width && p != page_px && p != white && p != black && p != picture_px && cut++ < 5)
                        ADD_FAILURE() << where << ": drawn past the right edge at " << x << "," << y;
                    int k = box_link(p);
                    if (k < 0)
                        continue;
                    ASSERT_LT(k, link_count) << where << ": a box of no link at " << x << "," << y;
                    int found = -1;
                    for (int i : entries[k]) {
                        const link_entry &e = links[i];
                        // Entries are offset by the text area's origin while the page starts at
                        // 0,0, hence the subtraction. The right and bottom edges are exclusive.
                        int ex1 = e.x1 - text_area.x1, ey1 = e.y1 - text_area.y1;
                        int ex2 = e.x2 - text_area.x1, ey2 = e.y2 - text_area.y1;
                        if (ex1 <= x && x < ex2 && ey1 <= y && y < ey2) {
                            found = i;
                            break;
                        }
                    }
                    if (found < 0) {
                        ADD_FAILURE() << where << ": text of link L" << k << " at " << x << "," << y
                                      << " lies in none of its entries";
                        destroy_bitmap(page);
                        return;
                    }
                    // Grows the box of pixels seen for this entry, with exclusive far edges:
                    // pixels 10 to 19 give 10 and 20. An entry that no pixel hits keeps its
                    // starting values of 1 << 30 and -1 and so fails the comparison below.
                    std::vector<int> &b = bbox[found];
                    b[0] = std::min(b[0], x);
                    b[1] = std::min(b[1], y);
                    b[2] = std::max(b[2], x + 1);
                    b[3] = std::max(b[3], y + 1);
                }
            }
            // Every entry is exactly the box its text fills: no less, no more.
            for (int i = 0; i < link_nr; i++) {
                const link_entry &e = links[i];
                std::vector<int> want{ e.x1 - text_area.x1, e.y1 - text_area.y1, e.x2 - text_area.x1,
                                       e.y2 - text_area.y1 };
                EXPECT_EQ(bbox[i], want) << where << ": entry " << i << " of " << e.name;
                entries_checked++;
            }
            destroy_bitmap(page);
            // Stops at the first failing article, soft failures included, and prints its markup so
            // that the case can be studied alone.
            if (HasFailure()) {
                printf("markup of %s:\n%s\n", where.c_str(), markup.c_str());
                return;
            }
        }
    }
    // Four widths times 60 seeds. This and the checks below guard the generator itself: if it
    // stopped producing wrapped links or some style, the comparisons above would pass while
    // proving little.
    EXPECT_EQ(articles, 240);
    EXPECT_GT(wrapped_links, 50) << "the articles should hold many links that wrap";
    EXPECT_GT(entries_checked, 1000);
    for (int i = 0; i < FONT_STYLES_SIZE; i++)
        EXPECT_GT(styles_seen[i], 0) << "style " << font_styles[i].name << " never used";
}
