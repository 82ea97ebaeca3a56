// src/windows/help.h - the help window.
#ifndef PAGINOR_WINDOWS_HELP_H
#define PAGINOR_WINDOWS_HELP_H

// Shows the help text until OK; returns what do_dialog returned.
int do_help(void);

#endif
