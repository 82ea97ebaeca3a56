// tests/text/tag_values_test.cpp - the values of real markup's tags: a class
// of another tag, an "&" in a quoted value and a quoted value that reads as a
// tag name leave the next FONT tag its colours, in the stream and in find's
// plain text; over a big article of real documentation pages every FONT
// COLOR tag put between them gives its colour.
#include <gtest/gtest.h>
#include <array>
#include "compile_fixture.h"
#include "text/plain_text.h"
#include "../../bench/real_text.h"

typedef std::vector<unsigned char> bytes;

class TagValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture_init()) << "no font to measure with";
        char_codepage = 0;
    }
};

static bytes text(const char *s) { return bytes(s, s + strlen(s)); }
// A line break of the default font's line height.
static bytes brk(void)
{
    int h = fixture_line_height(default_font);
    return bytes{ 10, (unsigned char)(h & 255), (unsigned char)(h >> 8) };
}
static bytes cat(std::initializer_list<bytes> parts)
{
    bytes all;
    for (const bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The colour items of the stream in normal mode, each with the background
// colour item right after it (-1 when none follows): red, green, blue, then
// the background's red, green, blue.
static std::vector<std::array<int, 6>> colour_items(const unsigned char *s, int count)
{
    std::vector<std::array<int, 6>> out;
    const unsigned char *p = s, *end = s + count;
    int mode = 0;
    while (p < end) {
        unsigned char b = *p;
        const unsigned char *next = p + 1;
        if (mode) {
            if (end - p >= 2 && ((mode == 1 && b == TS_ASCII && p[1] == TS_ASCII_END) || (mode == 2 && b == TS_PRE && p[1] == TS_OFF)))
                next = p + 2, mode = 0;
        } else if (b < 32) {
            if ((b == TS_ASCII || b == TS_PRE) && end - p >= 2 && p[1] == TS_ON)
                mode = b == TS_ASCII ? 1 : 2;
            if (b == TS_COLOR && end - p >= 4) {
                std::array<int, 6> c = { p[1], p[2], p[3], -1, -1, -1 };
                if (end - p >= 8 && p[4] == TS_BGCOLOR)
                    c = { p[1], p[2], p[3], p[5], p[6], p[7] };
                out.push_back(c);
            }
            next = b == TS_LINE_BREAK ? std::min(p + 3, end) : skip_stream_operands(b, p + 1, end);
            if ((b == TS_ASCII || b == TS_PRE) && mode)
                next = p + 2;
        }
        p = next;
    }
    return out;
}

static std::string plain_of_markup(const std::string &m)
{
    std::vector<unsigned char> out(m.size() + 1);
    long n = plain_text_of_markup((const unsigned char *)m.data(), (long)m.size(), PLAIN_SHOWN, out.data());
    return std::string((const char *)out.data(), (size_t)n);
}

static std::string plain_of_stream(void)
{
    std::vector<unsigned char> out(compiled_text_count + 1);
    long n = plain_text_of_stream(PLAIN_SHOWN, out.data(), NULL, compiled_text_count + 1);
    return std::string((const char *)out.data(), (size_t)n);
}

static const char *const RUN = "<FONT COLOR=\"#FF00FF\" BGCOLOR=\"#00FFFF\">run</FONT>";
static bytes run_stream(void) { return cat({ bytes{ 0, 255, 0, 255, 1, 0, 255, 255 }, text("run"), bytes{ 4 } }); }

struct value_case {
    const char *what;
    std::string markup;   // put after "<BODY>"
    bytes expected;       // the stream without its line metrics
    const char *shown;    // find's text of it
};

TEST_F(TagValues, TheNextFontTagKeepsItsColours)
{
    const value_case cases[] = {
        // The class of a div is no font class: its counter waited for the
        // next FONT tag and took COLOR as its value, and the colour the empty
        // token after it (black).
        { "class of a div", "<div class=\"header\">a</div>" + std::string(RUN),
          cat({ text("a"), run_stream(), bytes{ 26 } }), "arun" },
        { "unquoted class of a paragraph", "<P CLASS=note>a" + std::string(RUN),
          cat({ brk(), text("a"), run_stream(), bytes{ 26 } }), "arun" },
        { "class of a span in an open FONT is its own value",
          "<FONT COLOR=#102030>a<span class=x>b</span>" + std::string(RUN),
          cat({ bytes{ 0, 16, 32, 48 }, text("ab"), run_stream(), bytes{ 26 } }), "abrun" },
        { "class after COLOR in a FONT tag", "<FONT COLOR=\"#FF00FF\" CLASS=\"arial14b\">a</FONT>",
          bytes{ 0, 255, 0, 255, 2, 1, 0, 'a', 4, 26 }, "a" },
        // An "&" in a quoted value ended the tag there: the rest of the tag
        // was text, "/A" was lost and the odd quote paired with the FONT
        // tag's first one.
        { "& in a link's quoted query", "<A HREF=\"b.htm?x=1&amp;y=2\">a</A>" + std::string(RUN),
          cat({ bytes{ 8, 100, 0, 0 }, text("a"), bytes{ 8, 255 }, run_stream(), bytes{ 26 } }), "arun" },
        // A quoted class "pre" or "ascii" began a raw block that swallowed the rest.
        { "span of class pre", "<span class=\"pre\">a</span>" + std::string(RUN),
          cat({ text("a"), run_stream(), bytes{ 26 } }), "arun" },
        { "span of class ascii, quoted br and center", "<p class=\"ascii\">a <b class=\"br\">b</b> <i id=\"center\">c</i>" + std::string(RUN),
          cat({ brk(), text("a b c"), run_stream(), bytes{ 26 } }), "a b crun" },
    };
    for (const value_case &c : cases) {
        std::string m = "<BODY>" + c.markup;
        bytes s = fixture_compile(m);
        EXPECT_EQ(walk_current(), nullptr) << c.what;
        EXPECT_EQ(without_line_metrics(s), c.expected) << c.what;
        EXPECT_EQ(plain_of_stream(), c.shown) << c.what;
        EXPECT_EQ(plain_of_markup(m), c.shown) << c.what << ": find reads the markup as the compiler";
    }
    // The link's target keeps its "&".
    fixture_compile("<BODY><A HREF=\"b.htm?x=1&amp;y=2\">a</A>");
    ASSERT_GE(link_nr, 1);
    EXPECT_STREQ(links[0].name, "B.HTM?X");
}

TEST_F(TagValues, AQuotedCodePageNameStillCounts)
{
    // The code page of a meta tag stands as a quoted value.
    const char *m = "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1250\"></HEAD>"
                    "<BODY>\xb9</BODY>";
    fixture_compile(m);
    EXPECT_EQ(char_codepage, 3);
    char_codepage = 0;
    fixture_compile("<HTML><HEAD><META CHARSET=\"ISO-8859-2\"></HEAD><BODY>x</BODY>");
    EXPECT_EQ(char_codepage, 4);
    char_codepage = 0;
    // Outside the head, as before, a code page name changes nothing.
    fixture_compile("<BODY><META CHARSET=\"ISO-8859-2\">x");
    EXPECT_EQ(char_codepage, 0);
}

// A big article of real documentation pages (their links, classes, queries
// and raw blocks as they are) with a coloured run between pages, each in a
// colour of its own: every run gives its colour and its background colour.
TEST_F(TagValues, EveryFontColourOfABigRealArticleReachesTheStream)
{
    std::string pages = real_bodies(3u << 20);
    if (pages.size() < (1u << 20))
        GTEST_SKIP() << "no real text under /usr/share/doc";
    std::string page = "<HTML><BODY>";
    std::vector<std::array<int, 6>> expected;
    size_t at = 0;
    for (int n = 0; at < pages.size(); n++) {
        size_t cut = pages.find("\n<p>\n", at);
        cut = cut == std::string::npos ? pages.size() : cut + 5;
        page += pages.substr(at, cut - at);
        at = cut;
        // A page may leave a preformatted block open: it ends here.
        int r = 1 + n % 254, g = (n / 254) % 256;
        char run[128];
        snprintf(run, sizeof run, "</PRE><FONT COLOR=\"#%02X%02X%02X\" BGCOLOR=\"#00FFFF\">coloured words</FONT>", r, g, 200);
        page += run;
        expected.push_back({ r, g, 200, 0, 255, 255 });
    }
    page += "</BODY></HTML>";
    ASSERT_GE(expected.size(), 50u);
    fixture_compile(page);
    ASSERT_EQ(walk_current(), nullptr);
    std::vector<std::array<int, 6>> runs;
    for (const auto &c : colour_items(compiled_text, compiled_text_count))
        if (c[2] == 200 && c[3] == 0 && c[4] == 255 && c[5] == 255)
            runs.push_back(c);
    ASSERT_EQ(runs.size(), expected.size());
    for (size_t i = 0; i < runs.size(); i++)
        ASSERT_EQ(runs[i], expected[i]) << "the run after page " << i;
    // And none of them turned black.
    for (const auto &c : colour_items(compiled_text, compiled_text_count))
        EXPECT_FALSE(c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0 && c[4] == 255 && c[5] == 255);
}
