// Tests of the conversion of UTF-8 articles into an issue's code page (the
// library the build calls) and of the characters the code pages hold:
// each article is read back the way the reader decodes it.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "articles.h"
#include "authoring.h"
#include "text/polish.h"
#include "translit.h"

namespace {

// Joins what article_lines() returns with a newline after each line, so a text that breaks over
// two lines is found only if the expected string holds the "\n" too.
std::string shown_text(const std::string &markup)
{
    std::string s;
    for (auto &l : article_lines(markup))
        s += l + "\n";
    return s;
}

// Holds the nine Polish letters with diacritics in both cases, so a conversion that misses one of
// them shows up as a text that is not found.
const std::string polish = "Zażółć gęślą jaźń. ĄĆĘŁŃÓŚŹŻ ąćęłńóśźż";

// One row of the conversion table. What the test looks at depends on `converted`: for a row with 0
// it compares only the bytes and the first report, so entries in shown, in_markup or not_in_markup
// would go unchecked there.
struct article_case {
    const char *name;
    std::string article;                  // UTF-8 unless said otherwise
    int codepage;                         // the issue's
    // Compared with the result's own flag, and also selects which half of the test body runs.
    int converted;
    // Looked for in the decoded text, each one after the end of the one before, so their order
    // here matters.
    std::vector<std::string> shown;       // texts the reader must show, in order
    // Looked for in the raw converted bytes, in no order; this is where the code page's bytes, the
    // CHARSET and the entities are pinned down.
    std::vector<std::string> in_markup;   // bytes the converted markup must hold
    std::vector<std::string> not_in_markup;
    // For a converted article these are parts of the reports. For one left alone, the first entry
    // must be the whole of what is reported. An empty list means nothing may be reported.
    std::vector<std::string> reports;     // reports that must be given ("NAME:LINE: ..." parts)
};

std::vector<article_case> article_cases()
{
    // Serves twice: as the bytes the first case must produce from UTF-8, and as the body of the
    // article that already declares WINDOWS-1250 and must come back untouched.
    std::string w1250_letters = "\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF";   // ĄĆĘŁŃÓŚŹŻ in Windows-1250
    return {
        { "polish_in_a_central_issue_gets_its_declaration",
          "<HTML><HEAD><TITLE>t</TITLE></HEAD><BODY>" + polish + "<BR>\n</BODY></HTML>", CODEPAGE_WINDOWS, 1,
          { polish }, { "<HEAD><META CHARSET=\"WINDOWS-1250\">", w1250_letters }, { "\xC5\xBC" }, {} },
        { "a_declared_utf8_article_stays_utf8_for_the_reader_reads_it_so",
          "<HTML><HEAD><META CHARSET=\"UTF-8\"></HEAD><BODY>Źródło Привет</BODY></HTML>", CODEPAGE_WINDOWS, 0,
          {}, {}, {}, {} },
        { "an_article_without_a_head_gets_one",
          "<BODY>Łódź\n</BODY>", CODEPAGE_WINDOWS, 1, { "Łódź" },
          { "<HEAD><META CHARSET=\"WINDOWS-1250\"></HEAD><BODY>" }, {}, {} },
        { "western_letters_stay_central_ones_become_lookalikes_with_their_line",
          "<HTML><HEAD><TITLE>t</TITLE></HEAD><BODY>\n"
          "Café crème\nŁódź ← Dvořák\n</BODY></HTML>", CODEPAGE_NONE, 1,
          { "Café crème", "Lódz <- Dvorák" }, { "Caf\xE9 cr\xE8me", "&lt;-" }, { "CHARSET", "charset" },
          { "page.htm:3: not in Windows-1252, written otherwise: \"Ł\" as \"L\", \"ź\" as \"z\", \"←\" as \"<-\", "
            "\"ř\" as \"r\"" } },
        { "other_scripts_in_latin_letters",
          "<BODY><FONT CLASS=\"ARIAL20B\">История</FONT><BR>\nΑθήνα</BODY>", CODEPAGE_NONE, 1,
          { "Istoriya", "Athena" }, {}, { "?" },
          { "page.htm:1: not in Windows-1252, written otherwise: \"История\" as \"Istoriya\"", "page.htm:2:" } },
        { "preformatted_and_ascii_blocks_in_their_own_code_page",
          "<HEAD></HEAD><BODY><PRE>żółw  ó\n</PRE><ASCII>é</ASCII></BODY>", CODEPAGE_WINDOWS, 1,
          { "żółw  ó" }, { "<PRE>\xBF\xF3\xB3w  \xF3\n</PRE><ASCII>\x82</ASCII>" }, {}, {} },
        { "a_nonbreaking_blank_stays_one_and_tags_keep_their_bytes",
          "<BODY><A HREF=\"żółw.htm\">10\u00a0km</A> <IMG SRC=\"ćma.jpg\"></BODY>", CODEPAGE_WINDOWS, 1, {},
          { "<A HREF=\"żółw.htm\">10&nbsp;km</A>", "<IMG SRC=\"ćma.jpg\">" }, {}, {} },
        { "a_declared_code_page_is_taken_as_declared",
          "<HTML><HEAD><META CHARSET=\"WINDOWS-1250\"></HEAD><BODY>" + w1250_letters + "</BODY></HTML>",
          CODEPAGE_NONE, 0, {}, {}, {}, {} },
        { "a_declared_code_page_holding_utf8_bytes_is_still_taken_as_declared",
          "<HTML><HEAD><META CHARSET=\"ISO-8859-2\"></HEAD><BODY>ż</BODY></HTML>", CODEPAGE_WINDOWS, 0, {}, {}, {}, {} },
        { "ascii_is_left_alone", "<BODY>plain &amp; simple</BODY>", CODEPAGE_WINDOWS, 0, {}, {}, {}, {} },
        { "bytes_that_are_not_utf8_are_left_alone", "<BODY>caf\xE9</BODY>", CODEPAGE_WINDOWS, 0, {}, {}, {}, {} },
        { "a_utf8_declaration_over_bytes_that_are_not_utf8_is_said",
          "<HEAD><META CHARSET=\"UTF-8\"></HEAD><BODY>\ncaf\xE9</BODY>", CODEPAGE_NONE, 0, {}, {}, {},
          { "page.htm:2: declares UTF-8 but is not UTF-8 from here on; taken as it is" } },
    };
}

class ArticleCase : public ::testing::TestWithParam<article_case> {};

TEST_P(ArticleCase, ConvertedAsTheReaderMustGetIt)
{
    const article_case &c = GetParam();
    // The name given here is what the expected reports begin with, as in "page.htm:3:".
    converted_article r = convert_article(c.article, "page.htm", c.codepage);
    EXPECT_EQ(r.converted, c.converted);
    // An article left alone ends here: its bytes are compared whole, so decoding it as well would
    // add nothing.
    if (!c.converted) {
        EXPECT_EQ(r.bytes, c.article) << "an article that is not converted keeps its bytes";
        std::string all;
        for (auto &l : r.reports)
            all += l + "\n";
        EXPECT_EQ(all, c.reports.empty() ? "" : c.reports[0] + "\n");
        return;
    }
    std::string shown = shown_text(r.bytes);
    size_t at = 0;
    for (auto &s : c.shown) {
        size_t f = shown.find(s, at);
        EXPECT_NE(f, std::string::npos) << "not shown: " << s << "\n" << shown;
        // After a miss the position stays put, so one missing text does not make the later ones
        // fail too.
        if (f != std::string::npos)
            at = f + s.size();
    }
    for (auto &m : c.in_markup)
        EXPECT_NE(r.bytes.find(m), std::string::npos) << "not in the markup: " << m << "\n" << r.bytes;
    for (auto &m : c.not_in_markup)
        EXPECT_EQ(r.bytes.find(m), std::string::npos) << "in the markup: " << m << "\n" << r.bytes;
    std::string all;
    for (auto &l : r.reports)
        all += l + "\n";
    for (auto &rep : c.reports)
        EXPECT_NE(all.find(rep), std::string::npos) << "not reported: " << rep << "\n" << all;
    if (c.reports.empty())
        EXPECT_EQ(all, "");
    // Ties the count to the messages: a converted article has replaced characters exactly when its
    // row expects reports.
    EXPECT_EQ(r.replaced > 0, !c.reports.empty());
    // Every byte of the text is one the reader shows as meant: no UTF-8
    // lead byte is left in what it draws.
    EXPECT_EQ(shown.find("\xC3\x83"), std::string::npos) << shown;
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Articles, ArticleCase, ::testing::ValuesIn(article_cases()),
                         [](const ::testing::TestParamInfo<article_case> &i) { return std::string(i.param.name); });

TEST(Articles, KindsAndTheIssuesCodePage)
{
    // Starts at a value that is not -1, so the first check proves that article_kind() sets it even
    // when nothing is declared.
    int d = 0;
    EXPECT_EQ(article_kind("<BODY>x</BODY>", &d), ARTICLE_ASCII);
    EXPECT_EQ(d, -1);
    // A lone A5 byte is not valid UTF-8, yet the declaration decides the kind. The next call must
    // then put -1 over the LATIN2 left in d.
    EXPECT_EQ(article_kind("<HEAD><META CHARSET=\"LATIN2\"></HEAD>\xA5", &d), ARTICLE_DECLARED);
    EXPECT_EQ(d, CODEPAGE_LATIN2);
    EXPECT_EQ(article_kind("<HEAD><META CHARSET=\"UTF-8\"></HEAD>\xC5\xBC", &d), ARTICLE_DECLARED_UTF8);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(article_kind("caf\xE9", &d), ARTICLE_EIGHT_BIT);
    // An over-long form is no UTF-8.
    EXPECT_EQ(article_kind("\xC0\xAF", &d), ARTICLE_EIGHT_BIT);
    // The choice looks at the whole issue: a declaration in the first article outweighs the
    // Western text of the second, and Polish text counts even when the index is plain ASCII. In
    // "Café crème ł" two Western letters stand against one central one, so no Polish code page is
    // chosen.
    struct {
        const char *name;
        std::vector<std::string> articles;
        int codepage;
    } cases[] = {
        { "the_index_declares", { "<HEAD><META CHARSET=\"WINDOWS-1250\"></HEAD><BODY>x</BODY>", "<BODY>Café</BODY>" },
          CODEPAGE_WINDOWS },
        { "polish_utf8", { "<BODY>index</BODY>", "<BODY>" + polish + "</BODY>" }, CODEPAGE_WINDOWS },
        { "french_utf8", { "<BODY>Café crème à la française</BODY>" }, CODEPAGE_NONE },
        { "more_western_than_central", { "<BODY>Café crème ł</BODY>" }, CODEPAGE_NONE },
        { "ascii_only", { "<BODY>x</BODY>" }, CODEPAGE_NONE },
    };
    for (auto &c : cases)
        EXPECT_EQ(issue_codepage(c.articles), c.codepage) << c.name;
}

// The bytes of the reader's code pages: Polish letters at their places in
// each of the four, never a byte of the reader's letter codes 128..145 for
// another character, preformatted text through DOS 437 when none is set.
TEST(Articles, CodePageBytes)
{
    // An expected byte of 0 means the code page does not hold the character. U+2018 is 0x91 (145)
    // in Windows-1252, inside the reader's letter codes, so it must give 0; U+2019 is 0x92 (146),
    // just past them, and keeps its byte. With `pre` set, é gives 0x82 instead of 0xE9.
    struct {
        unsigned int c;
        int codepage, pre;
        unsigned char byte;
    } cases[] = {
        { 0x0105, CODEPAGE_WINDOWS, 0, 0xB9 }, { 0x0105, CODEPAGE_ISO, 0, 0xB1 },
        { 0x0105, CODEPAGE_MAZOVIA, 0, 0x86 }, { 0x0105, CODEPAGE_LATIN2, 0, 0xA5 },
        { 0x015A, CODEPAGE_WINDOWS, 0, 0x8C }, { 0x0105, CODEPAGE_NONE, 0, 0 },
        { 0x00E9, CODEPAGE_NONE, 0, 0xE9 }, { 0x2018, CODEPAGE_NONE, 0, 0 }, { 0x2019, CODEPAGE_NONE, 0, 0x92 },
        { 0x2502, CODEPAGE_NONE, 1, 0xB3 }, { 0x00E9, CODEPAGE_NONE, 1, 0x82 }, { 'A', CODEPAGE_WINDOWS, 0, 'A' },
    };
    for (auto &c : cases)
        EXPECT_EQ(codepage_byte(c.c, c.codepage, c.pre), c.byte) << std::hex << c.c << " in " << c.codepage;
    std::vector<text_change> changes;
    // The length is in bytes, so the literal is written twice and both copies must be changed
    // together.
    std::string held = hold_in_codepage("a\u2026b \U0001F600 Щука", strlen("a\u2026b \U0001F600 Щука"),
                                        CODEPAGE_NONE, 0, &changes);
    EXPECT_EQ(held, "a...b ? Shchuka");
    // Stops the test here on a wrong count, as the lines below index the vector.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].kind, CHANGE_LOOKALIKE);
    EXPECT_EQ(changes[1].kind, CHANGE_LOST);
    EXPECT_EQ(changes[2].kind, CHANGE_LATIN);
    // Counts the letters replaced, the four of "Щука", not the seven of "Shchuka"; the word makes
    // a single change.
    EXPECT_EQ(changes[2].count, 4);
    // The place is a byte offset into the UTF-8 input: 1 + 3 + 1 + 1 + 4 + 1 = 11, though only six
    // characters stand before the word.
    EXPECT_EQ(changes[2].at, strlen("a\u2026b \U0001F600 "));
}

}  // namespace
