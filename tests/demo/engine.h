// tests/demo/engine.h - the reader's text engine in the test's own process,
// set up as the reader sets it up, so that what the real reader shows on
// screen can be compared with what the engine draws for the same article.
#ifndef PAGINOR_TESTS_DEMO_ENGINE_H
#define PAGINOR_TESTS_DEMO_ENGINE_H
#include <string>
#include <vector>

#include <allegro.h>

#include "harness.h"
#include "text/layout.h"

struct article_view {
    std::vector<link_entry> links;   // the article's links table
    BITMAP *page;                    // the text area as the engine draws it at the top
};

// Starts the engine once, then sets the skin (the shipped one, or the
// built-in one as without a skin file) and the issue (`zin`, with `common` as
// its common data file, may be empty) whenever they differ from the last
// call. Returns 1, or 0 when something did not load.
int engine_open(const std::string &zin, const std::string &common, int shipped_skin);
// The article `name` compiled and drawn once (kept until the set-up changes).
const article_view &engine_view(const std::string &name);
// Share of the text area's pixels on screen that match the engine's drawing.
double engine_match(const rgb_image *img, const article_view &v);
// Where to click entry `l` of a links table in an unscrolled article: its
// middle. Returns 0 when that point is outside the text area.
int engine_link_point(const link_entry &l, int *x, int *y);
std::string upper(std::string s);

#endif
