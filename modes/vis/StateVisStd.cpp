/*
 * Implements the standard visualisation mode's input handling and panels on one shared state
 * object. A left press picks one drag by precedence: Ctrl draws a cut stroke, Shift on a slice
 * adds a ruler, a plane handle starts a slice drag, and anything else translates the camera. The
 * press sets a flag that OnMouseMove follows and that OnLBtnUp and dropHeldInput clear. Rulers are
 * stored as fractions of the volume extent, and the ruler panel reads them back through rulers and
 * selectedRuler. OnSwitched unbinds the textures, restores the panes, resets the slices and the
 * camera, and shows the region panel for id 3 or the ruler panel for the other ids.
 */
#include "modes/vis/StateVisStd.h"

#include <cstdio>

#include "core/TCore.h"
#include "ui/TDlgMaskManip.h"
#include "ui/panel_window.h"
#include "core/WinLvModel.h"
#include "core/mode_helpers.h"
#include "platform/GLContextHost.h"
#include "platform/Prompt.h"
#include "view/mode_gl.h"
#include "view/TDlgVisParam.h"
#include "modes/vis/TDlgVisStd.h"
#include "view/SubPaneManager.h"
#include "view/TOGL.h"
#include "view/TSubPane.h"
#include "view/VolRendManager.h"
#include "view/key_state.h"
#include "view/smooth_right_half.h"
#include "volume/TextureManager.h"

// Function-local static built on the first call; the constructor is private, so every caller
// shares this one state.
StateVisStd& StateVisStd::getInst() {
  static StateVisStd inst;
  return inst;
}

StateVisStd::StateVisStd() {
  fprintf(stderr, "\nTState TState TState StateVisStd↓↓↓↓↓↓↓\n");
  fprintf(stderr, "TState TState TState StateVisStd↑↑↑↑↑↑↑\n");
}

StateVisStd::~StateVisStd() = default;

// Each panel is made only while its pointer is null, so a second call keeps the existing panels;
// both start hidden until OnSwitched shows the one the mode id needs.
void StateVisStd::createPanels() {
  if (!m_rulerPanel) {
    m_rulerPanel = new TDlgVisStd();
    m_rulerPanel->hide();
    t_setPanelColumn(m_rulerPanel, TPanelColumn::Standard);
    // Ruler lengths are shown in millimetres: the list follows the pitch.
    VolRendManager::getInst().onExtentChanged = [] {
      // The panel is looked up each time the callback runs, so once the ruler panel is gone its
      // QPointer yields null and the callback does nothing.
      if (TDlgVisStd* rulers = StateVisStd::getInst().rulerPanel()) rulers->updateRulerList();
    };
  }
  if (!m_regionPanel) {
    m_regionPanel = new TDlgMaskManip("Region Id Manipulation");
    t_makeToolPanel(m_regionPanel);
    m_regionPanel->setModal(false);
    m_regionPanel->setPanelMode();
    t_setPanelColumn(m_regionPanel, TPanelColumn::Standard);
    m_regionPanel->hide();
  }
}

void StateVisStd::destroyPanels() {
  // The callback is cleared before the panels are deleted, so a later extent change no longer
  // reaches them; deleting a null data() does nothing when a panel was never made.
  VolRendManager::getInst().onExtentChanged = nullptr;
  delete m_rulerPanel.data();
  delete m_regionPanel.data();
}

// Example: id 2 maps to 3, while id 3 and any id outside 0-2 map to 0.
int StateVisStd::volumeModeFor(int modeId) {
  switch (modeId) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return 0;
  }
}

void StateVisStd::hidePanels() {
  if (m_rulerPanel) m_rulerPanel->hide();
  if (m_regionPanel) m_regionPanel->hide();
}

// The rendering panel's controls are updated before it is listed, so its size already fits this
// mode; the mode's own panel follows (region panel for id 3, ruler panel otherwise) and is skipped
// when not yet made.
std::vector<const QWidget*> StateVisStd::panelsOnEntry(int modeId) {
  std::vector<const QWidget*> out;
  if (TDlgVisParam::exists()) {
    TDlgVisParam& vp = TDlgVisParam::getInst();
    vp.updateModeControls(volumeModeFor(modeId), true, true, true, true, false);
    out.push_back(&vp);
  }
  const QWidget* own = modeId == 3 ? static_cast<const QWidget*>(m_regionPanel.data()) : m_rulerPanel.data();
  if (own) out.push_back(own);
  return out;
}

