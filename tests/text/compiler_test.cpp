// tests/text/compiler_test.cpp - the markup compiler: the stream it writes for
// tags, attributes, entities, raw blocks and code pages, and the history entry.
#include <gtest/gtest.h>
#include <map>
#include "compile_fixture.h"
#include "text/plain_text.h"

// Compiles small pieces of markup and compares the resulting byte stream, byte for byte, with
// streams put together by small builder functions. A test calls the fixture's compile, which
// stores the markup as an article in the in-memory issue, compiles it with a fresh history
// position and runs the stream walker over the result. The compiler's results live in globals (the
// stream, the link table, the history, the code page), so a test must read them before the next
// compile. The code page outlasts a compile and is reset before each test. Tests of history and
// missing articles call compile_text directly, because the fixture's own compile sets the history
// position to 0.
typedef std::vector<unsigned char> bytes;

class Compiler : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture_init()) << "no font to measure with";
        char_codepage = 0;
        fixture_bitmap("PIC.BMP", 50, 20);
    }
    // The stream without its line metrics (the layout tests check those;
    // the walker checks that each row's break is as tall as they say).
    bytes compile(const std::string &markup)
    {
        bytes s = fixture_compile(markup);
        const char *why = walk_current();
        EXPECT_EQ(why, nullptr) << why << " in stream of: " << markup;
        return without_line_metrics(s);
    }
};

