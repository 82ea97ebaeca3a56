// tests/export/export_helpers.h - helpers of the export tests: running
// mkzin, issues to export (the demo, one imported from real pages, small
// ones written here), the reader's own plain text of an issue's articles
// (through its unpacking and checks), and the text of exported pages as a
// parser reads them (libxml2), folded the same way.
#ifndef PAGINOR_TESTS_EXPORT_HELPERS_H
#define PAGINOR_TESTS_EXPORT_HELPERS_H
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>
#include <allegro.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>
#include "../text/compile_fixture.h"
#include "issue/issue.h"
#include "issue/mapload.h"
#include "issue/jpeg.h"
#include "text/plain_text.h"

// The folders made below, removed with what they hold when the program ends.
static inline std::vector<std::string> &ex_made_dirs(void)
{
    static std::vector<std::string> dirs;
    return dirs;
}

static inline void ex_remove_made_dirs(void)
{
    for (const std::string &d : ex_made_dirs())
        if (d.compare(0, 5, "/tmp/") == 0 && d.find('\'') == std::string::npos)
            if (system(("rm -rf '" + d + "'").c_str()) != 0)
                fprintf(stderr, "%s stays behind\n", d.c_str());
}

static inline std::string ex_temp_dir(const char *what)
{
    char buf[256];
    snprintf(buf, sizeof buf, "/tmp/%s_XXXXXX", what);
    if (!mkdtemp(buf))
        return "";
    if (ex_made_dirs().empty())
        atexit(ex_remove_made_dirs);
    ex_made_dirs().push_back(buf);
    return buf;
}

static inline std::string ex_quote(const std::string &s)
{
    std::string o = "'";
    for (char c : s)
        o += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return o + "'";
}

