#include "view/input_floor.h"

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
  for (int plane = 0; plane < 3; ++plane)
    if (TSubPane* pane = SubPaneManager::getInst().getPane(plane)) pane->togl.releaseCapture();
  VolRendManager::getInst().buttonHeld = false;
  if (TCore::exists())
    if (TModeState* m = TCore::getInst().state) m->dropHeldInput();
  t_redrawAll();
}
