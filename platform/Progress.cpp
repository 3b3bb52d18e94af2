#include "platform/Progress.h"

#include "platform/guarded_pointer.h"

#include <cstdio>
#include <new>

namespace {
TGuardedPointer<TProgressSink> g_sink;
using Use = TGuardedPointer<TProgressSink>::Use;

// Progress is shown, never needed: a report the sink cannot deliver (no memory for the queued call
// or the caption) is dropped, so that it neither stops the work it reports on nor escapes the
// parallel loop or the destructor it is made from.  False when there is no sink.
template <class Report>
bool deliver(Report&& report) noexcept {
  try {
    Use use(g_sink);
    TProgressSink* s = use.get();
    if (!s) return false;
    report(*s);
  } catch (...) {
  }
  return true;
}
}  // namespace

void t_setProgressSink(TProgressSink* sink) { g_sink.set(sink); }

void t_progressStart(int captionIndex, int percent) {
  deliver([&](TProgressSink& s) { s.progressStart(captionIndex, percent); });
}

void t_progressStep(int percent) {
  deliver([&](TProgressSink& s) { s.progressStep(percent); });
}

void t_progressEnd() {
  deliver([](TProgressSink& s) { s.progressEnd(); });
}

bool t_progressToMainFrame(double fraction) {
  return deliver([&](TProgressSink& s) { s.progressStep(static_cast<int>(fraction * 100)); });
}

TProgressScope::TProgressScope(int captionIndex) { t_progressStart(captionIndex, 0); }

TProgressScope::~TProgressScope() {
  // The display may want memory to end (a repaint); the work it showed is over either way.
  try {
    end();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "no memory to end the progress display\n");
  }
}

void TProgressScope::end() {
  if (m_ended) return;
  m_ended = true;
  t_progressEnd();
}

void TProgressScope::part(int from, int to) {
  m_from = from;
  m_to = to;
}

void TProgressScope::step(long long done, long long total) {
  if (total <= 0) return;
  if (done > total) done = total;
  if (done < 0) done = 0;
  const int percent = m_from + static_cast<int>((m_to - m_from) * done / total);
  if (percent == m_last) return;
  m_last = percent;
  t_progressStep(percent);
}
