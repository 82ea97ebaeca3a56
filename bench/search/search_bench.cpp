// bench/search/search_bench.cpp - finding in an issue of about 50 MB of
// articles against glibc's memmem over the same folded text, in the same
// process and the same run.
//
//   search_bench [megabytes]     (default 50)
//
// The articles are Polish prose in the four code pages and without one, with
// paragraphs, links, fonts, entities and preformatted blocks. The first
// search reads every article's text (the reader does that once, at the
// first search, on several processors for a large issue) and finds the
// word; the later ones find other words in the text already read. The
// reference does the same work on one thread: every article's text folded
// as the reader folds it (plain_text_of_markup, PLAIN_FOLDED) and the
// folded query (plain_query) counted in it with memmem, article by article;
// the later searches against memmem alone over that text. Each figure is the
// median of three runs. Prints the figures, the ratios and both counts of
// hits (which must agree); asserts nothing.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>
#include <allegro.h>
#include "issue/issue.h"
#include "search/search.h"
#include "text/plain_text.h"
#include "text/polish.h"

static double now_s(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Words of the prose; '1'..'9' and 'A'..'I' stand for the Polish letters
// (index into the code page's table: 1 = a ogonek, 2 = C acute, ... as the
// table's order A a C c E e L l N n O o S s Z z Z z, '1' the second entry).
static const char *const words[] = {
    "czasopismo", "artyku7", "strona", "zak7adka", "numer", "redakcja", "muzyka", "obrazek",
    "czytelnik", "historia", "komputer", "gra", "program", "dysk", "pami3" "c" "i", "ekran",
    "b3dzie", "mo" "H" "na", "tak" "H" "e", "kt" "B" "ry", "kt" "B" "re", "jest", "oraz", "nie",
    "na", "do", "w", "z", "si3", "ju" "H", "by" "7" "o", "wi3cej", "pisa" "3", "czyta" "3",
    "s" "7" "owo", "j3zyk", "polski", "warszawa", "krak" "B" "w", "g" "D" "a" "D" "b", "r" "B" "wnie" "H",
};

// Expands a word: the markers become the Polish letters of `table` (no
// code page: the letter codes 128.. the compiler takes as they are).
static void put_word(std::string &m, const char *w, const unsigned char *table)
{
    for (; *w; w++) {
        int idx = -1;
        switch (*w) {
        case '1': idx = 1; break;    // a ogonek
        case '3': idx = 5; break;    // e ogonek
        case '7': idx = 7; break;    // l stroke
        case 'B': idx = 11; break;   // o acute
        case 'D': idx = 13; break;   // s acute
        case 'H': idx = 17; break;   // z dot
        }
        if (idx < 0)
            m += *w;
        else
            m += (char)(table ? table[idx] : POLISH_CODE_FIRST + idx);
    }
}

static std::string make_article(size_t size, int codepage, unsigned *r)
{
    static const char *const charsets[] = { "", "mazovia", "latin2", "windows-1250", "iso-8859-2" };
    static const unsigned char *const tables[] = { NULL, chartable_pol_mazovia, chartable_pol_latin2,
                                                   chartable_pol_windows, chartable_pol_iso };
    std::string m = "<html><head>";
    if (codepage)
        m += std::string("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") + charsets[codepage] + "\">";
    m += "<title>Numer</title></head><body>\n<center><font color=\"#204060\">Artyku&#322; numeru</font></center><p>\n";
    int n = 0;
    while (m.size() < size) {
        *r = *r * 1103515245u + 12345u;
        unsigned v = *r >> 8;
        const char *w = words[v % (sizeof words / sizeof words[0])];
        if (v % 89 == 0) {
            m += "<a href=\"inny.htm\">";
            put_word(m, w, tables[codepage]);
            m += "</a> ";
        } else if (v % 211 == 0) {
            m += "&amp; ";
        } else if (v % 1999 == 0) {
            m += "<pre>  kod  programu\n  10 PRINT\n</pre>\n";
        } else {
            if (v % 37 == 0)
                m += (char)('A' + v % 26);   // a capital now and then
            put_word(m, w, tables[codepage]);
            m += ++n % 14 == 0 ? ".\n" : " ";
        }
        if (v % 157 == 0)
            m += "<p>\n";
    }
    return m + "</body></html>\n";
}

// The reference's text: every article folded, one after the other.
struct folded_text {
    std::vector<unsigned char> bytes;
    std::vector<std::pair<size_t, size_t>> articles;   // start and length
};

static void fold_all(const std::vector<std::string> &markup, folded_text *t)
{
    size_t total = 0;
    for (const std::string &m : markup)
        total += m.size();
    t->bytes.resize(total);
    t->articles.clear();
    size_t at = 0;
    for (const std::string &m : markup) {
        long n = plain_text_of_markup((const unsigned char *)m.data(), (long)m.size(), PLAIN_FOLDED, &t->bytes[at]);
        t->articles.push_back({ at, (size_t)n });
        at += (size_t)n;
    }
}

// Hits of the folded `q` (of `m` bytes) in every article, each hit after
// the end of the one before, as the reader counts them.
static long count_memmem(const folded_text &t, const unsigned char *q, int m)
{
    long hits = 0;
    if (m <= 0)
        return 0;
    for (const auto &a : t.articles) {
        const unsigned char *p = &t.bytes[a.first], *end = p + a.second;
        while (p < end) {
            const void *hit = memmem(p, (size_t)(end - p), q, (size_t)m);
            if (!hit)
                break;
            hits++;
            p = (const unsigned char *)hit + m;
        }
    }
    return hits;
}

static double median3(double a, double b, double c)
{
    double v[3] = { a, b, c };
    std::sort(v, v + 3);
    return v[1];
}

int main(int argc, char **argv)
{
    long megabytes = argc > 1 ? atol(argv[1]) : 50;
    if (megabytes < 1)
        megabytes = 1;
    const size_t article_size = 200 * 1000;
    size_t articles = (size_t)megabytes * 1000 * 1000 / article_size;
    printf("building an issue of %zu articles, about %ld MB...\n", articles, megabytes);
    std::vector<std::string> markup(articles), names(articles);
    std::vector<DATAFILE> objects(articles + 1);
    std::vector<DATAFILE_PROPERTY> props(2 * articles);
    unsigned r = 12345;
    size_t total = 0;
    for (size_t i = 0; i < articles; i++) {
        markup[i] = make_article(article_size, (int)(i % 5), &r);
        names[i] = "art" + std::to_string(i) + ".htm";
        props[2 * i].dat = (char *)names[i].c_str();
        props[2 * i].type = DAT_NAME;
        props[2 * i + 1].dat = NULL;
        props[2 * i + 1].type = DAT_END;
        objects[i].type = DAT_DATA;
        objects[i].dat = (void *)markup[i].data();
        objects[i].size = (long)markup[i].size();
        objects[i].prop = &props[2 * i];
        total += markup[i].size();
    }
    objects[articles].type = DAT_END;
    zin_data = objects.data();

    printf("markup %.1f MB\n", total / 1e6);

    static const char *const queries[] = { "jezyk polski", "zakladka", "warszawa", "pamieci", "OrAz" };
    // Reading the text alone, for the record (then read again by the first search).
    search_release();
    double t_read = now_s();
    search_prepare();
    t_read = now_s() - t_read;
    printf("reading every article's text: %.1f ms\n", t_read * 1e3);
    folded_text ref_text;
    for (size_t q = 0; q < sizeof queries / sizeof queries[0]; q++) {
        unsigned char folded[SEARCH_QUERY_SIZE];
        int m = plain_query(queries[q], folded, sizeof folded);
        double ours[3], ref[3];
        long hits = 0, ref_hits = 0;
        for (int i = 0; i < 3; i++) {
            if (q == 0)
                search_release();   // the first search reads the text anew each time
            double t0 = now_s();
            hits = search_issue(queries[q]);
            ours[i] = now_s() - t0;
            t0 = now_s();
            if (q == 0)
                fold_all(markup, &ref_text);
            ref_hits = count_memmem(ref_text, folded, m);
            ref[i] = now_s() - t0;
        }
        double o = median3(ours[0], ours[1], ours[2]), r2 = median3(ref[0], ref[1], ref[2]);
        printf("%-6s search \"%s\": %ld hits in %.2f ms; %s: %ld hits in %.2f ms; ratio %.2f%s\n",
               q == 0 ? "first" : "later", queries[q], hits, o * 1e3,
               q == 0 ? "folding every article and memmem (one thread)" : "memmem over the folded text", ref_hits,
               r2 * 1e3, o / r2, hits == ref_hits ? "" : " (THE COUNTS DIFFER)");
    }
    search_release();
    zin_data = NULL;
    return 0;
}
