// Tests of mkzin import on real pages from Debian packages (UTF-8 and
// Latin-1 DocBook output, makedoc output, man2html output) and on pages
// made here for what those lack (Polish code pages, an undeclared charset,
// scripts, comments, entities): every word of a page's visible text is in
// its article, read the way the reader decodes it; headings and list items
// stand on lines of their own; nothing turns into mojibake; what had to be
// written otherwise is reported; the built issue checks without errors.
#include <gtest/gtest.h>
#include <gumbo.h>
#include <iconv.h>
#include <map>
#include <regex>
#include <string.h>
#include "authoring.h"

namespace {

// Decodes a page independently of the importer, so the article is checked against a second reading
// of the same bytes. An unknown charset gives an empty string; in RealPage the count of more than
// 50 words then fails.
std::string to_utf8(const std::string &bytes, const char *charset)
{
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == (iconv_t)-1)
        return "";
    std::string out;
    char *src = (char *)bytes.data();
    size_t left = bytes.size();
    char buf[8192];
    // iconv moves src and left forward itself, and each round starts with an empty buf. A page
    // longer than the buffer makes it stop with E2BIG, and the next round goes on from where it
    // stopped.
    while (left) {
        char *dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        // E2BIG means just a full buffer. Any other failure is a byte that can't be decoded:
        // U+FFFD stands for it and one byte is skipped, which also ends the loop for a sequence
        // cut off at the end of the page.
        if (r == (size_t)-1 && errno != E2BIG) {
            out += "\xEF\xBF\xBD";
            src++;
            left--;
        }
    }
    iconv_close(cd);
    return out;
}

// Reads the character at *i and moves *i past it; *i must be below s.size(). The lead byte gives
// the length and the top bits, and each following byte adds six. For C5 BC, 0xC5 & 0x1F is 5, and
// 5 << 6 | 0x3C is 0x17C. When the string ends inside a character, *i lands beyond the end, so
// callers loop while i < size rather than testing for equality.
unsigned next_code(const std::string &s, size_t *i)
{
    unsigned char c = (unsigned char)s[*i];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    unsigned v = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < len && *i + k < s.size(); k++)
        v = (v << 6) | ((unsigned char)s[*i + k] & 0x3F);
    *i += len;
    return v;
}

// The no-break space and the wide blanks U+2000 to U+200A end a word too, so the comparison
// doesn't depend on which kind of blank the article has in their place.
bool is_blank(unsigned c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0xA0 || (c >= 0x2000 && c <= 0x200A);
}

// Soft hyphen, zero width space and byte order mark are left out without ending the word: "co",
// U+00AD, "operate" is read as "cooperate".
bool is_invisible(unsigned c)
{
    return c == 0xAD || c == 0x200B || c == 0xFEFF;
}

// The reverse of next_code: 0x17C gives 0xC0 | 5 and 0x80 | 0x3C, the bytes C5 BC again.
void add_utf8(std::string *s, unsigned c)
{
    if (c < 0x80)
        *s += (char)c;
    else if (c < 0x800) {
        *s += (char)(0xC0 | (c >> 6));
        *s += (char)(0x80 | (c & 0x3F));
    } else {
        *s += (char)(0xE0 | (c >> 12));
        *s += (char)(0x80 | ((c >> 6) & 0x3F));
        *s += (char)(0x80 | (c & 0x3F));
    }
}

// The visible text of a page: its words in order, split at blanks and at
// element edges; and the texts that must begin a line (headings, list
// items, terms), each as its first words.
struct page_text {
    // In page order with repeats kept and no empty strings, as compare looks for them one after
    // another.
    std::vector<std::string> words;
    // In page order, one word for each heading, item or term that has text.
    std::vector<std::string> line_starts;
};

