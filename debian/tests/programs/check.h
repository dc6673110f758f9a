/* SPDX-License-Identifier: BSD-2-Clause */
/* What each family's program shares: a check that names the failed
 * expression and makes the program exit 1. */
#ifndef CHECK_H
#define CHECK_H
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vemox-string.h>

#define CHECK(e)                                                                                   \
  do {                                                                                             \
    if (!(e)) {                                                                                    \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #e);                                      \
      exit(1);                                                                                     \
    }                                                                                              \
  } while (0)
#define CHECK_STR(got, want) CHECK(strcmp((got), (want)) == 0)
#endif
