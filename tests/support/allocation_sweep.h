// A call run with each large allocation made to fail in turn (tests/modes/failing_new.h; the
// binary links failing_new.cpp).
#pragma once

#include <gtest/gtest.h>

#include <new>

#include "tests/modes/failing_new.h"

// Runs call() once per failure point k: reset() puts its inputs back first, then the k-th
// allocation of at least minBytes fails, and check(threw, k) looks at what the run left (threw: a
// std::bad_alloc came out of the call).  The points are spread out (k += 1 + k / 8) so that the
// sweep stays quick under the sanitizers; it ends with the first run that asked for no more than k
// such allocations, which must have completed.  Returns how many runs threw.
template <class Reset, class Call, class Check>
int t_allocationSweep(std::size_t minBytes, Reset&& reset, Call&& call, Check&& check) {
  int threw = 0;
  for (long long k = 0;; k += 1 + k / 8) {
    reset();
    bool failed = false;
    t_failLargeAllocations(minBytes, k);
    try {
      call();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    const long long asked = t_allowAllocations();
    check(failed, k);
    threw += failed ? 1 : 0;
    if (asked <= k) {
      EXPECT_FALSE(failed) << "a run without a failed allocation threw";
      return threw;
    }
  }
}