// Walks the tree depth first and appends the words of each text node. With stop_at_blocks set, the
// blocks listed below are skipped, so a list item gives its own text and not that of a list nested
// in it: "two<ul><li>deep</li></ul>" gives just "two".
void collect(GumboNode *n, std::vector<std::string> *words, bool stop_at_blocks)
{
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA || n->type == GUMBO_NODE_WHITESPACE) {
        // The word buffer belongs to one text node, so markup inside a word splits it:
        // "<b>bo</b>ld" gives "bo" and "ld". compare still finds both in "bold", as it looks for
        // parts of the text in order.
        std::string s = n->v.text.text, w;
        for (size_t i = 0; i < s.size();) {
            unsigned c = next_code(s, &i);
            if (is_blank(c)) {
                if (!w.empty())
                    words->push_back(w);
                w.clear();
            } else if (!is_invisible(c) && c >= 32)
                add_utf8(&w, c);
        }
        if (!w.empty())
            words->push_back(w);
        return;
    }
    // Comments end here, so their text never counts as visible.
    if (n->type != GUMBO_NODE_ELEMENT)
        return;
    GumboTag t = n->v.element.tag;
    if (t == GUMBO_TAG_HEAD || t == GUMBO_TAG_SCRIPT || t == GUMBO_TAG_STYLE || t == GUMBO_TAG_TEMPLATE)
        return;
    // A skipped block takes its whole subtree with it, but the walk goes on with the siblings
    // after it.
    if (stop_at_blocks && (t == GUMBO_TAG_UL || t == GUMBO_TAG_OL || t == GUMBO_TAG_DL || t == GUMBO_TAG_TABLE ||
                           t == GUMBO_TAG_PRE || t == GUMBO_TAG_DIV || t == GUMBO_TAG_BR))
        return;
    GumboVector *kids = &n->v.element.children;
    for (unsigned i = 0; i < kids->length; i++) {
        // The empty strings are marks and not words; visible_text and find_line_starts both drop
        // them.
        words->push_back("");         // an element edge ends a word
        collect((GumboNode *)kids->data[i], words, stop_at_blocks);
    }
}

// Goes on into the children after it has taken a heading or item, so items of nested lists get
// entries of their own. Preformatted text is left out.
void find_line_starts(GumboNode *n, std::vector<std::string> *starts)
{
    if (n->type != GUMBO_NODE_ELEMENT)
        return;
    GumboTag t = n->v.element.tag;
    if (t == GUMBO_TAG_HEAD || t == GUMBO_TAG_SCRIPT || t == GUMBO_TAG_STYLE || t == GUMBO_TAG_PRE)
        return;
    // The range test relies on gumbo numbering H1 to H6 one after another.
    if ((t >= GUMBO_TAG_H1 && t <= GUMBO_TAG_H6) || t == GUMBO_TAG_LI || t == GUMBO_TAG_DT) {
        std::vector<std::string> w, joined;
        collect(n, &w, true);
        // Words split only by element edges belong together.
        std::string cur;
        for (size_t i = 0; i <= w.size(); i++) {
            if (i == w.size() || w[i].empty()) {
                continue;
            }
            joined.push_back(w[i]);
        }
        // Just the first word is kept: "Chapter one" is looked for as "Chapter". An item without
        // text, such as one holding only a picture, asks for nothing.
        if (!joined.empty())
            starts->push_back(joined[0]);
    }
    GumboVector *kids = &n->v.element.children;
    for (unsigned i = 0; i < kids->length; i++)
        find_line_starts((GumboNode *)kids->data[i], starts);
}

page_text visible_text(const std::string &utf8)
{
    page_text p;
    // gumbo_parse reads up to the first zero byte. The tree belongs to this function and must live
    // until both walks are done; the words are copied out of it, so it can be freed before
    // returning.
    GumboOutput *out = gumbo_parse(utf8.c_str());
    std::vector<std::string> raw;
    collect(out->root, &raw, false);
    for (auto &w : raw)
        if (!w.empty())
            p.words.push_back(w);
    find_line_starts(out->root, &p.line_starts);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return p;
}

// The replacements the importer reported: U+XXXX as "text".
std::map<unsigned, std::string> reported_replacements(const std::string &report)
{
    std::map<unsigned, std::string> m;
    // The match needs the count in brackets after the closing quote, so a replacement that is
    // itself a quote is still read whole: U+201C as """ (2) gives one quote mark. U+2026 as "..."
    // (1) gives the entry 0x2026 with three dots.
    std::regex re("U\\+([0-9A-F]{4,5}) as \"(.*?)\" \\(\\d+\\)");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), re); it != std::sregex_iterator(); ++it)
        m[(unsigned)strtoul((*it)[1].str().c_str(), NULL, 16)] = (*it)[2].str();
    return m;
}

// Turns a word of the page into the form the article should have. A character that isn't in the
// report stays as it was, so if the importer changes one without saying so, the word isn't found
// and compare names it.
std::string replace_reported(const std::string &word, const std::map<unsigned, std::string> &rep)
{
    std::string out;
    for (size_t i = 0; i < word.size();) {
        unsigned c = next_code(word, &i);
        auto r = rep.find(c);
        if (r != rep.end())
            out += r->second;
        else
            add_utf8(&out, c);
    }
    return out;
}

