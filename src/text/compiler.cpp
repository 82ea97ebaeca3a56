// src/text/compiler.cpp - the markup compiler: one pass of the eight-state
// scanner over an article's bytes, tokens matched against the keyword list and
// then offered to the emission list, entities, raw blocks; the history entry.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <allegro.h>
#include <alfont.h>
#include "text/compiler.h"
#include "text/layout_internal.h"
#include "text/polish.h"
#include "text/render.h"
#include "text/metrics.h"
#include "issue/issue.h"
#include "issue/fonts.h"
#include "issue/jpeg.h"
#include "common/visits.h"
#include "common/screen.h"
#include "common/allbase.h"
#include "common/words.h"

enum { MISSING_MARKUP_SIZE = 64 + 5 * LINK_NAME_SIZE };
static char missing_markup[MISSING_MARKUP_SIZE];

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int strhex2byte(const char *text)
{
    int value = 0;
    for (int i = 0; i < 2; i++) {
        int d = hex_digit(text[i]);
        if (d < 0)
            break;
        value = value * 16 + d;
    }
    return value;
}

// Component `pair` (0..2) of a colour token: its characters 2*pair+1 and
// 2*pair+2; a pair the token does not reach is 0.
static int color_component(int pair)
{
    int at = 2 * pair;
    if (at >= cs.token_len)
        return 0;
    return strhex2byte(cs_token + at);
}

// The article shown for a name the issue does not hold. The name stands as
// text: "&" and "<" are written as entities so that it is never read as markup.
// The sentence is the user's language's, its letters without their marks
// (the markup is read in the issue's code page, not in UTF-8).
static int make_missing_markup(const char *name)
{
    char words[160];
    words_in_ascii(_("Article not found: %s."), words, sizeof words);
    char *at = strstr(words, "%s");
    const char *after = at ? at + 2 : "";
    if (at)
        *at = 0;
    int n = snprintf(missing_markup, sizeof missing_markup, "<BODY>%s", words);
    if (n < 0 || n > MISSING_MARKUP_SIZE / 2)
        n = snprintf(missing_markup, sizeof missing_markup, "<BODY>");
    for (const unsigned char *p = (const unsigned char *)name; *p && n < MISSING_MARKUP_SIZE - 8 - (int)strlen(after); p++) {
        const char *s = NULL;
        if (*p == '&')
            s = "&amp;";
        else if (*p == '<')
            s = "&lt;";
        if (s) {
            memcpy(missing_markup + n, s, strlen(s));
            n += (int)strlen(s);
        } else {
            missing_markup[n++] = (char)*p;
        }
    }
    n += snprintf(missing_markup + n, MISSING_MARKUP_SIZE - n, "%s", after);
    return n;
}

static inline int token_is(const char *kw)
{
    return strcmp(cs_token, kw) == 0;
}

// The code page in force before a UTF-8 article: UTF-8 belongs to the
// article that declares it, while a code page stays for later articles.
static unsigned char codepage_before_utf8;

static void set_codepage(int codepage)
{
    cs.charset = 0;
    if (codepage == CODEPAGE_UTF8 && char_codepage != CODEPAGE_UTF8)
        codepage_before_utf8 = char_codepage;
    cs.codepage = (unsigned char)codepage;
    if (char_codepage != codepage) {
        char_codepage = (unsigned char)codepage;
        // A UTF-8 article draws what its fonts lack from the fallback fonts:
        // the widths are measured anew with them.
        if (codepage == CODEPAGE_UTF8)
            text_use_fallbacks(1);
        layout_codepage_changed();
    }
}

