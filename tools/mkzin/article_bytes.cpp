// tools/mkzin/article_bytes.cpp - see article_bytes.h.
//
// The bytes are stored as the author wrote them. This is the place where an
// article written in UTF-8 is to be converted to the code page with
// the import's rules (its look-alikes and transliteration, each change
// reported with its line): the conversion function of mkzin import is called
// here, and nowhere else, once it is there.
#include "article_bytes.h"

int prepare_article_bytes(const std::string &source, const std::string &bytes, std::string *out, std::string *why,
                          int *changes)
{
    (void)source;
    (void)why;
    *changes = 0;
    *out = bytes;
    return 1;
}