// Makes a line comparable whatever its indentation: blanks at the start are dropped because out is
// still empty, runs become one space, and the end is trimmed. "  a \t b " becomes "a b".
std::string collapse(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else
            out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Checks one page against its article: returns what went wrong, or "".
std::string compare(const std::string &page_utf8, const std::string &markup, const std::string &report)
{
    // Two passes over the same article text: first the words in order, then the line starts. Both
    // look for the words as the report says they were rewritten, and neither stops at the first
    // problem, so one failure message shows several.
    page_text src = visible_text(page_utf8);
    std::vector<std::string> lines = article_lines(markup);
    std::string text;
    for (auto &l : lines)
        text += l + "\n";
    auto rep = reported_replacements(report);
    std::string problems;
    size_t at = 0;
    int missing = 0;
    for (auto &w : src.words) {
        std::string want = replace_reported(w, rep);
        // The search goes on from the end of the last word found, so order counts and a repeated
        // word needs its own place in the article. It looks for a part of the text, so a list mark
        // or bracket next to the word does no harm.
        size_t f = text.find(want, at);
        if (f == std::string::npos) {
            // A missing word leaves the position alone, so the words after it are still looked for
            // from the same place. Five are described at most, each with the 40 bytes before the
            // position.
            if (missing++ < 5)
                problems += "word not in the article (in order): \"" + w + "\" after \"" +
                            text.substr(at > 40 ? at - 40 : 0, 40) + "\"\n";
            continue;
        }
        at = f + want.size();
    }
    // Headings and list items each begin a line (after a list mark).
    size_t line = 0;
    int not_starting = 0;
    for (auto &s : src.line_starts) {
        std::string want = replace_reported(s, rep);
        // Starts at the line of the previous match and not after it, because a heading inside a
        // list item shares one line with that item.
        size_t j = line;
        for (; j < lines.size(); j++) {
            std::string l = collapse(lines[j]);
            // The marks are a bullet, a hyphen, a middle dot, or a number with a full stop, each
            // with a space after it. Being static, the pattern is compiled once.
            static const std::regex mark("^(\xE2\x80\xA2 |- |\xC2\xB7 |[0-9]+\\. )");
            std::string bare = std::regex_replace(l, mark, "", std::regex_constants::format_first_only);
            // The line is tried with its mark and without it. A heading "1. Introduction" gives
            // the word "1.", which is gone from the bare line but begins the whole one.
            if (bare.rfind(want, 0) == 0 || l.rfind(want, 0) == 0)
                break;
        }
        if (j == lines.size()) {
            if (not_starting++ < 5)
                problems += "heading or list item not at a line's start: \"" + s + "\"\n";
        } else
            line = j;
    }
    // U+FFFD is a byte that couldn't be decoded. The other two come from UTF-8 read as a
    // single-byte code page and encoded again: C3 A9 becomes C3 83 C2 A9, and E2 80, which begins
    // the curly quotes, becomes C3 A2 E2 82 AC.
    for (const char *bad : { "\xEF\xBF\xBD", "\xC3\x83\xC2", "\xC3\xA2\xE2\x82\xAC" })
        if (text.find(bad) != std::string::npos)
            problems += std::string("mojibake or a lost character in the article: ") + bad + "\n";
    return problems;
}

// The name becomes part of the test's name, where googletest takes only letters, digits and
// underscores, and it must differ from the others.
struct real_page {
    const char *name;        // test case
    const char *make;        // shell command writing the page to $OUT
    // Used by the test alone; the importer isn't told it and has to find the charset from the
    // page.
    const char *charset;     // what the page is written in, to read it here
};

// Pages from Debian packages that scripts/install-deps.sh installs.
const real_page real_pages[] = {
    { "docbook_utf8_bzip2_manual", "cp /usr/share/doc/bzip2/manual.html \"$OUT\"", "UTF-8" },
    { "docbook_latin1_liblqr_vmaps", "cp /usr/share/doc/liblqr-1-0-dev/html/vmaps.html \"$OUT\"", "WINDOWS-1252" },
    { "docbook_latin1_liblqr_index", "cp /usr/share/doc/liblqr-1-0-dev/html/index.html \"$OUT\"", "WINDOWS-1252" },
    { "docbook_utf8_mime_spec", "cp /usr/share/doc/shared-mime-info/shared-mime-info-spec.html/x34.html \"$OUT\"",
      "UTF-8" },
    { "makedoc_utf8_allegro_changes", "cp /usr/share/doc/allegro4-doc/html/changes.html \"$OUT\"", "UTF-8" },
    { "man2html_bzip2", "zcat /usr/share/man/man1/bzip2.1.gz | man2html | sed 1,2d > \"$OUT\"", "UTF-8" },
};

class RealPage : public ::testing::TestWithParam<real_page> {};

TEST_P(RealPage, EveryWordIsInTheArticleHeadingsAndItemsOnTheirOwnLines)
{
    const real_page &p = GetParam();
    std::string dir = temp_dir("import_test"), out;
    std::string page = dir + "/page.html";
    // The semicolon matters: OUT is set before the shell expands $OUT in the command. Written as a
    // prefix to the command, it would be expanded too early.
    ASSERT_EQ(run("OUT=" + quote(page) + "; " + p.make, &out), 0) << out;
    ASSERT_EQ(run(mkzin + " import -o " + quote(dir + "/issue") + " " + quote(page), &out), 0) << out;
    // Kept apart because out is passed to the later runs as well, while compare needs what import
    // said.
    std::string report = out;
    std::string markup = read_file(dir + "/issue/index.htm");
    ASSERT_FALSE(markup.empty()) << report;
    std::string page_utf8 = to_utf8(read_file(page), p.charset);
    page_text src = visible_text(page_utf8);
    // Without this an empty or undecodable page would pass compare, since it has no words to miss.
    ASSERT_GT(src.words.size(), 50u) << "a real page has text";
    EXPECT_EQ(compare(page_utf8, markup, report), "") << report;
    // Nothing of the reader's markup is broken: every tag closes on its line.
    for (size_t i = markup.find('<'); i != std::string::npos; i = markup.find('<', i + 1)) {
        // From each "<" the first of ">", a line end or "&" must be ">". A tag broken over two
        // lines or with an entity inside it fails here.
        size_t end = markup.find_first_of(">\n&", i);
        if (markup.compare(i, 5, "<PRE>") == 0) {
            // The contents of a PRE are not looked at. i is left on the "<" of the closing tag,
            // and the loop goes on behind it.
            i = markup.find("</PRE>", i);
            ASSERT_NE(i, std::string::npos);
            continue;
        }
        ASSERT_TRUE(end != std::string::npos && markup[end] == '>') << markup.substr(i, 80);
    }
    // The issue is built from the directory import wrote, so the order import, build, check must
    // stay.
    ASSERT_EQ(run(mkzin + " -i test -o " + quote(dir + "/issue.zin") + " " + quote(dir + "/issue"), &out), 0) << out;
    ASSERT_EQ(run(mkzin + " check " + quote(dir + "/issue.zin"), &out), 0) << out;
    EXPECT_NE(out.find("summary: 0 errors"), std::string::npos) << out;
    // A failed ASSERT leaves the test before this line, so the imported issue is still there to
    // look at; after a failed EXPECT it is removed.
    run("rm -rf " + quote(dir), &out);
}

// The function names each test after its table entry instead of its index, so a failure tells
// which page it was.
INSTANTIATE_TEST_SUITE_P(Debian, RealPage, ::testing::ValuesIn(real_pages),
                         [](const ::testing::TestParamInfo<real_page> &i) { return std::string(i.param.name); });

// Pages made here: what they hold, how they are written, what the article
// must show.
struct made_page {
    const char *name;
    // Raw bytes in the charset named next, not UTF-8, so they are written to disk as they are.
    std::string bytes;       // the page as stored
    const char *charset;     // to read it here
    // Compared with the article's CHARSET attribute. With NULL, the word CHARSET must not stand
    // anywhere in the markup.
    const char *declares;    // the CHARSET the article must declare, or NULL for none
};

// Has all nine Polish letters in both cases. It is also the index page of the western_in_central
// case below, where it makes the whole issue Central European.
const std::string polish_text =
    "Zażółć gęślą jaźń. Pchnąć w tę łódź jeża lub ośm skrzyń fig. Ąą Ćć Ęę Łł Ńń Óó Śś Źź Żż, "
    "czyli osiemnaście polskich liter, po raz drugi: zażółć gęślą jaźń, pchnąć w tę łódź jeża.";

// The reverse of to_utf8 for the short pages made here. It calls iconv once, so the result must
// fit in 8192 bytes and each character must exist in the charset.
std::string in_charset(const std::string &utf8, const char *charset)
{
    iconv_t cd = iconv_open(charset, "UTF-8");
    std::string out;
    char *src = (char *)utf8.data();
    size_t left = utf8.size();
    char buf[8192];
    char *dst = buf;
    size_t room = sizeof buf;
    iconv(cd, &src, &left, &dst, &room);
    out.append(buf, dst - buf);
    iconv_close(cd);
    return out;
}

std::vector<made_page> made_pages()
{
    // Stored and declared as ISO-8859-2, while its article must declare WINDOWS-1250. The two
    // differ in some Polish letters: ą is 0xB1 in the first and 0xB9 in the second, so copying the
    // bytes under a new label would fail the comparison.
    std::string polish_page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-2\">"
                              "<title>t</title></head><body><h1>Nagłówek pierwszy</h1><p>" + polish_text +
                              "</p><ul><li>Źródło</li><li>Śnieg</li></ul></body></html>";
    // Has no META tag, so only the bytes themselves tell the code page.
    std::string undeclared = "<html><body><h2>Żółw i jeż</h2><p>" + polish_text + " " + polish_text +
                             "</p></body></html>";
    // The style, script and comment hold the phrases that MadePage expects not to see. The
    // heading's literal is cut before its last "e" because a hex escape takes in all hex digits
    // that follow, and "e" is one.
    std::string western = "\xEF\xBB\xBF<!DOCTYPE html><html><head><style>p { color: red }</style>"
                          "<script>document.write('not text')</script></head><body>"
                          "<!-- a comment, no text --><h3>Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e</h3>"
                          "<p>Fish &amp; chips &lt;tag&gt; &ldquo;quoted&rdquo; &#8364;5 &hellip; na&iuml;ve "
                          "&#x263A; done</p>"
                          "<table><tr><th>Name</th><th>Size</th></tr><tr><td>alpha</td><td>12</td></tr></table>"
                          "<pre class=\"screen\">$ ls -l\n  two  spaces &amp; an &lt;angle&gt;</pre>"
                          "<ol><li>first</li><li>second</li></ol><p align=\"center\">centred</p><p>after</p>"
                          "</body></html>";
    return {
        { "polish_iso_8859_2_declared", in_charset(polish_page, "ISO-8859-2"), "ISO-8859-2", "WINDOWS-1250" },
        { "polish_windows_1250_guessed", in_charset(undeclared, "WINDOWS-1250"), "WINDOWS-1250", "WINDOWS-1250" },
        { "western_utf8_bom_entities_scripts", western, "UTF-8", NULL },
        // As DocBook writes it: a line break inside the BODY tag.
        { "body_tag_over_two_lines",
          "<HTML><HEAD><TITLE>t</TITLE></HEAD><BODY\nCLASS=\"article\"\nBGCOLOR=\"#FFFFFF\"><DIV CLASS=\"article\">"
          "<H1 CLASS=\"title\">Chapter one</H1><P>The text of the page is all here, word for word.</P></DIV>"
          "</BODY></HTML>", "WINDOWS-1252", NULL },
    };
}

class MadePage : public ::testing::TestWithParam<made_page> {};

TEST_P(MadePage, TextComesThroughInTheRightCodePage)
{
    const made_page &p = GetParam();
    std::string dir = temp_dir("import_made"), out;
    write_file(dir + "/page.html", p.bytes);
    ASSERT_EQ(run(mkzin + " import -o " + quote(dir + "/issue") + " " + quote(dir + "/page.html"), &out), 0) << out;
    std::string report = out;
    std::string markup = read_file(dir + "/issue/index.htm");
    // rfind at position 0 tests whether the page begins with the byte order mark; its three bytes
    // are then cut off before decoding.
    std::string page_utf8 = to_utf8(p.bytes.substr(p.bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0), p.charset);
    EXPECT_EQ(compare(page_utf8, markup, report), "") << report << markup;
    if (p.declares)
        EXPECT_NE(markup.find(std::string("CHARSET=\"") + p.declares + "\""), std::string::npos) << markup;
    else
        EXPECT_EQ(markup.find("CHARSET"), std::string::npos) << markup;
    // Looks at the text as shown and not at the markup. The three phrases are forbidden for all
    // the made pages, so a new page must not have them in its visible text.
    std::string shown;
    for (auto &l : article_lines(markup))
        shown += l + "\n";
    EXPECT_EQ(shown.find("not text"), std::string::npos) << "script text shown";
    EXPECT_EQ(shown.find("color: red"), std::string::npos) << "style text shown";
    EXPECT_EQ(shown.find("comment"), std::string::npos) << "a comment shown";
    ASSERT_EQ(run(mkzin + " -i made -o " + quote(dir + "/issue.zin") + " " + quote(dir + "/issue"), &out), 0) << out;
    ASSERT_EQ(run(mkzin + " check " + quote(dir + "/issue.zin"), &out), 0) << out;
    run("rm -rf " + quote(dir), &out);
}

INSTANTIATE_TEST_SUITE_P(Made, MadePage, ::testing::ValuesIn(made_pages()),
                         [](const ::testing::TestParamInfo<made_page> &i) { return std::string(i.param.name); });

TEST(Import, MarkupIsMappedOntoStylesPreListsRowsAndReplacementsAreReported)
{
    std::string dir = temp_dir("import_map"), out;
    // Characters outside ASCII are written as entities, so this test doesn't depend on how the
    // page's charset is found.
    std::string page = "<html><body><h1>Big title</h1><h2>Second</h2><p>Some <b>bold</b>, <em>italic</em> and "
                       "<code>code</code>.</p><pre class=\"screen\">line one\n\tindented</pre>"
                       "<ul><li>one</li><li>two<ul><li>deep</li></ul></li></ul>"
                       "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"
                       "<p>&lsquo;Q&rsquo; &ldquo;R&rdquo; &hellip; &#x263A; &#x4E2D; &#x1F600;</p>"
                       "<pre>" + std::string(100, 'x') + "0123456789</pre></body></html>";
    write_file(dir + "/p.html", page);
    ASSERT_EQ(run(mkzin + " import -o " + quote(dir + "/issue") + " " + quote(dir + "/p.html"), &out), 0) << out;
    std::string m = read_file(dir + "/issue/index.htm");
    // Pieces of the article's raw bytes, each looked for by itself, so their order isn't checked.
    // In Windows-1252 0x95 is the bullet and 0x92 to 0x94 are curly quotes. The tab comes out as
    // eight spaces, and table rows become preformatted lines with two spaces between the cells.
    const char *expected[] = {
        "<FONT CLASS=\"ARIAL25B\">Big title</FONT>", "<FONT CLASS=\"ARIAL20B\">Second</FONT>",
        "<FONT CLASS=\"ARIAL14B\">bold</FONT>", "<FONT CLASS=\"ARIAL14I\">italic</FONT>",
        "<FONT CLASS=\"COUR15\">code</FONT>", "<PRE>line one\n        indented\n</PRE>",
        "\x95 one<BR>", "\x95 two<BR>\n&nbsp;&nbsp;&nbsp;&nbsp;- deep<BR>", "<PRE>a  b\nc  d\n</PRE>",
        // U+2018 would be byte 0x91, a Polish letter code of the reader;
        // U+2019, U+201C and U+201D are 0x92..0x94, which it shows.
        "'Q\x92 \x93R\x94 ...",
    };
    for (const char *e : expected)
        EXPECT_NE(m.find(e), std::string::npos) << "missing: " << e << "\n" << m;
    // Characters no code page holds are reported, with what stands instead.
    EXPECT_NE(out.find("U+2018 as \"'\""), std::string::npos) << out;
    // The opening double quote has its own byte, 0x93, so it is kept and must not be listed as
    // replaced.
    EXPECT_EQ(out.find("U+201C"), std::string::npos) << out;
    EXPECT_NE(out.find("U+2026 as \"...\""), std::string::npos) << out;
    EXPECT_NE(out.find("U+263A as \":)\""), std::string::npos) << out;
    EXPECT_NE(out.find("characters of other scripts, not in Windows-1252, written in Latin letters (first: \"\u4E2D\" as \"zhong\")"),
              std::string::npos) << out;
    EXPECT_NE(out.find("not in Windows-1252 (the code page of this issue) and without a look-alike, written as \"?\": U+1F600"),
              std::string::npos) << out;
    // A preformatted line wider than the text area goes on on the next line.
    EXPECT_NE(m.find("<PRE>" + std::string(100, 'x') + "\n0123456789\n</PRE>"), std::string::npos) << m;
    EXPECT_NE(out.find("1 preformatted lines are wider than the text area"), std::string::npos) << out;
    run("rm -rf " + quote(dir), &out);
}

TEST(Import, LinksBetweenImportedPagesAreRenamedAndPicturesCopied)
{
    std::string dir = temp_dir("import_links"), out;
    ASSERT_EQ(run("mkdir -p " + quote(dir + "/site/img")), 0);
    // The names have spaces and capitals, and the links write the space as %20. To match a link
    // with its file the importer must decode it, and then use the new name in both places: "Other
    // Chapter.html" becomes "other_chapter.htm". gone.png is never made, so its alternative text
    // must stand in for it.
    write_file(dir + "/site/Start Page.html",
               "<p><a href=\"Other%20Chapter.html#part\">to the other</a> <a href=\"http://example.org/\">out</a> "
               "<img src=\"img/Photo One.PNG\" alt=\"a photo\"> <img src=\"gone.png\" alt=\"lost photo\"></p>");
    write_file(dir + "/site/Other Chapter.html", "<h1>Other</h1><p><a href=\"Start%20Page.html\">back</a></p>");
    ASSERT_EQ(run("convert -size 20x10 xc:green " + quote(dir + "/site/img/Photo One.PNG"), &out), 0) << out;
    // The first page given (no index.* among them) becomes index.htm.
    ASSERT_EQ(run(mkzin + " import -o " + quote(dir + "/issue") + " " + quote(dir + "/site/Start Page.html") + " " +
                  quote(dir + "/site/Other Chapter.html"), &out), 0) << out;
    std::string report = out;
    std::string first = read_file(dir + "/issue/index.htm");
    std::string second = read_file(dir + "/issue/other_chapter.htm");
    ASSERT_FALSE(first.empty()) << report;
    // The link back must follow the renaming of the first page to index.htm, although its file was
    // called "Start Page.html".
    EXPECT_NE(second.find("<A HREF=\"index.htm\">back</A>"), std::string::npos) << second;
    EXPECT_NE(first.find("<A HREF=\"other_chapter.htm\">to the other</A>"), std::string::npos) << first;
    EXPECT_NE(first.find("<IMG SRC=\"photo_one.png\">"), std::string::npos) << first;
    EXPECT_NE(first.find("[lost photo]"), std::string::npos) << first;
    EXPECT_NE(first.find("out"), std::string::npos) << first;
    // The address goes to the report and must not be left in the article; the words of the link
    // stay.
    EXPECT_EQ(first.find("example.org"), std::string::npos) << first;
    EXPECT_NE(report.find("links lead out of the imported pages (first: http://example.org/)"), std::string::npos)
        << report;
    EXPECT_NE(report.find("pictures are not local files (first: gone.png)"), std::string::npos) << report;
    EXPECT_EQ(read_file(dir + "/issue/photo_one.png"), read_file(dir + "/site/img/Photo One.PNG"));
    ASSERT_EQ(run(mkzin + " -i links -o " + quote(dir + "/issue.zin") + " " + quote(dir + "/issue"), &out), 0) << out;
    ASSERT_EQ(run(mkzin + " check " + quote(dir + "/issue.zin"), &out), 0) << out;
    EXPECT_NE(out.find("summary: 0 errors"), std::string::npos) << out;
    run("rm -rf " + quote(dir), &out);
}

// Letters the issue's code page lacks get look-alikes, reported with the
// code page's name, never "?": Central European letters in a Western
// issue, and a Western letter on one page of a Central European issue.
TEST(Import, LettersOutsideTheIssuesCodePageGetLookAlikesNamingTheCodePage)
{
    // In the first case ó and á stay, since Windows-1252 has them, while Ł, ź and ř are replaced.
    // In the second the Polish index sets the code page for the whole issue, so the other page
    // keeps its ř but loses è and à. An empty other means an issue of one page.
    struct {
        const char *name;
        std::string index, other;          // UTF-8 pages
        const char *page;                  // the article to look at
        const char *shown;                 // its text as the reader shows it
        const char *codepage;
        std::vector<std::string> reported;
    } cases[] = {
        { "central_in_western", "<p>Caf\u00e9 cr\u00e8me, na\u00efve \u00e0 la fran\u00e7aise; \u0141\u00f3d\u017a, Dvo\u0159\u00e1k</p>", "",
          "index.htm", "Caf\u00e9 cr\u00e8me, na\u00efve \u00e0 la fran\u00e7aise; L\u00f3dz, Dvor\u00e1k", "Windows-1252",
          { "U+0141 as \"L\"", "U+017A as \"z\"", "U+0159 as \"r\"" } },
        { "western_in_central", "<p>" + polish_text + "</p>", "<p>Merci, cr\u00e8me \u00e0 Dvo\u0159\u00e1k</p>",
          "thanks.htm", "Merci, creme a Dvo\u0159\u00e1k", "Windows-1250",
          { "U+00E8 as \"e\"", "U+00E0 as \"a\"" } },
    };
    for (auto &c : cases) {
        std::string dir = temp_dir("import_lookalike"), out;
        write_file(dir + "/index.html", "<html><head><meta charset=utf-8></head><body>" + c.index + "</body></html>");
        std::string args = quote(dir + "/index.html");
        if (!c.other.empty()) {
            write_file(dir + "/thanks.html", "<html><head><meta charset=utf-8></head><body>" + c.other + "</body></html>");
            args += " " + quote(dir + "/thanks.html");
        }
        ASSERT_EQ(run(mkzin + " import -o " + quote(dir + "/issue") + " " + args, &out), 0) << c.name << out;
        std::string shown;
        for (auto &l : article_lines(read_file(dir + "/issue/" + c.page)))
            shown += l;
        // Trims the blanks at both ends. If the text is all blanks, the first erase empties it,
        // and npos + 1 wraps to 0 in the second, which is then harmless.
        shown.erase(0, shown.find_first_not_of(' '));
        shown.erase(shown.find_last_not_of(' ') + 1);
        EXPECT_EQ(shown, c.shown) << c.name << "\n" << out;
        EXPECT_EQ(shown.find('?'), std::string::npos) << c.name;
        // Takes just the report line of the page in question, from its name to the line end, so a
        // replacement reported for another page doesn't satisfy the checks.
        std::string line = std::string(c.page) + ": ";
        size_t at = out.find(line);
        ASSERT_NE(at, std::string::npos) << c.name << "\n" << out;
        std::string report = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(report.find(std::string("not in ") + c.codepage + " (the code page of this issue), written as look-alikes"),
                  std::string::npos) << c.name << "\n" << out;
        for (auto &r : c.reported)
            EXPECT_NE(report.find(r), std::string::npos) << c.name << ": " << r << "\n" << out;
        // Searched in the whole output, so no page of the issue may fall back to a question mark.
        EXPECT_EQ(out.find("written as \"?\""), std::string::npos) << c.name << "\n" << out;
        run("rm -rf " + quote(dir), &out);
    }
}

// A link made only of a picture keeps a text link after the picture
// (alternative text, else the article's name) and is reported; a link with
// text of its own stays as it was. Names with letters outside ASCII are
// transliterated, not turned into "_".
TEST(Import, PictureLinksKeepATextLinkAndNamesAreTransliterated)
{
    std::string dir = temp_dir("import_piclinks"), out;
    ASSERT_EQ(run("mkdir -p " + quote(dir + "/site")), 0);
    for (const char *pic : { "Storm \u017c\u00f3\u0142w.jpg", "Next.png", "Ca\u00f1\u00f3n.png" })
        ASSERT_EQ(run("convert -size 20x10 xc:red " + quote(dir + "/site/" + pic), &out), 0) << out;
    // Three links to the same page: a picture without alternative text, one with it, and one
    // followed by words of its own. They should give "[b.htm]", "[Next page]" and plain "more".
    write_file(dir + "/site/a.html",
               "<meta charset=utf-8><p>start <a href=b.html><img src=\"Storm%20\u017c\u00f3\u0142w.jpg\"></a> "
               "<a href=b.html><img src=Next.png alt=\"Next page\"></a> "
               "<a href=b.html><img src=\"Ca\u00f1\u00f3n.png\"> more</a></p>");
    write_file(dir + "/site/b.html", "<p>the second page</p>");
    ASSERT_EQ(run(mkzin + " import -o " + quote(dir + "/issue") + " " + quote(dir + "/site/a.html") + " " +
                  quote(dir + "/site/b.html"), &out), 0) << out;
    std::string m = read_file(dir + "/issue/index.htm");
    const char *expected[] = {
        "<IMG SRC=\"storm_zolw.jpg\"><BR>\n<A HREF=\"b.htm\">[b.htm]</A>",
        "<IMG SRC=\"next.png\"><BR>\n<A HREF=\"b.htm\">[Next page]</A>",
        "<IMG SRC=\"canon.png\"><BR>\n<A HREF=\"b.htm\">more</A>",
    };
    for (const char *e : expected)
        EXPECT_NE(m.find(e), std::string::npos) << "missing: " << e << "\n" << m;
    // The third picture's link has its own words, so no bracketed link may be added for it.
    EXPECT_EQ(m.find("[canon"), std::string::npos) << m;
    // Counts two, since the third link has text. The picture is named as the page writes it, with
    // %20, and not by its new name.
    EXPECT_NE(out.find("index.htm: 2 pictures are links (first: Storm%20"), std::string::npos) << out;
    // The new name changes only what the file is called; the picture's bytes must be the same.
    EXPECT_EQ(read_file(dir + "/issue/storm_zolw.jpg"), read_file(dir + "/site/Storm \u017c\u00f3\u0142w.jpg"));
    ASSERT_EQ(run(mkzin + " -i links -o " + quote(dir + "/issue.zin") + " " + quote(dir + "/issue"), &out), 0) << out;
    ASSERT_EQ(run(mkzin + " check " + quote(dir + "/issue.zin"), &out), 0) << out;
    EXPECT_NE(out.find("summary: 0 errors"), std::string::npos) << out;
    run("rm -rf " + quote(dir), &out);
}

}  // namespace