// The keyword list, in its order: the first row whose token and condition
// hold acts. Keywords are distinct, so a keyword whose condition fails falls
// through to the rows that take any token. A value closed by its double quote
// (`quoted`) names no tag or attribute: the class "pre" of a span begins no
// preformatted block; it can still be a code page's name.
static void keyword_step(int at_tag_end, int quoted)
{
    const char *t = cs_token;
    switch (quoted ? 0 : t[0]) {
    case 'B':
        if (token_is("BR")) { cs.requests |= REQ_BREAK; return; }
        if (token_is("BODY")) { cs.body = 1; return; }
        if (token_is("BGCOLOR") && cs.font_state == FONT_OPEN) { cs.bgcolor_count = 2; return; }
        break;
    case 'P':
        if (token_is("P")) {
            // At least the default font's height: never less than the line's tallest font.
            cs.requests |= REQ_BREAK;
            layout_raise_line(FONT_SLOT_DEFAULT);
            return;
        }
        if (token_is("PRE")) { cs.requests |= REQ_PRE_BEGIN; return; }
        break;
    case 'H':
        if (token_is("HTML")) return;
        if (token_is("HEAD")) { cs.head = 1; return; }
        if (token_is("HREF") && cs.anchor) { cs.href_count = 2; return; }
        break;
    case 'A':
        if (token_is("A")) { cs.anchor = 1; return; }
        if (token_is("ASCII")) { cs.requests |= REQ_ASCII_BEGIN; return; }
        if (token_is("ANSI")) return;
        break;
    case 'F':
        if (token_is("FONT")) { cs.font_state = FONT_OPEN; return; }
        break;
    case 'C':
        // A CLASS of another tag (the class of a div, a span, a paragraph) is
        // no font class: armed there, its counter would wait for the next
        // FONT tag and take that tag's tokens, its colour value among them.
        if (token_is("CLASS") && cs.font_state == FONT_OPEN) { cs.class_count = 2; return; }
        if (token_is("COLOR") && cs.font_state == FONT_OPEN) { cs.color_count = 2; return; }
        break;
    case 'I':
        if (token_is("IMG")) { cs.image = 1; return; }
        if (token_is("ID")) { cs.name_count = 2; return; }
        break;
    case 'L':
        if (token_is("LOGO")) { cs.logo = 1; return; }
        break;
    case 'N':
        if (token_is("NAME") && cs.anchor) { cs.name_count = 2; return; }
        break;
    case 'S':
        if (token_is("SRC")) { cs.source_count = 2; return; }
        break;
    case '/':
        if (token_is("/P")) { cs.requests |= REQ_BREAK; return; }
        if (token_is("/HTML")) return;
        if (token_is("/BODY")) { cs.body = 0; return; }
        if (token_is("/HEAD")) { cs.head = 0; return; }
        if (token_is("/A")) { cs.anchor_end = 1; return; }
        if (token_is("/FONT")) { cs.font_state = FONT_CLOSING; return; }
        if (token_is("/ASCII")) { cs.requests |= REQ_ASCII_END; return; }
        if (token_is("/ANSI")) return;
        if (token_is("/PRE")) { cs.requests |= REQ_PRE_END; return; }
        break;
    }
    if (at_tag_end && cs.image) { cs.image = 0; return; }
    if (at_tag_end && cs.logo) { cs.logo = 0; return; }
    if (token_is("CHARSET")) { if (cs.head) cs.charset = 1; return; }
    if (cs.charset) {
        if (token_is("MAZOVIA")) { set_codepage(CODEPAGE_MAZOVIA); return; }
        if (token_is("LATIN2")) { set_codepage(CODEPAGE_LATIN2); return; }
        if (token_is("WINDOWS-1250")) { set_codepage(CODEPAGE_WINDOWS); return; }
        if (token_is("ISO-8859-2")) { set_codepage(CODEPAGE_ISO); return; }
        if (token_is("UTF-8") || token_is("UTF8")) { set_codepage(CODEPAGE_UTF8); return; }
    }
    if (quoted)
        return;
    if (token_is("HR")) { cs.requests |= REQ_RULE; return; }
    if (token_is("CENTER")) { cs.requests |= REQ_CENTER_ON; return; }
    if (token_is("/CENTER")) { cs.requests |= REQ_CENTER_OFF; return; }
}

static void write_font_class(void)
{
    int n = font_styles_nr < FONT_STYLES_SIZE ? font_styles_nr : FONT_STYLES_SIZE;
    for (int i = 0; i < n; i++) {
        if (strcmp(font_styles[i].name, cs_token) == 0) {
            stream_byte(TS_FONT_CLASS);
            stream_word(i);
            layout_font_class(i);
            return;
        }
    }
}

