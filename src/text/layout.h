// src/text/layout.h - line layout while an article compiles: measuring and
// placing characters, wrapping, pictures and their advances, link rectangles.
#ifndef PAGINOR_TEXT_LAYOUT_H
#define PAGINOR_TEXT_LAYOUT_H

enum { LINK_NAME_SIZE = 256, LINKS_SIZE = 1000, LINK_KIND_ARTICLE = 1 };

// One link of the current article, and one entry of the history.
struct link_entry {
    char name[LINK_NAME_SIZE];   // target article, upper case
    unsigned char kind;          // 1 = article link
    int x1, y1, x2, y2;          // screen rectangle of the unscrolled article
};

extern link_entry *links;        // LINKS_SIZE entries of the current article
extern int link_nr;              // finished links
extern int space_width;          // width of a space in the default font
extern int cursor_x, cursor_y;   // the pen (layout while compiling, renderer while drawing)

#endif
