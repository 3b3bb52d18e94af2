#pragma once
// The floor under the views' input (platform/MemoryFloor.h): what the main view and the slice
// panes hand to the current mode runs inside it, so that a std::bad_alloc that gets out of a mode
// is told once for the user's action and never reaches Qt's event loop.  After such a failure the
// input in progress is let go: the release of the press may never come (the notice's box takes
// it), and the next event must not find a button held or a drag running.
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
