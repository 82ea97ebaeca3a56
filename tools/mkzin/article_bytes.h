// tools/mkzin/article_bytes.h - the one step every article's bytes pass on
// their way from the author's file into the issue.
#ifndef PAGINOR_MKZIN_ARTICLE_BYTES_H
#define PAGINOR_MKZIN_ARTICLE_BYTES_H
#include <string>

// The bytes the issue stores for the article read from `source` (its path,
// for messages), whose file holds `bytes`. Returns 1 with the bytes in
// `*out`, or 0 with the reason in `*why` when the article cannot be kept
// whole. Messages about what was changed go to standard error as
// "mkzin: SOURCE:LINE: message"; `*changes` counts them.
int prepare_article_bytes(const std::string &source, const std::string &bytes, std::string *out, std::string *why,
                          int *changes);

#endif
