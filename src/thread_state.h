// SPDX-License-Identifier: BSD-2-Clause
// Per-thread result areas. The fixed 1024-byte areas are `constinit
// thread_local` arrays: every thread has its own, set up by the C library
// with the thread's TLS (nothing is allocated here, nothing can fail), and
// no thread ever sees another's. Loaded at start-up, the library's TLS is
// part of every thread's static TLS block; loaded with dlopen, the C library
// allocates it in a thread when the thread first touches it.
#ifndef VEMOX_THREAD_STATE_H
#define VEMOX_THREAD_STATE_H

namespace vemox {

// The calling thread's copy of a thread-local area, its address taken once.
// GCC treats a thread-local address as cheap to recompute and would redo it
// (a call through the TLS descriptor) at each use, inside loops too; the
// empty asm makes the address an opaque value that stays in a register.
template <class T>
inline T *thread_area(T *area) noexcept
{
  asm("" : "+r"(area));
  return area;
}

} // namespace vemox

#endif
