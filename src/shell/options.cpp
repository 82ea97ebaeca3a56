// src/shell/options.cpp - the command line and the saved screen settings.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "shell/options.h"
#include "media/scale.h"
#include "common/words.h"

// A whole number from 1 to SCALE_MAX, or 0.
static int read_scale(const char *s)
{
    // 0 doubles as the failure value, which is why callers that accept a written 0 compare the
    // text first.
    if (!s || !*s)
        return 0;
    int n = 0;
    for (const char *p = s; *p; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        n = n * 10 + (*p - '0');
        // Tested after each digit, so a long row of digits is refused before n can overflow.
        if (n > SCALE_MAX)
            return 0;
    }
    return n;
}

// A place in pixels from an article's top: 0 to 99999999; 0 for anything
// else (the caller tells a written 0 apart).
static int read_place(const char *s)
{
    int n = 0, digits = 0;
    for (const char *p = s; *p; p++, digits++) {
        // At most eight digits are taken, which keeps n within an int; a ninth makes the whole
        // text invalid.
        if (*p < '0' || *p > '9' || digits >= 8)
            return 0;
        n = n * 10 + (*p - '0');
    }
    return n;
}

// N_ only marks a text for translation; the lookup happens where the text is used, through _().
const char paginor_version_s[] = "Paginor v 2.0";
const char paginor_usage_s[] = N_("Usage: Paginor name.zin\nOr just click on name.zin icon");
const char paginor_options_s[] = N_(
    "Options (before or after the name):\n"
    "  -s                the sound output and setup windows alone\n"
    "  --window          this run in a window\n"
    "  --fullscreen      this run full screen\n"
    "  --scale N         the page scaled by at most N (1 to 16)\n"
    "  --article NAME    open the issue at that article\n"
    "  --article-log F   append every article opened to file F, and at the end\n"
    "                    the article and the place read to (NAME Y)\n"
    "  --at Y            open the start article Y pixels down from its top\n"
    "  --index           start at the index, not at the last place read\n"
    "  --search WORDS    print the hits of WORDS in the issues of the folder named\n"
    "  --find WORDS      open the issue at the first hit of WORDS, marked\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "  --                every argument after it is a file name\n");

void usage_text(char *out, int size)
{
    snprintf(out, (size_t)size, "%s\n\n%s", _(paginor_usage_s), _(paginor_options_s));
}

// Sets o->error to the one line of a bad command line.
static int bad(reader_options *o, const char *what, const char *arg)
{
    // The argument is cut to 100 bytes so that a long one leaves room for the rest of the line.
    snprintf(o->error, sizeof o->error, _("Paginor: %s: %.100s (paginor --help lists the options)"), _(what), arg);
    return COMMAND_BAD;
}

// Works in two passes: the first looks only for --help and --version, the second fills in `o` and
// stops at the first bad argument. The strings stored in `o` point into argv and are not copied.
// When an option is repeated, the last value counts.
int parse_command_line(int argc, char **argv, reader_options *o)
{
    o->issue = NULL;
    o->setup_only = 0;
    o->screen_window = MODE_SAVED;
    o->scale = 0;
    o->article = NULL;
    o->article_log = NULL;
    // -1 means that no place was given, since 0 is a valid one.
    o->at = -1;
    o->ignored = 0;
    o->first_ignored = NULL;
    o->error[0] = 0;
    o->search = NULL;
    o->find = NULL;
    // --help and --version answer whatever else stands there.
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; i++) {
        // Found ahead of the real parsing, so "--bogus --help" still gives the help. The scan ends
        // at "--", which lets a file of that name be opened.
        if (strcmp(argv[i], "--help") == 0)
            return COMMAND_HELP;
        if (strcmp(argv[i], "--version") == 0)
            return COMMAND_VERSION;
        // The value of an option that takes one is no option itself.
        if (!strcmp(argv[i], "--scale") || !strcmp(argv[i], "--article") || !strcmp(argv[i], "--article-log") ||
            !strcmp(argv[i], "--at") || !strcmp(argv[i], "--search") || !strcmp(argv[i], "--find"))
            i++;
    }
    o->start_index = 0;
    int names_only = 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // A lone "-" and an empty argument count as names too.
        if (names_only || a[0] != '-' || !a[1]) {
            // The first name is the issue; later ones are only counted, and the first of them is
            // remembered.
            if (!o->issue) {
                o->issue = a;
            } else if (!o->ignored++) {
                o->first_ignored = a;
            }
        } else if (strcmp(a, "--") == 0) {
            names_only = 1;
        } else if (strcmp(a, "-s") == 0) {
            // After the issue's name it was always ignored.
            if (!o->issue)
                o->setup_only = -1;
        } else if (strcmp(a, "--window") == 0) {
            o->screen_window = -1;
        } else if (strcmp(a, "--fullscreen") == 0) {
            o->screen_window = 0;
        } else if (strcmp(a, "--scale") == 0) {
            if (i + 1 >= argc)
                return bad(o, N_("--scale needs a factor from 1 to 16"), "");
            // read_scale gives 0 for an empty text, a stray character, a written 0 or too large a
            // factor, so one test refuses them all.
            if (!(o->scale = read_scale(argv[i + 1])))
                return bad(o, N_("--scale takes a factor from 1 to 16, not"), argv[i + 1]);
            i++;
        } else if (strncmp(a, "--scale=", 8) == 0) {
            if (!(o->scale = read_scale(a + 8)))
                return bad(o, N_("--scale takes a factor from 1 to 16, not"), a + 8);
        } else if (strcmp(a, "--article") == 0 || strcmp(a, "--article-log") == 0) {
            // The two options share this branch and are told apart by a[9]: the end of the string
            // in "--article", a '-' in "--article-log".
            if (i + 1 >= argc || !argv[i + 1][0])
                return bad(o, N_("needs a name after it"), a);
            *(a[9] ? &o->article_log : &o->article) = argv[++i];
        } else if (strcmp(a, "--at") == 0 || strncmp(a, "--at=", 5) == 0) {
            // a[4] is 0 for "--at", whose value is the next argument, and '=' for "--at=", whose
            // value starts at a + 5. With no next argument the empty text is refused below.
            const char *y = a[4] ? a + 5 : i + 1 < argc ? argv[++i] : "";
            // A result of 0 is accepted only when the text is exactly "0"; "00" and "12x" are both
            // refused.
            if (!(o->at = read_place(y)) && strcmp(y, "0") != 0) {
                o->at = -1;
                return bad(o, N_("--at takes a place in pixels from 0 to 99999999, not"), y);
            }
        } else if (strcmp(a, "--index") == 0) {
            o->start_index = 1;
        } else if (strncmp(a, "--article=", 10) == 0) {
            // An empty name is let through here and refused by the length check after the loop.
            o->article = a + 10;
        } else if (strcmp(a, "--search") == 0 || strcmp(a, "--find") == 0) {
            if (i + 1 >= argc || !argv[i + 1][0])
                return bad(o, N_("needs words after it"), a);
            *(a[2] == 's' ? &o->search : &o->find) = argv[++i];
        } else if (strncmp(a, "--search=", 9) == 0) {
            if (!a[9])
                return bad(o, N_("needs words after it"), "--search");
            o->search = a + 9;
        } else {
            return bad(o, N_("unknown option (a file of that name: paginor -- NAME)"), a);
        }
    }
    // Checked after the loop so that both spellings of the option pass the same test.
    if (o->article && (!o->article[0] || strlen(o->article) >= ARTICLE_NAME_SIZE))
        return bad(o, N_("--article takes an article name of 1 to 255 bytes"), o->article);
    // The folder may stand after --search, so its absence is known only once all arguments are
    // read.
    if (o->search && !o->issue)
        return bad(o, N_("--search needs the folder to search in"), o->search);
    // Without an issue and without -s there is nothing to run, and the caller is told to show the
    // usage.
    return o->setup_only || o->issue ? COMMAND_RUN : COMMAND_USAGE;
}

