// src/shell/options.cpp - the command line and the saved screen settings.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "shell/options.h"
#include "media/scale.h"

// A whole number from 1 to SCALE_MAX, or 0.
static int read_scale(const char *s)
{
    if (!s || !*s)
        return 0;
    int n = 0;
    for (const char *p = s; *p; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        n = n * 10 + (*p - '0');
        if (n > SCALE_MAX)
            return 0;
    }
    return n;
}

int parse_command_line(int argc, char **argv, reader_options *o)
{
    o->issue = NULL;
    o->setup_only = 0;
    o->screen_window = MODE_SAVED;
    o->scale = 0;
    o->article = NULL;
    o->article_log = NULL;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "-s") == 0) {
            // After the issue's name it was always ignored.
            if (!o->issue)
                o->setup_only = -1;
        } else if (strcmp(a, "--window") == 0) {
            o->screen_window = -1;
        } else if (strcmp(a, "--fullscreen") == 0) {
            o->screen_window = 0;
        } else if (strcmp(a, "--scale") == 0) {
            if (i + 1 >= argc || !(o->scale = read_scale(argv[i + 1])))
                return 0;
            i++;
        } else if (strncmp(a, "--scale=", 8) == 0) {
            if (!(o->scale = read_scale(a + 8)))
                return 0;
        } else if (strcmp(a, "--article") == 0 || strcmp(a, "--article-log") == 0) {
            if (i + 1 >= argc || !argv[i + 1][0])
                return 0;
            *(a[9] ? &o->article_log : &o->article) = argv[++i];
        } else if (strncmp(a, "--article=", 10) == 0) {
            o->article = a + 10;
        } else if (a[0] == '-' && a[1]) {
            return 0;
        } else if (!o->issue) {
            o->issue = a;   // further names are ignored, as they always were
        }
    }
    if (o->article && (!o->article[0] || strlen(o->article) >= ARTICLE_NAME_SIZE))
        return 0;
    return o->setup_only || o->issue;
}

// Skips spaces and tabs.
static const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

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
        if (*p != '=')
            continue;
        p = skip_blanks(p + 1);
        char value[32];
        snprintf(value, sizeof value, "%s", p);
        size_t n = strlen(value);
        while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t'))
            value[--n] = 0;
        if (name_len == 4 && strncmp(name, "mode", 4) == 0) {
            if (strcmp(value, "window") == 0)
                s->screen_window = -1;
            else if (strcmp(value, "fullscreen") == 0)
                s->screen_window = 0;
        } else if (name_len == 5 && strncmp(name, "scale", 5) == 0) {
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

int write_screen_settings(const char *path, const screen_settings *s)
{
    char tmp[512];
    int len = snprintf(tmp, sizeof tmp, "%s.new", path);
    if (len < 0 || len >= (int)sizeof tmp)
        return 0;
    FILE *f = fopen(tmp, "w");
    if (!f)
        return 0;
    int ok = fprintf(f, "mode = %s\nscale = %d\nfit = %s\n", s->screen_window ? "window" : "fullscreen",
                     s->scale, s->whole ? "whole" : "any") > 0;
    ok = fclose(f) == 0 && ok;
    if (ok && rename(tmp, path) != 0)
        ok = 0;
    if (!ok)
        remove(tmp);
    return ok;
}
