// src/text/layout.h - line layout while an article compiles: measuring and
// placing characters, wrapping, pictures and their advances, link rectangles.
#ifndef PAGINOR_TEXT_LAYOUT_H
#define PAGINOR_TEXT_LAYOUT_H

// LINKS_SIZE links at most in one article; a link gets one entry of the
// links table for each line it covers, LINK_ENTRIES_MAX entries at most.
enum { LINK_NAME_SIZE = 256, LINKS_SIZE = 1000, LINK_ENTRIES_MAX = 32768, LINK_KIND_ARTICLE = 1 };

// One line of a link of the current article, and one entry of the history.
struct link_entry {
    char name[LINK_NAME_SIZE];   // target article, upper case
    unsigned char kind;          // 1 = article link
    int x1, y1, x2, y2;          // screen rectangle of the unscrolled article: where
                                 // the link's text on that line is drawn
};

extern link_entry *links;        // the entries of the current article's links, in order
extern int link_nr;              // entries of finished links; a link's entries share its target
extern int space_width;          // width of a space in the default font
extern int cursor_x, cursor_y;   // the pen (layout while compiling, renderer while drawing)

#endif
