// tools/mkzin/articles.cpp - UTF-8 articles into the issue's code page.
#include "articles.h"
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include "text/polish.h"
#include "translit.h"

// A tag of the article: where it stands and its tokens, upper-cased, split
// as the reader splits them (blanks, "=" and double quotes).
struct markup_tag {
    size_t from, to;                 // its "<" and one past its ">" (or the end)
    std::vector<std::string> tokens;
};

static markup_tag read_tag(const std::string &s, size_t at)
{
    markup_tag t;
    t.from = at;
    size_t end = s.find('>', at);
    t.to = end == std::string::npos ? s.size() : end + 1;
    std::string tok;
    for (size_t i = at + 1; i < t.to; i++) {
        char c = s[i];
        if (c == ' ' || c == '=' || c == '"' || c == '\'' || c == '>' || c == '\n' || c == '\r' || c == '\t') {
            if (!tok.empty())
                t.tokens.push_back(tok);
            tok.clear();
        } else
            tok += (char)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    if (!tok.empty())
        t.tokens.push_back(tok);
    return t;
}

// The code page a CHARSET in the tag names: a reader's code page,
// CODEPAGE_NONE for a Western one, -2 for UTF-8, -1 when it names none.
static int tag_declares(const markup_tag &t)
{
    for (size_t i = 0; i + 1 < t.tokens.size(); i++) {
        if (t.tokens[i] != "CHARSET")
            continue;
        const std::string &v = t.tokens[i + 1];
        if (v == "MAZOVIA")
            return CODEPAGE_MAZOVIA;
        if (v == "LATIN2")
            return CODEPAGE_LATIN2;
        if (v == "WINDOWS-1250")
            return CODEPAGE_WINDOWS;
        if (v == "ISO-8859-2")
            return CODEPAGE_ISO;
        if (v == "UTF-8" || v == "UTF8")
            return -2;
        return CODEPAGE_NONE;
    }
    return -1;
}

// The first tag that declares a charset, its code page in *declared.
static size_t find_declaration(const std::string &s, int *declared)
{
    for (size_t at = s.find('<'); at != std::string::npos; at = s.find('<', at + 1)) {
        markup_tag t = read_tag(s, at);
        int d = tag_declares(t);
        if (d != -1) {
            *declared = d;
            return at;
        }
    }
    *declared = -1;
    return std::string::npos;
}

int article_kind(const std::string &bytes, int *declared)
{
    int d;
    find_declaration(bytes, &d);
    if (declared)
        *declared = d >= 0 ? d : -1;
    int high = 0;
    for (unsigned char c : bytes)
        high |= c >= 0x80;
    if (!high)
        return ARTICLE_ASCII;
    if (d >= 0)
        return ARTICLE_DECLARED;
    int valid = utf8_valid((const unsigned char *)bytes.data(), bytes.size());
    // The reader reads an article that declares UTF-8 as UTF-8: it stays so.
    if (valid && d == -2)
        return ARTICLE_DECLARED_UTF8;
    return valid ? ARTICLE_UTF8 : ARTICLE_EIGHT_BIT;
}

int issue_codepage(const std::vector<std::string> &articles)
{
    long central = 0, western = 0;
    for (const std::string &a : articles) {
        int d;
        int kind = article_kind(a, &d);
        if (d > CODEPAGE_NONE)
            return d;
        if (kind != ARTICLE_UTF8)
            continue;
        const char *p = a.data(), *end = p + a.size();
        while (p < end) {
            unsigned int c = utf8_next(&p, end);
            central += needs_central_european(c);
            western += needs_western(c);
        }
    }
    return central > western ? CODEPAGE_WINDOWS : CODEPAGE_NONE;
}

static const char *declaration_name(int codepage)
{
    switch (codepage) {
    case CODEPAGE_MAZOVIA: return "MAZOVIA";
    case CODEPAGE_LATIN2: return "LATIN2";
    case CODEPAGE_WINDOWS: return "WINDOWS-1250";
    case CODEPAGE_ISO: return "ISO-8859-2";
    default: return NULL;
    }
}

// The state of converting one article.
struct converter {
    const std::string *in;
    std::string out;
    int codepage;
    std::vector<std::pair<int, std::string>> notes;   // line, what was written otherwise
    int replaced;
    size_t counted;                  // input bytes whose line breaks are counted in `line`
    int line;
};

// The line of input byte `at`, counted on from the last one asked for
// (the changes come in the order of the text).
static int line_of(converter *cv, size_t at)
{
    for (; cv->counted < at && cv->counted < cv->in->size(); cv->counted++)
        cv->line += (*cv->in)[cv->counted] == '\n';
    return cv->line;
}

static int line_at(const std::string &s, size_t at)
{
    int line = 1;
    for (size_t i = 0; i < at && i < s.size(); i++)
        line += s[i] == '\n';
    return line;
}

// Text from `from` to `to` of the input, in the code page: normal text
// (raw 0), a preformatted block (raw 1) or an ascii block (raw 2).
static void convert_text(converter *cv, size_t from, size_t to, int raw)
{
    int cp = raw == 2 ? CP437 : cv->codepage;
    int pre = raw != 0;
    std::vector<text_change> changes;
    std::string held = hold_in_codepage(cv->in->data() + from, to - from, cp, pre, &changes);
    const char *p = held.data(), *end = p + held.size();
    while (p < end) {
        unsigned int c = utf8_next(&p, end);
        if (c < 0x80) {
            // A text segment holds no "<" of its own: one here is a
            // look-alike's ("<-" for an arrow), text and not markup.
            if (c == '<' && !raw)
                cv->out += "&lt;";
            else
                cv->out += (char)c;
            continue;
        }
        if (is_nonbreaking(c)) {
            cv->out += pre ? " " : "&nbsp;";
            continue;
        }
        unsigned char b = codepage_byte(c, cp, pre);
        if (b)
            cv->out += (char)b;
        else if (is_blank_char(c))
            cv->out += ' ';
        // Invisible characters and C1 controls carry no text.
    }
    int line = -1;
    for (const text_change &ch : changes) {
        int l = line_of(cv, from + ch.at);
        std::string what = "\"" + ch.from + "\" as \"" + ch.to + "\"";
        if (l == line)
            cv->notes.back().second += ", " + what;
        else
            cv->notes.push_back({ l, std::string("not in ") + codepage_name(cp, pre) + ", written otherwise: " + what });
        line = l;
        cv->replaced += ch.count;
    }
}

// Where the raw block that begins at `at` ends: the first `lower` or
// `upper` end tag (written so exactly), or the end of `s`. One walk up to
// the end tag, so that many blocks cost no more than the text.
static size_t raw_block_end(const std::string &s, size_t at, const char *lower, const char *upper)
{
    size_t len = strlen(lower);
    for (size_t e = s.find("</", at); e != std::string::npos; e = s.find("</", e + 1))
        if (!s.compare(e, len, lower) || !s.compare(e, len, upper))
            return e;
    return s.size();
}

converted_article convert_article(const std::string &bytes, const std::string &name, int codepage)
{
    converted_article r;
    r.converted = 0;
    r.replaced = 0;
    if (article_kind(bytes, NULL) != ARTICLE_UTF8) {
        r.bytes = bytes;
        int d;
        find_declaration(bytes, &d);
        if (d == -2) {
            // Declared UTF-8 but not written so: said, with the line of
            // the first byte that is no UTF-8.
            const char *p = bytes.data(), *end = p + bytes.size();
            while (p < end) {
                const char *at = p;
                if (utf8_next(&p, end) == 0xFFFD && !(p - at == 3 && !memcmp(at, "\xEF\xBF\xBD", 3))) {
                    char head[64];
                    snprintf(head, sizeof head, ":%d: ", line_at(bytes, (size_t)(at - bytes.data())));
                    r.reports.push_back(name + head + "declares UTF-8 but is not UTF-8 from here on; taken as it is");
                    break;
                }
            }
        }
        return r;
    }
    converter cv;
    cv.in = &bytes;
    cv.codepage = codepage;
    cv.replaced = 0;
    cv.counted = 0;
    cv.line = 1;
    const char *decl = declaration_name(codepage);
    std::string meta = decl ? std::string("<META CHARSET=\"") + decl + "\">" : "";
    int declared = 0;
    size_t at = 0;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        at = 3;
    while (at < bytes.size()) {
        size_t lt = bytes.find('<', at);
        if (lt == std::string::npos)
            lt = bytes.size();
        convert_text(&cv, at, lt, 0);
        if (lt == bytes.size())
            break;
        markup_tag t = read_tag(bytes, lt);
        std::string first = t.tokens.empty() ? "" : t.tokens[0];
        if (tag_declares(t) != -1 && first == "META") {
            // The article's own declaration (a META tag) gives way to the
            // issue's; another tag that holds one is kept as it is.
            if (!declared && !meta.empty())
                cv.out += meta;
            declared = 1;
        } else
            cv.out.append(bytes, t.from, t.to - t.from);
        if (first == "HEAD" && !declared && !meta.empty()) {
            cv.out += meta;
            declared = 1;
        }
        at = t.to;
        // The reader begins a raw block at a PRE or ASCII token anywhere in
        // a tag (a tag's first token is not told apart from the others).
        std::string raw;
        for (const std::string &tok : t.tokens)
            if (tok == "PRE" || (tok == "ASCII" && raw.empty()))
                raw = tok;
        if (!raw.empty()) {
            first = raw;
            size_t e = raw_block_end(bytes, at, first == "PRE" ? "</pre>" : "</ascii>",
                                     first == "PRE" ? "</PRE>" : "</ASCII>");
            convert_text(&cv, at, e, first == "PRE" ? 1 : 2);
            at = e;
        }
    }
    if (!declared && !meta.empty()) {
        // No head to hold the declaration: one before everything (tags
        // outside the body still act).
        cv.out = "<HEAD>" + meta + "</HEAD>" + cv.out;
    }
    r.bytes = cv.out;
    r.converted = 1;
    r.replaced = cv.replaced;
    for (auto &n : cv.notes) {
        char head[64];
        snprintf(head, sizeof head, ":%d: ", n.first);
        r.reports.push_back(name + head + n.second);
    }
    return r;
}
