#include "platform/qt/QtProgressSink.h"

#include <QMetaObject>
#include <QThread>

TQtProgressSink::TQtProgressSink(QObject* context, std::function<void(int, int)> onStart,
                                 std::function<void(int)> onStep, std::function<void()> onEnd)
    : m_context(context), m_start(std::move(onStart)), m_step(std::move(onStep)), m_end(std::move(onEnd)) {}

bool TQtProgressSink::onContextThread(bool startsOrEnds) {
  QObject* ctx = m_context.data();
  if (!ctx || QThread::currentThread() != ctx->thread()) return false;
  if (startsOrEnds) m_generation->fetch_add(1, std::memory_order_acq_rel);
  return true;
}

void TQtProgressSink::deliver(std::function<void()> fn) {
  QObject* ctx = m_context.data();
  if (!ctx) return;
  const unsigned posted = m_generation->load(std::memory_order_acquire);
  QMetaObject::invokeMethod(
      ctx,
      [fn = std::move(fn), posted, generation = m_generation] {
        if (generation->load(std::memory_order_acquire) == posted) fn();
      },
      Qt::QueuedConnection);
}

// On the context's thread the handler runs at once, with nothing copied or allocated for it; a call
// from another thread is queued with its own copy of the handler (the sink may be gone when the
// call arrives).
void TQtProgressSink::progressStart(int captionIndex, int percent) {
  if (!m_start) return;
  if (onContextThread(true)) return m_start(captionIndex, percent);
  deliver([f = m_start, captionIndex, percent] { f(captionIndex, percent); });
}

void TQtProgressSink::progressStep(int percent) {
  if (!m_step) return;
  if (onContextThread(false)) return m_step(percent);
  deliver([f = m_step, percent] { f(percent); });
}

void TQtProgressSink::progressEnd() {
  if (!m_end) return;
  if (onContextThread(true)) return m_end();
  deliver([f = m_end] { f(); });
}
