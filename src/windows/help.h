// src/windows/help.h - the help window.
#ifndef PAGINOR_WINDOWS_HELP_H
#define PAGINOR_WINDOWS_HELP_H

// Shows the help text until OK or Enter (Esc closes it too); returns what
// the dialog returned. A second button turns between the panel's page and
// the page of the other keys.
int do_help(void);

#endif
