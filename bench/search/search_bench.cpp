// bench/search/search_bench.cpp - finding in an issue of about 50 MB of
// articles against `grep -c -i` over the same text as the reader shows it,
// written to a file, in the same run.
//
//   search_bench [megabytes]     (default 50)
//
// The articles are Polish prose in the four code pages and without one, with
// paragraphs, links, fonts, entities and preformatted blocks. The first
// search reads every article's text (the reader does that once, at the
// first search) and finds the word; the later ones find other words in the
// text already read. Each is timed against grep finding the same word in the
// decoded text (the median of three runs of grep, its start included).
// Targets: the first search at most 2 times grep, the later ones at most 0.5
// times. Prints the figures; exits 1 when a target is missed or a count of
// hits is 0.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <sys/wait.h>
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

// Wall time of `grep -c -i word file` and its count.
static double time_grep(const char *word, const char *file, long *count)
{
    char cmd[512];
    snprintf(cmd, sizeof cmd, "grep -c -i -- '%s' '%s'", word, file);
    double best[3];
    for (int i = 0; i < 3; i++) {
        double t0 = now_s();
        FILE *p = popen(cmd, "r");
        if (!p)
            return -1;
        if (fscanf(p, "%ld", count) != 1)
            *count = -1;
        pclose(p);
        best[i] = now_s() - t0;
    }
    std::sort(best, best + 3);
    return best[1];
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

    // The same text as the reader shows it, into a file, one line per line.
    char file[] = "/tmp/paginor_search_benchXXXXXX";
    int fd = mkstemp(file);
    if (fd < 0)
        return 1;
    FILE *f = fdopen(fd, "wb");
    size_t text_bytes = 0;
    for (size_t i = 0; i < articles; i++) {
        std::vector<unsigned char> shown(markup[i].size());
        long n = plain_text_of_markup((const unsigned char *)markup[i].data(), (long)markup[i].size(), PLAIN_SHOWN,
                                      shown.data());
        fwrite(shown.data(), 1, (size_t)n, f);
        fputc('\n', f);
        text_bytes += (size_t)n + 1;
    }
    fclose(f);
    printf("markup %.1f MB, decoded text %.1f MB in %s\n", total / 1e6, text_bytes / 1e6, file);

    // The words grep finds in the shown text are the folded ones without
    // Polish letters; the reader finds them with and without those letters.
    static const char *const queries[] = { "jezyk polski", "zakladka", "warszawa", "pamieci", "OrAz" };
    int ok = 1;
    // Reading the text alone, for the record (then read again by the first search).
    search_release();
    double t_read = now_s();
    search_prepare();
    t_read = now_s() - t_read;
    printf("reading every article's text: %.1f ms\n", t_read * 1e3);
    search_release();
    for (size_t q = 0; q < sizeof queries / sizeof queries[0]; q++) {
        double t0 = now_s();
        long hits = search_issue(queries[q]);
        double ours = now_s() - t0;
        long grep_count = 0;
        double ref = time_grep(queries[q], file, &grep_count);
        double ratio = ref > 0 ? ours / ref : 0;
        double target = q == 0 ? 2.0 : 0.5;
        int met = ratio <= target && hits > 0;
        ok = ok && met;
        printf("%-6s search \"%s\": %ld hits in %.1f ms; grep -c -i: %ld lines in %.1f ms; ratio %.2f (target <= %.1f) %s\n",
               q == 0 ? "first" : "later", queries[q], hits, ours * 1e3, grep_count, ref * 1e3, ratio, target,
               met ? "met" : "MISSED");
    }
    unlink(file);
    search_release();
    zin_data = NULL;
    return ok ? 0 : 1;
}
