// tools/mkzin/export.cpp - mkzin export: reads an issue the way the reader
// does (its unpacking and checks, its compiler with its fonts) and turns each
// article's compiled stream into XHTML, which the book and the site writers
// (export_pack.cpp) package.
//
// Every article is compiled by the reader's own compiler, laid out for a text
// area too wide for any line to wrap, so the stream's line breaks are the
// article's own (BR, P); the stream is then read item by item: text in the
// code page the reader draws it in, font styles, colours, links, pictures,
// rules, centred lines, PRE and ASCII blocks. Link targets keep the markup's
// own spelling (case, "#name"), and "name" anchors, which the stream does not
// carry, are placed where the reader's plain text of the markup before them
// ends.
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <allegro.h>
#include <alfont.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include "common/config.h"
#include "common/paths.h"
#include "common/screen.h"
#include "common/visits.h"
#include "issue/datacheck.h"
#include "issue/fonts.h"
#include "issue/issue.h"
#include "issue/jpeg.h"
#include "issue/jpeg_internal.h"
#include "skin/skin.h"
#include "text/compiler.h"
#include "text/layout.h"
#include "text/plain_text.h"
#include "text/polish.h"
#include "text/stream.h"
#include "export.h"
#include "export_internal.h"
#include "guard.h"
#include "common/words.h"

// Turns an issue into the data from which write_epub or write_site builds the output. export_main
// loads the issue and gives each article to export_article_text, which compiles it and feeds the
// stream to an article_writer, while markup_tags supplies the anchors and link spellings the
// stream lacks. Links are corrected by check_fragments once the ids of all articles are known. The
// compiler works through globals such as zin_data, links, compiled_text and text_area, so articles
// are handled one after another. Output is built under a temporary name and renamed at the end;
// the recorded paths are removed on failure.
enum { DOS_CODEPAGE = 437, WIDE_AREA = 1 << 28 };

// ---------------------------------------------------------------- reports, written files

void export_report(const std::string &file, int line, const char *fmt, ...)
{
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    if (line > 0)
        fprintf(stderr, "mkzin: %s:%d: %s\n", file.c_str(), line, msg);
    else
        fprintf(stderr, "mkzin: %s: %s\n", file.c_str(), msg);
}

// Paths written so far, removed in reverse order on every way out: fixed
// storage, so that the signal handler reads no structure being changed.
enum { WRITTEN_MAX = 8192, WRITTEN_PATH = 1024 };
static char written[WRITTEN_MAX][WRITTEN_PATH];
static volatile sig_atomic_t written_count;
// Kept apart from the list of written paths, so that export_keep_written does not forget the
// unpacked issue, which has to go even after a success.
static char unpacked_path[WRITTEN_PATH], unpacked_dir[WRITTEN_PATH];

void export_wrote(const std::string &path)
{
    if (written_count >= WRITTEN_MAX || path.size() >= WRITTEN_PATH)
        return;
    // The path is copied before the count is raised: a signal between the two steps then sees
    // complete entries only.
    memcpy(written[written_count], path.c_str(), path.size() + 1);
    written_count = written_count + 1;
}

void export_remove_written(void)
{
    while (written_count > 0) {
        // Lowered before the removal, so a signal handler that interrupts this loop goes on with
        // the next entry. Going backwards empties a folder before the folder itself is reached,
        // provided it was recorded before its contents.
        written_count = written_count - 1;
        // unlink fails on a folder, and rmdir then takes it.
        if (unlink(written[written_count]) != 0)
            rmdir(written[written_count]);
    }
    // The file goes before its folder, since rmdir takes only an empty one. Both paths stay set,
    // so a second call merely finds nothing to remove.
    if (unpacked_path[0])
        unlink(unpacked_path);
    if (unpacked_dir[0])
        rmdir(unpacked_dir);
}

void export_keep_written(void)
{
    // Forgets the finished output without touching it; the next export_remove_written then removes
    // just the unpacked issue.
    written_count = 0;
}

