// src/shell/paginor.cpp - start-up, configuration and shutdown of the reader.
#include "shell/paginor.h"

// Placeholder until the start-up lands: keeps the program linkable.
int paginor_main(int, char **)
{
    return 1;
}