static void write_color(int code)
{
    stream_byte(code);
    for (int pair = 0; pair < 3; pair++)
        stream_byte(color_component(pair));
}

// A counter row takes one from its counter; at 0 the token is its value.
static inline int counted(unsigned char *counter)
{
    return --*counter == 0;
}

// The emission list, in its order: the first row whose condition holds acts.
// Raw blocks begin only from normal mode; a raw end writes its code only while
// the stream is in that block, so every code stands in the mode it belongs to.
static void emission_step(void)
{
    if (cs.requests & REQ_BREAK) {
        cs.requests &= ~REQ_BREAK;
        layout_end_line(layout_break_height());
        return;
    }
    if (cs.class_count > 0 && cs.font_state == FONT_OPEN) {
        if (counted(&cs.class_count))
            write_font_class();
        return;
    }
    if (cs.color_count > 0) {
        if (counted(&cs.color_count))
            write_color(TS_COLOR);
        return;
    }
    if (cs.bgcolor_count > 0) {
        if (counted(&cs.bgcolor_count))
            write_color(TS_BGCOLOR);
        return;
    }
    if (cs.font_state == FONT_CLOSING) {
        cs.font_state = FONT_NONE;
        stream_byte(TS_FONT_END);
        layout_font_end();
        return;
    }
    if (cs.image && cs.source_count > 0) {
        if (counted(&cs.source_count))
            layout_place_picture(cs_token, 0);
        return;
    }
    if (cs.logo && cs.source_count > 0) {
        if (counted(&cs.source_count))
            layout_place_picture(cs_token, -1);
        return;
    }
    if ((cs.requests & REQ_ASCII_BEGIN) && cs.mode == MODE_NORMAL) {
        cs.requests &= ~REQ_ASCII_BEGIN;
        layout_raw_begin(MODE_ASCII);
        cs.state = SCAN_ASCII;
        return;
    }
    if (cs.requests & REQ_ASCII_END) {
        cs.requests &= ~REQ_ASCII_END;
        return;
    }
    if ((cs.requests & REQ_PRE_BEGIN) && cs.mode == MODE_NORMAL) {
        cs.requests &= ~REQ_PRE_BEGIN;
        layout_raw_begin(MODE_PRE);
        cs.state = SCAN_PRE;
        return;
    }
    if (cs.requests & REQ_PRE_END) {
        cs.requests &= ~REQ_PRE_END;
        return;
    }
    if (cs.requests & REQ_RULE) {
        cs.requests &= ~REQ_RULE;
        layout_rule();
        return;
    }
    if (cs.anchor && cs.href_count > 0) {
        if (counted(&cs.href_count)) {
            cs.anchor = 0;
            layout_begin_link(cs_token);
        }
        return;
    }
    if (cs.anchor_end) {
        cs.anchor_end = 0;
        layout_end_link();
        return;
    }
    if (cs.requests & REQ_CENTER_ON) {
        cs.requests &= ~REQ_CENTER_ON;
        stream_byte(TS_CENTER);
        stream_byte(TS_ON);
        layout_center(1);
        return;
    }
    if (cs.requests & REQ_CENTER_OFF) {
        cs.requests &= ~REQ_CENTER_OFF;
        stream_byte(TS_CENTER);
        stream_byte(TS_OFF);
        layout_center(0);
        return;
    }
}

// The end of a raw block: its end code is written as soon as the end tag is
// seen, so nothing that tag's tokens write can land inside the block.
static void end_raw_block(void)
{
    layout_raw_end();
    cs.state = SCAN_TAG;
}

static int markup_reads(const unsigned char *m, int len, int pos, const char *s)
{
    int n = (int)strlen(s);
    return len - pos >= n && memcmp(m + pos, s, (size_t)n) == 0;
}

