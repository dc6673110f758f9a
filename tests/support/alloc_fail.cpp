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
// The calling thread's switch and count of failed calls (initial-exec: in
// the executable's static TLS, so reading it never allocates).
[[gnu::tls_model("initial-exec")]] thread_local long thread_period = 0; // 0: off
[[gnu::tls_model("initial-exec")]] thread_local long thread_calls = 0;
[[gnu::tls_model("initial-exec")]] thread_local long thread_failed = 0;

// Counts one call; true when this one must fail.
bool must_fail()
{
  if (thread_period != 0 && ++thread_calls % thread_period == 0) {
    ++thread_failed;
    errno = ENOMEM;
    return true;
  }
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

FailThreadAllocations::FailThreadAllocations(long period) : start_(thread_failed)
{
  thread_calls = 0;
  thread_period = period;
}

FailThreadAllocations::~FailThreadAllocations()
{
  thread_period = 0;
}

long FailThreadAllocations::failed() const
{
  return thread_failed - start_;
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