void StateVisStd::OnSwitched(int modeId) {
  // The channel and mask textures are made again at the next draw (another mode may have
  // changed their voxels or filtering).
  TextureManager& tm = TextureManager::getInst();
  TGLContextHost* ctx = t_mainGLContext();
  tm.vol1.unbind(ctx);
  tm.vol2.unbind(ctx);
  tm.vol3.unbind(ctx);
  tm.volMask.unbind(ctx);

  // The panes are arranged the first time; a mode that works in the main view only may have
  // hidden them since, so they are shown again.
  static bool s_firstTime = true;
  SubPaneManager& panes = SubPaneManager::getInst();
  if (s_firstTime) {
    s_firstTime = false;
    panes.arrangePanes1();
  }
  panes.showHiddenPanes();

  VolRendManager& vr = VolRendManager::getInst();
  // Every slice plane is set to 0.2 on each entry, so a plane position from before the switch is
  // not kept.
  for (double& s : vr.slicePos) s = 0.2;

  if (TDlgVisParam::exists())
    TDlgVisParam::getInst().updateModeControls(volumeModeFor(modeId), true, true, true, true, false);

  if (modeId == 3) {
    if (m_regionPanel) {
      // Already shown when a mask was loaded in this view: the cells still need the new table.
      m_regionPanel->refreshCells();
      m_regionPanel->show();
    }
  } else if (m_rulerPanel) {
    m_rulerPanel->show();
    m_rulerPanel->updateRulerList();
  }

  // The camera reset and pane fit come after the panels are shown, and one redraw then covers the
  // main view and the panes.
  vr.resetCamera();
  panes.fitAllPanes();
  t_redrawAll();
}

void StateVisStd::OnLBtnDown(const TPoint2i& p) {
  lBtnHeld = true;
  VolRendManager& vr = VolRendManager::getInst();
  vr.buttonHeld = true;
  TOGL* ogl = t_mainTOGL();
  // Precedence: Ctrl wins over Shift, Shift only counts when the press hits a slice, and the
  // plane-handle pick is tried only when neither applies.
  unsigned hit = 4;
  double pos[3];
  unsigned plane = 0;
  if (t_ctrlHeld()) {
    m_strokeFlag = true;
    m_cutStroke.clear();
    if (ogl) {
      double w[3];
      // Each stroke point is the pointer unprojected at a fixed depth, so the stroke becomes a 3-D
      // polyline for genCutSurfaceFromStroke.
      ogl->unProject(p.x, p.y, 0.01f, w);
      m_cutStroke.emplace_back(w[0], w[1], w[2]);
    }
  } else if (t_shiftHeld() && vr.pickPointOnSlices(p, hit, pos)) {
    // Stored as fractions of the extent: an extent of 200 along x with a hit at x = 50 gives 0.25,
    // which the ruler panel later scales to millimetres.
    for (int i = 0; i < 3; ++i) pos[i] /= vr.extent[i];
    m_rulerDragFlag = true;
    selectedRuler = 0;
    // The new ruler starts with zero length (start equals end) at the front of the list and
    // becomes the selected one, index 0.
    rulers.insert(rulers.begin(), {pos[0], pos[1], pos[2], pos[0], pos[1], pos[2]});
    if (m_rulerPanel) m_rulerPanel->updateRulerList();
  } else if (vr.pickSlicePlane(p, plane)) {
    m_sliceDragFlag = true;
    m_pickedPlane = int(plane);
  } else if (ogl) {
    ogl->btnDownTranslate(QPoint(p.x, p.y));
  }
}

void StateVisStd::OnLBtnUp(const TPoint2i&) {
  VolRendManager& vr = VolRendManager::getInst();
  vr.buttonHeld = false;
  if (m_strokeFlag) {
    // Three points or fewer remove the cut surface instead of building one; a stroke below the
    // host's minimum is also reported, even when a surface was built from it.
    if (m_cutStroke.size() <= 3)
      vr.cutSurface.clear();
    else
      vr.genCutSurfaceFromStroke(m_cutStroke);
    if (static_cast<int>(m_cutStroke.size()) < TModeViewHost::kCutStrokeMinPoints)
      t_modeNoteShortCutStroke(static_cast<int>(m_cutStroke.size()));
  }
  if (TOGL* ogl = t_mainTOGL()) {
    ogl->dragMode = TOGL::DragNone;
    ogl->releaseCapture();
  }
  // Every drag flag and the stroke are reset on each release, whatever drag was active.
  lBtnHeld = false;
  m_strokeFlag = m_sliceDragFlag = m_rulerDragFlag = false;
  m_cutStroke.clear();
  t_redrawAll();
}

