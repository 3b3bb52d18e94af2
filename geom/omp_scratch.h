#pragma once
// Scratch for the threads of the parallel regions to come, made before them: nothing inside a
// region may allocate, since an exception must not leave it.  Each thread of a region works in
// its own `per` values; a team larger than omp_get_max_threads() at construction shares slots
// round the count, which no region of this program asks for.
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <vector>

template <class T>
class TThreadScratch {
 public:
  explicit TThreadScratch(std::size_t per, const T& value = T())
      : m_threads(std::size_t(std::max(1, omp_get_max_threads()))), m_per(per), m_data(m_threads * per, value) {}
  // The calling thread's values (inside a region).
  T* mine() { return m_data.data() + (std::size_t(omp_get_thread_num()) % m_threads) * m_per; }

 private:
  std::size_t m_threads, m_per;
  std::vector<T> m_data;
};
