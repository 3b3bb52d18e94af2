#pragma once
// The top of a mode's worker: whatever its work or the hand-over of its result throws is caught
// there (an exception that leaves a std::thread ends the program) and goes to the interface
// thread as the worker's completion, which tells the user in the mode's own words, changes
// nothing else and opens the mode's busy gate.
//
//   m_worker.start([...] {
//     const TWorkerOutcome outcome = t_runCatching([&] {
//       work();
//       host->postToInterface(apply);
//     });
//     if (!outcome.done()) t_postFromWorker(*host, [...] { failed(generation, outcome); }, stopped);
//   });
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "core/ModeViewHost.h"

// How a worker's work ended.
struct TWorkerOutcome {
  enum Kind { Done, OutOfMemory, Failed };
  Kind kind = Done;
  char what[160] = "";  // what a failure's exception said

  bool done() const { return kind == Done; }
};

// Runs work and says how it ended; never throws.  Only a std::bad_alloc counts as running out of
// memory.
template <class Work>
TWorkerOutcome t_runCatching(Work&& work) noexcept {
  TWorkerOutcome outcome;
  try {
    work();
  } catch (const std::bad_alloc&) {
    outcome.kind = TWorkerOutcome::OutOfMemory;
  } catch (const std::exception& e) {
    outcome.kind = TWorkerOutcome::Failed;
    std::snprintf(outcome.what, sizeof outcome.what, "%s", e.what());
  } catch (...) {
    outcome.kind = TWorkerOutcome::Failed;
    std::snprintf(outcome.what, sizeof outcome.what, "an unknown error");
  }
  return outcome;
}

// Hands completion to the interface thread from a worker.  A post that throws (there was no
// memory for the call) is tried again a little later, until it goes or stopped() says that
// nothing waits for it any more (the mode is being left); the worker must not end while its
// mode still waits for its completion.  Never throws; false when nothing was posted.
template <class Completion, class Stopped>
bool t_postFromWorker(TModeViewHost& host, const Completion& completion, Stopped&& stopped) noexcept {
  for (int waitMs = 1;; waitMs = std::min(2 * waitMs, 100)) {
    try {
      return host.postToInterface(completion);
    } catch (...) {
    }
    if (stopped()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  }
}

// The user's text for an outcome that is not Done: noMemory when memory ran out, else failed
// followed by what the error said.
inline std::string t_workerOutcomeText(const TWorkerOutcome& outcome, const char* noMemory, const char* failed) {
  if (outcome.kind == TWorkerOutcome::OutOfMemory) return noMemory;
  return std::string(failed) + "\n(" + outcome.what + ")";
}
