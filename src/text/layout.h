// src/text/layout.h - line layout while an article compiles: measuring and
// placing characters, wrapping, pictures and their advances, link rectangles.
#ifndef PAGINOR_TEXT_LAYOUT_H
#define PAGINOR_TEXT_LAYOUT_H

#include "common/visits.h"

enum { LINKS_SIZE = 1000 };   // entries of the links table (link_entry: common/visits.h)

extern link_entry *links;        // LINKS_SIZE entries of the current article
extern int link_nr;              // finished links
extern int space_width;          // width of a space in the default font
extern int cursor_x, cursor_y;   // the pen (layout while compiling, renderer while drawing)

#endif
