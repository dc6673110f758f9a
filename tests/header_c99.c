/* The public header on its own, as strict C99. */
#include "vemox-string.h"

int (*vemox_header_c99_probe)(char *, int, const char *, ...) = snprintf_safe;
char vemox_header_c99_sbuf_probe[sizeof(sbuf) == 6 * sizeof(void *) ? 1 : -1];
