/*
 * Adapts the main view, the three slice panes, the volume renderer and the texture manager to the
 * calls that modes and the rendering panel make. TViewModeHost forwards each request to the view
 * or singleton that holds the state. When the main view (CKestrinView::s_theView) is absent, it
 * does nothing or returns false, -1 or zeros. t_installViewHooks registers one static host with
 * the mode code and fills the panel's ViewHooks with lambdas that reach the same singletons when
 * called. t_uninstallViewHooks sets both back to empty.
 */
#include "view/ViewModeHost.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QMetaObject>
#include <utility>

#include "core/TModeState.h"
#include "platform/MemoryFloor.h"
#include "view/CKestrinView.h"
#include "view/SubPaneManager.h"
#include "view/TDlgVisParam.h"
#include "view/TSubPane.h"
#include "view/key_state.h"
#include "view/VolRendManager.h"
#include "volume/TextureManager.h"

namespace {
// Null while no main view exists, and every camera forwarder below then does nothing.
TOGL* mainOgl() { return CKestrinView::s_theView ? &CKestrinView::s_theView->togl : nullptr; }
QPoint qp(const TPoint2i& p) { return QPoint(p.x, p.y); }
}  // namespace

void TViewModeHost::camBtnDownTranslate(const TPoint2i& p) {
  if (TOGL* o = mainOgl()) o->btnDownTranslate(qp(p));
}
void TViewModeHost::camBtnDownRotate(const TPoint2i& p) {
  if (TOGL* o = mainOgl()) o->btnDownRotate(qp(p));
}
// No btnDown method of the TOGL is used for the dolly: the press point and the drag mode are set
// on it directly before capture is taken.
void TViewModeHost::camBtnDownZoom(const TPoint2i& p) {
  if (TOGL* o = mainOgl()) {
    o->lastMouse = qp(p);
    o->dragMode = TOGL::DragDolly;
    o->setCapture();
  }
}
void TViewModeHost::camMouseMove(const TPoint2i& p) {
  if (TOGL* o = mainOgl()) o->mouseMove(qp(p));
}
// Ends whichever drag is running and releases capture, whatever press began it.
void TViewModeHost::camBtnUp() {
  if (TOGL* o = mainOgl()) {
    o->dragMode = TOGL::DragNone;
    o->releaseCapture();
  }
}
void TViewModeHost::setButtonHeld(bool held) { VolRendManager::getInst().buttonHeld = held; }
// Both sizes stay zero without a main view.
void TViewModeHost::mainViewSize(int& width, int& height) {
  width = height = 0;
  if (CKestrinView* v = CKestrinView::s_theView) {
    width = v->width();
    height = v->height();
  }
}
void TViewModeHost::redrawMainView() {
  if (CKestrinView* v = CKestrinView::s_theView) v->requestRedraw();
}
void TViewModeHost::redrawAll() { t_redrawAll(); }

// -1 stands for no pane.
int TViewModeHost::panePlaneId(TSubPane* pane) { return pane ? int(pane->planeId) : -1; }
// Without a pane the ray keeps the values TModeRay is constructed with.
TModeRay TViewModeHost::paneCursorRay(TSubPane* pane, const TPoint2i& p) {
  TModeRay ray;
  if (pane) pane->togl.getCursorRay(p.x, p.y, ray.org, ray.dir);
  return ray;
}
// Only the ray's origin reaches the renderer; its direction is not passed on.
int TViewModeHost::pickSliceLineInPane(int planeId, const TModeRay& ray, double tolerance) {
  return VolRendManager::getInst().pickSliceLineInPane(planeId, ray.org, tolerance);
}
void TViewModeHost::panePanByMouse(TSubPane* pane, const TPoint2i& prev, const TPoint2i& p) {
  if (pane) pane->panByMouse(prev, p);
}
void TViewModeHost::zoomAllPanes(double factor) { SubPaneManager::getInst().zoomAllPanes(factor); }
void TViewModeHost::redrawAllPanes() { SubPaneManager::getInst().redrawAllPanes(); }
void TViewModeHost::hideSlicePanes() { SubPaneManager::getInst().hidePanes(); }
void TViewModeHost::showSlicePanes() { SubPaneManager::getInst().showHiddenPanes(); }
bool TViewModeHost::spaceKeyHeld() { return t_spaceHeld(); }

// The caller's array must hold three values; the renderer's extents are copied one by one.
void TViewModeHost::volumeExtent(double extent[3]) {
  const VolRendManager& vr = VolRendManager::getInst();
  for (int i = 0; i < 3; ++i) extent[i] = vr.extent[i];
}
void TViewModeHost::getSlicePositions(double s[3]) {
  const VolRendManager& vr = VolRendManager::getInst();
  for (int i = 0; i < 3; ++i) s[i] = vr.slicePos[i];
}
void TViewModeHost::setSlicePositions(const double s[3]) {
  VolRendManager& vr = VolRendManager::getInst();
  for (int i = 0; i < 3; ++i) vr.slicePos[i] = s[i];
}
void TViewModeHost::updateSlices() { VolRendManager::getInst().updateSlices(); }
void TViewModeHost::volumeSize(int& W, int& H, int& D) { TextureManager::getInst().getSize(W, H, D); }

