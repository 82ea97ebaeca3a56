// bench/photo_issue.h - the benchmarks' issues: one made from real
// photographs, sources written by bench/make-photo-issue (about 40% baseline
// JPEGs, 35% bitmaps, 25% article text, music), and one of a single long
// article of real text; packed by mkzin as a zine author would.
#ifndef PAGINOR_BENCH_PHOTO_ISSUE_H
#define PAGINOR_BENCH_PHOTO_ISSUE_H
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include "real_text.h"

// Builds `dir`/issue.zin of about `megabytes` unpacked (datafile compression
// `compression`), whose index.htm is `index` followed by a photograph, a
// bitmap and links to two articles. Returns the path, or "" on failure.
inline std::string build_photo_issue(const std::string &dir, double megabytes, const std::string &index,
                                     int compression = 0)
{
    std::string src = dir + "/src";
    char mb[32];
    snprintf(mb, sizeof mb, "%g", megabytes);
    std::string cmd = "'" PAGINOR_SOURCE_DIR "/bench/make-photo-issue' '" + src + "' " + mb + " '" PAGINOR_BINARY_DIR
                      "/bin/mkxm'";
    if (system(cmd.c_str()) != 0)
        return "";
    FILE *f = fopen((src + "/zin.cfg").c_str(), "wb");
    if (!f)
        return "";
    fputs("ident = \"photo\"\n", f);
    fclose(f);
    f = fopen((src + "/index.htm").c_str(), "wb");
    if (!f)
        return "";
    fprintf(f, "<html><body>\n%s<p>Numer ze zdjeciami.</p>\n<IMG SRC=\"p0001.jpg\"><BR>\n<IMG SRC=\"b0001.bmp\"><BR>\n"
               "<A HREF=\"a0001.htm\">Pierwszy</A> <A HREF=\"a0002.htm\">Drugi</A>\n</body></html>\n",
            index.c_str());
    fclose(f);
    std::string zin = dir + "/issue.zin";
    cmd = "'" PAGINOR_BINARY_DIR "/tools/mkzin/mkzin' -c" + std::to_string(compression) + " -o '" + zin + "' '" + src +
          "' > /dev/null";
    return system(cmd.c_str()) == 0 ? zin : "";
}

// Builds `dir`/issue.zin whose index.htm is `index` followed by about
// `megabytes` of real text (real_bodies), with the music of mkxm: a text
// issue, one long article. Returns the path, or "" on failure.
inline std::string build_text_issue(const std::string &dir, double megabytes, const std::string &index)
{
    std::string src = dir + "/src";
    mkdir(src.c_str(), 0755);
    std::string article = sized_article("<html><body>\n" + index, real_bodies(), "</body></html>\n",
                                        (size_t)(megabytes * 1048576));
    FILE *f = fopen((src + "/index.htm").c_str(), "wb");
    if (!f)
        return "";
    size_t wrote = fwrite(article.data(), 1, article.size(), f);
    if (fclose(f) != 0 || wrote != article.size())
        return "";
    f = fopen((src + "/zin.cfg").c_str(), "wb");
    if (!f)
        return "";
    fputs("ident = \"text\"\n", f);
    fclose(f);
    std::string cmd = "'" PAGINOR_BINARY_DIR "/bin/mkxm' '" + src + "/music.xm' 32 > /dev/null";
    if (system(cmd.c_str()) != 0)
        return "";
    std::string zin = dir + "/issue.zin";
    // The documentation pages link to pages and styles the issue does not
    // have, which mkzin's check refuses: the same three objects are packed
    // by Allegro's dat and bzip2 -9 then, as mkzin packs them.
    cmd = "cd '" + src + "' && dat -k -n0 -c0 -t DATA -a ../issue.dat index.htm zin.cfg music.xm > /dev/null && "
          "bzip2 -9 -c ../issue.dat > '" + zin + "' && rm ../issue.dat";
    return system(cmd.c_str()) == 0 ? zin : "";
}

#endif