static void on_signal(int sig)
{
    export_remove_written();
    // With the default action restored, raising the signal again ends the program by that signal,
    // so its parent sees the true cause.
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string xml_escape(const std::string &s)
{
    // Works byte by byte and leaves UTF-8 as it is. The double quote is escaped as well, because
    // the results go into attribute values.
    std::string o;
    o.reserve(s.size());
    for (char c : s) {
        if (c == '&') o += "&amp;";
        else if (c == '<') o += "&lt;";
        else if (c == '>') o += "&gt;";
        else if (c == '"') o += "&quot;";
        else o += c;
    }
    return o;
}

static void put_utf8(std::string &o, unsigned int c)
{
    // One, two or three bytes, enough up to U+FFFF: U+0105 becomes C4 85 (0xC0 | 4, 0x80 | 5) and
    // U+FFFD becomes EF BF BD.
    if (c < 0x80) {
        o += (char)c;
    } else if (c < 0x800) {
        o += (char)(0xC0 | (c >> 6));
        o += (char)(0x80 | (c & 0x3F));
    } else {
        o += (char)(0xE0 | (c >> 12));
        o += (char)(0x80 | ((c >> 6) & 0x3F));
        o += (char)(0x80 | (c & 0x3F));
    }
}

// ---------------------------------------------------------------- the markup's own spellings

struct markup_tag {
    long pos;                          // the "<"
    int line;
    std::vector<std::string> raw;      // tokens as written (case and "#" kept)
};

static int line_of(const unsigned char *m, long pos)
{
    int line = 1;
    for (long i = 0; i < pos; i++)
        line += m[i] == '\n';
    return line;
}

// The tags of an article outside its raw blocks, cut at blanks, "=" and
// double quotes, with their tokens as written.
static std::vector<markup_tag> markup_tags(const unsigned char *m, long n)
{
    std::vector<markup_tag> tags;
    int line = 1;
    for (long i = 0; i < n; i++) {
        if (m[i] == '\n')
            line++;
        if (m[i] != '<')
            continue;
        // The reader's tag: line breaks and tabs are blanks in it, an "&"
        // outside a quoted value ends it.
        long j = i + 1;
        // The line of the "<", kept because the scan for ">" moves line on through a tag that
        // spans several lines.
        int tag_line = line;
        for (int in_quote = 0; j < n && m[j] != '>'; j++) {
            if (m[j] == '"')
                in_quote = !in_quote;
            else if (m[j] == '&' && !in_quote)
                break;
            else if (m[j] == '\n')
                line++;
        }
        if (j >= n || m[j] != '>')
            continue;
        markup_tag t;
        t.pos = i;
        t.line = tag_line;
        std::string cur;
        int quoted = 0;
        for (long k = i + 1; k <= j; k++) {
            // The closing ">" is read as a blank, so the last token is pushed like the others. A
            // tag A HREF="x y" gives the three tokens A, HREF and x y.
            int c = k < j ? m[k] : ' ';
            if (c == '"' || (!quoted && (c == ' ' || c == '=' || c == '\t' || c == '\r' || c == '\n'))) {
                // A closing quote pushes even an empty value. HREF="" thus keeps its value token,
                // and the pairs of name and value that callers read at k and k + 1 stay in step.
                if (!cur.empty() || (c == '"' && quoted))
                    t.raw.push_back(cur);
                cur.clear();
                if (c == '"')
                    quoted = !quoted;
                continue;
            }
            cur += (char)c;
        }
        tags.push_back(t);
        // Raw blocks run to their end tag.
        const char *end_a = NULL, *end_b = NULL;
        for (const std::string &tok : t.raw) {
            if (!strcasecmp(tok.c_str(), "ASCII")) { end_a = "</ascii>"; end_b = "</ASCII>"; }
            if (!strcasecmp(tok.c_str(), "PRE")) { end_a = "</pre>"; end_b = "</PRE>"; }
        }
        // Leaves i on the ">", so the loop goes on with the character after the tag.
        i = j;
        if (end_a) {
            long k = i + 1, la = (long)strlen(end_a);
            // The end tag is recognised in all lower or all upper case. Without one the raw block
            // runs to the end of the article, and tags inside it are not collected.
            while (k < n && !(n - k >= la && (!memcmp(m + k, end_a, la) || !memcmp(m + k, end_b, la))))
                line += m[k++] == '\n';
            // One short of the end tag, since the loop's own i++ then lands on its "<" and reads
            // it as a tag.
            i = k - 1;
        }
    }
    return tags;
}

// The token of `raw` as the reader's compiler keeps it: upper case, without
// "#" and "<", at most 254 characters with the last one read in the last slot.
static std::string reader_token(const std::string &raw)
{
    std::string t;
    for (char c : raw) {
        if (c == '#' || c == '<')
            continue;
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        // Of 300 plain characters the first 253 and the 300th remain, because each one past the
        // 254th overwrites the last slot. Names must be cut this way on both sides to compare
        // equal.
        if (t.size() < 254)
            t += c;
        else
            t[253] = c;
    }
    return t;
}

// An "id" that XML takes (a name), made from the markup's anchor name.
static std::string anchor_id(const std::string &name)
{
    // Anchors and link fragments both pass through here, which is what makes them meet: "part 1"
    // becomes "part_1" and "1a" becomes "a_1a". Different names can give the same id; write_anchor
    // then keeps the first.
    std::string id;
    for (unsigned char c : name)
        id += (isalnum(c) || c == '_' || c == '-' || c == '.') ? (char)c : '_';
    if (id.empty() || !(isalpha((unsigned char)id[0]) || id[0] == '_'))
        id = "a_" + id;
    return id;
}

// ---------------------------------------------------------------- names

static std::string object_name(const DATAFILE *d)
{
    const char *n = get_datafile_property(d, DAT_NAME);
    return n ? n : "";
}

static int is_article(const DATAFILE *d)
{
    // Any named data object counts as an article unless it is the configuration or the music; case
    // does not matter in those two names.
    std::string n = object_name(d);
    return d->type == DAT_DATA && !n.empty() && strcasecmp(n.c_str(), "zin.cfg") && strcasecmp(n.c_str(), "music.xm");
}

static std::string safe_file_part(const std::string &name)
{
    // Turns every other character into "_", the dot included, so callers cut off the extension
    // first. An empty name gives "_".
    std::string s;
    for (unsigned char c : name)
        s += (isalnum(c) || c == '_' || c == '-') ? (char)c : '_';
    return s.empty() ? std::string("_") : s;
}

// A file base of its own for each name, unique without regard to case and
// none of the book's own files.
static std::string unique_base(const std::string &wanted, std::set<std::string> &taken)
{
    std::string base = wanted;
    // Numbering starts at 2: with "news" taken, a second "News" becomes "News-2" and a third
    // "News-3". The set holds lower-case forms, while the returned base keeps the case of the
    // wanted name.
    for (int n = 2;; n++) {
        std::string low = base;
        for (char &c : low)
            c = (char)tolower((unsigned char)c);
        if (!taken.count(low)) {
            taken.insert(low);
            return base;
        }
        base = wanted + "-" + std::to_string(n);
    }
}

// ---------------------------------------------------------------- pictures

struct picture_table {
    // A value of -1 records a picture that could not be used.
    std::map<std::string, int> index;      // "issue:NAME" or "common:NAME" (upper case) -> picture
    std::set<std::string> taken;
};


// Returns the picture's place in is.pictures, adding it at its first use, or -1 when there is none
// to show. The common file and the issue have separate keys, so the same name in both gives two
// pictures.
static int add_picture(export_issue &is, picture_table &pt, int common, const std::string &name, const std::string &article,
                       int line)
{
    std::string key = std::string(common ? "common:" : "issue:") + name;
    auto it = pt.index.find(key);
    if (it != pt.index.end())
        return it->second;
    DATAFILE *d = find_datafile_object(common ? zin_data_data : zin_data, name.c_str());
    // Entered as a failure before the work starts: each early return below then leaves -1 behind,
    // and later uses of the name neither try nor report again.
    pt.index[key] = -1;
    if (!d)
        return -1;
    export_picture p;
    std::string stem = object_name(d);
    size_t dot = stem.rfind('.');
    // A dot in first place is no extension, so a name such as ".x" is not cut down to nothing.
    if (dot != std::string::npos && dot > 0)
        stem = stem.substr(0, dot);
    stem = (common ? "common_" : "") + safe_file_part(stem);
    int depth;
    if (!datafile_picture_size(d, &p.w, &p.h, &depth))
        return -1;
    const jpg_picture *jp = d->type == DAT_JPG ? (const jpg_picture *)d->dat : NULL;
    // A picture still held as JPEG data is copied byte for byte, without a second lossy
    // compression. The rest, including a DAT_JPG object of another kind, goes through a bitmap to
    // PNG.
    if (jp && jp->kind == PICTURE_JPEG && jp->data && jp->size > 0) {
        p.bytes.assign(jp->data, jp->data + jp->size);
        p.media = "image/jpeg";
        p.file = "pictures/" + unique_base(stem, pt.taken) + ".jpg";
    } else {
        BITMAP *b = datafile_picture(d);
        if (!b || png_of_bitmap(b, p.bytes, 1) != 0) {
            export_report(article, line, _("picture %s cannot be converted: left out"), name.c_str());
            return -1;
        }
        p.media = "image/png";
        p.file = "pictures/" + unique_base(stem, pt.taken) + ".png";
    }
    // Callers keep indexes into this list, so pictures may be appended but not removed or
    // reordered.
    is.pictures.push_back(p);
    return pt.index[key] = (int)is.pictures.size() - 1;
}

// ---------------------------------------------------------------- stream to XHTML

// The character the reader draws for stream byte `b`: in an ascii block the
// DOS glyph, in a preformatted block the article's code page (DOS without
// one), in normal text a Polish letter code or the code page.
static unsigned int drawn_char(int mode, unsigned char b, int codepage)
{
    if (b < 128)
        return b;
    if (mode == 1)
        return codepage_to_unicode(DOS_CODEPAGE, b);
    if (mode == 2)
        return codepage_to_unicode(codepage ? codepage : DOS_CODEPAGE, b);
    // Relies on POLISH_CODE_FIRST being at most 128, as b is 128 or more here and the subtraction
    // must not go below 0.
    if (b < POLISH_CODE_FIRST + POLISH_LETTERS)
        return polish_unicode[b - POLISH_CODE_FIRST];
    return codepage_to_unicode(codepage, b);
}

// The CSS class of font style n: its name in lower case, as articles write it.
static std::string style_class(int n)
{
    // The class attributes, the style sheet and the search in add_fonts all take the name from
    // here; a different spelling in one of them would lose the style or its font.
    std::string c = font_styles[n].name;
    for (char &ch : c)
        ch = (char)tolower((unsigned char)ch);
    return c;
}

// An anchor due before the stream item at stream_pos, an offset into compiled_text. One behind the
// last shown character has compiled_text_count.
struct anchor_at {
    long stream_pos;
    std::string id;
};

// An HREF value as the markup spells it, with its tag's line, which the stream cannot give.
struct href_at {
    std::string raw;
    int line;
};

// Collects one article's XHTML. Text goes into line inside a run, a stretch of characters under
// one link and one style; end_line wraps the line in a div and moves it to out. Whoever changes
// font, color, bg or link must call close_run first, so that text already written keeps its old
// look.
struct article_writer {
    export_issue *is;
    picture_table *pt;
    export_article *art;
    const std::map<std::string, std::string> *bases;   // upper-case object name -> file base
    std::string out, line;
    // line_content is set by text and pictures but not by anchors, so a line holding just anchors
    // still counts as empty.
    int line_centered = 0, line_content = 0;
    int run_open = 0, run_link = 0, run_span = 0;
    // -1 means unset, since colour 0 is black and font and link numbers start at 0. Colours are
    // 0xRRGGBB.
    int font = -1, color = -1, bg = -1, link = -1;
    int link_number = -1;              // index into art->links of the open link
    std::string link_href;
    int undrawable = 0;                // characters with no glyph (C1 controls)
    // line_text is the current line without tags; the other three keep the first line of their
    // kind and are not overwritten later.
    std::string line_text, heading, first_words, first_line;   // for the article's title
    // What the current line holds: letters outside links, such letters in a heading style, letters
    // anywhere. end_line reads the three and clears them.
    int line_letter = 0, line_heading = 0, line_any_letter = 0;

    void close_run()
    {
        if (!run_open)
            return;
        // The span was opened inside the link, so it has to be closed first to keep the XHTML well
        // formed.
        if (run_span)
            line += "</span>";
        if (run_link)
            line += "</a>";
        run_open = run_link = run_span = 0;
    }
    void open_run()
    {
        // Runs open at the first character or picture rather than at a style change, so style
        // items with nothing between them leave no empty tags.
        if (run_open)
            return;
        run_open = 1;
        // A link without a target writes no "a" element, and its text stays as plain text.
        if (link >= 0 && !link_href.empty()) {
            line += "<a href=\"" + xml_escape(link_href) + "\">";
            run_link = 1;
        }
        if (font >= 0 || color >= 0 || bg >= 0) {
            line += "<span";
            if (font >= 0)
                line += " class=\"" + style_class(font) + "\"";
            if (color >= 0 || bg >= 0) {
                char st[80] = "";
                // Six hex digits with leading zeros: 0x0080FF gives "color:#0080ff;". Both
                // declarations together fit well within the 80 bytes.
                if (color >= 0)
                    snprintf(st, sizeof st, "color:#%06x;", color);
                if (bg >= 0)
                    snprintf(st + strlen(st), sizeof st - strlen(st), "background-color:#%06x;", bg);
                line += std::string(" style=\"") + st + "\"";
            }
            line += ">";
            run_span = 1;
        }
    }
    void text(unsigned int c)
    {
        open_run();
        // The C1 controls have no glyph; each is replaced by U+FFFD and counted for the report at
        // the article's end.
        if (c >= 0x80 && c < 0xA0) {
            undrawable++;
            c = 0xFFFD;
        }
        if (c == '&') line += "&amp;";
        else if (c == '<') line += "&lt;";
        else if (c == '>') line += "&gt;";
        else put_utf8(line, c);
        line_content = 1;
        // The link's label gathers the bare characters, without the escapes that line gets.
        if (link_number >= 0)
            put_utf8(art->links[link_number].label, c);
        put_utf8(line_text, c);
        // A rough test for letters: ASCII letters and digits, and everything from U+00C0 up.
        // Blanks, punctuation and the signs from U+00A0 to U+00BF do not make a line of words.
        if (c >= 0xC0 || (c < 0x80 && isalnum((int)c))) {
            line_any_letter = 1;
            // Words outside links; a heading: such words in a style of 20
            // pixels or more, or a bold one.
            if (link_number < 0) {
                line_letter = 1;
                const char *n = font >= 0 ? font_styles[font].name : "";
                // strcspn skips to the digits and atoi stops after them, so a style ARIAL24B reads
                // as 24, and its last letter marks it bold.
                if (font >= 0 && (atoi(n + strcspn(n, "0123456789")) >= 20 || n[strlen(n) - 1] == 'B'))
                    line_heading = 1;
            }
        }
    }
    // The line's text without its blanks at either end.
    std::string trimmed_line_text() const
    {
        // When a first character other than a blank exists, so does a last one; b is therefore
        // valid whenever a is.
        size_t a = line_text.find_first_not_of(' '), b = line_text.find_last_not_of(' ');
        return a == std::string::npos ? std::string() : line_text.substr(a, b - a + 1);
    }
    void end_line(int height)
    {
        // A run may not reach across the div. The style fields stay as they are, so the next
        // line's first character opens a new run with the same link and look.
        close_run();
        // A break of height 0 on a line with nothing in it leaves no div; one with a height is a
        // visible blank line.
        if (line_content || height > 0 || !line.empty()) {
            out += line_centered ? "<div class=\"l c\">" : "<div class=\"l\">";
            // The br gives a line without text or pictures its height.
            out += line_content ? line : line + "<br/>";
            out += "</div>\n";
            // The title: the first heading, else the first line of words.
            if (line_heading && heading.empty())
                heading = trimmed_line_text();
            if (line_letter && first_words.empty())
                first_words = trimmed_line_text();
            if (line_any_letter && first_line.empty())
                first_line = trimmed_line_text();
        }
        line_text.clear();
        line_letter = line_heading = line_any_letter = 0;
        line.clear();
        line_content = 0;
        // Centring holds for one line: the stream has to ask for it again on the next.
        line_centered = 0;
    }
    // Ends a line that has been begun and does nothing otherwise, so a rule or a block does not
    // bring an extra blank line with it.
    void flush_line()
    {
        close_run();
        if (line_content || !line.empty())
            end_line(0);
    }
};

static void write_anchor(article_writer &w, const std::string &id, std::set<std::string> &ids, const std::string &article,
                         int line)
{
    // ids holds what this article has already used. An id must be unique in its document, so a
    // later one is reported and dropped.
    if (ids.count(id)) {
        export_report(article, line, _("anchor %s given twice: the first one kept"), id.c_str());
        return;
    }
    ids.insert(id);
    // Puts the empty span between runs instead of inside a link or a styled stretch; the next
    // character opens the run again.
    w.close_run();
    w.line += "<span id=\"" + xml_escape(id) + "\"></span>";
}

// Where the link `raw` (the markup's HREF value) of article `article` leads:
// "BASE@EXT@#id", or "" when it leads to no article of the issue.
static std::string link_target(const std::string &raw, const std::string &reader_name, const std::string &article_base,
                               const std::map<std::string, std::string> &bases, std::string *base_out)
{
    std::string file = raw, frag;
    size_t hash = raw.find('#');
    if (hash != std::string::npos) {
        file = raw.substr(0, hash);
        frag = raw.substr(hash + 1);
    }
    // The keys of bases went through reader_token too, so this lookup ignores case and the
    // reader's cut of long names.
    std::string up = reader_token(file);
    std::string base;
    // A bare "#name" leads to a place in the same article.
    if (file.empty() && hash != std::string::npos)
        base = article_base;
    else if (bases.count(up))
        base = bases.at(up);
    else if (bases.count(reader_name)) {
        // The markup's spelling names no article but the reader's name does, so the reader's
        // choice is followed. The fragment belonged to the other spelling and is dropped.
        base = bases.at(reader_name);
        frag.clear();
    } else
        return "";
    *base_out = base;
    // "News.htm#Part 1" with the base "News" gives "News@EXT@#Part_1". check_fragments searches
    // the bodies for exactly this form, so the two must change together.
    return base + "@EXT@" + (frag.empty() ? "" : "#" + anchor_id(frag));
}

static void export_article_text(export_issue &is, picture_table &pt, export_article &art, const DATAFILE *obj,
                                 const std::map<std::string, std::string> &bases)
{
    const unsigned char *m = (const unsigned char *)obj->dat;
    long len = obj->size;
    const std::string &name = art.object;
    std::vector<markup_tag> tags = markup_tags(m, len);

    // The markup's HREF values in order, and its anchors placed in the stream.
    std::vector<href_at> hrefs;
    std::vector<std::pair<long, std::pair<std::string, int>>> anchor_plain;   // plain-text offset, id, line
    for (const markup_tag &t : tags) {
        // A token counts as a name when another follows it as its value; stopping one short keeps
        // k + 1 inside the list.
        for (size_t k = 0; k + 1 < t.raw.size(); k++) {
            std::string tok = reader_token(t.raw[k]);
            // Taken from any tag and kept in the order of the markup, on which the search for each
            // link's spelling depends.
            if (tok == "HREF")
                hrefs.push_back({ t.raw[k + 1], t.line });
            // The anchor of an A tag's NAME, or any tag's ID (not a META's NAME).
            else if (((tok == "NAME" && reader_token(t.raw[0]) == "A") || tok == "ID") && !t.raw[k + 1].empty()) {
                std::vector<unsigned char> buf((size_t)t.pos + 1);
                // Counts the characters shown before the tag. If the markup up to here shows 120,
                // the anchor belongs in front of shown character 120, counted from 0.
                long n = plain_text_of_markup(m, t.pos, PLAIN_SHOWN, buf.data());
                anchor_plain.push_back({ n, { anchor_id(t.raw[k + 1]), t.line } });
            }
        }
        int picture_tag = 0;
        for (const std::string &tok : t.raw)
            picture_tag |= reader_token(tok) == "IMG" || reader_token(tok) == "LOGO";
        // Pictures are checked from the markup because the tag's line is known here; the stream,
        // from which add_picture is called later, has no line numbers.
        for (size_t k = 0; picture_tag && k + 1 < t.raw.size(); k++)
            if (reader_token(t.raw[k]) == "SRC") {
                std::string v = reader_token(t.raw[k + 1]);
                int wdt, hgt;
                if (!find_picture_size(v.c_str(), &wdt, &hgt))
                    export_report(name, t.line, _("picture %s is missing or cannot be decoded (the reader shows none): left out"), t.raw[k + 1].c_str());
            }
    }

    // The compiler's globals still hold the previous article. The code page is read back after
    // compile_text, so an old one must not remain for an article that sets none.
    char_codepage = 0;
    release_compiled_text();
    links_level_nr = 0;
    links_level_history_nr = 0;
    compile_text(name.c_str());
    int cp = char_codepage;
    // Both point into the compiler's own buffer, which must stay until release_compiled_text at
    // the end of this function.
    const unsigned char *s = compiled_text, *end = compiled_text + compiled_text_count;

    std::vector<anchor_at> anchors;
    if (!anchor_plain.empty()) {
        std::vector<unsigned char> plain((size_t)compiled_text_count + 1);
        std::vector<int> where((size_t)compiled_text_count + 1);
        // where gives, for each shown character, its offset in the stream, and so turns the counts
        // taken from the markup into stream positions.
        long n = plain_text_of_stream(PLAIN_SHOWN, plain.data(), where.data(), compiled_text_count);
        // The new list has the same order as anchor_plain, so one index serves both. An anchor
        // whose count is not below n has no character after it and goes to the end of the stream.
        for (auto &a : anchor_plain)
            anchors.push_back({ a.first < n ? where[(size_t)a.first] : compiled_text_count, a.second.first });
    }
    std::set<std::string> ids;
    // Both move forward only: anchors and HREFs are taken in the order in which the article has
    // them.
    size_t next_anchor = 0, next_href = 0;

    article_writer w;
    w.is = &is;
    w.pt = &pt;
    w.art = &art;
    w.bases = &bases;
    int mode = 0;   // 0 normal, 1 ascii, 2 pre
    const unsigned char *p = s;
    while (p < end) {
        long at = p - s;
        // Compares with "at or before" since an item's operands can carry p past an anchor's
        // position; such an anchor is written before the next item.
        while (next_anchor < anchors.size() && anchors[next_anchor].stream_pos <= at) {
            int aline = anchor_plain[next_anchor].second.second;
            // Inside a block the text goes straight to w.out, and so must the anchor, or it would
            // wait in w.line until after the block.
            if (!mode)
                write_anchor(w, anchors[next_anchor].id, ids, name, aline);
            else if (ids.insert(anchors[next_anchor].id).second)
                w.out += "<span id=\"" + xml_escape(anchors[next_anchor].id) + "\"></span>";
            next_anchor++;
        }
        unsigned char c = *p++;
        if (mode) {
            // A block ends at a pair of bytes, TS_ASCII with TS_ASCII_END or TS_PRE with TS_OFF.
            // The second byte is checked too, so the closer alone does not end the block.
            unsigned char closer = mode == 1 ? TS_ASCII : TS_PRE, arg = mode == 1 ? TS_ASCII_END : TS_OFF;
            if (c == closer && p < end && *p == arg) {
                p++;
                w.out += "</pre>\n";
                mode = 0;
            } else if (c == TS_END && p == end) {
                break;
            } else if (c == 10) {
                w.out += "\n";
            } else if (c == TS_WIDE_CHAR) {
                // A character from U+0100 up of a UTF-8 article, in a PRE block.
                unsigned int u = stream_wide_char(p - 1, end);
                // p already stands behind the item's first byte, which is why stream_wide_char is
                // given p - 1 and the skip starts at p.
                p = skip_stream_operands(c, p, end);
                if (u) {
                    std::string one;
                    put_utf8(one, u);
                    w.out += one;
                }
            } else if (c >= 32) {
                unsigned int u = drawn_char(mode, c, cp);
                if (u >= 0x80 && u < 0xA0) {
                    w.undrawable++;
                    u = 0xFFFD;
                }
                std::string one;
                put_utf8(one, u);
                w.out += u == '&' ? "&amp;" : u == '<' ? "&lt;" : u == '>' ? "&gt;" : one;
            }
            continue;
        }
        // From 32 up a byte is a character of the text; the lower values are items, each with its
        // own operands.
        if (c >= 32) {
            w.text(drawn_char(0, c, cp));
            continue;
        }
        switch (c) {
        case TS_END:
            p = end;
            break;
        case TS_COLOR:
        case TS_BGCOLOR:
            // Applied only when all three colour bytes are there. The skip below follows either
            // way, so a stream cut short still moves p on.
            if (end - p >= 3) {
                w.close_run();
                (c == TS_COLOR ? w.color : w.bg) = (p[0] << 16) | (p[1] << 8) | p[2];
            }
            p = skip_stream_operands(c, p, end);
            break;
        case TS_FONT_CLASS:
            // The number indexes font_styles, so one beyond the table is passed over and the font
            // stays as it was.
            if (end - p >= 2 && get_word(p) < FONT_STYLES_SIZE) {
                w.close_run();
                w.font = (int)get_word(p);
            }
            p = skip_stream_operands(c, p, end);
            break;
        case TS_FONT_END:
            w.close_run();
            // The end of a font style also takes back the text and background colours set within
            // it.
            w.font = w.color = w.bg = -1;
            break;
        case TS_LINE_OFFSET:
            w.line_centered = 1;
            p = skip_stream_operands(c, p, end);
            break;
        case TS_LINE_BREAK:
            // Its height word (the operand skip_stream_operands leaves).
            w.end_line(end - p >= 2 ? (int)get_word(p) : 0);
            // Steps over the height word, or over the single byte left when the stream ends within
            // it.
            p += end - p < 2 ? end - p : 2;
            break;
        case TS_RULE:
            w.flush_line();
            w.out += "<hr/>\n";
            break;
        case TS_PRE:
        case TS_ASCII:
            w.flush_line();
            // A block writes straight to w.out and needs no line div; flush_line above has already
            // put out the text before it.
            w.out += c == TS_PRE ? "<pre class=\"pre\">" : "<pre class=\"ascii\">";
            mode = c == TS_PRE ? 2 : 1;
            // Passes the byte that goes with the opening item, so that it is not read as the
            // block's first character.
            if (p < end)
                p++;
            break;
        case TS_LINK:
            // A link opens with TS_ON and a two-byte index into the reader's links; without all
            // three bytes it is not opened.
            if (p < end && *p == TS_ON && end - p >= 3) {
                w.close_run();
                int idx = (int)get_word(p + 1);
                std::string reader_name = idx < link_nr ? links[idx].name : "";
                // The markup's own spelling of this link: the next HREF whose
                // token is the reader's name (a link left open has no entry
                // yet: the next HREF).
                std::string raw = reader_name;
                int hline = 0;
                std::string plain_name = reader_token(reader_name);   // without "#", as compared
                // The search begins behind the last HREF used and passes over those the compiler
                // made no link of. With "a.htm#one" and "a.htm#two" in an article, each link so
                // finds its own fragment, though both have the same file name.
                for (size_t k = next_href; k < hrefs.size(); k++)
                    if (reader_name.empty() || reader_token(hrefs[k].raw) == plain_name) {
                        raw = hrefs[k].raw;
                        hline = hrefs[k].line;
                        next_href = k + 1;
                        break;
                    }
                export_link l;
                l.line = hline;
                // Both spellings go in, as the markup's may name an article directly while the
                // reader's name serves as the fallback. The base of the article found lands in
                // l.base for check_fragments.
                w.link_href = link_target(raw, reader_name, art.base, bases, &l.base);
                size_t hash = w.link_href.find('#');
                if (hash != std::string::npos)
                    l.fragment = w.link_href.substr(hash + 1);
                if (w.link_href.empty() && !raw.empty())
                    export_report(name, hline, _("link to %s, which is no article of the issue: kept as text"), raw.c_str());
                w.link = idx;
                // As the reader draws it: the link's own colour (the style's
                // link colour) until a colour item within it.
                w.color = -1;
                // Also added when the target is empty, so the list holds every opened link;
                // check_fragments passes over entries without a base.
                art.links.push_back(l);
                // An index rather than a pointer, because the vector may move its elements as
                // further links are added.
                w.link_number = (int)art.links.size() - 1;
            } else if (p < end && *p == TS_OFF) {
                // The text after a link is in the default colour again.
                w.close_run();
                w.color = -1;
                w.link = -1;
                w.link_number = -1;
                w.link_href.clear();
            }
            p = skip_stream_operands(c, p, end);
            break;
        case TS_IMAGE:
        case TS_LOGO: {
            // The first operand tells the common data file's pictures from the issue's own; the
            // name follows, up to TS_NAME_END.
            int common = p < end && *p == TS_DATA_PICTURE;
            const unsigned char *q = p + 1;
            std::string pic;
            while (q < end && *q != TS_NAME_END)
                pic += (char)*q++;
            int k = add_picture(is, pt, common, pic, name, 0);
            if (k >= 0) {
                const export_picture &ep = is.pictures[(size_t)k];
                if (art.first_picture < 0)
                    art.first_picture = k;
                // A picture opens a run like text does, so one within a link is itself part of the
                // link.
                w.open_run();
                w.line += "<img src=\"" + xml_escape(ep.file) + "\" alt=\"\" width=\"" + std::to_string(ep.w) +
                          "\" height=\"" + std::to_string(ep.h) + "\"" + (c == TS_LOGO ? " class=\"logo\"" : "") + "/>";
                w.line_content = 1;
            }
            p = skip_stream_operands(c, p, end);
            // An advance item directly behind a picture belongs to it and is skipped together with
            // its operands.
            if (c == TS_IMAGE && p < end && *p == TS_IMAGE_ADVANCE)
                p = skip_stream_operands(*p, p + 1, end);
            break;
        }
        case TS_WIDE_CHAR: {
            // A character from U+0100 up of a UTF-8 article.
            unsigned int u = stream_wide_char(p - 1, end);
            p = skip_stream_operands(c, p, end);
            if (u)
                w.text(u);
            break;
        }
        default:
            // Items with no counterpart in XHTML are stepped over by their operand length, which
            // keeps p at the start of an item.
            p = skip_stream_operands(c, p, end);
            break;
        }
    }
    // The stream ended inside a block; without this the pre element would stay open.
    if (mode)
        w.out += "</pre>\n";
    w.flush_line();
    // Anchors behind the last item have met no item to precede. They get a line of their own from
    // the flush that follows.
    for (; next_anchor < anchors.size(); next_anchor++)
        write_anchor(w, anchors[next_anchor].id, ids, name, anchor_plain[next_anchor].second.second);
    w.flush_line();
    if (w.undrawable)
        export_report(name, 0,
                      ngettext("%d character the code page does not define: written as U+FFFD",
                               "%d characters the code page does not define: written as U+FFFD",
                               (unsigned long)w.undrawable),
                      w.undrawable);
    art.body = w.out;
    art.ids.assign(ids.begin(), ids.end());
    // In order of preference: the first heading, the first line with words outside links, the
    // first line with any letters, the object's name.
    art.title = !w.heading.empty() ? w.heading : !w.first_words.empty() ? w.first_words
              : !w.first_line.empty() ? w.first_line : art.object;
    // Nothing may read s or end after this. The next article's compile starts by releasing the
    // text as well.
    release_compiled_text();
}

// A link to an anchor its article lacks leads to the article's top
// (reported); one whose name differs from the anchor's only in case leads
// to that anchor, spelt as the anchor is.
static void check_fragments(export_issue &is)
{
    // The pointers hold because is.articles neither grows nor shrinks in this function.
    std::map<std::string, const export_article *> by_base;
    for (const export_article &a : is.articles)
        by_base[a.base] = &a;
    for (export_article &a : is.articles) {
        for (export_link &l : a.links) {
            if (l.base.empty() || l.fragment.empty() || !by_base.count(l.base))
                continue;
            const std::vector<std::string> &ids = by_base[l.base]->ids;
            std::string to;
            // An exact match replaces one that differs in case, and nothing replaces an exact
            // match: for "Top" among TOP and Top, TOP is taken first and Top then replaces it.
            for (const std::string &id : ids)
                if (id == l.fragment || (to.empty() && !strcasecmp(id.c_str(), l.fragment.c_str())))
                    to = id;
            if (to == l.fragment)
                continue;
            // The closing quote is part of the search, so a link to "#a" does not match one to
            // "#ab".
            std::string from = "href=\"" + xml_escape(l.base + "@EXT@#" + l.fragment) + "\"";
            std::string into = "href=\"" + xml_escape(l.base + "@EXT@" + (to.empty() ? "" : "#" + to)) + "\"";
            // Goes on behind the inserted text, so a replacement is not searched again.
            for (size_t at = 0; (at = a.body.find(from, at)) != std::string::npos; at += into.size())
                a.body.replace(at, from.size(), into);
            if (to.empty())
                export_report(a.object, l.line, _("link to the anchor %s, which %s lacks: it leads to the article's top"),
                              l.fragment.c_str(), by_base[l.base]->object.c_str());
            // Keeps the list of links in step with the changed body; it becomes empty for a link
            // to the article's top.
            l.fragment = to;
        }
    }
}

// ---------------------------------------------------------------- fonts and styles

// Font files of the styles (the first file of each family in its weights),
// embedded when their licence allows it: FreeType's reading of the font's
// embedding flags (restricted licence: not embedded).
static void add_fonts(export_issue &is, const std::string &fontdir)
{
    static const struct { const char *file, *family; int bold, italic; } files[] = {
        { "arial.ttf", "Arial", 0, 0 }, { "arialbd.ttf", "Arial", 1, 0 }, { "ariali.ttf", "Arial", 0, 1 },
        { "impact.ttf", "Impact", 0, 0 }, { "times.ttf", "Times", 0, 0 }, { "timesbd.ttf", "Times", 1, 0 },
        { "timesi.ttf", "Times", 0, 1 }, { "cour.ttf", "Courier", 0, 0 }, { "courbd.ttf", "Courier", 1, 0 },
        { "couri.ttf", "Courier", 0, 1 },
    };
    FT_Library lib;
    // Without FreeType the list of fonts stays empty, and the style sheet's generic families take
    // over.
    if (FT_Init_FreeType(&lib))
        return;
    // The files the articles use: the default text's, those of the styles
    // they name, the fixed font's for PRE and ASCII blocks.
    std::set<std::string> used = { "arial.ttf" };
    for (const export_article &a : is.articles) {
        if (a.body.find("<pre class=") != std::string::npos)
            used.insert("cour.ttf");
        for (int i = 0; i < font_styles_nr; i++) {
            // Looks through the finished bodies, so this has to run after the articles are
            // exported. The closing quote keeps a style's name from matching a longer one.
            std::string cls = style_class(i);
            if (a.body.find("class=\"" + cls + "\"") == std::string::npos)
                continue;
            std::string family = cls.substr(0, cls.find_first_of("0123456789"));
            char last = cls.back();
            // The style's letters give the family and its last letter the weight: "arial24b" needs
            // arialbd.ttf, "times12i" timesi.ttf. Impact has the one file for all its styles.
            used.insert(family == "impact" ? "impact.ttf" : family + (last == 'b' ? "bd" : last == 'i' ? "i" : "") + ".ttf");
        }
    }
    for (const auto &f : files) {
        if (!used.count(f.file))
            continue;
        // A style may ask for a name the table lacks; the loop goes through the table, so such a
        // name is simply never opened.
        std::string path = fontdir + "/" + f.file;
        FT_Face face;
        if (FT_New_Face(lib, path.c_str(), 0, &face)) {
            export_report(path, 0, _("font not found: the book names it without embedding it"));
            continue;
        }
        FT_UShort fs = FT_Get_FSType_Flags(face);
        FT_Done_Face(face);
        if (fs & FT_FSTYPE_RESTRICTED_LICENSE_EMBEDDING) {
            export_report(path, 0, _("font licence allows no embedding: not embedded"));
            continue;
        }
        export_font ef;
        ef.file = std::string("fonts/") + f.file;
        // make_css writes the same "Paginor " prefix in its rules; the names must agree or the
        // embedded font is not used.
        ef.family = std::string("Paginor ") + f.family;
        ef.path = path;
        ef.bold = f.bold;
        ef.italic = f.italic;
        is.fonts.push_back(ef);
    }
    FT_Done_FreeType(lib);
}

static std::string make_css(const export_issue &is)
{
    std::string css;
    // Needs the list add_fonts has filled, so add_fonts must run first.
    for (const export_font &f : is.fonts)
        css += "@font-face { font-family: \"" + f.family + "\"; src: url(\"" + f.file + "\"); font-weight: " +
               (f.bold ? "bold" : "normal") + "; font-style: " + (f.italic ? "italic" : "normal") + "; }\n";
    css += "body { font-family: \"Paginor Arial\", sans-serif; font-size: 14px; line-height: 1.25; }\n"
           ".l { white-space: pre-wrap; margin: 0; min-height: 1em; }\n"
           ".c { text-align: center; }\n"
           "pre { margin: 0; line-height: 1.0; }\n"
           "pre.pre { font-family: \"Paginor Courier\", monospace; font-size: 12px; white-space: pre-wrap; }\n"
           "pre.ascii { font-family: \"Paginor Courier\", monospace; font-size: 16px; line-height: 1.0; }\n"
           "img { max-width: 100%; height: auto; }\n"
           "img.logo { float: right; }\n"
           "hr { clear: both; }\n";
    for (int i = 0; i < font_styles_nr; i++) {
        const char *n = font_styles[i].name;
        // Style names are compared in upper case here, and whatever matches none of the three
        // prefixes is set in Courier.
        std::string fam = !strncmp(n, "ARIAL", 5) ? "Arial" : !strncmp(n, "IMPACT", 6) ? "Impact"
                        : !strncmp(n, "TIMES", 5) ? "Times" : "Courier";
        std::string generic = fam == "Times" ? "serif" : fam == "Courier" ? "monospace" : "sans-serif";
        int size = atoi(n + strcspn(n, "0123456789"));
        char last = n[strlen(n) - 1];
        char rule[300];
        // ARIAL20B gives the rule .arial20b with "Paginor Arial", sans-serif, 20px and bold. A
        // font that was not embedded falls back to the generic family.
        snprintf(rule, sizeof rule, ".%s { font-family: \"Paginor %s\", %s; font-size: %dpx;%s%s }\n", style_class(i).c_str(), fam.c_str(),
                 generic.c_str(), size, last == 'B' ? " font-weight: bold;" : "", last == 'I' ? " font-style: italic;" : "");
        css += rule;
    }
    return css;
}

// ---------------------------------------------------------------- the skin

static std::string css_color(int c)
{
    // Room for "#", six digits and the closing null.
    char buf[8];
    snprintf(buf, sizeof buf, "#%02x%02x%02x", getr32(c), getg32(c), getb32(c));
    return buf;
}

// The skin's colours, the text area's part of its page background and its
// intro picture, for the site's style and the book's cover.
static void take_skin(export_issue &is)
{
    is.text_color = css_color(default_font_color);
    is.link_color = css_color(link_font_color);
    BITMAP *bg = skin_bitmap(SKIN_BACKGROUND);
    // The part the reader draws text over: its text area's sub-bitmap.
    int w = text_area.x2 - text_area.x1, h = text_area.y2 - text_area.y1;
    // The text area comes from the skin, so it is checked against the bitmap; if it does not fit,
    // the issue goes without a background.
    if (bg && w > 0 && h > 0 && text_area.x1 >= 0 && text_area.y1 >= 0 && text_area.x2 <= bg->w && text_area.y2 <= bg->h) {
        BITMAP *part = create_sub_bitmap(bg, text_area.x1, text_area.y1, w, h);
        if (part && png_of_bitmap(part, is.background, 0) == 0) {
            is.background_w = w;
            is.background_h = h;
        }
        // The sub-bitmap shares the background's pixels, and destroying it leaves the skin's
        // bitmap intact.
        if (part)
            destroy_bitmap(part);
    }
    BITMAP *intro = skin_bitmap(SKIN_INTRO);
    // Drops whatever a failed conversion may have left, so a nonempty intro is a whole PNG.
    if (intro && png_of_bitmap(intro, is.intro, 0) != 0)
        is.intro.clear();
}

// ---------------------------------------------------------------- the program

static std::string exe_dir(void)
{
    char buf[PATH_MAX];
    // readlink adds no closing null, hence the byte kept free for the one set below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = 0;
    char *slash = strrchr(buf, '/');
    if (slash)
        *slash = 0;
    return buf;
}

// The reader's runtime tree with its fonts: beside the program (installed),
// or the build's app folder.
static std::string find_app_dir(void)
{
    const char *env = getenv("PAGINOR_APP_DIR");
    std::string d = exe_dir();
    std::vector<std::string> tries;
    // The environment's folder is tried before the places beside the program, but it too has to
    // hold both the DOS font and the fonts folder.
    if (env && env[0])
        tries.push_back(env);
    tries.push_back(d + "/../app");
    tries.push_back(d + "/../../app");
    tries.push_back(d);
    for (const std::string &t : tries)
        if (access((t + "/FONTS/dos_font.dat").c_str(), R_OK) == 0 && access((t + "/SYSTEM/fonts").c_str(), R_OK) == 0)
            return t;
    return "";
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    // remove takes files and empty folders alike; a nonzero result stops the walk.
    return remove(path);
}

static const char usage_text[] = N_(
    "usage: mkzin export --epub OUT.epub [--force] [-C common.dat] ISSUE.zin\n"
    "       mkzin export --html DIR [--force] [-C common.dat] ISSUE.zin\n"
    "The issue as the reader shows it: an EPUB 3 book (one XHTML document per\n"
    "article, the index first, its links as the navigation, pictures as PNG or\n"
    "JPEG, the free fonts embedded, the skin's intro picture as the cover) or a\n"
    "static site (DIR/index.html and a page per article, the skin's colours and\n"
    "background, the music as Ogg Vorbis in an <audio> element). An existing\n"
    "output is replaced only with --force; -C names the common data file\n"
    "(default: DATA/<ident>.dat beside the issue). What cannot be carried over\n"
    "is reported as mkzin: FILE:LINE: message.\n");

static int usage(void)
{
    fputs(_(usage_text), stderr);
    return 2;
}

static std::string index_title(const DATAFILE *index)
{
    const char *m = (const char *)index->dat;
    std::string s(m, (size_t)index->size);
    // Searched in lower case but read from s: the two have the same length, so offsets found in
    // one hold in the other.
    std::string low = s;
    for (char &c : low)
        c = (char)tolower((unsigned char)c);
    size_t a = low.find("<title>"), b = low.find("</title>");
    // Without a complete title element the caller turns to other sources.
    if (a == std::string::npos || b == std::string::npos || b <= a)
        return "";
    std::string t;
    // Starts 7 characters on, the length of the opening tag. Line breaks and tabs become blanks,
    // and other control characters are left out.
    for (size_t i = a + 7; i < b; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
        if (c < 32)
            continue;
        put_utf8(t, c < 128 ? c : codepage_to_unicode(0, c));
    }
    return t;
}

int export_main(int argc, char **argv)
{
    std::string epub, html, common_path, zin;
    int force = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // An option with nothing after it fails this test and ends in the usage text, as other
        // unknown options do.
        if ((a == "--epub" || a == "--html" || a == "-C") && i + 1 < argc)
            (a == "--epub" ? epub : a == "--html" ? html : common_path) = argv[++i];
        else if (a == "--force" || a == "-f")
            force = 1;
        else if (a == "--help" || a == "-h") {
            fputs(_(usage_text), stdout);
            return 0;
        }
        else if (!a.empty() && a[0] == '-' && a != "-")
            return usage();
        else if (zin.empty())
            zin = a;
        else
            return usage();
    }
    // Equal emptiness means that both outputs were named or neither; exactly one is needed.
    if (zin.empty() || epub.empty() == html.empty())
        return usage();
    std::string out = epub.empty() ? html : epub;
    // "site/" becomes "site", since the name is split at its last slash further down. A lone "/"
    // is left as it is.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    struct stat st;
    if (access(zin.c_str(), R_OK) != 0) {
        export_report(zin, 0, _("cannot read it: %s"), strerror(errno));
        return 1;
    }
    // lstat does not follow a symbolic link, so a dangling link counts as an existing output as
    // well.
    if (lstat(out.c_str(), &st) == 0 && !force) {
        export_report(out, 0, _("already exists: nothing written (--force replaces it)"));
        return 1;
    }
    // --force replaces like with like: a site takes the place of a folder, a book that of
    // something that is no folder.
    if (lstat(out.c_str(), &st) == 0 && !html.empty() != S_ISDIR(st.st_mode)) {
        export_report(out, 0, _("exists and is %s: nothing written"), S_ISDIR(st.st_mode) ? _("a folder") : _("no folder"));
        return 1;
    }
    std::string app = find_app_dir();
    if (app.empty()) {
        fprintf(stderr, _("mkzin: the reader's fonts (SYSTEM/fonts, FONTS/dos_font.dat) are not found beside %s "
                        "(PAGINOR_APP_DIR names the reader's folder)\n"), exe_dir().c_str());
        return 1;
    }
    // The reader's code finds its fonts through these globals, so they are set before the font
    // check and the loading of the skin. exe_path ends with a slash, sys_path_str does not.
    snprintf(sys_path_str, PATH_SIZE, "%s/SYSTEM", app.c_str());
    snprintf(exe_path, PATH_SIZE, "%s/", app.c_str());
    const char *missing = missing_font_file(sys_path_str);
    if (missing) {
        fprintf(stderr, _("mkzin: %s/fonts/%s: font missing\n"), sys_path_str, missing);
        return 1;
    }
    // Set before the first temporary folder is made, so that an interrupted run removes it too.
    for (int sig : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
        signal(sig, on_signal);
    // Lets the error returns below simply return: what was recorded by then is removed as the
    // program exits.
    atexit(export_remove_written);

    if (!system_driver)   // mkzin has started it already
        install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    // Has to come before the issue is loaded, because Allegro picks an object's loader by its
    // type.
    register_datafile_object(DAT_JPG, load_datafile_jpg, destroy_datafile_jpg);
    if (alfont_init() != ALFONT_OK) {
        fprintf(stderr, _("mkzin: the text kit does not start\n"));
        return 1;
    }

    // The issue, unpacked and checked as the reader does it.
    const char *tmpdir = getenv("TMPDIR");
    snprintf(unpacked_dir, sizeof unpacked_dir, "%s/zinexport.XXXXXX", tmpdir && tmpdir[0] ? tmpdir : "/tmp");
    if (!mkdtemp(unpacked_dir)) {
        // The template names no folder of ours after a failure, and an empty path tells
        // export_remove_written to leave it alone.
        unpacked_dir[0] = 0;
        fprintf(stderr, _("mkzin: no temporary folder\n"));
        return 1;
    }
    snprintf(unpacked_path, sizeof unpacked_path, "%s/issue.dat", unpacked_dir);
    FILE *uf = fopen(unpacked_path, "wb");
    // The reason reported when the temporary file itself cannot be opened, as the loader is then
    // not called to give its own.
    char why[128] = "cannot write a temporary file";
    DATAFILE *issue = uf ? unpack_and_load_issue(zin.c_str(), uf, unpacked_path, why, sizeof why) : NULL;
    if (issue && !find_binary_object(issue, "zin.cfg"))
        snprintf(why, sizeof why, "no zin.cfg");
    if (!issue || !find_binary_object(issue, "zin.cfg")) {
        export_report(zin, 0, _("the reader refuses this issue (%s): nothing written"), why);
        return 1;
    }
    // The picture lookups and the compiler work on this global, so it is set before any article is
    // read.
    zin_data = issue;
    DATAFILE *cfg = find_binary_object(issue, "zin.cfg");
    // Fills ident_str, which names the common data file below and can serve as the title.
    parse_ident((const unsigned char *)cfg->dat, cfg->size, ident_str);
    DATAFILE *index = find_datafile_object(issue, "index.htm");
    if (!index || !is_article(index)) {
        export_report(zin, 0, _("the issue has no article index.htm: nothing written"));
        return 1;
    }
    // The common data file: given, or DATA/<ident>.dat beside the issue.
    if (common_path.empty() && ident_str[0] && !strpbrk(ident_str, "/\\:")) {
        // For "issues/may.zin" the folder is "issues/", so the file is looked for as
        // issues/DATA/ident.dat. An ident with a slash, backslash or colon is not used, since it
        // would lead out of that folder.
        std::string dir = zin.find('/') == std::string::npos ? "" : zin.substr(0, zin.rfind('/') + 1);
        std::string c = dir + "DATA/" + ident_str + ".dat";
        if (access(c.c_str(), R_OK) == 0)
            common_path = c;
    }
    if (!common_path.empty()) {
        // A failure here is reported but does not end the export; the articles are there without
        // the common pictures.
        zin_data_data = load_checked_datafile(common_path.c_str());
        if (!zin_data_data)
            export_report(common_path, 0, _("common data file that does not load: its pictures are left out"));
    }

    // The reader's skin (its default font, colours, text area and
    // pictures; the built-in one without the file) and the fonts, for the
    // compiler's measures.
    res_x = 640;
    res_y = 480;
    load_skin();
    load_font_styles();
    export_issue is;
    // Reads the skin's real text area, so it must come before the lines below that widen it.
    take_skin(is);
    text_area.x1 = 0;
    text_area.y1 = 0;
    // 1 << 28 is 268435456 pixels, an eighth of the range of int, so adding a few widths to it
    // does not overflow.
    text_area.x2 = WIDE_AREA;
    text_area.y2 = 480;
    text_area_w = WIDE_AREA;
    text_area_h = 480;
    links_level = (link_entry *)calloc(HISTORY_SIZE, sizeof(link_entry));
    if (!links_level) {
        fprintf(stderr, _("mkzin: out of memory\n"));
        return 1;
    }

    is.zin = zin;
    is.ident = ident_str;
    // Articles: the index first, then in the datafile's order.
    std::vector<const DATAFILE *> objs;
    // objs and is.articles are filled in the same order, and the export loop pairs them by index.
    objs.push_back(index);
    for (const DATAFILE *d = issue; d->type != DAT_END; d++)
        if (is_article(d) && d != index)
            objs.push_back(d);
    // Names reserved from the start: an article cover.htm gets the base "cover-2".
    std::set<std::string> taken = { "nav", "style", "cover", "toc", "content", "music", "fonts", "pictures" };
    std::map<std::string, std::string> bases;
    // All bases are settled before any article is exported, because a link may lead to an article
    // that comes later.
    for (const DATAFILE *d : objs) {
        export_article a;
        a.object = object_name(d);
        std::string stem = a.object;
        size_t dot = stem.rfind('.');
        if (dot != std::string::npos && dot > 0)
            stem = stem.substr(0, dot);
        // The index comes first and so gets "index" itself; an article INDEX.TXT then becomes
        // "INDEX-2".
        a.base = d == index ? unique_base("index", taken) : unique_base(safe_file_part(stem), taken);
        // Keyed as link_target looks names up; a different key here would turn links into plain
        // text.
        bases[reader_token(a.object)] = a.base;
        is.articles.push_back(a);
    }
    picture_table pt;
    // The book's language: Polish when the Polish letters beyond Latin-1
    // (six or seven letters in a hundred of Polish text) are more than three
    // in a hundred of the issue's letters (more than half of it Polish),
    // else English.
    long polish = 0, letters = 0;
    for (size_t i = 0; i < objs.size(); i++) {
        export_article_text(is, pt, is.articles[i], objs[i], bases);
        const std::string &body = is.articles[i].body;
        int in_tag = 0;
        for (size_t k = 0; k < body.size(); k++) {
            unsigned char b0 = (unsigned char)body[k];
            if (b0 == '<' || b0 == '>') {
                // Text in the body has its "<" and ">" escaped, so a bare one marks a tag, whose
                // letters must not count.
                in_tag = b0 == '<';
                continue;
            }
            if (in_tag)
                continue;
            letters += isalpha(b0) != 0;
            // The first byte of a two-byte character, U+0080 to U+07FF, where the Polish letters
            // lie: C4 85 gives 4 << 6 | 5 = U+0105.
            if ((b0 & 0xE0) == 0xC0 && k + 1 < body.size()) {
                unsigned int u = ((b0 & 0x1F) << 6) | ((unsigned char)body[k + 1] & 0x3F);
                // The limit leaves out the Polish letter that Latin-1 has too (U+00F3), as other
                // languages use it.
                for (unsigned short pl : polish_unicode)
                    polish += pl == u && u >= 0x100;
                letters++;
            }
        }
    }
    // Needs the ids of all articles, so it cannot run inside the loop above.
    check_fragments(is);
    is.title = index_title(index);
    // The first article's title serves unless it is merely the object's name; then comes the
    // ident, and last the issue's path.
    if (is.title.empty())
        is.title = is.articles[0].title != is.articles[0].object ? is.articles[0].title : is.ident;
    if (is.title.empty())
        is.title = zin;
    // Of 1000 letters, 31 Polish ones give 3100 > 3000 and "pl", while 30 do not. An issue without
    // letters is "en".
    is.language = polish * 100 > letters * 3 ? "pl" : "en";
    const char *epoch = getenv("SOURCE_DATE_EPOCH");
    // SOURCE_DATE_EPOCH fixes the time, so that building the same issue twice can give the same
    // output.
    time_t now = epoch && epoch[0] ? (time_t)strtoll(epoch, NULL, 10) : time(NULL);
    char stamp[32];
    // The "Z" stands for UTC, hence gmtime and not the local time.
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", gmtime(&now));
    is.modified = stamp;
    add_fonts(is, std::string(sys_path_str) + "/fonts");
    is.css = make_css(is);
    DATAFILE *mus = find_binary_object(issue, "music.xm");
    if (mus && mus->dat && mus->size > 0)
        is.music.assign((const unsigned char *)mus->dat, (const unsigned char *)mus->dat + mus->size);
    else if (!html.empty())
        export_report(zin, 0, _("the issue has no music: the site has no audio"));

    // Written under a temporary name beside the output, then renamed.
    std::string dir = out.find('/') == std::string::npos ? "." : out.substr(0, out.rfind('/'));
    // "a/b.epub" gives the folder "a", the base "b.epub" and a temporary name a/.b.epub.tmp.PID.
    // Being in the same folder, it can be renamed into place without copying.
    std::string base = out.substr(out.rfind('/') == std::string::npos ? 0 : out.rfind('/') + 1);
    std::string tmp = dir + "/." + base + ".tmp." + std::to_string(getpid());
    // Listed with mkzin's guard as well, which removes it even after a crash.
    int slot = guard_add(tmp.c_str(), !html.empty());
    int rc = epub.empty() ? write_site(is, tmp) : write_epub(is, tmp);
    if (rc != 0) {
        export_remove_written();
        return 1;
    }
    std::string old;
    // rename cannot put a folder over one that has contents, so the old site is moved away first;
    // a book's file is simply replaced.
    if (force && lstat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // The old site goes aside first and is removed once the new one stands.
        old = dir + "/." + base + ".old." + std::to_string(getpid());
        if (rename(out.c_str(), old.c_str()) != 0) {
            export_report(out, 0, _("cannot be replaced: %s"), strerror(errno));
            export_remove_written();
            return 1;
        }
    }
    // Without --force the output must still not exist: RENAME_NOREPLACE refuses one that has
    // appeared since the check at the start.
    if ((force ? rename(tmp.c_str(), out.c_str()) : renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, out.c_str(), RENAME_NOREPLACE)) !=
        0) {
        export_report(out, 0, _("cannot be written: %s"), strerror(errno));
        // Puts the old site back, so that a failed replacement leaves what was there before.
        if (!old.empty())
            rename(old.c_str(), out.c_str());
        export_remove_written();
        return 1;
    }
    // Must come after the rename and before the last cleanup: until then a failure has to remove
    // the new files, afterwards they are the output.
    export_keep_written();
    if (slot >= 0)
        guard_drop(slot);
    if (!old.empty()) {
        // FTW_DEPTH visits a folder's contents before the folder, as remove needs it empty;
        // FTW_PHYS removes symbolic links without following them. A failure is reported, but the
        // new site stands and the export counts as done.
        if (nftw(old.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0)
            export_report(old, 0, _("the replaced site could not be removed"));
    }
    export_remove_written();   // the unpacked issue
    printf(_("%s: %zu articles, %zu pictures%s\n"), out.c_str(), is.articles.size(), is.pictures.size(),
           !html.empty() && !is.music.empty() ? _(", music") : "");
    return 0;
}
