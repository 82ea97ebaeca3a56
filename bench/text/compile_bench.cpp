// bench/text/compile_bench.cpp - how compile time grows with the article: a
// 1 MB (10^6 bytes) article of prose against a 100 KB (10^5 bytes) one in the
// same run, and the time of a 1 MiB (2^20 bytes) article. The prose mixes
// font styles on most lines, with entities and links now and then, so every
// character is measured in its own font. Then, against an outside
// reference, the compiler (parsing and layout) on each article next to
// Debian's libgumbo parsing the same markup (into its tree, freed after).
// Prints the figures; exits 1 when ten times the text takes more than 11
// times as long, the 1 MiB article takes more than 16 ms, or the compiler
// takes longer than libgumbo on any article.
#include <time.h>
#include <gumbo.h>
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

// One parse of `markup` by libgumbo into its tree and the tree freed, in
// milliseconds.
static double time_gumbo(const std::string &markup)
{
    double t0 = now_ms();
    GumboOutput *out = gumbo_parse_with_options(&kGumboDefaultOptions, markup.data(), markup.size());
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return now_ms() - t0;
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
    // libgumbo on the same markup, alternated with the compiler likewise.
    struct {
        const char *label, *name;
        const std::string *markup;
        double ours, gumbo;
    } refs[] = { { "100 KB", "SMALL.HTM", &small, 1e9, 1e9 },
                 { "1 MB", "LARGE.HTM", &large, 1e9, 1e9 },
                 { "1 MiB", "MIB.HTM", &mib, 1e9, 1e9 } };
    for (int i = 0; i < RUNS / 4; i++)
        for (auto &r : refs) {
            double t = time_compile(r.name);
            if (t < r.ours)
                r.ours = t;
            t = time_gumbo(*r.markup);
            if (t < r.gumbo)
                r.gumbo = t;
        }
    double ratio = t_large / t_small;
    printf("compile 100 KB: %.3f ms\n", t_small);
    printf("compile 1 MB:   %.3f ms\n", t_large);
    printf("compile 1 MiB:  %.3f ms (%d bytes of stream, %d link entries; at most 16 ms)\n", t_mib, compiled_text_count,
           link_nr);
    printf("ratio 1 MB / 100 KB: %.2f (at most 11)\n", ratio);
    int gumbo_ok = 1;
    for (auto &r : refs) {
        int met = r.ours <= r.gumbo;
        gumbo_ok &= met;
        printf("against libgumbo, %-6s: compiler %.3f ms, libgumbo %.3f ms, ratio %.3f (at most 1.0) %s\n", r.label,
               r.ours, r.gumbo, r.ours / r.gumbo, met ? "met" : "MISSED");
    }
    int ok = ratio <= 11.0 && t_mib <= 16.0 && gumbo_ok;
    printf("%s\n", ok ? "ok" : "TOO SLOW");
    return ok ? 0 : 1;
}
