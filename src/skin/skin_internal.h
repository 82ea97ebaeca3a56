// src/skin/skin_internal.h - what the skin's two sources share between them.
#ifndef PAGINOR_SKIN_SKIN_INTERNAL_H
#define PAGINOR_SKIN_SKIN_INTERNAL_H

// Frees the built-in skin's objects, its entry block and tmp_sprite when
// skin_data is the built-in skin; returns 1 then, 0 when it is not.
int release_generated_skin(void);

#endif
