// tests/text/plain_text_test.cpp - the text the reader shows, one byte a
// character: read from the markup it matches what the compiler writes into
// the stream, for real pages and for every code page; the folded and shown
// forms; queries.
#include <gtest/gtest.h>
#include <glob.h>
#include <sys/stat.h>
#include <random>
#include "compile_fixture.h"
#include "text/plain_text.h"

// Gets one article's plain text by two routes and checks that they agree: from_markup reads the
// raw bytes directly, while from_stream compiles them and reads the text back out of the compiled
// stream. The tests hold both routes to fixed expectations, generated articles and installed HTML
// pages, and check the query folding by itself. The compiling route works through globals
// (char_codepage, text_area_w, compiled_text and its count), so tests call fixture_init first, and
// stream indexes are good only until the next compile.
static std::string from_markup(const std::string &m, int form = PLAIN_FOLDED)
{
    // The call takes no output capacity, so the buffer relies on the text never being longer than
    // its markup. The extra byte keeps it non-empty for empty markup.
    std::vector<unsigned char> out(m.size() + 1);
    long n = plain_text_of_markup((const unsigned char *)m.data(), (long)m.size(), form, out.data());
    EXPECT_LE(n, (long)m.size());
    return std::string((const char *)out.data(), (size_t)n);
}

// The compiled article's text, after compiling `m` from no code page.
static std::string from_stream(const std::string &m, int form = PLAIN_FOLDED, std::vector<int> *where = NULL)
{
    // Set before each compile, so a charset left in this global by an earlier article is not the
    // starting point.
    char_codepage = 0;
    fixture_compile(m);
    // Sized only after compiling, because compiled_text_count belongs to the article just
    // compiled.
    std::vector<unsigned char> out(compiled_text_count + 1);
    std::vector<int> at(compiled_text_count + 1);
    long n = plain_text_of_stream(form, out.data(), at.data(), compiled_text_count + 1);
    for (long i = 0; i < n; i++) {
        EXPECT_GE(at[i], 0);
        EXPECT_LT(at[i], compiled_text_count);
    }
    // Only the first n entries were filled; the rest of `at` is padding.
    if (where)
        where->assign(at.begin(), at.begin() + n);
    return std::string((const char *)out.data(), (size_t)n);
}

// Drops both separators, since a break is a space in the folded form and a newline in the shown
// one.
static std::string without_spaces(const std::string &s)
{
    std::string r;
    for (char c : s)
        if (c != ' ' && c != '\n')
            r += c;
    return r;
}

