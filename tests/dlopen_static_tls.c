// SPDX-License-Identifier: BSD-2-Clause
// The library loaded with dlopen in a program started with
// GLIBC_TUNABLES=glibc.rtld.optional_static_tls=16384 (the test sets it):
// its thread-local data then lies in the static TLS block, so a thread all
// of whose allocations fail still reaches its per-thread areas. (Without the
// tunable glibc allocates that data in the thread on its first use, and ends
// the process when it cannot.)
// Usage: dlopen_static_tls PATH-TO-LIBRARY
#include "vemox-string.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Every allocation of a thread with `failing` set fails; the others go to
// glibc's allocator.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
static __thread int failing;

void *malloc(size_t n)
{
  if (failing) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(n);
}
void *calloc(size_t n, size_t m)
{
  if (failing) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_calloc(n, m);
}
void *realloc(void *p, size_t n)
{
  if (failing) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_realloc(p, n);
}
void *memalign(size_t align, size_t n)
{
  if (failing) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_memalign(align, n);
}
void *aligned_alloc(size_t align, size_t n)
{
  return memalign(align, n);
}
int posix_memalign(void **p, size_t align, size_t n)
{
  *p = memalign(align, n);
  return *p != NULL ? 0 : ENOMEM;
}

static __typeof__(&stream_bin2ascii_sep) p_dump;
static __typeof__(&regexec_cached) p_regexec;
static int ok;

static void *worker(void *arg)
{
  failing = 1;
  const char *dump = p_dump("\x01\x02", 2, ":");
  // A new pattern cannot be compiled: lack of memory, reported.
  const int rc = p_regexec("^static-tls$", REG_EXTENDED, "static-tls", 0, NULL, 0);
  failing = 0;
  ok = dump != NULL && strcmp(dump, "01:02") == 0 && rc == REG_ESPACE;
  return arg;
}

int main(int argc, char **argv)
{
  if (argc != 2)
    return 2;
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  p_dump = (__typeof__(p_dump))dlsym(lib, "stream_bin2ascii_sep");
  p_regexec = (__typeof__(p_regexec))dlsym(lib, "regexec_cached");
  pthread_t th;
  if (p_dump == NULL || p_regexec == NULL || pthread_create(&th, NULL, worker, NULL) != 0)
    return 1;
  pthread_join(th, NULL);
  if (!ok)
    fprintf(stderr, "the thread's calls failed\n");
  return ok ? 0 : 1;
}