// Runs a shell command; its exit code, its standard output in *out and its
// standard error in *err.
static inline int ex_run(const std::string &cmd, std::string *out = nullptr, std::string *err = nullptr)
{
    std::string errfile = ex_temp_dir("export_err") + "/err";
    FILE *p = popen(("(" + cmd + ") 2>" + ex_quote(errfile)).c_str(), "r");
    if (!p)
        return -1;
    std::string o;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        o.append(buf, n);
    int st = pclose(p);
    if (out)
        *out = o;
    if (err) {
        FILE *f = fopen(errfile.c_str(), "rb");
        err->clear();
        while (f && (n = fread(buf, 1, sizeof buf, f)) > 0)
            err->append(buf, n);
        if (f)
            fclose(f);
    }
    unlink(errfile.c_str());
    rmdir(errfile.substr(0, errfile.rfind('/')).c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

static inline std::string ex_read(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    char buf[65536];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    if (f)
        fclose(f);
    return s;
}

static inline void ex_write(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

static const std::string ex_mkzin = PAGINOR_MKZIN;
static const std::string ex_demo = std::string(PAGINOR_APP_DIR) + "/demo.zin";

// An issue made from real pages: mkzin import of a Debian package's HTML
// manual (pictures included), built with an ident. Made once per program.
static inline std::string ex_real_issue(void)
{
    static std::string made;
    if (!made.empty())
        return made;
    std::string dir = ex_temp_dir("export_real");
    std::string folder = dir + "/manual", zin = dir + "/manual.zin";
    if (ex_run(ex_mkzin + " import -o " + ex_quote(folder) + " /usr/share/doc/powermanga-data/html/powermanga_fr") != 0 ||
        ex_run(ex_mkzin + " -i manual -o " + ex_quote(zin) + " " + ex_quote(folder)) != 0)
        return "";
    return made = zin;
}

// An issue of the markup fuzzer's corpus: each of its inputs an article
// (odd markup of every kind: broken tags, raw blocks left open, control
// bytes, code pages), built with --keep-going. Made once per program.
static inline std::string ex_corpus_issue(void)
{
    static std::string made;
    if (!made.empty())
        return made;
    std::string dir = ex_temp_dir("export_corpus"), f = dir + "/issue", zin = dir + "/corpus.zin";
    std::string corpus = std::string(PAGINOR_SOURCE_DIR) + "/tests/fuzz/corpus/markup";
    if (ex_run("mkdir " + ex_quote(f) + " && i=0 && for m in " + ex_quote(corpus) + "/*; do i=$((i+1)); cp \"$m\" " +
               ex_quote(f) + "/a$i.htm; done && printf 'ident = \"corpus\"\\n' > " + ex_quote(f + "/zin.cfg") +
               " && printf '<BODY>index' > " + ex_quote(f + "/index.htm")) != 0)
        return "";
    // --keep-going writes it in spite of the corpus's errors (and exits 1).
    ex_run(ex_mkzin + " --keep-going -q -o " + ex_quote(zin) + " " + ex_quote(f) + " 2>/dev/null");
    if (access(zin.c_str(), R_OK) != 0)
        return "";
    return made = zin;
}

// An issue written here: Windows-1250 Polish letters, entities, an ASCII
// block of code page 437 box drawing, links with "#name" anchors (to another
// article, to the same one, to a missing one), a picture, and upper bytes
// that are no letter of the code page. Made once per program.
static inline std::string ex_small_issue(void)
{
    static std::string made;
    if (!made.empty())
        return made;
    std::string dir = ex_temp_dir("export_small");
    std::string f = dir + "/issue";
    mkdir(f.c_str(), 0777);
    std::string index =
        "<HTML><HEAD><META CHARSET=\"WINDOWS-1250\"><TITLE>Small test issue</TITLE></HEAD><BODY>\n"
        "<A NAME=\"top\"></A><FONT CLASS=\"times20b\">Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1</FONT><BR>\n"
        "Fish &amp; chips &lt;hot&gt; here.<BR>\n"
        "<A HREF=\"second.htm#Part2\">to the second part</A> and\n"
        "<A HREF=\"missing.htm\">a lost one</A>.<BR>\n"
        "<A HREF=\"second.htm#nowhere\">nowhere</A> <A HREF=\"second.htm#PART2\">shouting</A><BR>\n"
        "<IMG SRC=\"dot.bmp\"> after the dot\x81\x98.<BR>\n"
        "<FONT COLOR=\"#FF0000\">red <A HREF=\"second.htm\">link</A> plain</FONT><BR>\n"
        "<ASCII>\xc9\xcd\xbb\n\xc8\xcd\xbc</ASCII>\n"
        "</BODY></HTML>\n";
    std::string second =
        "<HTML><BODY>The second article.<BR>\n"
        "<A NAME=\"Part2\">Part two</A> begins here.<BR>\n"
        "<A HREF=\"#Part2\">again</A> <A HREF=\"index.htm#top\">back to the top</A>\n"
        "</BODY></HTML>\n";
    ex_write(f + "/index.htm", index);
    ex_write(f + "/second.htm", second);
    if (ex_run("convert -size 7x5 xc:'#10c020' BMP3:" + ex_quote(f + "/dot.bmp")) != 0)
        return "";
    std::string zin = dir + "/small.zin", out;
    // A link to a missing article and "#" in link names are errors of the
    // build: --keep-going writes the issue all the same (and exits 1), as
    // old issues are.
    ex_run(ex_mkzin + " -i small --keep-going -o " + ex_quote(zin) + " " + ex_quote(f), &out, &out);
    if (access(zin.c_str(), R_OK) != 0)
        return "";
    return made = zin;
}

// Folds text as the reader's plain text is compared: every whitespace run
// one space, none at either end.
static inline std::string ex_fold_spaces(const std::string &s)
{
    std::string o;
    int space = 1;
    for (char c : s) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            if (!space)
                o += ' ';
            space = 1;
        } else {
            o += c;
            space = 0;
        }
    }
    while (!o.empty() && o.back() == ' ')
        o.pop_back();
    return o;
}

// UTF-8 text as the reader's plain text shows it (PLAIN_SHOWN), folded.
static inline std::string ex_plain_of_utf8(const std::string &s)
{
    std::string o;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        unsigned int code;
        int more;
        if (c < 0x80) { code = c; more = 0; }
        else if (c >= 0xC0 && c < 0xE0) { code = c & 0x1F; more = 1; }
        else if (c >= 0xE0 && c < 0xF0) { code = c & 0x0F; more = 2; }
        else { code = c & 0x07; more = 3; }
        i++;
        for (; more > 0 && i < s.size(); more--, i++)
            code = (code << 6) | ((unsigned char)s[i] & 0x3F);
        o += (char)plain_char(code, PLAIN_SHOWN);
    }
    return ex_fold_spaces(o);
}

// The reader's plain text (PLAIN_SHOWN, folded) of every article of `zin`,
// by object name, read through the reader's own unpacking and checks, both
// as find reads the markup and as the compiled stream holds it; and the
// music's bytes when the issue has one.
struct ex_reader_issue {
    std::map<std::string, std::string> plain;   // find's plain text of the markup
    std::map<std::string, std::string> drawn;   // the plain text of the compiled stream
    std::string music;
    std::string refused;     // the reader's reason when it refuses the file
};

static inline ex_reader_issue ex_read_issue(const std::string &zin)
{
    static int started;
    if (!started) {
        // Allegro, the reader's fonts and the text area, for compiling.
        fixture_init();
        register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
        started = 1;
    }
    ex_reader_issue r;
    std::string dir = ex_temp_dir("export_reader");
    std::string path = dir + "/issue.dat";
    FILE *f = fopen(path.c_str(), "wb");
    char why[128] = "";
    DATAFILE *d = f ? unpack_and_load_issue(zin.c_str(), f, path.c_str(), why, sizeof why) : NULL;
    if (!d) {
        r.refused = why;
    } else {
        for (DATAFILE *o = d; o->type != DAT_END; o++) {
            const char *n = get_datafile_property(o, DAT_NAME);
            if (o->type != DAT_DATA || !n || !strcasecmp(n, "zin.cfg"))
                continue;
            if (!strcasecmp(n, "music.xm")) {
                r.music.assign((const char *)o->dat, (size_t)o->size);
                continue;
            }
            std::vector<unsigned char> out((size_t)o->size + 1);
            long len = plain_text_of_markup((const unsigned char *)o->dat, o->size, PLAIN_SHOWN, out.data());
            r.plain[n] = ex_fold_spaces(std::string((const char *)out.data(), (size_t)len));
            // What the reader draws: the article compiled (starting without a
            // code page, as find reads it) and its stream read back; in a text
            // area no line fills, as a word longer than a line is broken in
            // two at the reader's width.
            char_codepage = 0;
            int width = text_area_w;
            text_area_w = 1 << 28;
            fixture_compile(std::string((const char *)o->dat, (size_t)o->size));
            text_area_w = width;
            std::vector<unsigned char> drawn((size_t)compiled_text_count + 1);
            len = plain_text_of_stream(PLAIN_SHOWN, drawn.data(), NULL, compiled_text_count);
            r.drawn[n] = ex_fold_spaces(std::string((const char *)drawn.data(), (size_t)len));
        }
        unload_mapped_datafile(d);
    }
    unlink(path.c_str());
    rmdir(dir.c_str());
    return r;
}

