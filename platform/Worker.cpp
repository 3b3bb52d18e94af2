#include "platform/Worker.h"

#include <omp.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <new>
#include <system_error>
#include <vector>

struct TWorkerThread::Run {
  std::function<void()> fn;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread::id id;  // the thread it runs on
  std::thread own;     // that thread, when it is not a start-up one
};

namespace {

using Run = TWorkerThread::Run;

// A start-up thread: takes one run at a time.
struct Host {
  std::thread::id id;
  std::condition_variable wake;
  std::shared_ptr<Run> next;  // handed over and not yet taken up
  bool busy = false;          // a run is handed over or running
};

struct Pool {
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<Host*> hosts;
  int standing = 0;  // hosts whose team is made
  bool started = false;
};

// Never destroyed, nor are its hosts: they wait for runs until the process ends.
Pool& pool() {
  static Pool* const p = new Pool;
  return *p;
}

// libgomp makes the calling thread's team at its first parallel region and keeps it for every
// later one (it makes more threads only for a region asking for more than the team has).  The
// region must do something, or the compiler drops it.
void makeTeam() {
  std::atomic<int> members{0};
#pragma omp parallel
  members.fetch_add(1, std::memory_order_relaxed);
}

// A run's function that throws ends the program, as a std::thread's does.
void execute(Run& r) noexcept {
  r.fn();
  r.fn = nullptr;  // what it holds goes before the run counts as ended
}

void finish(Run& r) {
  std::lock_guard<std::mutex> l(r.mutex);
  r.done = true;
  r.ended.notify_all();
}

// How many threads can stand at once, up to `want`: made one after another and held until the
// last could or could not be made, then let go.  They take the default attributes, as the threads
// of libgomp's teams do.
int threadsThatCanStand(int want) {
  std::mutex m;
  std::condition_variable opened;
  bool open = false;
  std::vector<std::thread> made;
  made.reserve(static_cast<size_t>(want));
  for (int i = 0; i < want; ++i) {
    try {
      made.emplace_back([&] {
        std::unique_lock<std::mutex> l(m);
        opened.wait(l, [&] { return open; });
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  {
    std::lock_guard<std::mutex> l(m);
    open = true;
  }
  opened.notify_all();
  for (std::thread& t : made) t.join();
  return static_cast<int>(made.size());
}

void hostLoop(Host* h, int team) {
  if (team < omp_get_max_threads()) omp_set_num_threads(team);
  makeTeam();
  Pool& p = pool();
  std::unique_lock<std::mutex> l(p.mutex);
  ++p.standing;
  p.ready.notify_all();
  for (;;) {
    h->wake.wait(l, [h] { return h->next != nullptr; });
    std::shared_ptr<Run> r = std::move(h->next);
    l.unlock();
    execute(*r);
    // Free before the run is seen to end: whoever waits for it may start the next run at once.
    l.lock();
    h->busy = false;
    l.unlock();
    finish(*r);
    r.reset();
    l.lock();
  }
}

}  // namespace

bool t_startThreads(int hosts) {
  Pool& p = pool();
  {
    std::lock_guard<std::mutex> l(p.mutex);
    if (p.started) return true;
    p.started = true;
  }
  if (hosts < 0) hosts = 0;
  // Teams of the full size where the threads for all of them can stand, else smaller ones of the
  // same size: libgomp ends the program when it cannot make a team's threads, so it is never asked
  // for more than could be made just now.
  const int full = std::max(1, omp_get_max_threads());
  int team = full;
  try {
    {
      std::lock_guard<std::mutex> l(p.mutex);
      p.hosts.reserve(static_cast<size_t>(hosts));
    }
    const int want = (full - 1) + hosts * full;
    const int stand = threadsThatCanStand(want);
    if (stand < hosts) return false;
    if (stand < want) team = 1 + (stand - hosts) / (hosts + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (team < full) {
    std::fprintf(stderr, "threads for teams of %d only (of %d)\n", team, full);
    omp_set_num_threads(team);
  }
  makeTeam();
  int made = 0;
  for (int i = 0; i < hosts; ++i) {
    Host* h = new (std::nothrow) Host;
    if (!h) break;
    try {
      std::thread t(hostLoop, h, team);
      h->id = t.get_id();
      t.detach();
    } catch (const std::system_error&) {
      delete h;
      break;
    }
    std::lock_guard<std::mutex> l(p.mutex);
    p.hosts.push_back(h);
    ++made;
  }
  std::unique_lock<std::mutex> l(p.mutex);
  p.ready.wait(l, [&] { return p.standing == made; });
  return true;
}

TWorkerThread::TWorkerThread(std::function<void()> fn) : m_run(std::make_shared<Run>()) {
  m_run->fn = std::move(fn);
  Pool& p = pool();
  bool alone = false;
  {
    std::lock_guard<std::mutex> l(p.mutex);
    for (Host* h : p.hosts) {
      if (h->busy) continue;
      h->busy = true;
      m_run->id = h->id;
      h->next = m_run;
      h->wake.notify_one();
      return;
    }
    alone = p.started;
  }
  // A thread of its own.  Once the start-up threads stand, its parallel regions run on it alone:
  // a team would need threads made now, and libgomp ends the program when it cannot make them.
  std::shared_ptr<Run> r = m_run;
  m_run->own = std::thread([r, alone] {
    if (alone) omp_set_num_threads(1);
    execute(*r);
    finish(*r);
  });
  m_run->id = m_run->own.get_id();
}

TWorkerThread::~TWorkerThread() { release(); }

TWorkerThread& TWorkerThread::operator=(TWorkerThread&& other) noexcept {
  if (this != &other) {
    release();
    m_run = std::move(other.m_run);
  }
  return *this;
}

bool TWorkerThread::isOwnRun() const noexcept { return m_run && m_run->id == std::this_thread::get_id(); }

void TWorkerThread::join() noexcept {
  if (!m_run || isOwnRun()) return;
  const std::shared_ptr<Run> r = std::move(m_run);
  if (r->own.joinable()) {
    r->own.join();
    return;
  }
  std::unique_lock<std::mutex> l(r->mutex);
  r->ended.wait(l, [&] { return r->done; });
}

void TWorkerThread::release() noexcept {
  if (isOwnRun()) {
    // Let go of by its own run (a run that ends the process, say): nothing to wait for.
    if (m_run->own.joinable()) m_run->own.detach();
    m_run.reset();
    return;
  }
  join();
}

bool TWorker::start(std::function<void()> fn) {
  if (m_running.load()) return false;
  join();
  m_stop = false;
  m_running = true;
  try {
    m_thread = TWorkerThread([this, fn = std::move(fn)]() {
      fn();
      m_running = false;
    });
  } catch (const std::system_error&) {
    m_running = false;
    return false;
  } catch (const std::bad_alloc&) {
    m_running = false;
    return false;
  }
  return true;
}