// Builders for expected streams.
static bytes text(const char *s) { return bytes(s, s + strlen(s)); }
static bytes brk(int h) { return bytes{ 10, (unsigned char)(h & 255), (unsigned char)(h >> 8) }; }
static bytes end_code() { return bytes{ 26 }; }
// Heights of a line of the default font, and of one holding text of style `i`.
static int line(void) { return fixture_line_height(default_font); }
static int line_of(int i) { return fixture_line_height(font_styles[i].font); }
// An image item and its advance; `down` is the vertical advance, the
// picture's height unless text already on the line is taller.
static bytes image(const char *name, int w, int h, int down = -1)
{
    if (down < 0)
        down = h;
    bytes b{ 9, 100 };
    b.insert(b.end(), name, name + strlen(name));
    int adv = w + alfont_text_length(default_font, " ");
    bytes tail{ 13, 11, (unsigned char)(adv & 255), (unsigned char)(adv >> 8), (unsigned char)(down & 255),
                (unsigned char)(down >> 8) };
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}
static bytes cat(std::initializer_list<bytes> parts)
{
    bytes all;
    for (const bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Needs neither fonts nor an issue, so it runs without the fixture. 300 is 1 * 256 + 44, hence 44
// first and then 1.
TEST(StreamWords, StoredLowByteFirstAndReadBack)
{
    unsigned char b[2];
    put_word(b, 300);
    EXPECT_EQ(b[0], 44);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(get_word(b), 300u);
    put_word(b, 0x1ABCD);   // only the low 16 bits are stored
    EXPECT_EQ(get_word(b), 0xABCDu);
    put_word(b, 65535);
    EXPECT_EQ(get_word(b), 65535u);
}

TEST_F(Compiler, WorkedExampleAndArticlesWithoutText)
{
    ASSERT_EQ(alfont_text_height(default_font), 14);
    EXPECT_EQ(compile("<BODY>Hi<BR>"), cat({ text("Hi"), brk(line()), end_code() }));
    // The line's baseline stands its ascent below its top.
    type_box b = text_type_box(default_font);
    EXPECT_EQ(fixture_compile("<BODY>Hi<BR>"), cat({ bytes{ 16, (unsigned char)b.ascent, 0, (unsigned char)b.descent, 0 },
                                                    text("Hi"), brk(b.ascent + b.descent), end_code() }));
    EXPECT_EQ(compile(""), end_code());
    EXPECT_EQ(compile("<HTML><HEAD>Title</HEAD></HTML>"), end_code());
    EXPECT_EQ(compile("no body at all"), end_code());
    EXPECT_EQ(compiled_text_size, 28);   // twice the markup
}

// One row of the table below: a label for the failure message, the markup and the whole stream
// expected from it.
struct markup_case {
    const char *what;
    std::string markup;
    bytes expected;
};

TEST_F(Compiler, TagsAttributesAndFolding)
{
    fixture_bitmap("IMG", 7, 9);
    fixture_refused_jpeg("BAD.JPG");
    ASSERT_TRUE(is_refused_picture(find_datafile_object(zin_data, "BAD.JPG")->dat));
    const markup_case cases[] = {
        { "quoted SRC", "<BODY><IMG SRC=\"pic.bmp\">", cat({ image("PIC.BMP", 50, 20), end_code() }) },
        { "blank before >", "<BODY><IMG SRC=pic.bmp >", cat({ image("PIC.BMP", 50, 20), end_code() }) },
        { "value closed by >", "<BODY><IMG SRC=pic.bmp>", end_code() },
        // The counter left at 1 takes the next tag's first token, IMG, as the name.
        { "closed by > then another IMG", "<BODY><IMG SRC=pic.bmp><IMG SRC=pic.bmp>",
          cat({ image("IMG", 7, 9), end_code() }) },
        { "a picture found for that token ends the tag's own value", "<BODY><IMG SRC=pic.bmp>x<img src=\"pic.bmp\">",
          cat({ text("x"), image("IMG", 7, 9, line()), end_code() }) },
        { "LOGO taken as the name, not found: a quoted value still places",
          "<BODY><IMG SRC=pic.bmp><LOGO SRC=\"pic.bmp\">",
          cat({ bytes{ 7, 100 }, text("PIC.BMP"), bytes{ 13 }, end_code() }) },
        { "LOGO taken as the name, not found: an unquoted value is lost too",
          "<BODY><IMG SRC=pic.bmp><LOGO SRC=pic.bmp>", end_code() },
        { "BR with a slash breaks nothing", "<BODY>a<BR/>b", cat({ text("ab"), end_code() }) },
        { "CR in a tag is a blank: the tag ends at its > and the next tag is read alone", "<BODY>x<FO\rO>y<BR>z",
          cat({ text("xy"), brk(line()), text("z"), end_code() }) },
        { "LF in a tag after text is a blank, not text", "<BODY>x<FO\nO>", cat({ text("x"), end_code() }) },
        { "LF in a tag on an empty line is a blank", "<BODY><FO\nO>", end_code() },
        { "& in a tag ends it", "<BODY>x<FO&amp;O>", cat({ text("x&O>"), end_code() }) },
        { "even quotes", "<BODY><B \"x\"><IMG SRC=\"pic.bmp\">", cat({ image("PIC.BMP", 50, 20), end_code() }) },
        { "odd quotes carry to the next tag", "<BODY><B \"x><IMG SRC=\"pic.bmp\">", end_code() },
        { "double space", "<BODY>a  b", cat({ text("a b"), end_code() }) },
        { "space CR LF between words", "<BODY>a \r\nb", cat({ text("a  b"), end_code() }) },
        { "LF on a line without text", "<BODY>\n\nab\n", cat({ text("ab "), end_code() }) },
        { "CR dropped", "<BODY>a\rb", cat({ text("ab"), end_code() }) },
        { "text outside BODY dropped, BR in the head kept",
          "<HEAD>title<BR></HEAD><BODY>x</BODY>after", cat({ brk(line()), text("x"), end_code() }) },
        { "P height right after an image", "<BODY><IMG SRC=\"pic.bmp\"><P>",
          cat({ image("PIC.BMP", 50, 20), brk(line()), end_code() }) },
        { "BR after an image until the counter runs out", "<BODY><IMG SRC=\"pic.bmp\"><BR><BR><BR><BR>",
          cat({ image("PIC.BMP", 50, 20), brk(0), brk(0), brk(line()), brk(line()), end_code() }) },
        { "text line after an image", "<BODY><IMG SRC=\"pic.bmp\">ab<BR><BR>",
          cat({ image("PIC.BMP", 50, 20), text("ab"), brk(line()), brk(0), end_code() }) },
        { "missing picture leaves no trace", "<BODY><IMG SRC=\"nope.bmp\"><BR>", cat({ brk(line()), end_code() }) },
        { "refused JPEG counts as missing", "<BODY><IMG SRC=\"bad.jpg\"><LOGO SRC=\"bad.jpg\"><BR>",
          cat({ brk(line()), end_code() }) },
        { "missing picture after one found resets the counter",
          "<BODY><IMG SRC=\"pic.bmp\"><IMG SRC=\"nope.bmp\"><BR>",
          cat({ image("PIC.BMP", 50, 20), brk(line()), end_code() }) },
        { "empty SRC", "<BODY><IMG SRC=\"\"><IMG SRC=\"DATA/\"><BR>", cat({ brk(line()), end_code() }) },
        { "picture of the common data file", "<BODY><IMG SRC=\"data/common.bmp\">",
          cat({ bytes{ 9, 101 }, text("COMMON.BMP"),
                bytes{ 13, 11, (unsigned char)(30 + alfont_text_length(default_font, " ")), 0, 40, 0 }, end_code() }) },
        { "logo", "<BODY><LOGO SRC=\"pic.bmp\">a",
          cat({ bytes{ 7, 100 }, text("PIC.BMP"), bytes{ 13 }, text("a"), end_code() }) },
        { "rule, centre", "<BODY><HR>", bytes{ 5, 26 } },
        { "nbsp", "<BODY>a&nbsp;&NBSP;b", cat({ text("a  b"), end_code() }) },
        { "one entity per &", "<BODY>&amp;lt;&LT;&gt;&GT;&AMP;", cat({ text("&lt;<>>&"), end_code() }) },
        { "unknown entity", "<BODY>&foo; &", cat({ text("foo; "), end_code() }) },
        { "entities outside the body still written", "&lt;x", cat({ text("<"), end_code() }) },
        { "the space after an entity is kept", "<BODY>a &lt; b &amp;&nbsp; c", cat({ text("a < b &  c"), end_code() }) },
        { "ascii block", "<BODY><ASCII>a \tb\r\n</ascii>c",
          cat({ bytes{ 31, 100 }, text("a  b"), bytes{ 10, 31, 101 }, text("c"), end_code() }) },
        // Text after a block whose last line holds characters starts below it.
        { "ascii end in capitals", "<BODY><ascii>a</ASCII>c",
          cat({ bytes{ 31, 100, 'a', 31, 101 }, brk(16), text("c"), end_code() }) },
        { "ascii end in mixed case does not end it", "<BODY><ASCII>a</Ascii>c",
          cat({ bytes{ 31, 100 }, text("a</Ascii>c"), end_code() }) },
        { "ascii tag with more tokens: its rest is raw", "<BODY><ASCII X>a</ASCII>",
          cat({ bytes{ 31, 100 }, text("X>a"), bytes{ 31, 101 }, brk(16), end_code() }) },
        { "preformatted block", "<BODY><PRE>a\r\n<b>\x01</PRE>c",
          cat({ bytes{ 15, 100 }, text("a "), bytes{ 10 }, text("<b>"), bytes{ 15, 255 }, brk(12), text("c"),
                end_code() }) },
        { "pre end in lower case", "<BODY><pre>x</pre>", cat({ bytes{ 15, 100, 'x', 15, 255 }, brk(12), end_code() }) },
        // A block begun on a line with text starts on the next line; the line
        // feed after its begin tag then moves no further (CR LF alike).
        { "pre after text", "<BODY>ab<PRE>\r\ncode\n</PRE>c",
          cat({ text("ab"), brk(line()), bytes{ 15, 100 }, text("code"), bytes{ 10, 15, 255 }, text("c"), end_code() }) },
        { "ascii after text, no line feed", "<BODY><FONT CLASS=arial25>ab</FONT><ASCII>x</ASCII>",
          cat({ bytes{ 2, 6, 0 }, text("ab"), bytes{ 4 }, brk(line_of(6)), bytes{ 31, 100, 'x', 31, 101 }, brk(16),
                end_code() }) },
        { "pre on an empty line keeps its first line feed", "<BODY>a<BR><PRE>\nx</PRE>",
          cat({ text("a"), brk(line()), bytes{ 15, 100, 10, 'x', 15, 255 }, brk(12), end_code() }) },
        { "pre end in mixed case", "<BODY><PRE>x</Pre>", cat({ bytes{ 15, 100 }, text("x</Pre>"), end_code() }) },
        { "stray raw ends write nothing", "<BODY></ASCII></PRE>x", cat({ text("x"), end_code() }) },
        { "control bytes: tab is a space, others dropped", "<BODY>a\tb\x01\x1a\x09" "d",
          cat({ text("a b d"), end_code() }) },
        // The last line, taller than the default font's, ends with its height: the article's height holds it.
        { "font class any case", "<BODY><FONT CLASS=times20b>a<FONT CLASS=TIMES20B>b<FONT CLASS=Times20B>",
          cat({ bytes{ 2, 16, 0, 'a', 2, 16, 0, 'b', 2, 16, 0 }, brk(line_of(16)), end_code() }) },
        { "last line of the default font", "<BODY><FONT CLASS=arial14b>ab</FONT>", bytes{ 2, 1, 0, 'a', 'b', 4, 26 } },
        { "unknown class, colour still applies, font end written",
          "<BODY><FONT CLASS=nope COLOR=#ff8000>x</FONT>", bytes{ 0, 255, 128, 0, 'x', 4, 26 } },
        { "colour without #", "<BODY><FONT COLOR=ff8000>", bytes{ 0, 255, 128, 0, 26 } },
        { "background colour", "<BODY><FONT BGCOLOR=\"#0a0B0c\">", bytes{ 1, 10, 11, 12, 26 } },
        { "short and unreadable colours", "<BODY><FONT COLOR=FFF><FONT COLOR=ZZ1234>",
          bytes{ 0, 255, 15, 0, 0, 0, 0x12, 0x34, 26 } },
        { "COLOR outside FONT", "<BODY><X COLOR=ff0000>", end_code() },
        { "centre on and off", "<BODY><CENTER></CENTER>", bytes{ 6, 100, 6, 255, 26 } },
        // A line is as tall as its tallest font, also when a P ends it.
        { "P after a tall font", "<BODY><FONT CLASS=arial25>A</FONT><P>B<P>",
          cat({ bytes{ 2, 6, 0, 'A', 4 }, brk(line_of(6)), text("B"), brk(line()), end_code() }) },
        { "BR after a mix of fonts", "<BODY>a<FONT CLASS=times20>b</FONT>c<BR>",
          cat({ text("a"), bytes{ 2, 15, 0, 'b', 4, 'c' }, brk(line_of(15)), end_code() }) },
        // A rule after text ends its line first; a rule at a line start does not.
        { "rule after text", "<BODY>ab<HR>c", cat({ text("ab"), brk(line()), bytes{ 5 }, text("c"), end_code() }) },
    };
    for (const markup_case &c : cases)
        EXPECT_EQ(compile(c.markup), c.expected) << c.what;
}

// The text find reads from the markup and from the compiled stream.
static std::string plain_of_markup(const std::string &m)
{
    std::vector<unsigned char> out(m.size() + 1);
    long n = plain_text_of_markup((const unsigned char *)m.data(), (long)m.size(), PLAIN_FOLDED, out.data());
    return std::string((const char *)out.data(), (size_t)(n > 0 ? n : 0));
}
static std::string plain_of_stream(void)
{
    std::vector<unsigned char> out(compiled_text_count + 1);
    long n = plain_text_of_stream(PLAIN_FOLDED, out.data(), NULL, compiled_text_count + 1);
    return std::string((const char *)out.data(), (size_t)(n > 0 ? n : 0));
}

// Tags written over several lines, with CRLF line ends or with tabs, as web
// pages and Windows editors write them: inside a tag a CR, a LF or a tab is
// a blank like a space, also inside a quoted value, and the tag still ends
// at its ">". Outside tags line breaks keep their text rules.
TEST_F(Compiler, LineBreaksAndTabsInsideATagAreBlanks)
{
    const bytes color{ 0, 0x10, 0x20, 0x30 };
    const struct {
        const char *what;
        std::string markup;
        bytes expected;
        const char *link;   // the one link's name, NULL for none
    } cases[] = {
        { "link split over lines (LF)", "<BODY>x <a\n   href=\"x.htm\">go</a> y",
          cat({ text("x "), bytes{ 8, 100, 0, 0 }, text("go"), bytes{ 8, 255 }, text(" y"), end_code() }), "X.HTM" },
        { "link split over lines (CRLF)", "<BODY>x <a\r\n   href=\"x.htm\"\r\n>go</a> y",
          cat({ text("x "), bytes{ 8, 100, 0, 0 }, text("go"), bytes{ 8, 255 }, text(" y"), end_code() }), "X.HTM" },
        { "IMG with its SRC on the next line", "<BODY><IMG\nSRC=\"pic.bmp\">",
          cat({ image("PIC.BMP", 50, 20), end_code() }), NULL },
        { "IMG with ALT on the next line after CRLF", "<BODY><img src=\"pic.bmp\"\r\n alt=\"\">a",
          cat({ image("PIC.BMP", 50, 20), text("a"), end_code() }), NULL },
        { "FONT COLOR on the next line", "<BODY><font\ncolor=\"#102030\">a</font>",
          cat({ color, text("a"), bytes{ 4 }, end_code() }), NULL },
        { "FONT COLOR after CRLF and a tab", "<BODY><FONT\r\n\tCOLOR=#102030>a</FONT\r\n>",
          cat({ color, text("a"), bytes{ 4 }, end_code() }), NULL },
        { "tag name followed by a newline", "<BODY>a<BR\n>b<BR\r\n>c",
          cat({ text("a"), brk(line()), text("b"), brk(line()), text("c"), end_code() }), NULL },
        { "a tab in a tag", "<BODY><A\tHREF=\"t.htm\">t</A>",
          cat({ bytes{ 8, 100, 0, 0 }, text("t"), bytes{ 8, 255 }, end_code() }), "T.HTM" },
        { "line breaks outside tags keep their text rules", "<BODY>a\r\nb\n<BR>\nc",
          cat({ text("a b "), brk(line()), text("c"), end_code() }), NULL },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(compile(c.markup), c.expected) << c.what;
        if (c.link) {
            ASSERT_EQ(link_nr, 1) << c.what;
            EXPECT_STREQ(links[0].name, c.link) << c.what;
            // The link's rectangle covers its text.
            EXPECT_LT(links[0].x1, links[0].x2) << c.what;
            EXPECT_LT(links[0].y1, links[0].y2) << c.what;
        } else {
            EXPECT_EQ(link_nr, 0) << c.what;
        }
        std::string shown = plain_of_stream();
        EXPECT_EQ(shown.find("href"), std::string::npos) << c.what;
        EXPECT_EQ(shown.find('>'), std::string::npos) << c.what;
        EXPECT_EQ(plain_of_markup(c.markup), shown) << c.what;
    }
    // Each blank in these tags, quoted values included, read as a CR, a LF,
    // CRLF or a tab: the same stream, links and text as with the space (a
    // blank around "=" empties a value, a blank in a quoted value ends it).
    const char *with_spaces[] = {
        "<BODY>a <A HREF=\"x y.htm\" >b</A> c",
        "<BODY><A NAME=\"p q\">x</A><A HREF=\"r s.htm\">to r</A>",
        "<BODY><IMG SRC=\"pic.bmp\" ALT=\"a picture\"><FONT COLOR=\"#ff 80 00\">a</FONT>",
        "<HEAD><META CONTENT=\"text/html; charset=windows-1250\"></HEAD><BODY>\xb9 <P ALIGN=\"left\">x",
        "<BODY><PRE>a  b</PRE> <A  HREF = \"t.htm\" >t</A>",
    };
    for (const char *m : with_spaces) {
        bytes spaced = compile(m);
        int spaced_links = link_nr;
        std::vector<std::string> names;
        for (int i = 0; i < link_nr; i++)
            names.push_back(links[i].name);
        std::string spaced_text = plain_of_stream();
        EXPECT_EQ(plain_of_markup(m), spaced_text) << m;
        for (const char *blank : { "\n", "\r", "\r\n", "\t" }) {
            std::string other;
            int in_tag = 0;
            for (const char *p = m; *p; p++) {
                in_tag = *p == '<' ? 1 : *p == '>' ? 0 : in_tag;
                other += in_tag && *p == ' ' ? std::string(blank) : std::string(1, *p);
            }
            char_codepage = 0;
            EXPECT_EQ(compile(other), spaced) << other;
            ASSERT_EQ(link_nr, spaced_links) << other;
            for (int i = 0; i < link_nr; i++)
                EXPECT_EQ(links[i].name, names[(size_t)i]) << other;
            EXPECT_EQ(plain_of_stream(), spaced_text) << other;
            EXPECT_EQ(plain_of_markup(other), spaced_text) << other;
        }
        char_codepage = 0;
    }
}

// A real web page whose tags run over lines (an A tag's HREF on the line
// after "<a"), and the same page with CRLF line ends: every link of it is
// a link and no tag text is drawn.
TEST_F(Compiler, RealPageWithTagsOverLinesKeepsEveryLink)
{
    const char *path = "/usr/share/doc/libvorbis-dev/html/libvorbis/overview.html";
    FILE *f = fopen(path, "rb");
    if (!f)
        GTEST_SKIP() << "no " << path;
    std::string page;
    char buf[65536];
    size_t k;
    while ((k = fread(buf, 1, sizeof buf, f)) > 0)
        page.append(buf, k);
    fclose(f);
    // The page's link targets, upper case as the reader keeps them.
    std::vector<std::string> hrefs;
    int over_lines = 0;
    for (size_t at = 0; (at = page.find("<a", at)) != std::string::npos; at += 2) {
        size_t h = at + 2;
        while (h < page.size() && (page[h] == ' ' || page[h] == '\n'))
            h++;
        if (page.compare(h, 6, "href=\"") != 0)
            continue;
        over_lines += page.find('\n', at) < h;
        size_t end = page.find('"', h + 6);
        std::string t = page.substr(h + 6, end - h - 6);
        for (char &c : t)
            c = (char)toupper((unsigned char)c);
        hrefs.push_back(t);
    }
    ASSERT_GE(hrefs.size(), 20u);
    ASSERT_GE(over_lines, 10);   // the fixture shows the fault only with split tags
    std::string crlf;
    for (char c : page)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string text_lf;
    for (const std::string &m : { page, crlf }) {
        compile(m);
        // The entries, one for each line a link covers, in reading order:
        // every target of the page among them in its order, and none else.
        const char *form = m.size() == page.size() ? "LF" : "CRLF";
        size_t found = 0;
        for (int i = 0; i < link_nr; i++) {
            EXPECT_LT(links[i].x1, links[i].x2) << form;
            EXPECT_LT(links[i].y1, links[i].y2) << form;
            EXPECT_NE(std::find(hrefs.begin(), hrefs.end(), links[i].name), hrefs.end()) << links[i].name;
            if (found < hrefs.size() && hrefs[found] == links[i].name)
                found++;
        }
        EXPECT_EQ(found, hrefs.size()) << form << ": link to " << (found < hrefs.size() ? hrefs[found] : "") << " lost";
        std::string shown = plain_of_stream();
        EXPECT_EQ(shown.find("href="), std::string::npos);
        EXPECT_EQ(plain_of_markup(m), shown);
        if (text_lf.empty())
            text_lf = shown;
        else
            EXPECT_EQ(shown, text_lf);   // CRLF reads as LF
    }
}

// A link begins with 8, 100 and its index in the link table as a word, and ends with 8, 255. The
// index is what ties the stream to the table, so both are checked together.
TEST_F(Compiler, LinksAndTheirNames)
{
    bytes s = compile("<BODY><A HREF=\"next.htm\">x</A> <a href = y>z</a></A>");
    EXPECT_EQ(s, cat({ bytes{ 8, 100, 0, 0 }, text("x"), bytes{ 8, 255 }, text(" "), bytes{ 8, 100, 1, 0 },
                       text("z"), bytes{ 8, 255, 8, 255 }, end_code() }));
    // Fatal on failure, because the lines below read entries 0 and 1.
    ASSERT_EQ(link_nr, 2);   // the stray /A is not counted
    // Names are folded to capitals, quoted or not.
    EXPECT_STREQ(links[0].name, "NEXT.HTM");
    EXPECT_EQ(links[0].kind, 1);
    EXPECT_STREQ(links[1].name, "");   // a blank before "=" empties the value
    EXPECT_EQ(links[1].kind, 1);
    // Keywords stand in any tag: an unknown tag with A and HREF makes a link.
    compile("<BODY><X A><Y HREF=t.htm>t</A>");
    // One, not three: the link table starts again with each compile.
    ASSERT_EQ(link_nr, 1);
    EXPECT_STREQ(links[0].name, "T.HTM");
    // HREF without A is no link.
    compile("<BODY><X HREF=t.htm>t</A>");
    EXPECT_EQ(link_nr, 0);
}

// Goes five links past the limit, once with links of a single letter and once with links that
// wrap, to show that the rest lose their marks but not their text.
TEST_F(Compiler, LinksPastTheTableAreNotRecorded)
{
    std::string m = "<BODY>";
    for (int i = 0; i < 1005; i++)
        m += "<A HREF=L" + std::to_string(i) + ">x</A>";
    bytes s = compile(m);
    EXPECT_EQ(link_nr, LINKS_SIZE);
    // Link numbers start at 0, so the thousandth and last one kept is L999.
    EXPECT_STREQ(links[LINKS_SIZE - 1].name, "L999");
    int begins = 0, xs = 0;
    // Reading s[i + 1] after an 8 stays inside the stream, because the last byte is always the end
    // code.
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == 8 && s[i + 1] == 100) {
            begins++;
            // With the loop's own step this skips the four bytes of the mark. The index bytes must
            // not be looked at: link 120 has the low byte 120, which is the letter x and would be
            // counted as text.
            i += 3;
        } else if (s[i] == 'x') {
            xs++;
        }
    }
    EXPECT_EQ(begins, LINKS_SIZE);
    EXPECT_EQ(xs, 1005);   // the text of every link still shows
    // The limit counts links, not lines: links that wrap get an entry for
    // each line and all the first 1000 are kept.
    m = "<BODY>";
    // 25 words of four letters, too wide for one line of the 600 pixel text area, so each link
    // runs over a line end.
    std::string words;
    for (int i = 0; i < 25; i++)
        words += "aaaa ";
    for (int i = 0; i < 1005; i++)
        m += "<A HREF=L" + std::to_string(i) + ">" + words + "</A>";
    compile(m);
    // More entries than twice the link limit proves that entries and links are limited separately.
    EXPECT_GT(link_nr, 2 * LINKS_SIZE);
    // Counts the entries that share a name. Every link here has its own name, so the number of
    // names is the number of links kept.
    std::map<std::string, int> lines_of;
    for (int i = 0; i < link_nr; i++)
        lines_of[links[i].name]++;
    EXPECT_EQ(lines_of.size(), (size_t)LINKS_SIZE);
    EXPECT_EQ(lines_of.count("L999"), 1u);
    EXPECT_EQ(lines_of.count("L1000"), 0u);
    // Each kept link has at least two entries, so no link, the last one included, was cut off
    // after its first line.
    for (const auto &l : lines_of)
        EXPECT_GE(l.second, 2) << l.first;
}