TEST(PlainText, ShownAsTheReaderShowsIt)
{
    ASSERT_TRUE(fixture_init());
    // Inside PRE and ASCII, entities and tags stay literal text, so `&amp;` and `<b>` survive
    // there, yet runs of blanks still shrink to one.
    static const struct {
        const char *markup, *folded, *shown;
    } cases[] = {
        { "<html><head><title>Tytul</title></head><body>Ala  ma\n kota.</body></html>", "ala ma kota.", "Ala ma kota." },
        { "<body>jeden<br>dwa<p>trzy</p>cztery<hr>piec</body>", "jeden dwa trzy cztery piec",
          "jeden\ndwa\ntrzy\ncztery\npiec" },
        { "<body>a &amp; b &lt;c&gt; d&nbsp;e &AMP; &bogus; f</body>", "a & b <c> d e & bogus; f",
          "a & b <c> d e & bogus; f" },
        { "<body><font color=\"#ff0000\">Red</font> <a href=\"x.htm\">Link</a> <img src=\"p.bmp\">Pic</body>",
          "red link pic", "Red Link Pic" },
        { "<body>before<pre>  one  &amp;\ttwo\n three <b></pre>after</body>", "before one &amp; two three <b> after",
          "before\none &amp; two\nthree <b>\nafter" },
        { "<body>x<ascii>A  B</ascii>y</body>", "x a b y", "x\nA B\ny" },
        { "Text outside the body is not shown, &amp; entities are.", "&", "&" },
        { "<body>MiXeD CaSe</body>", "mixed case", "MiXeD CaSe" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(from_markup(c.markup), c.folded) << c.markup;
        EXPECT_EQ(from_markup(c.markup, PLAIN_SHOWN), c.shown) << c.markup;
    }
}

// The four code pages of Polish letters, and none (the letters written as
// the stream's own codes).
static const struct polish_page {
    const char *charset;
    const unsigned char *table;
} polish_pages[] = {
    { "", NULL }, { "MAZOVIA", chartable_pol_mazovia }, { "LATIN2", chartable_pol_latin2 },
    { "WINDOWS-1250", chartable_pol_windows }, { "ISO-8859-2", chartable_pol_iso },
};

// An article in code page `p` whose body is `lead` and the eighteen Polish
// letters in that code page.
static std::string polish_letters_article(const polish_page &p, const char *lead)
{
    std::string m = "<html><head>";
    if (*p.charset)
        m += std::string("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") + p.charset + "\">";
    m += std::string("</head><body>") + lead;
    for (int i = 0; i < POLISH_LETTERS; i++)
        m += (char)(p.table ? p.table[i] : POLISH_CODE_FIRST + i);
    return m + "</body></html>";
}

TEST(PlainText, PolishLettersInEveryCodePageFoldToTheirBaseLetters)
{
    ASSERT_TRUE(fixture_init());
    for (const auto &p : polish_pages) {
        std::string m = polish_letters_article(p, "");
        EXPECT_EQ(from_markup(m), "aacceellnnoosszzzz") << p.charset;
        EXPECT_EQ(from_markup(m, PLAIN_SHOWN), "AaCcEeLlNnOoSsZzZz") << p.charset;
        EXPECT_EQ(from_stream(m), from_markup(m)) << p.charset;
        EXPECT_EQ(from_stream(m, PLAIN_SHOWN), from_markup(m, PLAIN_SHOWN)) << p.charset;
    }
    // Outside the Polish letters: the code page's own characters.
    EXPECT_EQ(from_markup("<body>caf\xe9 \x99</body>"), "cafe \x1a");                 // Windows-1252 without one
    EXPECT_EQ(from_markup("<body><pre>caf\x82</pre></body>"), "cafe ");                // code page 437 in PRE
}

TEST(PlainText, MarkupAndStreamAgreeOnGeneratedArticles)
{
    ASSERT_TRUE(fixture_init());
    // Tags are deliberately drawn without pairing, so blocks may stay open, close twice or nest
    // wrongly, and the charset may change midway.
    static const char *pieces[] = {
        "<br>", "<p>", "</p>", "<hr>", "<center>", "</center>", "<b>", "<font color=\"#102030\">", "</font>",
        "<a href=\"x.htm\">", "</a>", "&amp;", "&lt;", "&nbsp;", "&", "<pre>", "</pre>", "<ascii>", "</ascii>",
        "<img src=\"none.bmp\">", " ", "  ", "\n", "\t", "\r\n", "word", "Zaz\xbf\xf3\xb3\xe6", "\xa5\xb9", "x>y",
        "<head>", "</head>", "<body>", "</body>", "<meta content=\"charset=windows-1250\">", "\x01", "long",
    };
    // A fixed seed repeats the same articles on every run, so a failure can be reproduced.
    std::mt19937 rng(20261221);
    int compared = 0;
    // A line wide enough for every article: no word is broken across lines,
    // so even the whitespace agrees.
    int width = text_area_w;
    text_area_w = 1 << 28;
    for (int round = 0; round < 3000; round++) {
        std::string m = "<body>";
        int n = 1 + (int)(rng() % 60);
        for (int i = 0; i < n; i++)
            m += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        std::string a = from_markup(m), b = from_stream(m);
        EXPECT_EQ(a, b) << m;
        // Folding swaps byte for byte (a capital for a small letter, a newline for a space), so
        // both forms have equal length.
        EXPECT_EQ(from_markup(m, PLAIN_SHOWN).size(), a.size()) << m;
        compared += !a.empty();
    }
    // The width is a global other tests lay out with. The EXPECT checks above do not leave the
    // function, so this line is reached after a mismatch too.
    text_area_w = width;
    // Guards against an empty comparison: two routes that both returned nothing would agree in
    // every round.
    EXPECT_GT(compared, 2500);
}

TEST(PlainText, PackageHtmlPagesReadTheSameFromMarkupAndStream)
{
    ASSERT_TRUE(fixture_init());
    std::vector<std::string> files;
    glob_t g;
    if (glob("/usr/share/doc/*/*.html", 0, NULL, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc && files.size() < 150; i++)
            files.push_back(g.gl_pathv[i]);
        globfree(&g);
    }
    if (files.empty())
        GTEST_SKIP() << "no HTML pages under /usr/share/doc";
    int same = 0;
    for (const std::string &path : files) {
        FILE *f = fopen(path.c_str(), "rb");
        if (!f)
            continue;
        std::string m;
        char buf[65536];
        size_t k;
        // The size is tested after the read, so with full 64 KiB chunks 32 are kept (2 MiB) and
        // the 33rd is read but dropped.
        while ((k = fread(buf, 1, sizeof buf, f)) > 0 && m.size() < (2u << 20))
            m.append(buf, k);
        fclose(f);
        // Whitespace is left out because the normal line width applies here, and a long word may
        // be broken across lines in the stream.
        std::string a = without_spaces(from_markup(m)), b = without_spaces(from_stream(m));
        EXPECT_EQ(a, b) << path;
        same += a == b;
    }
    // Only pages compared and found equal are counted, so a listed page that could not be opened
    // fails this too.
    EXPECT_EQ(same, (int)files.size());
}

TEST(PlainText, StreamIndexesPointAtTheCharacters)
{
    ASSERT_TRUE(fixture_init());
    std::vector<int> where;
    // The font tag puts colour bytes between the words, so text and stream positions differ from
    // "cd" on. Small letters keep folded bytes equal to the stream's.
    std::string s = from_stream("<body>ab <font color=\"#000000\">cd</font></body>", PLAIN_FOLDED, &where);
    ASSERT_EQ(s, "ab cd");
    // Spaces are skipped, as one may stand for something other than a space byte in the stream.
    for (size_t i = 0; i < s.size(); i++)
        if (s[i] != ' ')
            EXPECT_EQ(compiled_text[where[i]], (unsigned char)s[i]) << i;
}

TEST(PlainText, QueriesFoldAsTheTextDoes)
{
    unsigned char q[64];
    // Blanks at the ends go and the inner run becomes one: 6 letters + 1 space + 5 letters = 12,
    // counted in folded characters, not UTF-8 bytes.
    EXPECT_EQ(plain_query("  Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87   G\xc4\x98\xc5\x9aL\xc4\x84\t", q, sizeof q), 12);
    EXPECT_STREQ((const char *)q, "zazolc gesla");
    // A character without a Latin letter, and broken UTF-8, match nothing.
    EXPECT_EQ(plain_query("\xe2\x82\xac", q, sizeof q), 1);
    // The three bytes became one placeholder, which must differ from PLAIN_OTHER, or the query
    // would match any unknown character in a text.
    EXPECT_NE(q[0], PLAIN_OTHER);
    EXPECT_NE(q[0], ' ');
    // The broken lead byte takes one place and does not swallow the bracket after it, hence 3.
    EXPECT_EQ(plain_query("a\xc3(", q, sizeof q), 3);
    EXPECT_NE(q[1], PLAIN_OTHER);
    // Cut to the buffer, always terminated.
    EXPECT_EQ(plain_query("abcdefgh", q, 4), 3);
    EXPECT_STREQ((const char *)q, "abc");
    EXPECT_EQ(plain_query("   ", q, sizeof q), 0);
}

// The code text of markup `m`, as UTF-8.
static std::string codes_of(const std::string &m)
{
    std::vector<uint32_t> out(m.size() + 1);
    long n = plain_codes_of_markup((const unsigned char *)m.data(), (long)m.size(), out.data());
    EXPECT_LE(n, (long)m.size());
    std::string s;
    for (long i = 0; i < n; i++) {
        char b[4];
        s.append(b, (size_t)plain_utf8(out[(size_t)i], b));
    }
    return s;
}

// The code text folded character by character, as the folded text is.
static std::string codes_folded(const std::string &m)
{
    std::vector<uint32_t> out(m.size() + 1);
    long n = plain_codes_of_markup((const unsigned char *)m.data(), (long)m.size(), out.data());
    std::string s;
    for (long i = 0; i < n; i++)
        s += (char)plain_char(out[(size_t)i], PLAIN_FOLDED);
    return s;
}

// The code text shows the real letters of every code page and of UTF-8
// (any script, with their case), while it lines up with the folded text
// character for character, so a hit found there is the same place here.
TEST(PlainText, CodeTextShowsTheRealLettersAndLinesUpWithTheFoldedText)
{
    ASSERT_TRUE(fixture_init());
    for (const auto &p : polish_pages) {
        std::string m = polish_letters_article(p, "Szeroka<br>");
        EXPECT_EQ(codes_of(m), "Szeroka\nĄąĆćĘęŁłŃńÓóŚśŹźŻż") << p.charset;
        EXPECT_EQ(codes_folded(m), from_markup(m)) << p.charset;
    }
    static const struct {
        const char *markup, *shown;
    } cases[] = {
        { "<head><meta charset=\"UTF-8\"></head><body>Журнал «Ёж»<br>Αθήνα &amp; Żółw</body>",
          "Журнал «Ёж»\nΑθήνα & Żółw" },
        { "<head><meta charset=\"UTF-8\"></head><body><pre>Щи\tда</pre>日本</body>", "Щи да\n日本" },
        { "<body>caf\xe9 \x01x<ascii>\xc9\xcd</ascii></body>", "café x\n╔═\n" },
        { "<body>a\x80\x99" "b</body>", "aĄ™b" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(codes_of(c.markup), c.shown) << c.markup;
        EXPECT_EQ(codes_folded(c.markup), from_markup(c.markup)) << c.markup;
    }
    // A folded Cyrillic or Greek byte names its small basic letter.
    const char *letters = "жёЁйΆΩς";
    for (const char *p = letters; *p;) {
        int n;
        unsigned int code = utf8_decode((const unsigned char *)p, (const unsigned char *)p + strlen(p), &n);
        unsigned char f = plain_char(code, PLAIN_FOLDED);
        ASSERT_NE(f, PLAIN_OTHER) << code;
        unsigned int base = plain_folded_code(f);
        EXPECT_EQ(plain_char(base, PLAIN_FOLDED), f) << code;
        EXPECT_TRUE((base >= 0x430 && base < 0x460) || (base >= 0x3B1 && base <= 0x3C9)) << code;
        p += n;
    }
    EXPECT_EQ(plain_folded_code('q'), (unsigned int)'q');
    EXPECT_EQ(plain_folded_code(PLAIN_OTHER), 0u);
}

// Over generated articles in every code page, the code text has exactly the
// folded text's length and folds to it.
TEST(PlainText, CodeTextFoldsToTheFoldedTextOnGeneratedArticles)
{
    ASSERT_TRUE(fixture_init());
    static const char *pieces[] = {
        "<br>", "<p>", "<hr>", "<b>", "&amp;", "&nbsp;", "&", "<pre>", "</pre>", "<ascii>", "</ascii>", " ", "  ",
        "\n", "\t", "\r\n", "word", "Zaz\xbf\xf3\xb3\xe6", "\xa5\xb9\x86\x8d", "\xd0\x96\xce\xa9", "\xe2\x82", "x>y",
        "<head>", "</head>", "<body>", "</body>", "<meta content=\"charset=windows-1250\">",
        "<meta content=\"charset=utf-8\">", "<meta content=\"charset=mazovia\">", "\x01", "\x7f\x9a",
    };
    std::mt19937 rng(20270104);
    for (int round = 0; round < 3000; round++) {
        std::string m = "<body>";
        int n = 1 + (int)(rng() % 60);
        for (int i = 0; i < n; i++)
            m += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        EXPECT_EQ(codes_folded(m), from_markup(m)) << m;
    }
}