// An entity at the "&" at `pos`: its character is placed as the text it is
// drawn as. Returns the markup index after it, or pos + 1 when none is
// there; *resume becomes the index to read next when placing broke the line.
static int read_entity(const unsigned char *m, int len, int pos, int *resume)
{
    static const struct { const char *name; char c; } entities[] = {
        { "nbsp;", ' ' }, { "NBSP;", ' ' }, { "amp;", '&' }, { "AMP;", '&' },
        { "lt;", '<' }, { "LT;", '<' }, { "gt;", '>' }, { "GT;", '>' }
    };
    for (const auto &e : entities) {
        if (markup_reads(m, len, pos + 1, e.name)) {
            *resume = layout_place((unsigned char)e.c, pos, 1);
            return pos + 1 + (int)strlen(e.name);
        }
    }
    return pos + 1;
}

static void store_token_byte(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        c = (unsigned char)(c - 'a' + 'A');
    // Up to 254 characters the token grows; later ones overwrite slot 254.
    cs_token[cs.token_len] = (char)c;
    cs_token[cs.token_len + 1] = 0;
    if (cs.token_len < TOKEN_LAST)
        cs.token_len++;
}

// Step 1 of a byte: the state it is read in.
static inline int next_state(int st, unsigned char *c)
{
    unsigned char b = *c;
    if (b >= 32 && st != SCAN_TAG)
        st = SCAN_TEXT;
    if (b == '<')
        st = SCAN_TAG;
    if (b == '>' && st == SCAN_TAG)
        st = SCAN_TAG_END;
    // An "&" inside a quoted value of a tag (a link's query such as
    // "a?x=1&amp;y=2") is a byte of that value; anywhere else it begins an entity.
    if (b == '&' && !(st == SCAN_TAG && cs.quote == 1))
        st = SCAN_ENTITY;
    if (b == ' ' && cs.last_was_space && st != SCAN_TAG)
        st = SCAN_SKIP;
    // Inside a tag a line break or a tab is a blank between its tokens, as a
    // space is: tags written over several lines (and CRLF line ends) keep
    // their attributes and their ">".
    if (st == SCAN_TAG && (b == 13 || b == 10 || b == 9)) {
        *c = ' ';
        return st;
    }
    if (b == 13)
        st = SCAN_SKIP;
    if (b == 10) {
        if (cs.text_on_line) {
            st = SCAN_TEXT;
            *c = ' ';
        } else {
            st = SCAN_SKIP;
        }
    }
    return st;
}

// A character of a UTF-8 article from byte 128 up, at markup index `pos`;
// *n gets the bytes it takes. Characters below 256 are placed as their
// byte (the C1 controls are dropped, as control bytes are), the Polish
// letters as their codes, the others as wide characters. Returns as
// layout_place.
static int place_utf8(const unsigned char *m, int len, int pos, int *n)
{
    unsigned int code = utf8_decode(m + pos, m + len, n);
    if (code < 0xA0)
        return -1;
    int polish = polish_code_of(code);
    if (polish >= 0)
        return layout_place_char((unsigned char)polish, pos);
    if (code < 256)
        return layout_place_char((unsigned char)code, pos);
    return layout_place_wide(code, pos);
}

// A character of a preformatted block of a UTF-8 article from byte 128 up;
// returns the bytes it takes.
static int raw_utf8(const unsigned char *m, int len, int pos)
{
    int n;
    unsigned int code = utf8_decode(m + pos, m + len, &n);
    if (code >= 256)
        layout_raw_wide(code);
    else if (code >= 0xA0)
        layout_raw_byte((unsigned char)code);
    return n;
}

long (*markup_arriving)(long need);
// Set when markup_arriving stopped the last compilation.
static int markup_stopped;
// Bytes read ahead of the scanning position at most (a closing tag's name,
// an entity, a UTF-8 sequence), with room to spare.
enum { MARKUP_AHEAD = 64 };

// Markup still arriving: the bytes there once `pos` and those read ahead of
// it are; -1 when the compilation is to stop.
static int wait_for_markup(int pos, int len)
{
    long need = (long)pos + MARKUP_AHEAD;
    long got = markup_arriving(need < len ? need : len);
    if (got < 0) {
        markup_stopped = 1;
        return -1;
    }
    return got < len ? (int)got : len;
}

