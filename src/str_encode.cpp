// Data encodings: hexadecimal dumps, Base32, and RFC 1035 domain names.
#include "vemox-string.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

// ---------------------------------------------------------------------------
// Hexadecimal dumps


// ---------------------------------------------------------------------------
// Base32


// ---------------------------------------------------------------------------
// RFC 1035 domain names
