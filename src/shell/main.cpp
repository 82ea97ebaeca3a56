// src/shell/main.cpp - the entry; everything it runs lives in the core library.
#include "shell/paginor.h"
#include "common/ending.h"

int main(int argc, char **argv)
{
    // First: the signals that end the reader are taken by a thread of its
    // own before any library puts a handler of its own on them.
    ending_start();
    return paginor_main(argc, argv);
}
END_OF_MAIN()
