// tests/text/layout_test.cpp - line layout: where lines break, what a wrap
// does to codes inside the moved word, pictures, link rectangles, centred rows.
#include <gtest/gtest.h>
#include "compile_fixture.h"

typedef std::vector<unsigned char> bytes;

class Layout : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture_init()) << "no font to measure with";
        char_codepage = 0;
        text_area_w = FIXTURE_AREA_W;
        fixture_bitmap("PIC.BMP", 50, 20);
    }
    void TearDown() override { text_area_w = FIXTURE_AREA_W; }
    bytes compile(const std::string &markup)
    {
        bytes s = fixture_compile(markup);
        const char *why = walk_current();
        EXPECT_EQ(why, nullptr) << why;
        return without_line_metrics(s);
    }
};

// Height of a line of the default font (its type's ascent plus descent).
static int line(void) { return fixture_line_height(default_font); }
static unsigned char L(void) { return (unsigned char)line(); }

static int width(const std::string &s)
{
    return alfont_text_length(default_font, s.c_str());
}

// The text of each line of a stream that holds only characters and breaks.
static std::vector<std::string> lines_of(const bytes &s)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < s.size() && s[i] != 26; i++) {
        if (s[i] == 10) {
            lines.emplace_back();
            i += 2;
        } else {
            lines.back() += (char)s[i];
        }
    }
    return lines;
}

// The plain rules for prose (letters and single spaces): measure, wrap at the
// last space by cutting the word back and reading it again, or force a break.
static bytes plain_layout(const std::string &text, int area_w)
{
    bytes out;
    int pen = 0, count = 0, word = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        int w = width(std::string(1, c));
        int before = pen;
        pen += w;
        if (pen >= area_w - w && before > 0) {
            if (word == count) {
                out.insert(out.end(), { 10, L(), 0 });
            } else {
                out.resize(out.size() - word - 1);
                out.insert(out.end(), { 10, L(), 0 });
                i -= word;
            }
            pen = count = word = 0;
            continue;
        }
        out.push_back((unsigned char)c);
        count++;
        word = c == ' ' ? 0 : word + 1;
        i++;
    }
    out.push_back(26);
    return out;
}

TEST_F(Layout, ProseWrapsAtTheLastSpaceAsThePlainRulesDo)
{
    std::string words[] = { "a", "zine", "reader", "shows", "articles", "in", "the", "text", "area",
                            "Wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                            "of", "a", "skinned", "screen" };
    for (int seed = 1; seed <= 6; seed++) {
        std::string prose;
        unsigned r = (unsigned)seed;
        for (int n = 0; n < 150; n++) {
            r = r * 1103515245u + 12345u;
            if (n)
                prose += ' ';
            prose += words[(r >> 16) % (sizeof words / sizeof words[0])];
        }
        bytes s = compile("<BODY>" + prose);
        EXPECT_EQ(s, plain_layout(prose, text_area_w)) << "seed " << seed;
        std::vector<std::string> lines = lines_of(s);
        EXPECT_GT(lines.size(), 5u);
        for (const std::string &l : lines)
            EXPECT_LT(width(l), text_area_w) << l;
    }
}

TEST_F(Layout, WordWiderThanTheAreaBreaksBeforeTheFirstCharacterThatDoesNotFit)
{
    std::string word;
    for (int i = 0; i < 240; i++)
        word += (char)('a' + i % 26);
    bytes s = compile("<BODY>x " + word);
    std::vector<std::string> lines = lines_of(s);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "x");   // wrapped at the space; then forced breaks inside the word
    std::string joined;
    for (size_t n = 1; n < lines.size(); n++)
        joined += lines[n];
    EXPECT_EQ(joined, word);
    for (size_t n = 1; n + 1 < lines.size(); n++) {
        int x = width(lines[n]);
        int w = width(std::string(1, lines[n + 1][0]));
        int last = width(std::string(1, lines[n].back()));
        EXPECT_LT(x, text_area_w - last) << "line " << n << " holds a character that did not fit";
        EXPECT_GE(x + w, text_area_w - w) << "line " << n << " broke before a character that fit";
    }
}

