// Threads that cannot be created, as when the address space has no room left for their stacks:
// while a TNoNewThreads lives, every thread made with the default attributes (std::thread, the
// threads of an OpenMP team, QThread) asks for a stack larger than the address space, and its
// creation fails with EAGAIN.  Threads that exist already go on.  Needs no privileges (a process
// limit on threads does not bind root).
#pragma once

#include <omp.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>

// Makes the calling thread's OpenMP team, as the program makes the interface thread's at start-up
// (libgomp ends the program when a region needs a thread it cannot create).
inline void t_makeThisThreadsTeam() {
  std::atomic<int> members{0};
#pragma omp parallel
  members.fetch_add(1);
}

class TNoNewThreads {
 public:
  TNoNewThreads() {
    pthread_getattr_default_np(&m_saved);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t(1) << 50);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~TNoNewThreads() {
    pthread_setattr_default_np(&m_saved);
    pthread_attr_destroy(&m_saved);
  }
  TNoNewThreads(const TNoNewThreads&) = delete;
  TNoNewThreads& operator=(const TNoNewThreads&) = delete;

 private:
  pthread_attr_t m_saved;
};

// The size of the team of a parallel region opened by the calling thread.
inline int t_teamSize() {
  int size = 0;
#pragma omp parallel
  {
#pragma omp single
    size = omp_get_num_threads();
  }
  return size;
}
