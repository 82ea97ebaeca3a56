// src/shell/shelf.cpp - the shelf of issues and the search across them.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <vector>
#include "shell/shelf.h"
#include "common/words.h"
#include "library/library.h"

static const char not_folder_s[] = N_("Paginor: %s is not a folder.\n");

// The most hits printed for one search.
enum { PRINTED_HITS_MAX = 1000000 };

int print_library_search(const char *words, const char *folder)
{
    struct stat st;
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, _(not_folder_s), folder);
        return 2;
    }
    if (library_update(folder) < 0)
        return 2;
    std::vector<library_hit> hits;
    int n = library_search(folder, words, PRINTED_HITS_MAX, &hits);
    if (n < 0)
        return 2;
    for (const library_hit &h : hits)
        printf("%s\t%s\t%s\n", h.issue.c_str(), h.article.c_str(), h.context.c_str());
    fflush(stdout);
    return n > 0 ? 0 : 1;
}
