/* A tour of libvemox-string through its public header. */
#include <stdio.h>
#include <vemox-string.h>

int main(void)
{
  char line[64];
  int n = snprintf_safe(line, (int)sizeof line, "%s has %d families", "libvemox-string", 7);
  printf("snprintf_safe: \"%s\" (%d)\n", line, n);
  return 0;
}
