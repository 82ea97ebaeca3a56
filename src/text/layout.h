// src/text/layout.h - line layout while an article compiles: measuring and
// placing characters, wrapping, pictures and their advances, link rectangles.
#ifndef PAGINOR_TEXT_LAYOUT_H
#define PAGINOR_TEXT_LAYOUT_H

#include "common/visits.h"

// LINKS_SIZE links at most in one article; a link gets one entry of the
// links table (link_entry: common/visits.h) for each line it covers,
// LINK_ENTRIES_MAX entries at most.
enum { LINKS_SIZE = 1000, LINK_ENTRIES_MAX = 32768 };

extern link_entry *links;        // the entries of the current article's links, in order
extern int link_nr;              // entries of finished links; a link's entries share its target
extern int space_width;          // width of a space in the default font
extern int cursor_x, cursor_y;   // the pen (layout while compiling, renderer while drawing)

#endif
