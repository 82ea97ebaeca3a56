// src/shell/main.cpp - the entry; everything it runs lives in the core library.
#include "shell/paginor.h"

int main(int argc, char **argv)
{
    return paginor_main(argc, argv);
}
END_OF_MAIN()