// A token holds 255 characters. When it is longer, its last place keeps taking the newest
// character.
TEST_F(Compiler, TokensKeepTheirFirstCharactersAndTheLast)
{
    std::string name(300, 'n');
    name[299] = 'z';
    compile("<BODY><A HREF=" + name + ">x</A>");
    ASSERT_EQ(link_nr, 1);
    // 300 characters go in; the first 254 stay and the final z lands in place 255, both in
    // capitals.
    std::string expected(254, 'N');
    expected += 'Z';
    EXPECT_EQ(std::string(links[0].name), expected);
}

// A charset counts only in the head and only as the value of CHARSET. Once set it stays for later
// articles that declare none.
TEST_F(Compiler, CharsetInTheHeadCarriesOver)
{
    compile("<HEAD><META CHARSET=WINDOWS-1250></HEAD><BODY>\xA5");
    EXPECT_EQ(char_codepage, CODEPAGE_WINDOWS);
    // This article declares nothing, yet 0xA5 and 0xB9, the first two letters of the Windows
    // table, become 128 and 129.
    EXPECT_EQ(compile("<BODY>\xA5\xB9"), (bytes{ 128, 129, 26 }));
    // The usual meta tag of a page declares its code page too.
    compile("<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\"></head>");
    EXPECT_EQ(char_codepage, CODEPAGE_ISO);
    // Back to no code page, so the next checks can tell an ignored declaration from one left over.
    char_codepage = 0;
    // A declaration inside the BODY is ignored: the byte passes unchanged.
    EXPECT_EQ(compile("<BODY><META CHARSET=WINDOWS-1250>\xA5"), (bytes{ 0xA5, 26 }));
    EXPECT_EQ(char_codepage, 0);
    // The bare name of a charset, without CHARSET before it, selects nothing.
    EXPECT_EQ(compile("<HEAD><X WINDOWS-1250></HEAD><BODY>\xA5"), (bytes{ 0xA5, 26 }));
    EXPECT_EQ(char_codepage, 0);
}

