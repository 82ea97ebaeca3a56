// Tests of mkzin import on whole sites and other scripts: folders walked
// with their subfolders and every link between the pages kept, files that
// are no pages by their content left out and reported, a real Russian page
// (a man page of man-db, as man2html writes it) in Latin letters with each
// change reported by line, --strict, the shape of tables, nested lists,
// sub- and superscripts and non-breaking blanks, and galleries for the
// pictures no page shows.
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include "authoring.h"

namespace {

std::string shown_text(const std::string &markup)
{
    std::string s;
    for (auto &l : article_lines(markup))
        s += l + "\n";
    return s;
}

// The link targets of an article's markup, in order.
std::vector<std::string> links_of(const std::string &markup)
{
    std::vector<std::string> out;
    std::regex re("<A HREF=\"([^\"]*)\">");
    for (auto it = std::sregex_iterator(markup.begin(), markup.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

std::vector<std::string> pictures_of(const std::string &markup)
{
    std::vector<std::string> out;
    std::regex re("<IMG SRC=\"([^\"]*)\">");
    for (auto it = std::sregex_iterator(markup.begin(), markup.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

// The articles reached from index.htm by links, and the pictures they show.
void reach(const std::string &folder, std::set<std::string> *articles, std::set<std::string> *shown)
{
    std::vector<std::string> todo = { "index.htm" };
    while (!todo.empty()) {
        std::string a = todo.back();
        todo.pop_back();
        if (!articles->insert(a).second)
            continue;
        std::string m = read_file(folder + "/" + a);
        // A link to a place ("a.htm#x", "#x") reaches its article.
        for (auto &l : links_of(m))
            if (l[0] != '#')
                todo.push_back(l.substr(0, l.find('#')));
        for (auto &p : pictures_of(m))
            shown->insert(p);
    }
}

// "SOURCE -> NAME" lines of the import's report.
std::map<std::string, std::string> imported_as(const std::string &report)
{
    std::map<std::string, std::string> m;
    std::regex re("^(/[^\\n]*) -> ([^ \\n]+) \\(");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), re, std::regex_constants::match_not_null);
         it != std::sregex_iterator(); ++it)
        m[(*it)[1].str()] = (*it)[2].str();
    return m;
}

std::map<std::string, std::string> imported_lines(const std::string &report)
{
    std::map<std::string, std::string> m;
    size_t at = 0;
    while (at < report.size()) {
        size_t nl = report.find('\n', at);
        std::string line = report.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? report.size() : nl + 1;
        size_t arrow = line.find(" -> ");
        if (line.empty() || line[0] != '/' || arrow == std::string::npos)
            continue;
        size_t end = line.find(' ', arrow + 4);
        m[line.substr(0, arrow)] = line.substr(arrow + 4, end - arrow - 4);
    }
    return m;
}

// A site two folder levels deep: pages linking up, down and across, a link
// to a folder (its index), the same file name in three folders, a picture
// in the deepest folder, and a JPEG and a text file named as pages.
TEST(ImportSite, SubfoldersAreWalkedEveryLinkKeptAndFilesThatAreNoPagesLeftOut)
{
    std::string dir = temp_dir("import_site"), out;
    std::string site = dir + "/site";
    ASSERT_EQ(run("mkdir -p " + quote(site + "/guide/setup") + " " + quote(site + "/.hidden")), 0);
    struct { const char *path, *body; } pages[] = {
        { "index.html", "<h1>Home</h1><p><a href=\"guide/index.html\">Guide</a></p><p><a href=\"guide/setup/\">Setup</a>"
                        "</p><p><a href=\"news.html#latest\">News</a></p>" },
        { "news.html", "<h1>News</h1><p><a href=\"guide/setup/install.html\">Install</a></p>"
                       "<p><a href=\"./index.html\">Home</a></p>" },
        { "guide/index.html", "<h1>Guide</h1><p><a href=\"../index.html\">Home</a></p>"
                              "<p><a href=\"setup/install.html\">Install</a></p><p><a href=\"setup/index.html\">Setup</a></p>" },
        { "guide/setup/index.html", "<h1>Setup</h1><p><a href=\"../../news.html\">News</a></p>"
                                    "<p><a href=\"install.html\">Install</a></p>" },
        { "guide/setup/install.html", "<h1>Install</h1><p><img src=\"shot.png\" alt=\"shot\"></p>"
                                      "<p><a href=\"../index.html\">Guide</a></p><p><a href=\"/" "\">root</a></p>"
                                      "<p><a href=\"../../index.html\">Home</a></p>" },
    };
    for (auto &p : pages)
        write_file(site + "/" + p.path, std::string("<html><body>") + p.body + "</body></html>");
    ASSERT_EQ(run("convert -size 30x20 xc:navy " + quote(site + "/guide/setup/shot.png"), &out), 0) << out;
    ASSERT_EQ(run("cp /usr/share/backgrounds/mate/nature/Dune.jpg " + quote(site + "/guide/photo.htm")), 0);
    write_file(site + "/notes.html", "Just a line of text, no markup at all.\n");
    write_file(site + "/.hidden/secret.html", "<p>not walked</p>");
    ASSERT_EQ(run(mkzin + " import -o " + quote(dir + "/issue") + " " + quote(site), &out), 0) << out;
    std::string report = out;
    auto names = imported_lines(report);
    std::set<std::string> articles;
    for (auto &p : pages) {
        std::string src = site + "/" + p.path;
        ASSERT_EQ(names.count(src), 1u) << src << " not imported\n" << report;
        EXPECT_TRUE(articles.insert(names[src]).second) << "two pages named " << names[src];
    }
    EXPECT_EQ(names[site + "/index.html"], "index.htm");
    EXPECT_EQ(names[site + "/guide/index.html"], "guide_index.htm");
    EXPECT_EQ(names[site + "/guide/setup/index.html"], "guide_setup_index.htm");
    // Every link of every article leads to an article of the issue, the
    // one its page linked to.
    std::map<std::string, std::vector<std::string>> expected = {
        { "index.htm", { "guide_index.htm", "guide_setup_index.htm", "news.htm" } },
        { "news.htm", { "guide_setup_install.htm", "index.htm" } },
        { "guide_index.htm", { "index.htm", "guide_setup_install.htm", "guide_setup_index.htm" } },
        { "guide_setup_index.htm", { "news.htm", "guide_setup_install.htm" } },
        { "guide_setup_install.htm", { "guide_index.htm", "index.htm" } },
    };
    for (auto &e : expected) {
        std::string m = read_file(dir + "/issue/" + e.first);
        EXPECT_EQ(links_of(m), e.second) << e.first << "\n" << m;
    }
    EXPECT_NE(read_file(dir + "/issue/guide_setup_install.htm").find("<IMG SRC=\"shot.png\">"), std::string::npos);
    // Files named as pages that are none by their content: reported, left out.
    EXPECT_NE(report.find(site + "/guide/photo.htm: not a web page by its content (it is a JPEG picture); left out"),
              std::string::npos) << report;
    EXPECT_NE(report.find(site + "/notes.html: not a web page by its content (it holds no HTML markup); left out"),
              std::string::npos) << report;
    EXPECT_EQ(report.find("secret"), std::string::npos) << report;
    std::string listing;
    run("ls " + quote(dir + "/issue"), &listing);
    EXPECT_EQ(listing, "guide_index.htm\nguide_setup_index.htm\nguide_setup_install.htm\nindex.htm\nnews.htm\nshot.png\n");
    ASSERT_EQ(run(mkzin + " -i site -o " + quote(dir + "/site.zin") + " " + quote(dir + "/issue"), &out), 0) << out;
    ASSERT_EQ(run(mkzin + " check " + quote(dir + "/site.zin"), &out), 0) << out;
    EXPECT_NE(out.find("summary: 0 errors"), std::string::npos) << out;
    run("rm -rf " + quote(dir), &out);
}

// Visible text of a page as it stands in the page (tags left out, entities
// decoded by the shell's man2html output being plain): the '?' it holds.
int question_marks(const std::string &text)
{
    int n = 0;
    for (char c : text)
        n += c == '?';
    return n;
}

// A real Russian web page: man-db's Russian manual page of apropos, as
// man2html writes it, imported --code-pages-only. Its text reads in Latin letters, its headings as
// the BGN/PCGN romanisation writes them; no "?" stands for a letter; each
// changed line is reported with the page's file and line, and the counts
// add up to the article's total. --strict makes the same import an error
// that writes nothing.
TEST(ImportSite, ARealRussianPageReadsInLatinLettersWithoutQuestionMarks)
{
    std::string dir = temp_dir("import_russian"), out;
    std::string page = dir + "/apropos.html";
    ASSERT_EQ(run("zcat /usr/share/man/ru/man1/apropos.1.gz | man2html | sed 1,2d > " + quote(page), &out), 0) << out;
    std::string src = read_file(page);
    ASSERT_NE(src.find("ОПИСАНИЕ"), std::string::npos) << "the page is Russian";
    ASSERT_EQ(run(mkzin + " import --code-pages-only -o " + quote(dir + "/issue") + " " + quote(page), &out), 0) << out;
    std::string report = out;
    std::string markup = read_file(dir + "/issue/index.htm");
    std::string shown = shown_text(markup);
    for (const char *w : { "NAZVANIYE", "SINTAKSIS", "OPISANIYE", "poisk", "spravochnykh stranits", "klyuchevoye slovo" })
        EXPECT_NE(shown.find(w), std::string::npos) << w << "\n" << shown.substr(0, 2000);
    // Only the page's own question marks (the option -? and the like).
    std::string src_text = shown_text("<BODY>" + std::regex_replace(src, std::regex("<[^>]*>"), "") + "</BODY>");
    EXPECT_EQ(question_marks(shown), question_marks(src_text)) << shown;
    // No Cyrillic letter is left (Latin letters beyond ASCII, as the
    // romanisation's "ë", are ones Windows-1252 holds).
    for (size_t i = 0; i < shown.size();) {
        unsigned char c = (unsigned char)shown[i];
        unsigned code = c;
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : 3;
        if (len == 2)
            code = ((c & 0x1F) << 6) | (shown[i + 1] & 0x3F);
        if (len == 3)
            code = ((c & 0x0F) << 12) | ((shown[i + 1] & 0x3F) << 6) | (shown[i + 2] & 0x3F);
        ASSERT_FALSE(code >= 0x400 && code < 0x530) << std::hex << code;
        i += len;
    }
    std::smatch total;
    ASSERT_TRUE(std::regex_search(report, total, std::regex("index.htm: (\\d+) characters of other scripts, not in "
                                                            "Windows-1252, written in Latin letters"))) << report;
    long sum = 0, lines = 0;
    std::regex per_line(quote(page).substr(1, page.size()) + ":(\\d+): (\\d+) characters written otherwise: ");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), per_line); it != std::sregex_iterator(); ++it) {
        sum += std::stol((*it)[2].str());
        lines++;
    }
    EXPECT_GT(lines, 50) << report.substr(0, 2000);
    EXPECT_EQ(sum, std::stol(total[1].str())) << "the per-line counts add up to the page's total";
    EXPECT_NE(report.find(page + ":9: 8 characters written otherwise: \"НАЗВАНИЕ\" as \"NAZVANIYE\""), std::string::npos)
        << report.substr(0, 2000);
    // --strict: any replacement is an error, and nothing is written.
    EXPECT_EQ(run(mkzin + " import --code-pages-only --strict -o " + quote(dir + "/strict") + " " + quote(page), &out), 1)
        << out;
    EXPECT_NE(out.find("--strict: " + total[1].str() + " characters would be written otherwise"), std::string::npos)
        << out.substr(out.size() > 500 ? out.size() - 500 : 0);
    EXPECT_NE(access((dir + "/strict").c_str(), F_OK), 0) << "--strict left a folder behind";
    // A page that needs no replacement imports under --strict as usual.
    write_file(dir + "/plain.html", "<p>Caf\xC3\xA9 cr\xC3\xA8me</p>");
    EXPECT_EQ(run(mkzin + " import --strict -o " + quote(dir + "/plain") + " " + quote(dir + "/plain.html"), &out), 0)
        << out;
    run("rm -rf " + quote(dir), &out);
}

// The same real Russian page imported as it is: an article in UTF-8 with
// its Cyrillic letters and not a letter changed (so --strict imports it
// too); man2html's table of contents ("#lbAB" ...) stays links to the
// places its headings mark, each place where its heading's text begins; the
// issue builds and checks clean. A page of Western text beside it stays in
// its code page.
TEST(ImportSite, ARealRussianPageIsWrittenInUtf8WithItsLettersAndItsTableOfContents)
{
    std::string dir = temp_dir("import_russian_utf8"), out;
    std::string page = dir + "/site/apropos.html";
    ASSERT_EQ(run("mkdir -p " + quote(dir + "/site")), 0);
    ASSERT_EQ(run("zcat /usr/share/man/ru/man1/apropos.1.gz | man2html | sed 1,2d > " + quote(page), &out), 0) << out;
    write_file(dir + "/site/index.html", "<h1>Caf\xC3\xA9</h1><p><a href=\"apropos.html#lbAD\">apropos</a></p>");
    ASSERT_EQ(run(mkzin + " import --strict -o " + quote(dir + "/issue") + " " + quote(dir + "/site"), &out), 0) << out;
    std::string report = out;
    auto names = imported_lines(report);
    std::string name = names[page];
    ASSERT_FALSE(name.empty()) << report;
    std::string markup = read_file(dir + "/issue/" + name);
    EXPECT_EQ(markup.rfind("<HTML><HEAD><META CHARSET=\"UTF-8\"></HEAD>", 0), 0u) << markup.substr(0, 200);
    // The article's text, in UTF-8 as it stands (its tags left out).
    std::string shown = std::regex_replace(markup, std::regex("<[^>]*>"), "");
    for (const char *w : { "НАЗВАНИЕ", "СИНТАКСИС", "ОПИСАНИЕ", "поиск в именах справочных страниц" })
        EXPECT_NE(shown.find(w), std::string::npos) << w << "\n" << shown.substr(0, 2000);
    std::string src = read_file(page);
    std::string src_text = shown_text("<BODY>" + std::regex_replace(src, std::regex("<[^>]*>"), "") + "</BODY>");
    EXPECT_EQ(question_marks(shown), question_marks(src_text)) << shown;
    EXPECT_EQ(report.find("characters written otherwise"), std::string::npos) << report;
    // The table of contents: every "#lb.." of the page a link to a place
    // the article marks, the place where the heading's text begins.
    std::vector<std::string> toc;
    for (auto &l : links_of(markup))
        if (l.rfind("#LB", 0) == 0)
            toc.push_back(l);
    EXPECT_GE(toc.size(), 8u) << markup;
    for (auto &l : toc)
        EXPECT_NE(markup.find("<A NAME=\"" + l.substr(1) + "\"></A>"), std::string::npos) << l;
    EXPECT_NE(markup.find("<A NAME=\"LBAB\"></A><FONT CLASS=\"ARIAL20B\">НАЗВАНИЕ"), std::string::npos)
        << markup.substr(0, 1500);
    // The Western page: in its code page, its link to the other page's place kept.
    std::string index = read_file(dir + "/issue/index.htm");
    EXPECT_EQ(index.find("CHARSET"), std::string::npos) << index;
    EXPECT_NE(index.find("Caf\xE9"), std::string::npos) << index;
    EXPECT_EQ(links_of(index), std::vector<std::string>{ name + "#LBAD" });
    ASSERT_EQ(run(mkzin + " -i ru -o " + quote(dir + "/ru.zin") + " " + quote(dir + "/issue"), &out), 0) << out;
    ASSERT_EQ(run(mkzin + " check " + quote(dir + "/ru.zin"), &out), 0) << out;
    EXPECT_NE(out.find("summary: 0 errors"), std::string::npos) << out;
    run("rm -rf " + quote(dir), &out);
}

// Ids of any element and A names become places; links to them stay links
// to the place: "#x" within the page, "b.html#x" to a page in a subfolder
// and back up, "%XX" in a link decoded to meet a Cyrillic id, the page's
// own name with "#x" as "#x". A link to a place no page marks leads to the
// article's top and is reported. The issue checks clean.
TEST(ImportSite, IdsAndNamesStayPlacesAndLinksToThemLeadThere)
{
    std::string dir = temp_dir("import_places"), out;
    std::string site = dir + "/site";
    ASSERT_EQ(run("mkdir -p " + quote(site + "/sub")), 0);
    write_file(site + "/index.html",
               "<h1>Guide</h1><ul><li><a href=\"#one\">One</a></li><li><a href=\"#two\">Two</a></li>"
               "<li><a href=\"#%D1%80%D0%B0%D0%B7\">Раз</a></li><li><a href=\"index.html#one\">Again</a></li>"
               "<li><a href=\"sub/b.html#deep\">Deep</a></li><li><a href=\"#nowhere\">Lost</a></li>"
               "<li><a href=\"sub/b.html#gone\">Gone</a></li></ul>"
               "<h2 id=\"one\">Section one</h2><p>text</p><a name=\"two\"></a><h2>Section two</h2>"
               "<h2 id=\"раз\">Раздел</h2><p>текст</p>");
    write_file(site + "/sub/b.html", "<h1>B</h1><p id=\"deep\">Deep text</p><p><a href=\"../index.html#two\">up</a></p>");
    ASSERT_EQ(run(mkzin + " import -o " + quote(dir + "/issue") + " " + quote(site), &out), 0) << out;
    std::string report = out;
    std::string b = imported_lines(report)[site + "/sub/b.html"];
    ASSERT_FALSE(b.empty()) << report;
    std::string index = read_file(dir + "/issue/index.htm"), bm = read_file(dir + "/issue/" + b);
    std::string raz = "-D1-80-D0-B0-D0-B7";
    EXPECT_EQ(links_of(index), (std::vector<std::string>{ "#ONE", "#TWO", "#" + raz, "#ONE", b + "#DEEP", "index.htm", b }))
        << index;
    EXPECT_EQ(links_of(bm), std::vector<std::string>{ "index.htm#TWO" }) << bm;
    EXPECT_NE(index.find("<A NAME=\"ONE\"></A><FONT CLASS=\"ARIAL20B\">Section one"), std::string::npos) << index;
    EXPECT_NE(index.find("<A NAME=\"TWO\"></A><FONT CLASS=\"ARIAL20B\">Section two"), std::string::npos) << index;
    EXPECT_NE(index.find("<A NAME=\"" + raz + "\"></A><FONT CLASS=\"ARIAL20B\">Раздел"), std::string::npos) << index;
    EXPECT_NE(bm.find("<A NAME=\"DEEP\"></A>Deep text"), std::string::npos) << bm;
    EXPECT_NE(report.find("index.htm: 2 links lead to places their pages do not mark (first: #NOWHERE)"),
              std::string::npos) << report;
    ASSERT_EQ(run(mkzin + " -i places -o " + quote(dir + "/p.zin") + " " + quote(dir + "/issue"), &out), 0) << out;
    ASSERT_EQ(run(mkzin + " check " + quote(dir + "/p.zin"), &out), 0) << out;
    EXPECT_NE(out.find("summary: 0 errors"), std::string::npos) << out;
    run("rm -rf " + quote(dir), &out);
}

// Shapes that the reader's markup has no tag for: a table of text in
// aligned columns (preformatted) where it fits the text area, in rows where
// it does not or holds links; nested lists indented; x^2 and H_2O; a
// non-breaking blank kept as one.
TEST(ImportSite, TablesListsScriptsAndNonBreakingBlanksKeepTheirShape)
{
    std::string dir = temp_dir("import_shape"), out;
    std::string wide(60, 'w');
    write_file(dir + "/other.html", "<p>other</p>");
    write_file(dir + "/index.html",
               "<meta charset=utf-8><table><caption>Sizes</caption><tr><th>Name</th><th>Size</th></tr>"
               "<tr><td>alpha</td><td>12 kB</td></tr><tr><td>beta gamma</td><td>7</td></tr></table>"
               "<table><tr><td>" + wide + "</td><td>" + wide + "</td></tr></table>"
               "<table><tr><td><a href=\"other.html\">other</a></td><td>x</td></tr></table>"
               "<ul><li>one<ul><li>two<ol><li>three</li></ol></li></ul></li><li>back</li></ul>"
               "<p>E = mc<sup>2</sup>, H<sub>2</sub>O, 10<sup>-3</sup>, note<sup>[1]</sup></p><p>10&nbsp;km and 5\xC2\xA0kg</p>");
    ASSERT_EQ(run(mkzin + " import -o " + quote(dir + "/issue") + " " + quote(dir + "/index.html") + " " +
                  quote(dir + "/other.html"), &out), 0) << out;
    std::string m = read_file(dir + "/issue/index.htm");
    const char *expected[] = {
        "Sizes<BR>\n<BR>\n<PRE>Name        Size\n-----------------\nalpha       12 kB\nbeta gamma  7\n</PRE>",
        "<BR>\n", "<A HREF=\"other.htm\">other</A> | x<BR>",
        "\x95 one<BR>\n&nbsp;&nbsp;&nbsp;&nbsp;- two<BR>\n&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;1. three<BR>\n"
        "\x95 back<BR>",
        "E = mc^2, H_2O, 10^(-3), note^[1]", "10&nbsp;km and 5&nbsp;kg",
    };
    for (const char *e : expected)
        EXPECT_NE(m.find(e), std::string::npos) << "missing: " << e << "\n" << m;
    // The wide table stands in rows, each cell's text whole.
    EXPECT_NE(m.find(wide + " | " + wide), std::string::npos) << m;
    EXPECT_EQ(m.find("<PRE>" + wide), std::string::npos) << m;
    ASSERT_EQ(run(mkzin + " -i shape -o " + quote(dir + "/issue.zin") + " " + quote(dir + "/issue"), &out), 0) << out;
    ASSERT_EQ(run(mkzin + " check " + quote(dir + "/issue.zin"), &out), 0) << out;
    run("rm -rf " + quote(dir), &out);
}

// Photos given to import, and a picture lying in the site's folder that no
// page shows, are shown by gallery articles linked from the index; a
// picture a page shows is not repeated there.
TEST(ImportSite, PhotosNoPageShowsGetAGalleryLinkedFromTheIndex)
{
    std::string dir = temp_dir("import_gallery"), out;
    ASSERT_EQ(run("mkdir -p " + quote(dir + "/site/img") + " " + quote(dir + "/photos")), 0);
    write_file(dir + "/site/index.html", "<h1>Home</h1><p><img src=\"img/shown.png\"></p>");
    ASSERT_EQ(run("convert -size 20x10 xc:red " + quote(dir + "/site/img/shown.png") + " && convert -size 20x10 "
                  "xc:blue " + quote(dir + "/site/img/loose.png")), 0);
    std::vector<std::string> photos;
    std::string args;
    for (const char *p : { "Aqua.jpg", "Blinds.jpg", "Dune.jpg", "FreshFlower.jpg", "Garden.jpg", "GreenMeadow.jpg",
                           "LadyBird.jpg" })
        photos.push_back(std::string("/usr/share/backgrounds/mate/nature/") + p);
    for (int k = 0; k < 2; k++)
        for (auto &p : photos) {
            std::string copy = dir + "/photos/" + std::to_string(k) + p.substr(p.rfind('/') + 1);
            ASSERT_EQ(run("cp " + quote(p) + " " + quote(copy)), 0);
            args += " " + quote(copy);
        }
    ASSERT_EQ(run(mkzin + " import -o " + quote(dir + "/issue") + " " + quote(dir + "/site") + args, &out), 0) << out;
    std::string report = out;
    std::set<std::string> articles, shown;
    reach(dir + "/issue", &articles, &shown);
    auto names = imported_lines(report);
    for (auto &n : names)
        if (n.second.find(".htm") == std::string::npos)
            EXPECT_EQ(shown.count(n.second), 1u) << n.first << " as " << n.second << " cannot be reached\n" << report;
    EXPECT_EQ(names.size(), 1u + 2 + 14);
    EXPECT_TRUE(articles.count("gallery.htm") && articles.count("gallery2.htm")) << report;
    std::string first = read_file(dir + "/issue/gallery.htm");
    EXPECT_EQ(pictures_of(first).size(), 12u);
    EXPECT_EQ(pictures_of(read_file(dir + "/issue/gallery2.htm")).size(), 3u);
    EXPECT_EQ(first.find("shown.png"), std::string::npos) << "a picture a page shows is not repeated";
    EXPECT_NE(read_file(dir + "/issue/index.htm").find("<A HREF=\"gallery.htm\">Pictures (15)</A>"), std::string::npos);
    EXPECT_NE(first.find("0Aqua.jpg<BR>"), std::string::npos) << "a picture's file name stands under it\n" << first;
    ASSERT_EQ(run(mkzin + " -i gallery -o " + quote(dir + "/g.zin") + " " + quote(dir + "/issue"), &out), 0) << out;
    ASSERT_EQ(run(mkzin + " check " + quote(dir + "/g.zin"), &out), 0) << out;
    EXPECT_NE(out.find("summary: 0 errors"), std::string::npos) << out;
    run("rm -rf " + quote(dir), &out);
}

// Pages given side by side that no link from the index reaches (as the
// pages of a man page folder, or of a site linked only from outside) are
// linked from the end of the index by their paths, so every page can be
// reached from it; a page one of them links to is not listed again, one
// the index reaches is not listed at all. In a UTF-8 index (a Russian
// page) the list is in UTF-8 too, its names as they are.
TEST(ImportSite, PagesNoLinkFromTheIndexReachesAreLinkedFromItsEnd)
{
    struct site_case {
        const char *name;
        const char *index_body;
    } cases[] = {
        { "latin", "<h1>Home</h1><p>Read <a href=\"a.html\">the first part</a>.</p>" },
        { "russian", "<h1>Главная</h1><p>Читайте <a href=\"a.html\">первую часть</a>.</p>" },
    };
    for (const site_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = temp_dir((std::string("import_unreached_") + c.name).c_str()), out;
        ASSERT_EQ(run("mkdir -p " + quote(dir + "/site/notes & more")), 0);
        write_file(dir + "/site/index.html", std::string("<meta charset=\"utf-8\">") + c.index_body);
        write_file(dir + "/site/a.html", "<p>Part one, back to <a href=\"index.html\">home</a>.</p>");
        write_file(dir + "/site/b.html", "<p>Part two; see <a href=\"c.html\">part three</a>.</p>");
        write_file(dir + "/site/c.html", "<p>Part three.</p>");
        write_file(dir + "/site/notes & more/día.html", "<meta charset=\"utf-8\"><p>Notes.</p>");
        ASSERT_EQ(run(mkzin + " import -o " + quote(dir + "/issue") + " " + quote(dir + "/site"), &out), 0) << out;
        std::string report = out;
        EXPECT_NE(report.find("2 pages no link from index.htm reaches are linked from its end"), std::string::npos)
            << report;
        std::set<std::string> articles, shown;
        reach(dir + "/issue", &articles, &shown);
        auto names = imported_lines(report);
        EXPECT_EQ(names.size(), 5u) << report;
        for (auto &n : names)
            EXPECT_EQ(articles.count(n.second), 1u) << n.first << " as " << n.second << " cannot be reached\n" << report;
        std::string index = read_file(dir + "/issue/index.htm");
        std::vector<std::string> links = links_of(index);
        std::string listed = names[dir + "/site/notes & more/día.html"];
        EXPECT_EQ(links, (std::vector<std::string>{ "a.htm", "b.htm", listed })) << index;
        EXPECT_NE(index.find("More pages"), std::string::npos) << index;
        // The names as the article's bytes hold them: in Windows-1252, or
        // in UTF-8 as they are.
        std::string name = std::string(c.name) == "russian" ? "notes &amp; more/día.html" : "notes &amp; more/d\xED" "a.html";
        EXPECT_NE(index.find(">b.html</A>"), std::string::npos) << index;
        EXPECT_NE(index.find(">" + name + "</A>"), std::string::npos) << index;
        ASSERT_EQ(run(mkzin + " -i unreached -o " + quote(dir + "/u.zin") + " " + quote(dir + "/issue"), &out), 0)
            << out;
        ASSERT_EQ(run(mkzin + " check " + quote(dir + "/u.zin"), &out), 0) << out;
        EXPECT_NE(out.find("summary: 0 errors"), std::string::npos) << out;
        run("rm -rf " + quote(dir), &out);
    }
}

}  // namespace
