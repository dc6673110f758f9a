// Tests for this family are added with its implementation.
#include "vemox-string.h"

#include <gtest/gtest.h>