// The letters' places in each code page, in the order A, a, C, c, E, e, L, l,
// N, n, O, o, S, s, Z acute, z acute, Z dot, z dot.
static const unsigned char expected_tables[4][18] = {
    { 0x8F, 0x86, 0x95, 0x8D, 0x90, 0x91, 0x9C, 0x92, 0xA5, 0xA4, 0xA3, 0xA2, 0x98, 0x9E, 0xA0, 0xA6, 0xA1, 0xA7 },
    { 0xA4, 0xA5, 0x8F, 0x86, 0xA8, 0xA9, 0x9D, 0x88, 0xE3, 0xE4, 0xE0, 0xA2, 0x97, 0x98, 0x8D, 0xAB, 0xBD, 0xBE },
    { 0xA5, 0xB9, 0xC6, 0xE6, 0xCA, 0xEA, 0xA3, 0xB3, 0xD1, 0xF1, 0xD3, 0xF3, 0x8C, 0x9C, 0x8F, 0x9F, 0xAF, 0xBF },
    { 0xA1, 0xB1, 0xC6, 0xE6, 0xCA, 0xEA, 0xA3, 0xB3, 0xD1, 0xF1, 0xD3, 0xF3, 0xA6, 0xB6, 0xAC, 0xBC, 0xAF, 0xBF },
};
// In the order of the rows above and of the code page numbers, which start at 1: row cp belongs to
// code page cp + 1.
static const char *const charset_names[4] = { "MAZOVIA", "LATIN2", "WINDOWS-1250", "ISO-8859-2" };