TEST_F(Layout, CharacterTooWideForAnEmptyLineStandsAlone)
{
    text_area_w = 10;
    EXPECT_EQ(compile("<BODY>WWW"), (bytes{ 'W', 10, L(), 0, 'W', 10, L(), 0, 'W', 26 }));
    // Such streams outgrow twice the markup: the buffer grows, nothing is lost.
    std::string many(3000, 'W');
    bytes s = compile("<BODY>" + many);
    EXPECT_EQ(std::count(s.begin(), s.end(), 'W'), 3000);
    EXPECT_GT(compiled_text_size, 2 * (int)(many.size() + 6));
    EXPECT_LE(compiled_text_count, compiled_text_size);
}

// Fills lines with "aaaa " until the word `tail` is wrapped to a new line and
// returns the stream from that line break on, or an empty stream.
static bytes wrapped_tail(const std::string &tail, std::string *markup, int *fill)
{
    for (int n = 60; n < 200; n++) {
        std::string m = "<BODY>";
        for (int i = 0; i < n; i++)
            m += "aaaa ";
        m += tail;
        bytes s = without_line_metrics(fixture_compile(m));
        // the word starts the last line when the last break is followed only by it
        size_t last = 0;
        for (size_t i = 0; i + 2 < s.size(); i++)
            if (s[i] == 10 && s[i + 1] == L() && s[i + 2] == 0)
                last = i;
        if (last && s[last + 3] == tail[0] && (last < 4 || s[last - 1] == 'a')) {
            *markup = m;
            *fill = n;
            return bytes(s.begin() + (long)last, s.end());
        }
    }
    return bytes();
}

TEST_F(Layout, WrappedWordKeepsItsCodesAndItsLinkStartsWhereItIsDrawn)
{
    std::string markup;
    int fill = 0;
    bytes tail = wrapped_tail("bb<FONT COLOR=#ff0000>c&amp;c<A HREF=x>dd</A></FONT> e", &markup, &fill);
    ASSERT_FALSE(tail.empty()) << "no fill put the word at a line start";
    fixture_compile(markup);
    EXPECT_EQ(walk_current(), nullptr);
    EXPECT_EQ(tail, (bytes{ 10, L(), 0, 'b', 'b', 0, 255, 0, 0, 'c', '&', 'c', 8, 100, 0, 0, 'd', 'd', 8, 255, 4,
                            ' ', 'e', 26 }));
    ASSERT_EQ(link_nr, 1);
    int lines = 0;
    for (int i = 0; i < compiled_text_count; i++)
        if (compiled_text[i] == 10)
            lines++;
    // the entity takes the width of the character it draws
    EXPECT_EQ(links[0].x1, text_area.x1 + width("bbc&c"));
    EXPECT_EQ(links[0].y1, text_area.y1 + line() * lines);
    EXPECT_EQ(links[0].x2, text_area.x1 + width("bbc&cdd"));
    EXPECT_EQ(links[0].y2, text_area.y1 + line() * lines + line());
    // the line before the word lost only the space at its end
    size_t as = 0;
    for (int i = 0; i < compiled_text_count; i++)
        as += compiled_text[i] == 'a';
    EXPECT_EQ(as, 4u * fill);
}

TEST_F(Layout, WrappedWordTakesItsFontWithItAndTheLineItLeftKeepsItsHeight)
{
    std::string markup;
    int fill = 0;
    bytes tail = wrapped_tail("b<FONT CLASS=arial25>BIG</FONT>c e", &markup, &fill);
    ASSERT_FALSE(tail.empty()) << "no fill put the word at a line start";
    fixture_compile(markup);
    EXPECT_EQ(walk_current(), nullptr);
    // the line it left was default text only: a default line high; the word's own line is arial25's
    EXPECT_EQ(tail, (bytes{ 10, L(), 0, 'b', 2, 6, 0, 'B', 'I', 'G', 4, 'c', ' ', 'e', 10,
                            (unsigned char)fixture_line_height(font_styles[6].font), 0, 26 }));
}

// The printable characters of one line of lines_of().
static std::string printable(const std::string &line)
{
    std::string t;
    for (size_t i = 0; i < line.size(); i++) {
        unsigned char c = (unsigned char)line[i];
        if (c == 8)
            i += line[i + 1] == (char)100 ? 3 : 1;   // a link mark and its operands
        else if (c >= 32)
            t += (char)c;
    }
    return t;
}

