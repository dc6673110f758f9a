// SPDX-License-Identifier: BSD-2-Clause
// The library loaded with dlopen, not linked: its thread-local result areas
// and split arena then live in dynamically allocated TLS. Several threads
// call the formerly shared-state functions at once and check the results;
// the library is dlclose'd while they still run, and they exit afterwards,
// when the split arena's thread-exit release runs.
// Usage: dlopen_threads PATH-TO-LIBRARY
#include "vemox-string.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define THREADS 8

static __typeof__(&stream_bin2ascii_sep) p_dump;
static __typeof__(&string_decode_rfc1035) p_decode;
static __typeof__(&str_list_split) p_split;
static __typeof__(&regexec_cached) p_regexec;

static pthread_barrier_t used, closed;
static int failures[THREADS];

static void *worker(void *arg)
{
  const int t = (int)(size_t)arg;
  char big[12000];
  memset(big, ',', sizeof big - 1);
  big[sizeof big - 1] = '\0';
  for (int r = 0; r < 200; ++r) {
    unsigned char data[2] = {(unsigned char)t, (unsigned char)r};
    char want[8];
    snprintf(want, sizeof want, "%02x.%02x", t, r & 0xff);
    const char *dump = p_dump(data, 2, ".");
    str_list *head = NULL;
    p_split(&head, r % 2 ? big : "a,b", ",", 0);
    const char *dec = p_decode("\x01x\x00", 3, ",");
    if (strcmp(dump, want) != 0 || strcmp(dec, "x") != 0 || head == NULL ||
        strcmp(head->string, r % 2 ? "" : "a") != 0 ||
        p_regexec("^d[0-9]+$", REG_EXTENDED, "d42", 0, NULL, 0) != 0)
      ++failures[t];
  }
  pthread_barrier_wait(&used);
  pthread_barrier_wait(&closed); // exits after the dlclose
  return NULL;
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
  p_decode = (__typeof__(p_decode))dlsym(lib, "string_decode_rfc1035");
  p_split = (__typeof__(p_split))dlsym(lib, "str_list_split");
  p_regexec = (__typeof__(p_regexec))dlsym(lib, "regexec_cached");
  if (!p_dump || !p_decode || !p_split || !p_regexec) {
    fprintf(stderr, "dlsym failed\n");
    return 1;
  }
  pthread_barrier_init(&used, NULL, THREADS + 1);
  pthread_barrier_init(&closed, NULL, THREADS + 1);
  pthread_t th[THREADS];
  for (int t = 0; t < THREADS; ++t)
    if (pthread_create(&th[t], NULL, worker, (void *)(size_t)t) != 0)
      return 1;
  pthread_barrier_wait(&used);
  dlclose(lib);
  pthread_barrier_wait(&closed);
  int bad = 0;
  for (int t = 0; t < THREADS; ++t) {
    pthread_join(th[t], NULL);
    bad += failures[t];
  }
  if (bad != 0) {
    fprintf(stderr, "%d wrong results\n", bad);
    return 1;
  }
  puts("ok");
  return 0;
}