static void scan(const unsigned char *m, int len)
{
    int pos = 0;
    // Without markup_arriving every byte is there.
    int ready = markup_arriving ? wait_for_markup(0, len) : len;
    if (ready < 0)
        return;
    while (pos < len) {
        if (ready < len && pos + MARKUP_AHEAD > ready && (ready = wait_for_markup(pos, len)) < 0)
            return;
        int st = cs.state;
        // Plain text of the body, the bulk of an article: the state update
        // gives these bytes the state text (or skip, for a second space), so
        // they go straight to the layout.
        if (cs.body && st != SCAN_TAG && st != SCAN_ASCII && st != SCAN_PRE) {
            int resume = -1;
            while (pos < len) {
                if (ready < len && pos + MARKUP_AHEAD > ready && (ready = wait_for_markup(pos, len)) < 0)
                    return;
                unsigned char b = m[pos];
                int n = 1;
                if (b > ' ' && b != '<' && b != '&') {
                    cs.state = SCAN_TEXT;
                    if (b >= 0x80 && cs.codepage == CODEPAGE_UTF8)
                        resume = place_utf8(m, len, pos, &n);
                    else
                        resume = layout_place_char(b, pos);
                } else if (b == ' ') {
                    if (cs.last_was_space) {
                        cs.state = SCAN_SKIP;
                        pos++;
                        continue;
                    }
                    cs.state = SCAN_TEXT;
                    resume = layout_place_char(b, pos);
                    if (resume < 0)
                        layout_take_break_point(pos + 1);
                } else {
                    break;
                }
                if (resume >= 0)
                    break;
                pos += n;
            }
            if (resume >= 0) {
                pos = resume;
                continue;
            }
            if (pos >= len)
                break;
            st = cs.state;
        }
        unsigned char c = m[pos];
        int next = pos + 1;
        int quoted = 0;   // this byte closes a quoted value
        if (st == SCAN_ASCII || st == SCAN_PRE) {
            if (c == '<' && (st == SCAN_ASCII ? markup_reads(m, len, pos, "</ascii>") || markup_reads(m, len, pos, "</ASCII>")
                                              : markup_reads(m, len, pos, "</pre>") || markup_reads(m, len, pos, "</PRE>"))) {
                end_raw_block();
                st = SCAN_TAG;
            } else {
                if (c >= 0x80 && st == SCAN_PRE && cs.codepage == CODEPAGE_UTF8)
                    next = pos + raw_utf8(m, len, pos);
                else
                    layout_raw_byte(c);
                pos = next;
                continue;
            }
        } else {
            // Control bytes of the text never reach the stream: a tab is a
            // space, the others are dropped. Inside a tag a tab is a blank
            // (next_state) and the others stay token bytes.
            if (c < 32 && c != 10 && c != 13 && st != SCAN_TAG) {
                if (c != 9) {
                    pos = next;
                    continue;
                }
                c = ' ';
            }
            st = next_state(st, &c);
        }
        cs.state = (unsigned char)st;
        if (st == SCAN_TEXT) {
            if (cs.body) {
                int n = 1, resume;
                if (c >= 0x80 && cs.codepage == CODEPAGE_UTF8)
                    resume = place_utf8(m, len, pos, &n);
                else
                    resume = layout_place_char(c, pos);
                next = pos + n;
                if (resume >= 0) {
                    pos = resume;
                    continue;
                }
            }
        } else if (st == SCAN_TAG) {
            if (c == ' ' || c == '=') {
                st = SCAN_TOKEN_END;
            } else if (c == '"') {
                if (++cs.quote == 2) {
                    cs.quote = 0;
                    st = SCAN_TOKEN_END;
                    quoted = 1;
                }
            } else if (c != '<' && (c != '#' || (cs.anchor && cs.href_count > 0))) {
                // A link's target keeps its "#": the place inside the article.
                store_token_byte(c);
            }
            cs.state = (unsigned char)st;
        }
        if (st == SCAN_TOKEN_END || st == SCAN_TAG_END) {
            keyword_step(st == SCAN_TAG_END, quoted);
            if (cs.name_count > 0 && --cs.name_count == 0)
                anchor_record(cs_token, pos);
            emission_step();
            cs.token_len = 0;
            cs_token[0] = 0;
            if (cs.state == SCAN_TOKEN_END)
                cs.state = SCAN_TAG;
        } else if (st == SCAN_ENTITY) {
            int resume = -1;
            next = read_entity(m, len, pos, &resume);
            if (resume >= 0) {
                pos = resume;
                continue;
            }
        }
        if (layout_break_pending)
            layout_take_break_point(next);
        pos = next;
    }
}

