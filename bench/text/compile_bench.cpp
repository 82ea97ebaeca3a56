// bench/text/compile_bench.cpp - how compile time grows with the article: a
// 1 MB (10^6 bytes) article of prose against a 100 KB (10^5 bytes) one in the
// same run, and the time of a 1 MiB (2^20 bytes) article. The prose mixes
// font styles on most lines, with entities and links now and then, so every
// character is measured in its own font. Then, against an outside
// reference, the compiler (parsing and layout) on each article and on real
// pages of the system's package documentation (/usr/share/doc) next to
// libxml2's HTML parser reading the same markup into its tree (freed
// after), rounds interleaved, the best of each. Prints the figures and
// ratios, with "met" / "MISSED" against the aims (1 MB at most 11 times
// 100 KB, 1 MiB at most 16 ms, the compiler at most 0.5 times libxml2);
// asserts nothing.
#include <time.h>
#include <glob.h>
#include <sys/stat.h>
#include <libxml/HTMLparser.h>
#include "compile_fixture.h"

enum { RUNS = 40 };

// Prose in paragraphs: words of varied length, sentences, a link now and
// then, a run of words in one of the 30 styles every few words, an entity
// now and then.
static std::string make_prose(size_t size)
{
    static const char *const styles[] = { "arial14", "arial14b", "arial14i", "arial20", "arial20b", "arial20i",
                                          "arial25", "arial25b", "arial25i", "impact15", "impact20", "impact25",
                                          "times15", "times15b", "times15i", "times20", "times20b", "times20i",
                                          "times25", "times25b", "times25i", "cour15", "cour15b", "cour15i",
                                          "cour20", "cour20b", "cour20i", "cour25", "cour25b", "cour25i" };
    static const char *const words[] = { "the", "reader", "shows", "articles", "of", "a", "magazine",
                                         "written", "in", "small", "markup", "with", "pictures", "and",
                                         "links", "between", "pages", "scrolled", "through", "text",
                                         "area", "skinned", "screen", "music", "plays", "background" };
    std::string m = "<HTML><HEAD><TITLE>bench</TITLE></HEAD><BODY>";
    unsigned r = 7;
    int in_sentence = 0;
    while (m.size() < size) {
        r = r * 1103515245u + 12345u;
        const char *w = words[(r >> 16) % (sizeof words / sizeof words[0])];
        if ((r >> 8) % 97 == 0) {
            m += "<A HREF=\"page.htm\">";
            m += w;
            m += "</A> ";
        } else if ((r >> 12) % 6 == 0) {
            m += "<FONT CLASS=\"";
            m += styles[(r >> 20) % 30];
            m += "\">";
            m += w;
            m += (r >> 3) % 3 == 0 ? " &amp; " : " ";
            m += words[(r >> 5) % (sizeof words / sizeof words[0])];
            m += "</FONT> ";
        } else {
            m += w;
            m += ++in_sentence % 12 == 0 ? ". " : " ";
        }
        if ((r >> 4) % 200 == 0)
            m += "<P>\n";
    }
    m.resize(size);
    return m;
}

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// One compilation of the article `name`, in milliseconds.
static double time_compile(const char *name)
{
    release_compiled_text();
    links_level_nr = 0;
    double t0 = now_ms();
    compile_text(name);
    return now_ms() - t0;
}

// One parse of `markup` by libxml2's HTML parser into its tree and the tree
// freed, in milliseconds. Errors are not reported (the pages are real and
// not all valid), nothing is fetched.
static double time_libxml2(const std::string &markup)
{
    double t0 = now_ms();
    htmlDocPtr doc = htmlReadMemory(markup.data(), (int)markup.size(), NULL, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_RECOVER);
    if (doc)
        xmlFreeDoc(doc);
    return now_ms() - t0;
}

// Real pages: the HTML files of /usr/share/doc, in glob order, up to
// `total` bytes (each at most 1 MiB); each is compiled as the article
// DOC.HTM in its turn.
struct real_pages {
    std::vector<std::string> markup;
    size_t bytes = 0;
};

