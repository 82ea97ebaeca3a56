// bench/real_text.h - real text for the benchmarks' articles: the bodies of
// the HTML pages of the system's package documentation (/usr/share/doc),
// one after the other, and an article of a given size made of them.
#ifndef PAGINOR_BENCH_REAL_TEXT_H
#define PAGINOR_BENCH_REAL_TEXT_H
#include <glob.h>
#include <stdio.h>
#include <string>

// The bodies (what stands between <body ...> and </body>) of the HTML pages
// of /usr/share/doc in glob order, a paragraph break after each, up to about
// `limit` bytes.
inline std::string real_bodies(size_t limit = 4u << 20)
{
    std::string out;
    const char *patterns[] = { "/usr/share/doc/*/*.html", "/usr/share/doc/*/*/*.html", "/usr/share/doc/*/*/*/*.html" };
    for (const char *p : patterns) {
        glob_t g;
        if (glob(p, 0, NULL, &g) != 0)
            continue;
        for (size_t i = 0; i < g.gl_pathc && out.size() < limit; i++) {
            std::string page;
            FILE *f = fopen(g.gl_pathv[i], "rb");
            if (!f)
                continue;
            char buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                page.append(buf, n);
            fclose(f);
            size_t open = page.find("<body"), close = page.rfind("</body>");
            if (open == std::string::npos)
                open = page.find("<BODY");
            if (close == std::string::npos)
                close = page.rfind("</BODY>");
            if (open == std::string::npos || close == std::string::npos || close <= open)
                continue;
            open = page.find('>', open);
            if (open == std::string::npos || open >= close)
                continue;
            out += page.substr(open + 1, close - open - 1);
            out += "\n<p>\n";
        }
        globfree(&g);
    }
    return out;
}

// `head` followed by `text` repeated (the last copy cut) and `tail`, about
// `bytes` in all.
inline std::string sized_article(const std::string &head, const std::string &text, const std::string &tail,
                                 size_t bytes)
{
    std::string m = head;
    while (!text.empty() && m.size() + tail.size() < bytes)
        m += text.substr(0, bytes - m.size() - tail.size());
    return m + tail;
}

#endif