// The host is a function-local static, so repeated installs register the same object.
void t_installViewHooks() {
  static TViewModeHost host;
  t_setModeViewHost(&host);

  TDlgVisParam::ViewHooks hooks;
  hooks.redrawAll = [] { t_redrawAll(); };
  hooks.redrawMainView = [] {
    if (CKestrinView* v = CKestrinView::s_theView) v->requestRedraw();
  };
  // The volume is resized first, then the main camera is reset and the panes are refitted to the
  // new extent, in that order.
  hooks.applyVolumeExtent = [](const double pitch[3], int W, int H, int D) {
    VolRendManager& vr = VolRendManager::getInst();
    vr.setVolumeExtent(pitch, W, H, D);
    vr.resetCamera();
    SubPaneManager::getInst().fitAllPanes();
  };
  // The main view's clear colour becomes grey g with alpha 0.5; the panes get the same grey even
  // when there is no main view.
  hooks.setBackGrey = [](float g) {
    if (CKestrinView* v = CKestrinView::s_theView) {
      const float c[4] = {g, g, g, 0.5f};
      for (int i = 0; i < 4; ++i) v->togl.clearColor[i] = c[i];
    }
    SubPaneManager::getInst().setBackGrey(g);
  };
  hooks.setButtonHeld = [](bool held) { VolRendManager::getInst().buttonHeld = held; };
  TDlgVisParam::setViewHooks(hooks);
}

// Clears both registrations: no host for the modes, and a default-constructed ViewHooks for the
// panel.
void t_uninstallViewHooks() {
  t_setModeViewHost(nullptr);
  TDlgVisParam::setViewHooks(TDlgVisParam::ViewHooks());
}

// ---- segmentation modes: picking, cut surface, rendering panel, hand-over ----------------------

unsigned TViewModeHost::keyState() {
  // Maps Qt's modifiers onto the mode's MK_ flags, dropping any others; for example, Shift+Ctrl
  // gives MK_SHIFT | MK_CONTROL.
  const Qt::KeyboardModifiers m = t_keyModifiers();
  unsigned k = 0;
  if (m & Qt::ShiftModifier) k |= TModeState::MK_SHIFT;
  if (m & Qt::ControlModifier) k |= TModeState::MK_CONTROL;
  if (m & Qt::AltModifier) k |= TModeState::MK_ALT;
  return k;
}

// Returns false without a main view, leaving ray untouched.
bool TViewModeHost::mainCursorRay(const TPoint2i& p, TModeRay& ray) {
  TOGL* o = mainOgl();
  if (!o) return false;
  o->getCursorRay(p.x, p.y, ray.org, ray.dir);
  return true;
}

// The depth is narrowed to float for the TOGL.
bool TViewModeHost::mainUnProject(const TPoint2i& p, double depth, double out[3]) {
  TOGL* o = mainOgl();
  if (!o) return false;
  o->unProject(p.x, p.y, static_cast<float>(depth), out);
  return true;
}

bool TViewModeHost::pickPointOnSlices(const TPoint2i& p, double pos[3]) {
  // The hit value the renderer reports is discarded; only pos and the result reach the caller.
  unsigned hit = 4;
  return VolRendManager::getInst().pickPointOnSlices(p, hit, pos);
}

// plane is written only when the renderer reports a hit.
bool TViewModeHost::pickSlicePlane(const TPoint2i& p, int& plane) {
  unsigned id = 0;
  if (!VolRendManager::getInst().pickSlicePlane(p, id)) return false;
  plane = static_cast<int>(id);
  return true;
}

// Planes outside 0..2 are reported hidden without asking the renderer.
bool TViewModeHost::isSlicePlaneShown(int plane) {
  return plane >= 0 && plane < 3 && VolRendManager::getInst().isPlaneShown(plane);
}

void TViewModeHost::dragSlicePlane(const TPoint2i& p, int plane) {
  VolRendManager::getInst().dragSlicePlane(p, static_cast<unsigned>(plane));
}

bool TViewModeHost::stepSliceByWheel(const TPoint2i& p, int delta) {
  return VolRendManager::getInst().stepSliceByWheel(p, delta);
}

// The renderer takes the points by reference, and stroke is then refilled from them, so the caller
// gets back whatever the renderer leaves in pts.
void TViewModeHost::genCutSurfaceFromStroke(std::vector<std::array<double, 3>>& stroke) {
  TPoints pts;
  pts.reserve(stroke.size());
  for (const auto& q : stroke) pts.emplace_back(q[0], q[1], q[2]);
  VolRendManager::getInst().genCutSurfaceFromStroke(pts);
  stroke.clear();
  for (const TVec3& q : pts) stroke.push_back({q[0], q[1], q[2]});
}

void TViewModeHost::clearCutSurface() { VolRendManager::getInst().cutSurface.clear(); }

// Shown for 10000 ms, and only when the main view's window is a QMainWindow.
void TViewModeHost::showStatusText(const std::string& text) {
  CKestrinView* v = CKestrinView::s_theView;
  auto* frame = v ? qobject_cast<QMainWindow*>(v->window()) : nullptr;
  if (frame) frame->statusBar()->showMessage(QString::fromStdString(text), 10000);
}

void TViewModeHost::setRenderingPanelMode(int volumeMode, bool planes, bool xy, bool yz, bool zx,
                                          bool exclusive) {
  // getInst is reached only when exists() reports a panel.
  if (TDlgVisParam::exists())
    TDlgVisParam::getInst().updateModeControls(volumeMode, planes, xy, yz, zx, exclusive);
}

// Returns false without an application object, and fn is then dropped unrun. Otherwise fn runs
// later from the application thread's event loop, never inside the caller.
bool TViewModeHost::postToInterface(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  // Delivered like a user action: a completion that runs out of memory is told once under the
  // floor, and the event loop goes on.
  QMetaObject::invokeMethod(
      app, [fn = std::move(fn)] { t_completionUnderFloor("a worker's completion", fn); }, Qt::QueuedConnection);
  return true;
}
