/*
 * Replaces the global operator new and delete so that every allocation passes through one
 * function. While t_failLargeAllocations has armed it, that function counts each request of at
 * least the armed size, across all threads, and throws std::bad_alloc at the request whose count
 * equals the skip. t_allowAllocations disarms it and returns the count. A live
 * TUncountedAllocations on a thread exempts that thread's requests from both counting and failing.
 * Every form of delete calls free, which matches the malloc and aligned_alloc behind every form of
 * new.
 */
#include "tests/modes/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_minBytes{0};
std::atomic<long long> g_skip{0};
std::atomic<long long> g_seen{0};
// A depth rather than a flag, so nested TUncountedAllocations scopes on one thread keep the
// exemption until the outermost one ends.
thread_local int t_uncounted = 0;

void* allocate(std::size_t n, std::size_t align) {
  // Short-circuiting means g_seen only rises for armed, counted, large enough requests. Only the
  // request whose count equals the skip throws. With skip 2 the third large request fails, and
  // those after it succeed because the count has moved past.
  if (g_armed.load(std::memory_order_acquire) && t_uncounted == 0 && n >= g_minBytes.load(std::memory_order_relaxed) &&
      g_seen.fetch_add(1, std::memory_order_relaxed) == g_skip.load(std::memory_order_relaxed))
    throw std::bad_alloc();
  // A zero-byte request still gets a real block, so a null from malloc(0) is never taken for a
  // failure.
  if (n == 0) n = 1;
  // aligned_alloc takes a size that is a multiple of the alignment, so the size is rounded up: 40
  // bytes at alignment 64 becomes 64.
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align) : std::malloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

TUncountedAllocations::TUncountedAllocations() { ++t_uncounted; }
TUncountedAllocations::~TUncountedAllocations() { --t_uncounted; }

void t_failLargeAllocations(std::size_t minBytes, long long skip) {
  g_minBytes.store(minBytes, std::memory_order_relaxed);
  g_skip.store(skip, std::memory_order_relaxed);
  g_seen.store(0, std::memory_order_relaxed);
  // Stored last with release, so a thread that sees armed through its acquire load also sees the
  // new minimum, skip and reset count.
  g_armed.store(true, std::memory_order_release);
}

long long t_allowAllocations() {
  g_armed.store(false, std::memory_order_release);
  return g_seen.load(std::memory_order_relaxed);
}

void* operator new(std::size_t n) { return allocate(n, 0); }
void* operator new[](std::size_t n) { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
// The nothrow forms turn both the injected failure and a real one into nullptr.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n, 0);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
