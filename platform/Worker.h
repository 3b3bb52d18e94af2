#pragma once
// Worker threads and critical sections for the modes' background work.
//
// A TWorker owns its thread: its destructor asks the work to stop and joins, so a worker never
// outlives the object (and the data) that owns it.  Long work polls stopRequested().
//
// Threads run out as memory does, and two ways of asking for one would end the program: libgomp
// ends it when it cannot create the threads of a parallel region's team, and every thread that
// opens parallel regions has a team of its own, created at its first region.  So the program
// makes its threads once, at start-up (t_startThreads): the interface thread's team, and a few
// worker threads with a team each.  A worker's run takes a free one of those, and neither the run
// nor its parallel regions create a thread.  With none free (or before t_startThreads) the run
// gets a new thread; once the start-up threads stand, that thread's parallel regions run on it
// alone.  A run that can get no thread at all does not start, and its owner tells the user as it
// tells a failed allocation.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Makes the interface thread's OpenMP team and `hosts` worker threads with a team each (one
// parallel region at the full thread count on each), and returns once they stand.  Called once on
// the interface thread, before any volume work; a later call does nothing and is true.  It first
// tries how many threads the system gives: where not all of them, the teams are made smaller (the
// same size on every thread); false, with no team made, when not even the worker threads can be
// had (or no memory to try), and the program cannot run its work.
bool t_startThreads(int hosts);

// One run of background work on its own thread, like std::thread: on a free start-up thread, else
// on a new one.  The constructor throws std::system_error (or std::bad_alloc) when no thread can be
// had, and then nothing runs.  join() waits until the run has ended; called by the run itself it
// returns at once (where std::thread would throw "Resource deadlock avoided").  A run still
// joinable is joined when its TWorkerThread is destroyed or assigned to, and let go of when that
// happens on the run's own thread.
class TWorkerThread {
 public:
  struct Run;

  TWorkerThread() noexcept = default;
  explicit TWorkerThread(std::function<void()> fn);
  TWorkerThread(TWorkerThread&& other) noexcept = default;
  TWorkerThread& operator=(TWorkerThread&& other) noexcept;
  ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  bool joinable() const noexcept { return m_run != nullptr; }
  void join() noexcept;

 private:
  bool isOwnRun() const noexcept;
  void release() noexcept;

  std::shared_ptr<Run> m_run;
};

class TCriticalSection {
 public:
  void lock() { m_mutex.lock(); }
  void unlock() { m_mutex.unlock(); }
  bool tryLock() { return m_mutex.try_lock(); }
  // std::lock_guard / std::unique_lock compatibility
  bool try_lock() { return m_mutex.try_lock(); }

 private:
  std::mutex m_mutex;
};

class TWorker {
 public:
  TWorker() = default;
  ~TWorker() { stopAndJoin(); }
  TWorker(const TWorker&) = delete;
  TWorker& operator=(const TWorker&) = delete;

  // Starts fn on a thread of its own (see TWorkerThread).  False, with nothing run, when the
  // previous run is still going or when no thread can be had.
  bool start(std::function<void()> fn);
  bool isRunning() const { return m_running.load(); }
  bool stopRequested() const { return m_stop.load(); }
  void requestStop() { m_stop = true; }
  // Waits for the current run to end (no-op when none, or when called by the run itself).
  void join() { m_thread.join(); }
  void stopAndJoin() {
    requestStop();
    join();
  }

 private:
  TWorkerThread m_thread;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stop{false};
};
