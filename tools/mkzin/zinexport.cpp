// tools/mkzin/zinexport.cpp - the export as a program of its own, run by the
// mkzin script's "export" command.
#include "export.h"

int main(int argc, char **argv)
{
    return export_main(argc, argv);
}