static void start_compilation(int markup_len)
{
    long capacity = 2L * markup_len;
    if (capacity > 0x7fffffffL)
        FatalError(_("Out of memory."));
    stream_open((int)capacity);
    free(links);
    links = (link_entry *)calloc(LINKS_SIZE, sizeof(link_entry));
    if (!links)
        FatalError(_("Out of memory."));
    link_nr = 0;
    pix_to_next_line = 0;
    text_start_pos_y = 0;
    memset(&cs, 0, sizeof cs);
    cs.state = SCAN_TEXT;
    cs.codepage = char_codepage;
    cs_token[0] = 0;
    active_font = default_font;
    space_width = alfont_text_length(default_font, " ");
    active_center = 0;
    cs_font_height = alfont_text_height(default_font);
    layout_start();
}

int compiled_anchor_y = -1;
static char current_article[LINK_NAME_SIZE];   // the article part of the last name compiled
static int compile_found(const char *recorded, const char *place, const unsigned char *markup, long len);

void compile_text(const char *target)
{
    // "article#anchor" and "#anchor" (the current article) name a place inside an article.
    char name[LINK_NAME_SIZE], place[LINK_NAME_SIZE], full[2 * LINK_NAME_SIZE + 2];
    const char *hash = strchr(target, '#');
    if (hash) {
        if (hash == target)
            snprintf(name, sizeof name, "%s", current_article);
        else
            snprintf(name, sizeof name, "%.*s", (int)(hash - target), target);
        snprintf(place, sizeof place, "%s", hash + 1);
        snprintf(full, sizeof full, "%s#%s", name, place);
    } else {
        snprintf(name, sizeof name, "%s", target);
        place[0] = 0;
    }
    snprintf(current_article, sizeof current_article, "%s", name);
    if (char_codepage == CODEPAGE_UTF8)
        char_codepage = codepage_before_utf8;
    DATAFILE *article = zin_data && is_lookup_name(name) ? find_datafile_object(zin_data, name) : NULL;
    const unsigned char *markup;
    long len;
    if (is_bytes_object(article)) {
        markup = (const unsigned char *)article->dat;
        len = article->size;
    } else {
        len = make_missing_markup(name);
        markup = (const unsigned char *)missing_markup;
    }
    compile_found(hash ? full : name, place, markup, len);
}

int compile_markup(const char *name, const unsigned char *markup, long len)
{
    snprintf(current_article, sizeof current_article, "%s", name);
    if (char_codepage == CODEPAGE_UTF8)
        char_codepage = codepage_before_utf8;
    return compile_found(name, "", markup, len);
}

// The compilation of the article's markup found for `recorded` (its name,
// with the anchor `place` when one was asked for).
static int compile_found(const char *recorded, const char *place, const unsigned char *markup, long len)
{
    if (len > 0x3fffffffL)
        FatalError(_("Out of memory."));
    record_in_history(recorded);
    start_compilation((int)len);
    src_ptr = (unsigned char *)markup;
    markup_stopped = 0;
    scan(markup, (int)len);
    if (markup_stopped)
        return 0;
    layout_finish();
    stream_byte(TS_END);
    link_nr = cs.entries_done;
    cursor_x = cs.pen_x;
    cursor_y = cs.pen_y;
    dst_ptr = compiled_text + compiled_text_count;
    src_ptr = (unsigned char *)markup + len;
    int y;
    compiled_anchor_y = place[0] && text_anchor_y(place, &y) ? y : -1;
    // Drawing, scrolling and paging then walk only the lines they need.
    index_compiled_text();
    return 1;
}
