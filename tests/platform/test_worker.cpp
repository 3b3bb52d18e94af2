#include <dirent.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <system_error>

#include "platform/Worker.h"
#include "tests/support/no_new_threads.h"

TEST(Worker, RefusesSecondStartWhileRunningAndJoinsOnDestruction) {
  std::atomic<int> iterations{0};
  auto data = std::make_unique<std::vector<int>>(1000, 1);
  {
    TWorker w;
    std::atomic<bool> release{false};
    ASSERT_TRUE(w.start([&] {
      while (!release.load()) std::this_thread::yield();
      // Reads the owner's data until asked to stop.
      while (!w.stopRequested()) iterations += (*data)[iterations % 1000];
    }));
    EXPECT_TRUE(w.isRunning());
    EXPECT_FALSE(w.start([] {}));
    release = true;
    while (iterations.load() == 0) std::this_thread::yield();
  }  // destructor stops and joins before data goes
  data.reset();
  EXPECT_GT(iterations.load(), 0);
}

TEST(CriticalSection, TryLockFailsWhileHeld) {
  TCriticalSection cs;
  cs.lock();
  std::atomic<bool> got{true};
  std::thread t([&] { got = cs.tryLock(); });
  t.join();
  EXPECT_FALSE(got.load());
  cs.unlock();
  EXPECT_TRUE(cs.tryLock());
  cs.unlock();
}

namespace {

int threadsNow() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// A run that holds its thread until let go.
struct HeldRun {
  std::atomic<bool> started{false}, release{false};
  std::function<void()> body() {
    return [this] {
      started = true;
      while (!release.load()) std::this_thread::yield();
    };
  }
  void waitStarted() {
    while (!started.load()) std::this_thread::yield();
  }
};

}  // namespace

// The threads made at start-up serve every later run and its parallel regions with full teams, so
// that nothing creates a thread after it (libgomp would end the program where one cannot be
// made); a run with no start-up thread free gets a new one whose regions run on it alone, and one
// that can get no thread at all does not start.
TEST(Worker, ThreadsMadeAtStartUpServeLaterRunsAndTheirParallelRegions) {
  t_startThreads(2);
  const int full = omp_get_max_threads();
  const int standing = threadsNow();

  TWorker w;
  std::atomic<int> team{0};
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(t_teamSize(), full);
    ASSERT_TRUE(w.start([&] { team = t_teamSize(); }));
    w.join();
    EXPECT_EQ(team.load(), full);
    // Two runs at once, each on a thread of its own.
    std::atomic<int> a{0}, b{0};
    TWorkerThread one([&] { a = t_teamSize(); }), two([&] { b = t_teamSize(); });
    one.join();
    two.join();
    EXPECT_EQ(a.load(), full);
    EXPECT_EQ(b.load(), full);
  }
  EXPECT_EQ(threadsNow(), standing);

  {
    // Even when no thread can be made, a run and its regions go on as before.
    TNoNewThreads none;
    ASSERT_TRUE(w.start([&] { team = t_teamSize(); }));
    w.join();
    EXPECT_EQ(team.load(), full);
    EXPECT_EQ(t_teamSize(), full);
  }

  // Both start-up threads held: the next run needs a thread of its own.
  HeldRun first, second;
  TWorkerThread held1(first.body()), held2(second.body());
  first.waitStarted();
  second.waitStarted();
  {
    TNoNewThreads none;
    bool ran = false;
    EXPECT_FALSE(w.start([&] { ran = true; }));
    EXPECT_FALSE(w.isRunning());
    EXPECT_THROW(TWorkerThread([&] { ran = true; }), std::system_error);
    EXPECT_FALSE(ran);
  }
  ASSERT_TRUE(w.start([&] { team = t_teamSize(); }));
  w.join();
  EXPECT_EQ(team.load(), 1);
  first.release = true;
  second.release = true;
  held1.join();
  held2.join();
  // The start-up threads are free again.
  ASSERT_TRUE(w.start([&] { team = t_teamSize(); }));
  w.join();
  EXPECT_EQ(team.load(), full);
}

// A run that lets go of itself (its owner destroyed on its thread, or the process ended from it)
// neither waits for itself nor throws.
TEST(Worker, ARunThatJoinsItselfGoesOn) {
  std::atomic<bool> done{false};
  auto* self = new TWorkerThread;
  std::atomic<bool> go{false};
  *self = TWorkerThread([&] {
    while (!go.load()) std::this_thread::yield();
    self->join();
    delete self;
    done = true;
  });
  go = true;
  while (!done.load()) std::this_thread::yield();
}