static real_pages load_real_pages(size_t total)
{
    real_pages r;
    const char *patterns[] = { "/usr/share/doc/*/*.html", "/usr/share/doc/*/*/*.html", "/usr/share/doc/*/*/*/*.html" };
    for (const char *p : patterns) {
        glob_t g;
        if (glob(p, 0, NULL, &g) != 0)
            continue;
        for (size_t i = 0; i < g.gl_pathc && r.bytes < total; i++) {
            struct stat st;
            if (stat(g.gl_pathv[i], &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20) || st.st_size < 1000)
                continue;
            FILE *f = fopen(g.gl_pathv[i], "rb");
            if (!f)
                continue;
            std::string data((size_t)st.st_size, 0);
            size_t n = fread(&data[0], 1, data.size(), f);
            fclose(f);
            data.resize(n);
            r.bytes += data.size();
            r.markup.push_back(data);
        }
        globfree(&g);
    }
    return r;
}

int main(void)
{
    if (!fixture_init()) {
        fprintf(stderr, "no font to measure with\n");
        return 1;
    }
    std::string small = make_prose(100000), large = make_prose(1000000), mib = make_prose(1 << 20);
    fixture_article("SMALL.HTM", small.data(), small.size());
    fixture_article("LARGE.HTM", large.data(), large.size());
    fixture_article("MIB.HTM", mib.data(), mib.size());
    time_compile("SMALL.HTM");   // warm the glyph cache
    // Alternate them so that all see the same machine; keep the best of each.
    double t_small = 1e9, t_large = 1e9, t_mib = 1e9;
    for (int i = 0; i < RUNS; i++) {
        double t = time_compile("SMALL.HTM");
        if (t < t_small)
            t_small = t;
        t = time_compile("LARGE.HTM");
        if (t < t_large)
            t_large = t;
        t = time_compile("MIB.HTM");
        if (t < t_mib)
            t_mib = t;
    }
    // libxml2 on the same markup, alternated with the compiler likewise.
    struct {
        const char *label, *name;
        const std::string *markup;
        double ours, ref;
    } refs[] = { { "100 KB", "SMALL.HTM", &small, 1e9, 1e9 },
                 { "1 MB", "LARGE.HTM", &large, 1e9, 1e9 },
                 { "1 MiB", "MIB.HTM", &mib, 1e9, 1e9 } };
    for (int i = 0; i < RUNS / 4; i++)
        for (auto &r : refs) {
            double t = time_compile(r.name);
            if (t < r.ours)
                r.ours = t;
            t = time_libxml2(*r.markup);
            if (t < r.ref)
                r.ref = t;
        }
    // The real pages, each the best of its rounds, added up.
    real_pages docs = load_real_pages(4 << 20);
    double docs_ours = 0, docs_ref = 0;
    for (size_t d = 0; d < docs.markup.size(); d++) {
        double ours = 1e9, ref = 1e9;
        fixture_article("DOC.HTM", docs.markup[d].data(), docs.markup[d].size());
        for (int i = 0; i < 5; i++) {
            double t = time_compile("DOC.HTM");
            if (t < ours)
                ours = t;
            t = time_libxml2(docs.markup[d]);
            if (t < ref)
                ref = t;
        }
        docs_ours += ours;
        docs_ref += ref;
    }
    double ratio = t_large / t_small;
    printf("compile 100 KB: %.3f ms\n", t_small);
    printf("compile 1 MB:   %.3f ms\n", t_large);
    printf("compile 1 MiB:  %.3f ms (%d bytes of stream, %d link entries; aim at most 16 ms: %s)\n", t_mib,
           compiled_text_count, link_nr, t_mib <= 16.0 ? "met" : "MISSED");
    printf("ratio 1 MB / 100 KB: %.2f (aim at most 11: %s)\n", ratio, ratio <= 11.0 ? "met" : "MISSED");
    for (auto &r : refs)
        printf("against libxml2's HTML parser, prose %-6s: compiler %.3f ms, libxml2 %.3f ms, ratio %.3f (aim at most 0.5: %s)\n",
               r.label, r.ours, r.ref, r.ours / r.ref, r.ours <= 0.5 * r.ref ? "met" : "MISSED");
    if (!docs.markup.empty())
        printf("against libxml2's HTML parser, %zu real pages of /usr/share/doc (%.1f MB): compiler %.3f ms, libxml2 %.3f ms, "
               "ratio %.3f (aim at most 0.5: %s)\n",
               docs.markup.size(), docs.bytes / 1e6, docs_ours, docs_ref, docs_ours / docs_ref,
               docs_ours <= 0.5 * docs_ref ? "met" : "MISSED");
    else
        printf("no HTML pages in /usr/share/doc\n");
    return 0;
}
