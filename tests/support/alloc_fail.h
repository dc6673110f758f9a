// SPDX-License-Identifier: BSD-2-Clause
// Test support: control over the process's allocator.
//
// The test executables define malloc, calloc and realloc themselves (they
// forward to the real allocator), so calls made inside libvemox-string can be
// counted and made to fail one at a time.
#ifndef VEMOX_TEST_ALLOC_FAIL_H
#define VEMOX_TEST_ALLOC_FAIL_H

namespace vxtest {

// While alive, the k-th allocation call (k >= 1, counting malloc, calloc and
// realloc) returns null with errno ENOMEM; all others succeed.
class FailAllocation {
public:
  explicit FailAllocation(long k);
  ~FailAllocation();
  FailAllocation(const FailAllocation &) = delete;
  FailAllocation &operator=(const FailAllocation &) = delete;
  bool fired() const; // did the k-th allocation happen?
};

// While alive, every `period`-th allocation call (every one, by default) of
// the thread that made it returns null with errno ENOMEM; other threads'
// calls succeed.
class FailThreadAllocations {
public:
  explicit FailThreadAllocations(long period = 1);
  ~FailThreadAllocations();
  FailThreadAllocations(const FailThreadAllocations &) = delete;
  FailThreadAllocations &operator=(const FailThreadAllocations &) = delete;
  long failed() const; // how many of this thread's calls failed so far

private:
  long start_;
};

// Counts allocation calls made while it is alive.
class CountAllocations {
public:
  CountAllocations();
  long count() const;

private:
  long start_;
};

long allocation_calls(); // total allocation calls since the process started

} // namespace vxtest

#endif
