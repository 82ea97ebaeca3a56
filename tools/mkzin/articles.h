// tools/mkzin/articles.h - articles written in UTF-8 (every editor's
// default) turned at build time into the issue's code page, the way
// mkzin import writes its articles, so the reader shows their letters.
#ifndef PAGINOR_MKZIN_ARTICLES_H
#define PAGINOR_MKZIN_ARTICLES_H
#include <string>
#include <vector>

// How an article's bytes are written.
enum {
    ARTICLE_ASCII,       // only bytes below 128 (a declaration, if any, is kept): nothing to convert
    ARTICLE_UTF8,        // UTF-8 beyond ASCII, not declared at all: converted
    ARTICLE_DECLARED,    // declares a code page other than UTF-8: taken as declared
    ARTICLE_EIGHT_BIT,   // bytes that are not UTF-8 and no declaration: taken as they are
    ARTICLE_DECLARED_UTF8   // declares UTF-8 and is written so: kept, the reader reads it as UTF-8
};

// The kind of an article (above). *declared (when not NULL) becomes the
// reader's code page the article declares in a CHARSET (CODEPAGE_MAZOVIA,
// _LATIN2, _WINDOWS, _ISO), CODEPAGE_NONE for a declared Western code page
// (Windows-1252, ISO-8859-1), or -1 when it declares none or UTF-8.
int article_kind(const std::string &bytes, int *declared);

// The code page of an issue made of `articles` (their bytes, the index
// first): the reader's code page that one of them declares (the first such
// one), else Windows-1250 when their UTF-8 text holds more Central
// European letters than Western ones (the import's rule), else
// CODEPAGE_NONE (Windows-1252).
int issue_codepage(const std::vector<std::string> &articles);

struct converted_article {
    std::string bytes;                 // the article as the issue stores it
    std::vector<std::string> reports;  // "NAME:LINE: message", in line order
    int converted;                     // 1 when the article was UTF-8 and `bytes` is its conversion
    int replaced;                      // characters written otherwise (look-alikes, Latin letters, "?")
};

// The article `bytes` named `name` (for the reports) as the reader must
// get it in an issue whose code page is `codepage` (CODEPAGE_NONE or one
// of the reader's four). An article that declares UTF-8 and is written so
// (ARTICLE_DECLARED_UTF8) is kept: the reader reads it as UTF-8. An
// undeclared UTF-8 article (ARTICLE_UTF8) is converted: its
// text and preformatted blocks into the code page's bytes (a non-breaking
// space as "&nbsp;" in text), characters the code page lacks as
// look-alikes or Latin letters, each reported with its line; a UTF-8
// declaration is dropped; a CHARSET naming the code page is put into its
// head when the code page is not CODEPAGE_NONE. Tags keep their bytes
// (link targets and picture names are object names). Every other article
// comes back as it is, with converted 0.
converted_article convert_article(const std::string &bytes, const std::string &name, int codepage);

#endif
