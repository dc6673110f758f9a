// SPDX-License-Identifier: BSD-2-Clause
// Allocator interposition for the tests; see alloc_fail.h.
#include "alloc_fail.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
// glibc's own entry points; valgrind replaces these as well.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
// Sanitizer runtimes export their allocators under these names.
void *__interceptor_malloc(size_t) __attribute__((weak));
void *__interceptor_calloc(size_t, size_t) __attribute__((weak));
void *__interceptor_realloc(void *, size_t) __attribute__((weak));
}

namespace {

std::atomic<long> calls{0};
std::atomic<long> fail_at{0}; // 0: disarmed; else the absolute call number to fail
std::atomic<bool> did_fire{false};

// Counts one call; true when this one must fail.
bool must_fail()
{
  long n = calls.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n == fail_at.load(std::memory_order_relaxed)) {
    did_fire.store(true, std::memory_order_relaxed);
    errno = ENOMEM;
    return true;
  }
  return false;
}

} // namespace

extern "C" {

void *malloc(size_t n)
{
  if (must_fail())
    return nullptr;
  return __interceptor_malloc ? __interceptor_malloc(n) : __libc_malloc(n);
}

void *calloc(size_t n, size_t m)
{
  if (must_fail())
    return nullptr;
  return __interceptor_calloc ? __interceptor_calloc(n, m) : __libc_calloc(n, m);
}

void *realloc(void *p, size_t n)
{
  if (must_fail())
    return nullptr;
  return __interceptor_realloc ? __interceptor_realloc(p, n) : __libc_realloc(p, n);
}

} // extern "C"

namespace vxtest {

FailAllocation::FailAllocation(long k)
{
  did_fire.store(false);
  fail_at.store(calls.load() + k);
}

FailAllocation::~FailAllocation()
{
  fail_at.store(0);
}

bool FailAllocation::fired() const
{
  return did_fire.load();
}

CountAllocations::CountAllocations() : start_(calls.load()) {}

long CountAllocations::count() const
{
  return calls.load() - start_;
}

long allocation_calls()
{
  return calls.load();
}

} // namespace vxtest