TEST_F(Compiler, EveryLetterOfTheFourCodePages)
{
    const unsigned char *tables[4] = { chartable_pol_mazovia, chartable_pol_latin2, chartable_pol_windows,
                                       chartable_pol_iso };
    for (int cp = 0; cp < 4; cp++) {
        for (int n = 0; n < 18; n++)
            EXPECT_EQ(tables[cp][n], expected_tables[cp][n]) << charset_names[cp] << " letter " << n;
        // Every byte from 128 up through the compiler: letters become 128 + n,
        // the rest (128..145 included) pass unchanged.
        std::string m = std::string("<HEAD><M CHARSET=") + charset_names[cp] + "></HEAD><BODY>";
        bytes expected;
        for (int b = 128; b < 256; b++) {
            m += (char)b;
            if (b % 16 == 15)
                m += "<BR>";
            int code = b;
            for (int n = 0; n < 18; n++)
                if (expected_tables[cp][n] == b)
                    code = 128 + n;
            expected.push_back((unsigned char)code);
            if (b % 16 == 15) {
                bytes br = brk(line());
                expected.insert(expected.end(), br.begin(), br.end());
            }
        }
        expected.push_back(26);
        // A line holding a character that reaches past the type box (a
        // cedilla, a caron over a capital) is as tall as its ink needs: at
        // least the default font's line.
        bytes got = compile(m);
        ASSERT_EQ(got.size(), expected.size()) << charset_names[cp];
        for (size_t i = 0; i + 2 < got.size(); i++)
            if (expected[i] == 10 && i % 19 == 16) {
                EXPECT_GE((int)get_word(&got[i + 1]), line()) << charset_names[cp] << " line break at " << i;
                got[i + 1] = expected[i + 1];
                got[i + 2] = expected[i + 2];
            }
        EXPECT_EQ(got, expected) << charset_names[cp];
        EXPECT_EQ(char_codepage, cp + 1);
    }
    char_codepage = 0;
    unsigned char out = 77;
    konwersja_polskich_liter(0xA5, &out);
    EXPECT_EQ(out, 77);   // no code page: left as it was
    char_codepage = CODEPAGE_MAZOVIA;
    konwersja_polskich_liter(0x86, &out);
    EXPECT_EQ(out, 129);
    konwersja_polskich_liter(0x41, &out);
    EXPECT_EQ(out, 129);
}

