// tests/authoring/authoring.cpp - see authoring.h.
#include "authoring.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include "text/polish.h"

// Stands unquoted at the front of the tests' command lines, so the build path must hold no blanks
// or shell characters.
const std::string mkzin = std::string(PAGINOR_BINARY_DIR) + "/tools/mkzin/mkzin";

std::string temp_dir(const char *what)
{
    // mkdtemp overwrites the six X in place, hence the writable copy in buf; a failure gives "".
    // The caller removes the directory.
    std::string t = std::string("/tmp/") + what + "_XXXXXX";
    char buf[256];
    snprintf(buf, sizeof buf, "%s", t.c_str());
    return mkdtemp(buf) ? buf : "";
}

int run(const std::string &cmd, std::string *out)
{
    // The parentheses make 2>&1 cover a whole list or pipeline, not just its last command.
    FILE *p = popen(("(" + cmd + ") 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    std::string sink;
    // The pipe is read to its end even when the output is unwanted, so a talkative command cannot
    // block on a full pipe.
    if (!out)
        out = &sink;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string read_file(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

void write_file(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A single quote cannot stand inside single quotes, so it closes the string, adds an escaped quote
// and reopens it: it's becomes 'it'\''s'.
std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Writes at most three bytes, so c must not exceed U+FFFF. Example: 0x105 becomes C4 85.
static void add_utf8(std::string *s, unsigned c)
{
    if (c < 0x80)
        *s += (char)c;
    else if (c < 0x800) {
        *s += (char)(0xC0 | (c >> 6));
        *s += (char)(0x80 | (c & 0x3F));
    } else {
        *s += (char)(0xE0 | (c >> 12));
        *s += (char)(0x80 | ((c >> 6) & 0x3F));
        *s += (char)(0x80 | (c & 0x3F));
    }
}

// Changes ASCII letters only and keeps the length, so positions found in the upper-case copy hold
// in the original.
static std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
    return s;
}

std::vector<std::string> article_lines(const std::string &m)
{
    // Starts with one empty line, so lines.back() is valid before the first break.
    std::vector<std::string> lines(1);
    int codepage = CODEPAGE_NONE;
    size_t cs = upper(m).find("CHARSET");
    if (cs != std::string::npos && cs < upper(m).find("</HEAD>")) {
        std::string rest = upper(m.substr(cs, 40));
        if (rest.find("WINDOWS-1250") != std::string::npos)
            codepage = CODEPAGE_WINDOWS;
        else if (rest.find("ISO-8859-2") != std::string::npos)
            codepage = CODEPAGE_ISO;
        else if (rest.find("LATIN2") != std::string::npos)
            codepage = CODEPAGE_LATIN2;
        else if (rest.find("MAZOVIA") != std::string::npos)
            codepage = CODEPAGE_MAZOVIA;
    }
    // Indexed by codepage, so the order must follow the values of the CODEPAGE_ constants.
    const unsigned char *tables[] = { NULL, chartable_pol_mazovia, chartable_pol_latin2, chartable_pol_windows,
                                      chartable_pol_iso };
    size_t body = upper(m).find("<BODY");
    // With no BODY, or one that is not closed (npos + 1 wraps to 0), reading starts at the first
    // byte.
    size_t i = body == std::string::npos ? 0 : m.find('>', body) + 1;
    while (i < m.size()) {
        unsigned char b = (unsigned char)m[i];
        if (b == '<') {
            size_t end = m.find('>', i);
            if (end == std::string::npos)
                break;
            std::string tag = upper(m.substr(i + 1, end - i - 1));
            i = end + 1;
            // Tags are compared whole except IMG, so a P with attributes breaks no line.
            if (tag == "BR" || tag == "P" || tag == "HR" || tag.rfind("IMG", 0) == 0)
                lines.push_back("");
            if (tag == "PRE") {
                size_t stop = m.find("</PRE>", i);
                size_t stop2 = m.find("</pre>", i);
                if (stop2 < stop)
                    stop = stop2;
                if (stop == std::string::npos)
                    stop = m.size();
                lines.push_back("");
                // Tags and entities are literal here. The loop stops on the closing tag, which the
                // tag branch then skips.
                for (; i < stop; i++) {
                    unsigned char c = (unsigned char)m[i];
                    if (c == '\n')
                        lines.push_back("");
                    else
                        add_utf8(&lines.back(), codepage_to_unicode(codepage ? codepage : 437, c));
                }
            }
            continue;
        }
        if (b == '&') {
            static const char *const names[] = { "amp;", "lt;", "gt;", "nbsp;" };
            static const char chars[] = { '&', '<', '>', ' ' };
            int k = 0;
            for (; k < 4; i += 0, k++)
                if (!strncasecmp(m.c_str() + i + 1, names[k], strlen(names[k])))
                    break;
            // An unknown entity loses just its ampersand: &copy; reads as "copy;".
            if (k < 4) {
                lines.back() += chars[k];
                i += 1 + strlen(names[k]);
            } else
                i++;
            continue;
        }
        if (b == '\r' || b == '\n') {
            lines.back() += ' ';
            i++;
            continue;
        }
        unsigned code = b;
        if (b >= 128) {
            // Polish letters of the declared page first become the reader's own codes, then
            // Unicode.
            unsigned char converted = b;
            if (codepage)
                for (int k = 0; k < POLISH_LETTERS; k++)
                    if (tables[codepage][k] == b)
                        converted = (unsigned char)(POLISH_CODE_FIRST + k);
            code = converted < POLISH_CODE_FIRST + POLISH_LETTERS ? polish_unicode[converted - POLISH_CODE_FIRST]
                                                                   : codepage_to_unicode(codepage, converted);
        }
        add_utf8(&lines.back(), code);
        i++;
    }
    return lines;
}
