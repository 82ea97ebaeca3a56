// src/shell/focus.h - the keyboard's link focus: Tab and Shift+Tab move a
// visible focus from link to link of the current article in reading order,
// Enter follows the focused link.
#ifndef PAGINOR_SHELL_FOCUS_H
#define PAGINOR_SHELL_FOCUS_H

// The focused entry of the links table (the first of its link's, one a
// line), or -1. It belongs to the article
// that was open when it was set: once another article opens it is -1 again.
int focused_link(void);
// Moves the focus to the next link (`step` 1) or the previous one (-1),
// round from the last to the first and back; from no focus, 1 goes to the
// first link and -1 to the last. Scrolls the focused link into the text
// area (`page` is its height). An article without links has no focus.
void move_link_focus(int step, int page);
// Follows the focused link as a click does; returns 1 when there was one.
int follow_focused_link(void);
// Draws the focus frame round each line of the focused link into video_buf,
// inside the text area.
void draw_link_focus(void);
// Drops the focus.
void clear_link_focus(void);

#endif