// Skips spaces and tabs.
static const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

// Changes only the fields for which the file holds a known value, so the caller fills `s` with its
// defaults first. Returns 0 only when the file cannot be opened; unknown names and values are
// passed over.
int read_screen_settings(const char *path, screen_settings *s)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return 0;
    char line[128];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\r\n")] = 0;
        const char *p = skip_blanks(line);
        const char *name = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '=')
            p++;
        size_t name_len = (size_t)(p - name);
        p = skip_blanks(p);
        // Blank lines and lines without "=" right after the first word are skipped.
        if (*p != '=')
            continue;
        p = skip_blanks(p + 1);
        char value[32];
        snprintf(value, sizeof value, "%s", p);
        size_t n = strlen(value);
        // Blanks at the end would make the exact comparisons below fail: "window " has to match
        // "window".
        while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t'))
            value[--n] = 0;
        // The length is compared as well because the name is not terminated inside the line.
        if (name_len == 4 && strncmp(name, "mode", 4) == 0) {
            if (strcmp(value, "window") == 0)
                s->screen_window = -1;
            else if (strcmp(value, "fullscreen") == 0)
                s->screen_window = 0;
        } else if (name_len == 5 && strncmp(name, "start", 5) == 0) {
            if (strcmp(value, "index") == 0)
                s->start_index = 1;
            else if (strcmp(value, "last") == 0)
                s->start_index = 0;
        } else if (name_len == 5 && strncmp(name, "scale", 5) == 0) {
            // "0" is tested by itself because read_scale returns 0 for it and for a bad value
            // alike; a bad value keeps the old scale.
            if (strcmp(value, "0") == 0)
                s->scale = 0;
            else if (read_scale(value))
                s->scale = read_scale(value);
        } else if (name_len == 3 && strncmp(name, "fit", 3) == 0) {
            if (strcmp(value, "any") == 0)
                s->whole = 0;
            else if (strcmp(value, "whole") == 0)
                s->whole = 1;
        }
    }
    fclose(f);
    return 1;
}

// Writes a new file beside the old one and renames it into place only when complete, so a failed
// write leaves the old settings as they were. Returns 1 on success, 0 on failure.
int write_screen_settings(const char *path, const screen_settings *s)
{
    char tmp[512];
    int len = snprintf(tmp, sizeof tmp, "%s.new", path);
    // A path cut short would name some other file, so nothing is written.
    if (len < 0 || len >= (int)sizeof tmp)
        return 0;
    FILE *f = fopen(tmp, "w");
    if (!f)
        return 0;
    int ok = fprintf(f, "mode = %s\nscale = %d\nfit = %s\n", s->screen_window ? "window" : "fullscreen",
                     s->scale, s->whole ? "whole" : "any") > 0;
    // The start line is written only for the index; a file without it leaves the reader's
    // start_index as the caller set it.
    if (ok && s->start_index)
        ok = fprintf(f, "start = index\n") > 0;
    // fclose stands first so that it runs even after a failed write; it can itself report an
    // error, as buffered text may reach the disk only then.
    ok = fclose(f) == 0 && ok;
    if (ok && rename(tmp, path) != 0)
        ok = 0;
    // Clears away the unfinished file after a failed write, close or rename.
    if (!ok)
        remove(tmp);
    return ok;
}
