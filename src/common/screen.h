// src/common/screen.h - the screen and the text area the article is drawn
// into, its scroll position and step.
#ifndef PAGINOR_COMMON_SCREEN_H
#define PAGINOR_COMMON_SCREEN_H
#include <allegro.h>

extern int res_x, res_y, bpp;
extern int text_move;                   // scroll step: the default font's height
extern int text_area_w, text_area_h;
extern BITMAP *text_area_bitmap;        // sub-bitmap of video_buf over text_area
extern int text_start_pos_y;            // scroll offset of the article, never positive

#endif
