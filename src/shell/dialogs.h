// src/shell/dialogs.h - the setup window (the system path) and the help window.
#ifndef PAGINOR_SHELL_DIALOGS_H
#define PAGINOR_SHELL_DIALOGS_H

// Edits sys_path_str in place; on OK rewrites SAVE/zin.cfg ("1" and the
// 256-byte path field).
void do_setup(void);
// Shows the help text until OK; returns what do_dialog returned.
int do_help(void);

#endif