TEST_F(Layout, LinkThatWrapsHasAnEntryOverItsTextOnEveryLine)
{
    std::string words;
    for (int i = 0; i < 60; i++)
        words += "link words ";
    words += "end";
    compile("<BODY>intro <A HREF=x>" + words + "</A> after");
    std::vector<std::string> lines = lines_of(without_line_metrics(bytes(compiled_text, compiled_text + compiled_text_count)));
    ASSERT_GE(lines.size(), 4u);
    ASSERT_EQ(link_nr, (int)lines.size());
    for (int n = 0; n < link_nr; n++) {
        std::string t = printable(lines[n]);
        EXPECT_STREQ(links[n].name, "X");
        EXPECT_EQ(links[n].x1, text_area.x1 + (n == 0 ? width("intro ") : 0)) << n;
        EXPECT_EQ(links[n].y1, text_area.y1 + line() * n) << n;
        int end = width(n == link_nr - 1 ? t.substr(0, t.size() - 6) : t);   // the last line: without " after"
        EXPECT_EQ(links[n].x2, text_area.x1 + end) << n << ": " << t;
        EXPECT_EQ(links[n].y2, text_area.y1 + line() * n + line()) << n;
    }
    EXPECT_EQ(printable(lines.back()).substr(printable(lines.back()).size() - 9), "end after");
    // The link mark carries the index of the link's first entry.
    bytes s(compiled_text, compiled_text + compiled_text_count);
    bytes mark{ 8, 100, 0, 0 };
    EXPECT_NE(std::search(s.begin(), s.end(), mark.begin(), mark.end()), s.end());
}

TEST_F(Layout, LinkClosedOnALaterLineCoversOnlyItsText)
{
    // Closed after a BR: the empty line below holds none of its text.
    compile("<BODY>a <A HREF=x>bc<BR></A>d");
    ASSERT_EQ(link_nr, 1);
    EXPECT_EQ(links[0].x1, text_area.x1 + width("a "));
    EXPECT_EQ(links[0].x2, text_area.x1 + width("a bc"));
    EXPECT_EQ(links[0].y1, text_area.y1);
    EXPECT_EQ(links[0].y2, text_area.y1 + line());
    // Begun before a BR: its text is on the second line only.
    compile("<BODY>a<A HREF=x><BR>bc</A>");
    ASSERT_EQ(link_nr, 1);
    EXPECT_EQ(links[0].x1, text_area.x1);
    EXPECT_EQ(links[0].y1, text_area.y1 + line());
    EXPECT_EQ(links[0].x2, text_area.x1 + width("bc"));
    // Around a picture: the picture's box; a link with nothing in it still counts.
    compile("<BODY>ab<A HREF=pic.htm><IMG SRC=\"pic.bmp\"></A><A HREF=e.htm></A>");
    ASSERT_EQ(link_nr, 2);
    EXPECT_EQ(links[0].x1, text_area.x1 + width("ab"));
    EXPECT_EQ(links[0].x2, text_area.x1 + width("ab") + 50);
    EXPECT_EQ(links[0].y1, text_area.y1);
    EXPECT_EQ(links[0].y2, text_area.y1 + 20);
    EXPECT_EQ(links[1].x1, links[1].x2);
    // Empty and over a line end: nothing to click, never a reversed rectangle.
    compile("<BODY>abc<A HREF=e.htm><BR></A>d");
    ASSERT_EQ(link_nr, 1);
    EXPECT_EQ(links[0].x1, text_area.x1 + width("abc"));
    EXPECT_EQ(links[0].x2, links[0].x1);
    EXPECT_EQ(links[0].y2, links[0].y1);
    // In a larger style: as tall as that font's type, on the line's baseline.
    compile("<BODY>a<A HREF=x><FONT CLASS=times25b>Big</FONT></A>");
    ASSERT_EQ(link_nr, 1);
    EXPECT_EQ(links[0].x1, text_area.x1 + width("a"));
    EXPECT_EQ(links[0].x2, text_area.x1 + width("a") + alfont_text_length(font_styles[19].font, "Big"));
    type_box big = text_type_box(font_styles[19].font), plain = text_type_box(default_font);
    int ascent = std::max(big.ascent, plain.ascent);
    EXPECT_EQ(links[0].y1, text_area.y1 + ascent - big.ascent);
    EXPECT_EQ(links[0].y2, text_area.y1 + ascent + big.descent);
    // Unclosed at the article's end: no entry counts.
    compile("<BODY><A HREF=x>one<BR>two");
    EXPECT_EQ(link_nr, 0);
}

