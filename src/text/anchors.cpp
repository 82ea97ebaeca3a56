// src/text/anchors.cpp - the places inside the current article that links
// can open it at: each anchor's name (an A tag's NAME or any tag's ID) and
// the top of the line it stands on.
#include <stdlib.h>
#include <string.h>
#include "text/compiler.h"
#include "text/layout_internal.h"
#include "common/allbase.h"
#include "common/words.h"

struct anchor {
    char name[LINK_NAME_SIZE];   // upper case, as tokens are
    int pos;                     // markup index it was read at
    int y;                       // top of its line in the unscrolled article
};

static anchor *anchors;
static int anchors_nr, anchors_cap;
static int row_first;            // anchors recorded on the row in progress begin here

void anchors_start(void)
{
    anchors_nr = 0;
    row_first = 0;
}

void anchor_record(const char *name, int pos)
{
    if (!name[0])
        return;
    for (int i = 0; i < anchors_nr; i++) {
        if (strcmp(anchors[i].name, name) != 0)
            continue;
        // Read again after a wrap: it moves with its word. Another anchor of
        // the same name stands later: the first one is the place.
        if (anchors[i].pos == pos)
            anchors[i].y = cs.pen_y;
        return;
    }
    if (anchors_nr == anchors_cap) {
        int cap = anchors_cap ? anchors_cap * 2 : 64;
        anchor *grown = (anchor *)realloc(anchors, (size_t)cap * sizeof *anchors);
        if (!grown)
            FatalError(_("Out of memory."));
        anchors = grown;
        anchors_cap = cap;
    }
    anchor *a = &anchors[anchors_nr++];
    size_t n = strlen(name);
    if (n >= LINK_NAME_SIZE)
        n = LINK_NAME_SIZE - 1;
    memcpy(a->name, name, n);
    a->name[n] = 0;
    a->pos = pos;
    a->y = cs.pen_y;
}

void anchors_row_ended(int empty, int next_y)
{
    // An anchor on a line that holds nothing (before a heading's break, say)
    // marks what comes on the next line.
    if (empty)
        for (int i = row_first; i < anchors_nr; i++)
            if (anchors[i].y < next_y)
                anchors[i].y = next_y;
    row_first = anchors_nr;
}

int text_anchor_y(const char *name, int *y)
{
    for (int i = 0; i < anchors_nr; i++)
        if (strcmp(anchors[i].name, name) == 0) {
            *y = anchors[i].y;
            return 1;
        }
    return 0;
}
