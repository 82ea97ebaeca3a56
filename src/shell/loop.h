// src/shell/loop.h - the reader loop: each pass draws the page, waits for
// input with its frames, then acts on the panel, the links, the keys and the
// wheel.
#ifndef PAGINOR_SHELL_LOOP_H
#define PAGINOR_SHELL_LOOP_H

// Polls keyboard and mouse where they need it; true when a key is waiting, a
// mouse button is down, or a press is recorded that no pass has taken.
int key_or_button_waiting(void);

// What a pass does after its wait: the panel buttons under the pointer (left
// button down, or pressed at its place since the last pass and already let
// go), then the link chosen in the last frame unless a button
// already opened another article, then keys, wheel and the clamp; `page` is
// the text area's height.
void act_on_input(int page);

// Runs passes until application_end is set; `first_page_shown`, when not
// NULL, is called once the first page is on screen.
void run_reader_loop(void (*first_page_shown)(void));

#endif