TEST_F(Layout, TextAfterAnImageStartsASpaceRightOfItAtItsBottom)
{
    // The image advance carries the space: the renderer goes on a space right
    // of the image and down to its bottom, and so does the layout.
    bytes s0 = compile("<BODY>ab<IMG SRC=\"pic.bmp\"><A HREF=x>t</A>");
    bytes advance{ 11, (unsigned char)(50 + space_width), 0, 20, 0, 8, 100 };
    EXPECT_NE(std::search(s0.begin(), s0.end(), advance.begin(), advance.end()), s0.end());
    ASSERT_EQ(link_nr, 1);
    EXPECT_EQ(links[0].x1, text_area.x1 + width("ab") + 50 + space_width);
    EXPECT_EQ(links[0].y1, text_area.y1 + 20);
    EXPECT_EQ(links[0].x2, links[0].x1 + width("t"));
    EXPECT_EQ(links[0].y2, text_area.y1 + 20 + line());
    // an image is a break point: a word after it that does not fit wraps there
    // (also when a space stands before the image: nothing of the advance is cut)
    std::string long_word(200, 'm');
    for (std::string before : { "ab", "ab " }) {
        bytes s = compile("<BODY>" + before + "<IMG SRC=\"pic.bmp\">" + long_word);
        bytes head(before.begin(), before.end());
        head.insert(head.end(), { 9, 100, 'P', 'I', 'C', '.', 'B', 'M', 'P', 13, 11 });
        ASSERT_GT(s.size(), head.size() + 7);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), s.begin())) << before;
        EXPECT_EQ(s[head.size() + 4], 10) << "the line breaks right after the image advance";
    }
}

TEST_F(Layout, NonBreakingSpaceIsASpaceWideAndNeverBreaks)
{
    compile("<BODY>a&nbsp;<A HREF=x>b</A>");
    EXPECT_EQ(links[0].x1, text_area.x1 + width("a "));
    std::string m = "<BODY>";
    for (int i = 0; i < 150; i++)
        m += "ab&nbsp;";
    bytes s = compile(m);
    EXPECT_EQ(std::count(s.begin(), s.end(), ' '), 150);
    EXPECT_EQ(std::count(s.begin(), s.end(), 'a') + std::count(s.begin(), s.end(), 'b'), 300);
    EXPECT_GT(std::count(s.begin(), s.end(), 10), 0);
}

TEST_F(Layout, SecondLinkBeforeItsEndFillsTheSameEntry)
{
    compile("<BODY><A HREF=a>x<A HREF=b>y</A>");
    ASSERT_EQ(link_nr, 1);
    EXPECT_STREQ(links[0].name, "B");
    EXPECT_EQ(links[0].x1, text_area.x1 + width("x"));
    EXPECT_EQ(links[0].x2, text_area.x1 + width("xy"));
}

TEST_F(Layout, RuleMovesThePenAsTheRendererDoes)
{
    compile("<BODY>a<BR><HR><A HREF=x>b</A>");
    EXPECT_EQ(links[0].x1, text_area.x1);
    EXPECT_EQ(links[0].y1, text_area.y1 + line() + 2 * line());
    compile("<BODY><IMG SRC=\"pic.bmp\"><HR><A HREF=x>b</A>");   // an image advance is a last height too
    EXPECT_EQ(links[0].y1, text_area.y1 + 20 + 2 * 20);
    compile("<BODY>abc<HR><A HREF=x>b</A>");   // the line with text ends first; the pen returns left
    EXPECT_EQ(links[0].x1, text_area.x1);
    EXPECT_EQ(links[0].y1, text_area.y1 + line() + 2 * line());
}

TEST_F(Layout, PolishLetterIsMeasuredAsItsUnicodeLetter)
{
    char_codepage = CODEPAGE_WINDOWS;
    compile("<BODY><A HREF=x>\xA5\xB3</A>");
    unsigned short s[3] = { 0x0104, 0x0142, 0 };
    set_uformat(U_UNICODE);
    int w = alfont_text_length(default_font, (const char *)s);
    set_uformat(U_UTF8);
    EXPECT_EQ(get_uformat(), U_UTF8);
    EXPECT_GT(w, 0);
    EXPECT_EQ(links[0].x2 - links[0].x1, w);
    // other bytes from 128 up: the code page's character, as the renderer draws it
    for (int cp : { 0, (int)CODEPAGE_WINDOWS }) {
        char_codepage = (unsigned char)cp;
        compile("<BODY><A HREF=x>\xE9\xF7</A>");
        unsigned short t[3] = { codepage_to_unicode(cp, 0xE9), codepage_to_unicode(cp, 0xF7), 0 };
        set_uformat(U_UNICODE);
        w = alfont_text_length(default_font, (const char *)t);
        set_uformat(U_UTF8);
        EXPECT_GT(w, 0);
        EXPECT_EQ(links[0].x2 - links[0].x1, w) << "code page " << cp;
    }
    char_codepage = 0;
}

