/*
 * Recovers from out-of-memory failures in input and paints. It drops every capture, drag and held
 * button, and it moves the notice for a failed paint out of the paint and into the event loop.
 */
#include "view/input_floor.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "core/TCore.h"
#include "core/TModeState.h"
#include "view/SubPaneManager.h"
#include "view/TOGL.h"
#include "view/TSubPane.h"
#include "view/VolRendManager.h"
#include "view/redraw.h"

void t_letGoOfHeldInput() {
  if (TOGL* o = t_mainTOGL()) {
    o->dragMode = TOGL::DragNone;
    o->releaseCapture();
  }
  // Each pane's capture is released whether or not that pane holds it.
  for (int plane = 0; plane < 3; ++plane)
    if (TSubPane* pane = SubPaneManager::getInst().getPane(plane)) pane->togl.releaseCapture();
  VolRendManager::getInst().buttonHeld = false;
  // The mode's held input is dropped only when TCore exists and has a current state.
  if (TCore::exists())
    if (TModeState* m = TCore::getInst().state) m->dropHeldInput();
  t_redrawAll();
}

namespace {
bool g_paintNoticePosted = false;  // a paint's failure waits for the event loop to be told
}  // namespace

void t_paintRanOutOfMemory(const char* where) noexcept {
  // While one notice is queued, later failures only go to stderr, so repeated failing paints queue
  // at most one notice.
  if (g_paintNoticePosted) {
    std::fprintf(stderr, "Kestrin: out of memory in %s (a notice is on its way)\n", where);
    return;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (app) {
    try {
      // Set before posting so that it covers the queued notice; if posting throws, it is reset and
      // the failure falls through to stderr.
      g_paintNoticePosted = true;
      QTimer::singleShot(0, app, [where] {
        // Cleared before telling, so failures from then on may queue a notice again.
        g_paintNoticePosted = false;
        t_tellOutOfMemory(where);
      });
      return;
    } catch (...) {
      g_paintNoticePosted = false;
    }
  }
  std::fprintf(stderr, "Kestrin: out of memory in %s (not told: no event loop to tell it from)\n", where);
}