void StateVisStd::OnMouseMove(const TPoint2i& p) {
  VolRendManager& vr = VolRendManager::getInst();
  TOGL* ogl = t_mainTOGL();
  unsigned hit = 4;
  double pos[3];
  bool panesToo = false;
  // The flags set at the press pick the action; the ruler end follows the pointer only while it is
  // over a slice, and otherwise stays where it was.
  if (lBtnHeld && m_strokeFlag) {
    if (ogl) {
      double w[3];
      ogl->unProject(p.x, p.y, 0.01f, w);
      m_cutStroke.emplace_back(w[0], w[1], w[2]);
    }
  } else if (lBtnHeld && m_sliceDragFlag) {
    vr.dragSlicePlane(p, unsigned(m_pickedPlane));
    // The panes show the plane that moves.
    panesToo = true;
  } else if (m_rulerDragFlag && vr.pickPointOnSlices(p, hit, pos)) {
    if (!rulers.empty())
      for (int i = 0; i < 3; ++i) rulers[0][3 + i] = pos[i] / vr.extent[i];
    if (m_rulerPanel) m_rulerPanel->updateRulerList();
  } else if ((lBtnHeld || rBtnHeld || mBtnHeld) && ogl) {
    ogl->mouseMove(QPoint(p.x, p.y));
  }
  // Redraws only while a button is held: the whole layout after a plane moved, otherwise the main
  // view alone.
  if (lBtnHeld || rBtnHeld || mBtnHeld) {
    if (panesToo)
      t_redrawAll();
    else if (ogl)
      t_redrawWindow(*ogl);
  }
}

void StateVisStd::dropHeldInput() {
  // Also forgets this mode's drag flags and stroke, so input whose release was lost does not
  // resume a drag.
  TModeState::dropHeldInput();
  m_strokeFlag = m_sliceDragFlag = m_rulerDragFlag = false;
  m_cutStroke.clear();
}

void StateVisStd::OnMouseWheel(unsigned, int delta, const TPoint2i& p) {
  // Redraws only when the wheel actually stepped a plane under the pointer.
  if (VolRendManager::getInst().stepSliceByWheel(p, delta)) t_redrawAll();
}

void StateVisStd::OnDraw2D(TSubPane* pane) {
  if (!pane) return;
  const int clip = TCore::getInst().modeId == 3 ? 2 : 0;
  VolRendManager& vr = VolRendManager::getInst();
  vr.drawSliceInPane(int(pane->planeId), clip);
  vr.drawSliceCrossLines(int(pane->planeId));
}

void StateVisStd::OnKeyDown(int key, int repeatCount, unsigned flags) {
  fprintf(stderr, "key%d %d %d\n", key, repeatCount, flags);
  // Only the '3' key acts, and only after the prompt is answered Yes.
  if (key != '3') return;
  // The smoothing rewrites the voxels in place: not while a worker may read them.
  if (TCore::getInst().refuseWhileBusy()) return;
  if (t_askYesNoCancel("画像の右半分をスムージングしてもいいですか？") != PromptAnswer::Yes) return;
  TextureManager& tm = TextureManager::getInst();
  // Nothing to smooth without values or a loaded channel.
  if (!tm.val1 || tm.vol1.empty()) return;
  const int W = tm.vol1.W, H = tm.vol1.H, D = tm.vol1.D;
  // The start column is W / 2 + 6: for W = 512 that is column 262.
  t_smoothVolRightHalf(W, H, D, W / 2 + 6, W, H, D, tm.val1);
  double mn[3], mx[3];
  TWinLvModel::getInst().getMinValues(mn);
  TWinLvModel::getInst().getMaxValues(mx);
  // The window level is applied again so the displayed values follow the smoothed voxels; the
  // unbind then makes the next draw upload the channel again.
  tm.applyWindowLevel(mn, mx);
  tm.vol1.unbind(t_mainGLContext());
}

void StateVisStd::OnKeyUp(int, int, unsigned) {}

int StateVisStd::OnSetCursor(const TPoint2i& p) {
  // Ctrl held: the pen of the cut stroke; over a plane handle: the hand that moves it.
  if (t_ctrlHeld()) return 4;
  unsigned plane = 0;
  if (VolRendManager::getInst().pickSlicePlane(p, plane)) return 8;
  return TModeState::OnSetCursor(p);
}
