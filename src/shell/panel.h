// src/shell/panel.h - the panel and its buttons: the hover and pressed
// faces under the pointer, and what each button does when clicked.
#ifndef PAGINOR_SHELL_PANEL_H
#define PAGINOR_SHELL_PANEL_H

// Draws into video_buf the face of every button that reacts under the
// pointer now: the pressed face when `pressed`, else the hover face.
void draw_button_sprites(int pressed);
// Draws into video_buf, over the panel overlay, the faces of the buttons
// that cannot act now: back and forward with nowhere to go, the music
// switched off (skin_dimmed_face).
void draw_unavailable_faces(void);
// The buttons under pass_x, pass_y with the left button down (pass_b): the
// scroll buttons act on every pass held (at a steady rate of lines, counted
// from a new press: `went_down` holds the buttons pressed since the last
// pass), the others once per press.
void handle_clicks(int went_down);

// What the help and music buttons do, for the keys that do the same: the
// help window over the page (its own clicks are dropped after it), and the
// music switched off or on again.
void show_help_window(void);
void switch_music(void);
// After any window over the page: the keys and clicks that closed it (or
// were pressed in it) act nowhere else, and the rest of the pass tests the
// panel where the pointer is now.
void after_window(void);

#endif