// ---------------------------------------------------------------- pages

static inline int ex_is_block(const char *name)
{
    static const char *const blocks[] = { "div", "pre", "hr", "br", "p", "main", "body", "li", "nav", "ol", "h1" };
    for (const char *b : blocks)
        if (!strcasecmp(name, b))
            return 1;
    return 0;
}

static inline void ex_node_text(xmlNode *n, std::string &out)
{
    for (; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            if (n->content)
                out += (const char *)n->content;
        } else if (n->type == XML_ELEMENT_NODE) {
            const char *name = (const char *)n->name;
            if (!strcasecmp(name, "head") || !strcasecmp(name, "script") || !strcasecmp(name, "style"))
                continue;
            int block = ex_is_block(name);
            if (block)
                out += ' ';
            ex_node_text(n->children, out);
            if (block)
                out += ' ';
        }
    }
}

static inline xmlNode *ex_find(xmlNode *n, const char *name)
{
    for (; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && !strcasecmp((const char *)n->name, name))
            return n;
        xmlNode *in = ex_find(n->children, name);
        if (in)
            return in;
    }
    return NULL;
}

// Every element named `name` with its attribute `attr`, in document order.
static inline void ex_attrs(xmlNode *n, const char *name, const char *attr, std::vector<std::string> &out)
{
    for (; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && !strcasecmp((const char *)n->name, name)) {
            xmlChar *v = xmlGetProp(n, (const xmlChar *)attr);
            if (v) {
                out.push_back((const char *)v);
                xmlFree(v);
            }
        }
        ex_attrs(n->children, name, attr, out);
    }
}

// A page read: the article it comes from (its paginor-article meta), the
// plain text of its body (of <main> on the site), its links and its ids.
struct ex_page {
    int parsed = 0;
    std::string article, text, raw_text;
    std::vector<std::string> hrefs, ids, imgs;
};

static inline ex_page ex_parse_page(const std::string &bytes, int html)
{
    ex_page p;
    xmlDoc *doc = html ? htmlReadMemory(bytes.data(), (int)bytes.size(), "page.html", "UTF-8",
                                        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET)
                       : xmlReadMemory(bytes.data(), (int)bytes.size(), "page.xhtml", NULL, XML_PARSE_NONET);
    if (!doc)
        return p;
    p.parsed = 1;
    xmlNode *root = xmlDocGetRootElement(doc);
    std::vector<std::string> names, contents;
    for (xmlNode *m = ex_find(root, "head") ? ex_find(root, "head")->children : NULL; m; m = m->next) {
        if (m->type == XML_ELEMENT_NODE && !strcasecmp((const char *)m->name, "meta")) {
            xmlChar *n = xmlGetProp(m, (const xmlChar *)"name"), *c = xmlGetProp(m, (const xmlChar *)"content");
            if (n && c && !strcmp((const char *)n, "paginor-article"))
                p.article = (const char *)c;
            if (n) xmlFree(n);
            if (c) xmlFree(c);
        }
    }
    xmlNode *body = ex_find(root, html ? "main" : "body");
    if (body) {
        ex_node_text(body->children, p.raw_text);
        p.text = ex_plain_of_utf8(p.raw_text);
        ex_attrs(body->children, "a", "href", p.hrefs);
        ex_attrs(body->children, "span", "id", p.ids);
        ex_attrs(body->children, "img", "src", p.imgs);
    }
    xmlFreeDoc(doc);
    return p;
}

// The files of an EPUB by name.
static inline std::map<std::string, std::string> ex_read_epub(const std::string &path)
{
    std::map<std::string, std::string> files;
    int err = 0;
    zip_t *za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!za)
        return files;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); i++) {
        zip_stat_t st;
        if (zip_stat_index(za, (zip_uint64_t)i, 0, &st) != 0)
            continue;
        zip_file_t *f = zip_fopen_index(za, (zip_uint64_t)i, 0);
        std::string bytes((size_t)st.size, '\0');
        if (f && zip_fread(f, &bytes[0], st.size) == (zip_int64_t)st.size)
            files[st.name] = bytes;
        if (f)
            zip_fclose(f);
    }
    zip_close(za);
    return files;
}

#endif