TEST_F(Layout, CentredRowsCarryTheirOffsetAndMoveTheirLinks)
{
    bytes s = compile("<BODY><CENTER><A HREF=x>Title</A></CENTER><BR>left");
    int off = (text_area_w - width("Title")) / 2;
    bytes expected{ 3, (unsigned char)(off & 255), (unsigned char)(off >> 8), 6, 100, 8, 100, 0, 0,
                    'T', 'i', 't', 'l', 'e', 8, 255, 6, 255, 10, L(), 0, 'l', 'e', 'f', 't', 26 };
    EXPECT_EQ(s, expected);
    EXPECT_EQ(links[0].x1, text_area.x1 + off);
    EXPECT_EQ(links[0].x2, text_area.x1 + off + width("Title"));
    // a centred paragraph: every row starts with its own offset, trailing spaces not counted
    std::string para;
    for (int i = 0; i < 40; i++)
        para += "centred words ";
    s = compile("<BODY><CENTER>" + para + "</CENTER>");
    int rows = 0;
    size_t row_start = 0;
    for (size_t i = 0; i <= s.size(); i++) {
        if (i == s.size() || s[i] == 10 || s[i] == 26) {
            ASSERT_EQ(s[row_start], 3) << "row at " << row_start;
            std::string t;
            for (size_t j = row_start + 3; j < i; j++)
                if (s[j] >= 32)
                    t += (char)s[j];
                else if (s[j] == 6)
                    j++;
            while (!t.empty() && t.back() == ' ')
                t.pop_back();
            EXPECT_EQ((int)get_word(&s[row_start + 1]), (text_area_w - width(t)) / 2) << t;
            rows++;
            if (i == s.size() || s[i] == 26)
                break;
            row_start = i + 3;
        }
    }
    EXPECT_GT(rows, 3);
}

// The text bytes of a stream, its codes left out, with '|' for each line break.
static std::string text_and_breaks(const bytes &s)
{
    std::string t;
    for (size_t i = 0; i < s.size() && s[i] != 26; i++) {
        if (s[i] == 10) {
            t += '|';
            i += 2;
        } else if (s[i] == 2) {
            i += 2;
        } else if (s[i] >= 32) {
            t += (char)s[i];
        }
    }
    return t;
}

TEST_F(Layout, StyledTextBreaksWhereTheDefaultFontBrokeItUnlessItDoesNotFitAsDrawn)
{
    std::string para;
    for (int i = 0; i < 40; i++)
        para += i % 3 ? "narrow words here " : "and some more ";
    std::string plain = text_and_breaks(compile("<BODY>" + para));
    ASSERT_GT(std::count(plain.begin(), plain.end(), '|'), 2);
    // A narrower style keeps the lines the default font gave them.
    const char *narrow = "IMPACT15";
    ASSERT_LT(alfont_text_length(font_styles[9].font, para.c_str()), width(para));
    std::string kept = text_and_breaks(compile("<BODY><FONT CLASS=" + std::string(narrow) + ">" + para));
    ASSERT_EQ(kept.back(), '|');   // the last line, 15 pixels high, ends with its height
    kept.pop_back();
    EXPECT_EQ(kept, plain);
    // A wider one breaks earlier, and every line fits as drawn.
    ALFONT_FONT *wide = font_styles[7].font;   // ARIAL25B
    bytes s = compile("<BODY><FONT CLASS=ARIAL25B>" + para);
    std::string t = text_and_breaks(s);
    EXPECT_GT(std::count(t.begin(), t.end(), '|'), std::count(plain.begin(), plain.end(), '|'));
    size_t at = 0;
    while (at <= t.size()) {
        size_t bar = t.find('|', at);
        std::string line = t.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        EXPECT_LT(alfont_text_length(wide, line.c_str()), text_area_w) << line;
        if (bar == std::string::npos)
            break;
        at = bar + 1;
    }
}