// Reads at most two digits and stops at the first character that is not one: "1g" gives 1, "g1"
// gives 0, and "123" gives 0x12 with the 3 ignored.
TEST_F(Compiler, HexPairs)
{
    const struct { const char *text; int value; } cases[] = {
        { "ff", 255 }, { "0A", 10 }, { "7", 7 }, { "", 0 }, { "g1", 0 }, { "1g", 1 }, { "123", 0x12 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(strhex2byte(c.text), c.value) << c.text;
}

TEST_F(Compiler, HistoryEntryAndArrows)
{
    const struct { int nr, history_nr, left, right; } cases[] = {
        { 0, 0, 0, 0 }, { 0, 3, 0, -1 }, { 2, 2, -1, 0 }, { 1, 4, -1, -1 },
    };
    fixture_article("A.HTM", "<BODY>a", 7);
    for (const auto &c : cases) {
        release_compiled_text();
        links_level_nr = c.nr;
        links_level_history_nr = c.history_nr;
        left_arrow_active = 5;
        right_arrow_active = 5;
        compile_text("a.htm");
        EXPECT_STREQ(links_level[c.nr].name, "a.htm");
        EXPECT_EQ(links_level[c.nr].kind, 1);
        EXPECT_EQ(left_arrow_active, c.left) << c.nr << " of " << c.history_nr;
        EXPECT_EQ(right_arrow_active, c.right) << c.nr << " of " << c.history_nr;
        // "a" on a line of its own metrics, then the end code.
        EXPECT_EQ(without_line_metrics(bytes(compiled_text, compiled_text + compiled_text_count)), (bytes{ 'a', 26 }));
        EXPECT_EQ(compiled_text_count, 7);
    }
}

TEST_F(Compiler, MissingArticleShowsALineAndIsRecorded)
{
    release_compiled_text();
    links_level_nr = 1;
    links_level_history_nr = 1;
    text_start_pos_y = -300;
    compile_text("NO&<SUCH.HTM");
    EXPECT_EQ(walk_current(), nullptr);
    EXPECT_EQ(without_line_metrics(bytes(compiled_text, compiled_text + compiled_text_count)),
              cat({ text("Article not found: NO&<SUCH.HTM."), end_code() }));
    EXPECT_STREQ(links_level[1].name, "NO&<SUCH.HTM");
    EXPECT_EQ(left_arrow_active, -1);
    EXPECT_EQ(text_start_pos_y, 0);
    EXPECT_EQ(link_nr, 0);
}

// Allegro walks datafile names as UTF-8 and never returns from some broken
// sequences: such names are missing, and valid ones are still looked up.
TEST_F(Compiler, NamesWithBrokenUtf8AreMissing)
{
    fixture_bitmap("\xC4\x85.BMP", 5, 6);
    const char *broken[] = { "\xFD\xBF\xBF\xBF\xBF\xBF", "P.\xFD\xFD\xFD", "\xBFX", "\xFF", "\xC4" };
    for (const char *name : broken) {
        bytes s = compile(std::string("<BODY><IMG SRC=\"") + name + "\"><LOGO SRC=\"" + name + "\"><BR>");
        EXPECT_EQ(s, cat({ brk(line()), end_code() })) << name;
        release_compiled_text();
        compile_text(name);
        EXPECT_EQ(walk_current(), nullptr);
        bytes plain = without_line_metrics(bytes(compiled_text, compiled_text + compiled_text_count));
        std::string shown(plain.begin(), plain.end() - 1);
        EXPECT_EQ(shown.substr(0, 19), "Article not found: ") << name;
    }
    EXPECT_EQ(compile("<BODY><IMG SRC=\"\xC4\x85.bmp\">"), cat({ image("\xC4\x85.BMP", 5, 6), end_code() }));
}

// The renderer's globals are given wrong values first, so each check can pass only if the compile
// set that value again.
TEST_F(Compiler, CompilationResetsTheRendererState)
{
    pix_to_next_line = 33;
    active_center = -1;
    active_font = NULL;
    text_start_pos_y = -50;
    compile("<BODY>x");
    EXPECT_EQ(pix_to_next_line, 0);
    EXPECT_EQ(active_center, 0);
    EXPECT_EQ(active_font, default_font);
    EXPECT_EQ(text_start_pos_y, 0);
    // The width of a space follows the default font, which the compile makes active again.
    EXPECT_EQ(space_width, alfont_text_length(default_font, " "));
}
