// tools/mkzin/article_bytes.cpp - see article_bytes.h. The conversion itself
// is the import's (articles.cpp); here its reports become mkzin's notes.
#include "article_bytes.h"
#include "articles.h"
#include "mkzin.h"
#include "common/words.h"
#include "text/polish.h"

int article_issue_codepage(const std::vector<std::string> &articles)
{
    return issue_codepage(articles);
}

int prepare_article_bytes(const std::string &source, const std::string &bytes, int codepage, std::string *out,
                          std::string *why, int *changes)
{
    static const char *const names[] = { "Windows-1252", "Mazovia", "DOS 852", "Windows-1250", "ISO-8859-2" };
    (void)why;
    std::string name = base_of(source), folder = folder_of(source);
    converted_article c = convert_article(bytes, name, codepage);
    // Reports are "NAME:LINE: message": told with the author's path.
    for (const std::string &r : c.reports)
        note_at("", 0, "%s/%s", folder.c_str(), r.c_str());
    if (c.converted)
        note_at(source, 0, _("written in UTF-8; converted to %s%s"),
                codepage >= 0 && codepage <= CODEPAGE_ISO ? names[codepage] : _("the issue's code page"),
                c.replaced ? _(" (characters written otherwise above)") : "");
    *changes = c.replaced;
    out->swap(c.bytes);
    return 1;
}
