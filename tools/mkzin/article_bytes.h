// tools/mkzin/article_bytes.h - the one step every article's bytes pass on
// their way from the author's file into the issue.
#ifndef PAGINOR_MKZIN_ARTICLE_BYTES_H
#define PAGINOR_MKZIN_ARTICLE_BYTES_H
#include <string>
#include <vector>

// The code page of an issue whose articles are `articles` (their bytes, the
// index first): the import's rule (articles.h, issue_codepage).
int article_issue_codepage(const std::vector<std::string> &articles);

// The bytes the issue stores for the article read from `source` (its path,
// for messages), whose file holds `bytes`, in an issue of code page
// `codepage`: an article written in UTF-8 (and declaring no other code
// page) converted with the import's rules, any other as it is. Returns 1
// with the bytes in `*out`, or 0 with the reason in `*why`. What was
// written otherwise goes to standard error as "mkzin: SOURCE:LINE: message"
// (notes); `*changes` counts the characters written otherwise.
int prepare_article_bytes(const std::string &source, const std::string &bytes, int codepage, std::string *out,
                          std::string *why, int *changes);

#endif
