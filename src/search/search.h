// src/search/search.h - finding words in every article of the issue: the
// articles' text as the reader shows it, folded once, and the hits of a
// query in it.
#ifndef PAGINOR_SEARCH_SEARCH_H
#define PAGINOR_SEARCH_SEARCH_H
#include <string>

enum { SEARCH_QUERY_SIZE = 256, SEARCH_HITS_SIZE = 1000 };

// One place a query was found.
struct search_hit {
    int article;       // index of the article (search_article_name)
    long at;           // where the hit starts in the article's text
    int nth;           // hits of the query before this one in the same article
};

// The last search: its query (folded, as plain_query gives it), its first
// SEARCH_HITS_SIZE hits in reading order (the articles in the issue's order,
// each from its top), and how many there are in all.
extern unsigned char search_query[SEARCH_QUERY_SIZE];
extern int search_query_len;
extern search_hit search_hits[SEARCH_HITS_SIZE];
extern int search_hits_nr;
extern long search_total;

// Reads the text of every article of zin_data once (the objects named
// *.htm, *.html or *.txt that hold bytes). Returns 0 when there is no issue
// or the memory for the text cannot be had (nothing is kept then).
int search_prepare(void);
// Frees the text; the next search reads it again.
void search_release(void);
// Number of articles read, and the name of article n (as the datafile names it).
int search_articles(void);
const char *search_article_name(int n);

// Searches every article for the UTF-8 text `query` (case ignored, letters
// with and without their diacritics alike, whitespace runs as one space) and
// sets the last search. Returns the number of hits, or -1 when the text
// could not be read; an empty query finds nothing.
long search_issue(const char *query);

// For hit h of the last search: the article's first line, and the line of
// text around the hit, as the reader shows them (UTF-8, the real letters of
// any script), each at most `first_chars` and `context_chars` characters (at
// least 4) with "..." where cut. The hit's place in *at: the characters
// before its first one in `context`.
void search_describe(int h, int first_chars, int context_chars, std::string *first, std::string *context, int *at);

// The first line of article `name` of zin_data as search_describe gives it,
// in at most size - 1 bytes (cut between characters, with "..." where cut;
// empty when the issue lacks it).
void search_first_line(const char *name, char *out, int size);

#endif
