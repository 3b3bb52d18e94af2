#pragma once
// The floor under the views' input (platform/MemoryFloor.h): what the main view and the slice
// panes hand to the current mode runs inside it, so that a std::bad_alloc that gets out of a mode
// is told once for the user's action and never reaches Qt's event loop.  After such a failure the
// input in progress is let go: the release of the press may never come (the notice's box takes
// it), and the next event must not find a button held or a drag running.
//
// The views' paints run under it too (t_paintFloor): a paint only draws, but what it draws may
// still ask for memory.
#include <new>

#include "platform/MemoryFloor.h"

// Lets go of the input in progress: the mouse capture of whichever view holds it, the main
// camera's drag, the renderer's "button held" frames, and the current mode's held buttons, drags
// and strokes (TModeState::dropHeldInput); then asks for a frame of every view.
void t_letGoOfHeldInput();

// Runs handler() under the floor; `where` names the event for the trace.
template <class Handler>
void t_inputFloor(const char* where, Handler&& handler) {
  t_memoryFloor(where, static_cast<Handler&&>(handler), [] { t_letGoOfHeldInput(); });
}

// After a paint that ran out of memory: the failure is told as one of the user action in
// progress (once, and not while a notice is up), from the event loop once the paint is over,
// since the notice's box runs an event loop of its own that must not run inside a paint.  No
// frame is asked for: a paint that keeps running out shows no storm of notices.  Never throws.
void t_paintRanOutOfMemory(const char* where) noexcept;

// Runs draw() under the floor; `where` names the paint for the trace.  False when memory ran out
// (the caller then puts back what its drawing may have left half-done).
template <class Draw>
bool t_paintFloor(const char* where, Draw&& draw) {
  try {
    draw();
    return true;
  } catch (const std::bad_alloc&) {
  }
  t_paintRanOutOfMemory(where);
  return false;
}
