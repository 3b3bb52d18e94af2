/*
 * Edits the working flag volume with brush and lasso strokes from the main view or from a slice
 * pane, then writes the result into the mask on finish. A Shift press sets one stroke flag
 * (m_brush3D, m_lasso3D, m_paneBrush or m_paneLasso) and fixes paint or erase by its button. Moves
 * then send voxels through brushAt or add points to m_stroke, and releasing the same button fills
 * the lasso. OnSwitched must run first, since it sets m_box to the loaded volume, the refinement
 * target and the starting flags that every stroke edits. Drawing goes to hooks kept in
 * function-local statics and set through setDrawHooks.
 */
#include "modes/region/StateSegFulManu.h"

#include <cstdint>
#include <utility>

#include "core/MaskIdChooser.h"
#include "core/ModeRegionData.h"
#include "core/ModeViewHost.h"
#include "core/TCore.h"
#include "core/mode_helpers.h"
#include "modes/region/kernels/lasso_fill.h"
#include "platform/Prompt.h"

const char* const StateSegFulManu::kCancelQuestion = "抽出結果を適用せずに 修正作業を終了しますか？";
const char* const StateSegFulManu::kFinishRefinementQuestion = "修正作業を終了し結果を適用しますか？";
const char* const StateSegFulManu::kFinishSegmentationQuestion = "領域分割を終了しますか？";

namespace {

// The hooks live in function-local statics, so they exist as soon as setDrawHooks or a draw call
// first reaches them. An empty hook draws nothing.
std::function<void(StateSegFulManu&)>& mainHook() {
  static std::function<void(StateSegFulManu&)> hook;
  return hook;
}
std::function<void(StateSegFulManu&, TSubPane*)>& paneHook() {
  static std::function<void(StateSegFulManu&, TSubPane*)> hook;
  return hook;
}

// Modifier keys come as the view host reports them. Without a host no key counts as held, so no
// Shift stroke can start.
unsigned keys() {
  TModeViewHost* h = t_modeViewHost();
  return h ? h->keyState() : 0u;
}

// The flag volume and the mask, when both have the size of the mode's voxel box.
bool flagsAndMask(const TVoxelBox& box, std::uint8_t*& flags, std::uint8_t*& mask) {
  // The pointers are handed out only when the mask holds exactly box.voxelCount() voxels, so a
  // voxel index valid in the box is valid in both arrays. A box of another volume yields false,
  // and the caller then changes nothing.
  TModeRegionData* d = t_modeRegionData();
  if (!d || !box.valid() || d->maskVoxelCount() != static_cast<std::size_t>(box.voxelCount())) return false;
  flags = d->flagVoxels();
  mask = d->maskVoxels();
  return flags && mask;
}

// Called wherever the flags may have changed (mode entry, the end of a stroke, a lasso fill), so
// the drawn texture does not keep the old voxels.
void dropFlags() {
  if (TModeRegionData* d = t_modeRegionData()) d->dropFlagTexture();
}

}  // namespace

// The single instance is built on the first call and kept to program exit; the constructor is
// private, so this is the only way to reach it.
StateSegFulManu* StateSegFulManu::getInst() {
  static StateSegFulManu mode;
  return &mode;
}

StateSegFulManu::StateSegFulManu() {
  t_traceModeBanner("StateSegFulManu", true);
  t_traceModeBanner("StateSegFulManu", false);
}

StateSegFulManu::~StateSegFulManu() = default;

void StateSegFulManu::setDrawHooks(std::function<void(StateSegFulManu&)> main,
                                   std::function<void(StateSegFulManu&, TSubPane*)> pane) {
  mainHook() = std::move(main);
  paneHook() = std::move(pane);
}

void StateSegFulManu::OnDraw() {
  if (mainHook()) mainHook()(*this);
}

void StateSegFulManu::OnDraw2D(TSubPane* pane) {
  if (paneHook()) paneHook()(*this, pane);
}

// The rules handed to the paint kernels. Refinement and target were fixed on entry, and without a
// panel fixOther defaults to true.
TPaintRules StateSegFulManu::rules() const {
  TPaintRules r;
  r.refinement = m_refinement;
  r.targetId = m_targetId;
  r.fixOther = m_panel ? m_panel->isFixOtherChecked() : true;
  return r;
}

// Ends every kind of stroke at once, a slice drag included, and forgets its points and painted
// voxels. Used on entry and when held input is dropped.
void StateSegFulManu::clearStrokes() {
  m_dragSlice = m_brush3D = m_lasso3D = m_paneBrush = m_paneLasso = false;
  m_stroke.clear();
  m_painted.clear();
}

// ---- entry ----------------------------------------------------------------------------------------

void StateSegFulManu::OnSwitched(int modeId) {
  lBtnHeld = rBtnHeld = mBtnHeld = false;
  TModeViewHost* h = t_modeViewHost();
  // The brush is one voxel of the volume now loaded.
  double extent[3] = {1, 1, 1};
  // Without a host the box is 1x1x1 in a unit extent. Strokes still get a valid box, but
  // flagsAndMask then fails unless the mask has exactly one voxel.
  int W = 1, H = 1, D = 1;
  if (h) {
    h->volumeExtent(extent);
    h->volumeSize(W, H, D);
  }
  m_box = TVoxelBox(W, H, D, extent);

  // Mode 12 is refinement, which needs one id in 1..255. Cancelling the pick or giving an id out
  // of range returns to mode 3 before anything of the view or flags is touched. Every other mode
  // id starts from flags cleared to 0.
  if (modeId == 12) {
    m_refinement = true;
    int id = -1;
    const bool ok = t_pickOneId("Select refinment target ID 修正する領域IDの選択(一つのみ)", id);
    if (!ok || id < 1 || id > 255) {
      m_targetId = 0;
      TCore::getInst().setMode(3);
      return;
    }
    m_targetId = id;
    t_flagsFromMaskId(id, 255, 0);
  } else {
    m_refinement = false;
    m_targetId = 0;
    t_fillFlags(0);
  }

  if (h) {
    // Each slice starts at 0.2 of its axis extent.
    const double s[3] = {0.2, 0.2, 0.2};
    h->setSlicePositions(s);
    h->updateSlices();
    h->clearCutSurface();
    h->setRenderingPanelMode(3, true, true, false, false, true);
    h->showSlicePanes();
  }
  if (m_panel) m_panel->resetControls(m_refinement, m_targetId);
  clearStrokes();
  paneZooming = panePanning = false;
  pickedLine = 0;
  dropFlags();
  t_modeRedrawAll();
}

// ---- painting -----------------------------------------------------------------------------------

bool StateSegFulManu::brushAt(const double pos[3], bool paint) {
  // One brush event at a point in volume coordinates. When flags and mask do not fit the box it
  // returns false and touches nothing. m_painted collects the voxels of the current stroke, which
  // lets the kernel tell whether a voxel is new.
  std::uint8_t *flags = nullptr, *mask = nullptr;
  if (!flagsAndMask(m_box, flags, mask)) return false;
  return t_paintVoxelAt(m_box, pos, flags, mask, paint, rules(), m_painted);
}

bool StateSegFulManu::paintVoxel3D(const TPoint2i& p, bool paint) {
  TModeViewHost* h = t_modeViewHost();
  double pos[3];
  if (!h || !h->pickPointOnSlices(p, pos)) return false;
  return brushAt(pos, paint);
}

bool StateSegFulManu::paneSlicePoint(TSubPane* pane, const TPoint2i& p, double pos[3]) {
  TModeViewHost* h = t_modeViewHost();
  if (!h) return false;
  // Pane plane ids outside 0..2 are rejected before they can index kNormal.
  const int plane = h->panePlaneId(pane);
  if (plane < 0 || plane > 2) return false;
  // The normal axis of each pane's slice: XY z, YZ x, ZX y.
  static const int kNormal[3] = {2, 0, 1};
  const int n = kNormal[plane];
  const TModeRay ray = h->paneCursorRay(pane, p);
  double s[3];
  h->getSlicePositions(s);
  const double e = m_box.extent[n];
  // Slice positions are fractions of the extent. For example, extent 100 and position 0.2 give
  // planeAt = 20, and a ray from 50 with direction -1 on that axis meets it at t = 30.
  const double planeAt = e * s[n];
  // A ray parallel to the slice never meets it.
  if (ray.dir[n] == 0) return false;
  const double t = (planeAt - ray.org[n]) / ray.dir[n];
  for (int k = 0; k < 3; ++k) pos[k] = ray.org[k] + t * ray.dir[k];
  // The normal coordinate is set to planeAt exactly, so rounding in t cannot lift the point off
  // the slice.
  pos[n] = planeAt;
  // The negated test also rejects NaN coordinates, while a point lying on a face of the box still
  // counts.
  for (int k = 0; k < 3; ++k)
    if (!(pos[k] >= 0 && pos[k] <= m_box.extent[k])) return false;
  return true;
}

bool StateSegFulManu::paintVoxel2D(TSubPane* pane, const TPoint2i& p, bool paint) {
  double pos[3];
  if (!paneSlicePoint(pane, p, pos)) return false;
  return brushAt(pos, paint);
}

void StateSegFulManu::applyLassoStroke(int plane, bool paint) {
  // A polygon needs three points. Closing it appends the first point again, so m_stroke itself is
  // changed and is cleared by the caller afterwards.
  if (m_stroke.size() < 3) return;
  std::uint8_t *flags = nullptr, *mask = nullptr;
  TModeViewHost* h = t_modeViewHost();
  if (!h || !flagsAndMask(m_box, flags, mask)) return;
  double s[3];
  h->getSlicePositions(s);
  // The slice of each plane lies across its normal axis: XY z, YZ x, ZX y.
  static const int kNormal[3] = {2, 0, 1};
  // The plane is checked before the stroke is closed, so a bad plane returns with m_stroke still
  // open. The slice fraction of the plane's normal axis locates the fill.
  if (plane < 0 || plane > 2) return;
  m_stroke.push_back(m_stroke.front());  // closed
  t_applyLassoStroke(m_box, m_stroke, plane, s[kNormal[plane]], paint, rules(), flags, mask);
  dropFlags();
  t_modeRedrawAll();
}

// ---- main view ----------------------------------------------------------------------------------

void StateSegFulManu::buttonDown(const TPoint2i& p, bool left) {
  (left ? lBtnHeld : rBtnHeld) = true;
  TModeViewHost* h = t_modeViewHost();
  // Without a host the button is marked held but nothing starts.
  if (!h) return;
  h->setButtonHeld(true);
  const bool shift = keys() & MK_SHIFT;
  const bool paintTool = m_panel ? m_panel->isPaintChecked() : true;
  double pos[3];
  // Shift picks the tool. With Paint checked (or no panel) it starts a brush stroke that paints at
  // once. Otherwise it starts a lasso, begun at the point under the cursor on the slices when one
  // is hit.
  if (shift && paintTool) {
    m_brush3D = true;
    m_strokePaint = left;
    m_painted.clear();
    paintVoxel3D(p, left);
  } else if (shift) {
    m_lasso3D = true;
    m_strokePaint = left;
    m_stroke.clear();
    if (h->pickPointOnSlices(p, pos)) m_stroke.emplace_back(pos[0], pos[1], pos[2]);
  } else if (left) {
    if (h->pickSlicePlane(p, m_pickedPlane))
      m_dragSlice = true;
    else
      h->camBtnDownTranslate(p);
  } else {
    h->camBtnDownRotate(p);
  }
  h->redrawAll();
}

void StateSegFulManu::OnLBtnDown(const TPoint2i& p) { buttonDown(p, true); }
void StateSegFulManu::OnRBtnDown(const TPoint2i& p) { buttonDown(p, false); }

void StateSegFulManu::OnMouseMove(const TPoint2i& p) {
  // Moves with no button held are ignored. A held button continues whatever its press began,
  // tested in this order.
  if (!lBtnHeld && !rBtnHeld && !mBtnHeld) return;
  TModeViewHost* h = t_modeViewHost();
  if (!h) return;
  double pos[3];
  if (m_brush3D) {
    paintVoxel3D(p, m_strokePaint);
  } else if (m_lasso3D) {
    if (h->pickPointOnSlices(p, pos)) m_stroke.emplace_back(pos[0], pos[1], pos[2]);
  } else if (m_dragSlice) {
    h->dragSlicePlane(p, m_pickedPlane);
  } else {
    h->camMouseMove(p);
  }
  h->redrawMainView();
}

void StateSegFulManu::buttonUp(bool left) {
  (left ? lBtnHeld : rBtnHeld) = false;
  TModeViewHost* h = t_modeViewHost();
  // A stroke ends with the button that began it.
  const bool ownStroke = (m_brush3D || m_lasso3D) && m_strokePaint == left;
  if (ownStroke) {
    dropFlags();
    if (m_lasso3D) {
      // The main-view lasso is filled on the first shown plane in the order 0, 1, else 2 (also
      // when there is no host).
      const int plane = !h ? 2 : h->isSlicePlaneShown(0) ? 0 : h->isSlicePlaneShown(1) ? 1 : 2;
      applyLassoStroke(plane, left);
    }
    m_brush3D = m_lasso3D = false;
  }
  // A slice drag belongs to the left button only. Stroke points and painted voxels are cleared on
  // every release.
  if (left) m_dragSlice = false;
  m_stroke.clear();
  m_painted.clear();
  if (h) {
    // The host keeps seeing a button held while any of the three still is.
    h->setButtonHeld(lBtnHeld || rBtnHeld || mBtnHeld);
    h->camBtnUp();
    h->redrawAll();
  }
}

void StateSegFulManu::OnLBtnUp(const TPoint2i&) { buttonUp(true); }
void StateSegFulManu::OnRBtnUp(const TPoint2i&) { buttonUp(false); }

void StateSegFulManu::OnMouseWheel(unsigned, int delta, const TPoint2i& p) { t_modeWheelStepsSlice(delta, p); }

int StateSegFulManu::OnSetCursor(const TPoint2i& p) {
  // Shift gives cursor 3 and a slice plane under the point gives cursor 6; elsewhere the base
  // class decides.
  if (keys() & MK_SHIFT) return 3;
  int plane = 0;
  if (TModeViewHost* h = t_modeViewHost())
    if (h->pickSlicePlane(p, plane)) return 6;
  return TModeState::OnSetCursor(p);
}

void StateSegFulManu::dropHeldInput() {
  // Clearing the strokes once the base class has dropped the held buttons keeps a stroke from
  // resuming on a later move.
  TModeState::dropHeldInput();
  clearStrokes();
}

// ---- slice panes ----------------------------------------------------------------------------------

void StateSegFulManu::paneButtonDown(TSubPane* pane, const TPoint2i& p, bool left) {
  (left ? lBtnHeld : rBtnHeld) = true;
  TModeViewHost* h = t_modeViewHost();
  // The pane's plane id is kept even for presses that start no stroke. Without a host plane 0 is
  // taken.
  m_strokePane = h ? h->panePlaneId(pane) : 0;
  m_painted.clear();
  const bool shift = keys() & MK_SHIFT;
  const bool paintTool = m_panel ? m_panel->isPaintChecked() : true;
  double pos[3];
  if (shift && paintTool) {
    m_paneBrush = true;
    m_strokePaint = left;
    paintVoxel2D(pane, p, left);
  } else if (shift) {
    m_paneLasso = true;
    m_strokePaint = left;
    m_stroke.clear();
    if (paneSlicePoint(pane, p, pos)) m_stroke.emplace_back(pos[0], pos[1], pos[2]);
  } else if (left) {
    // Without Shift the press goes to the base class's pane handling (zoom, pan and the like).
    TModeState::OnLBtnDown2D(pane, p);
  } else {
    TModeState::OnRBtnDown2D(pane, p);
  }
  // Only a left press redraws the panes here.
  if (left && h) h->redrawAllPanes();
}

void StateSegFulManu::OnLBtnDown2D(TSubPane* pane, const TPoint2i& p) { paneButtonDown(pane, p, true); }
void StateSegFulManu::OnRBtnDown2D(TSubPane* pane, const TPoint2i& p) { paneButtonDown(pane, p, false); }

void StateSegFulManu::OnMouseMove2D(TSubPane* pane, const TPoint2i& p) {
  TModeViewHost* h = t_modeViewHost();
  // A pane stroke continues only while a button is held. Every other move goes to the base class.
  if ((m_paneBrush || m_paneLasso) && (lBtnHeld || rBtnHeld)) {
    // A stroke stays in the pane where it began.
    if (!h || h->panePlaneId(pane) != m_strokePane) return;
    double pos[3];
    if (m_paneBrush)
      paintVoxel2D(pane, p, m_strokePaint);
    else if (paneSlicePoint(pane, p, pos))
      m_stroke.emplace_back(pos[0], pos[1], pos[2]);
    h->redrawAllPanes();
    return;
  }
  TModeState::OnMouseMove2D(pane, p);
}

void StateSegFulManu::paneButtonUp(TSubPane* pane, const TPoint2i& p, bool left) {
  (left ? lBtnHeld : rBtnHeld) = false;
  TModeViewHost* h = t_modeViewHost();
  // A stroke ends only with the button that began it; releasing the other button leaves the stroke
  // flags set.
  const bool ownStroke = (m_paneBrush || m_paneLasso) && m_strokePaint == left;
  if (ownStroke) {
    dropFlags();
    // A lasso released in another pane than the one it began in is dropped.
    if (m_paneLasso && h && h->panePlaneId(pane) == m_strokePane) applyLassoStroke(m_strokePane, left);
    m_paneBrush = m_paneLasso = false;
  }
  m_painted.clear();
  m_stroke.clear();
  // The base class gets every release, stroke or not, so its own pane state ends too.
  if (left)
    TModeState::OnLBtnUp2D(pane, p);
  else
    TModeState::OnRBtnUp2D(pane, p);
}

void StateSegFulManu::OnLBtnUp2D(TSubPane* pane, const TPoint2i& p) { paneButtonUp(pane, p, true); }
void StateSegFulManu::OnRBtnUp2D(TSubPane* pane, const TPoint2i& p) { paneButtonUp(pane, p, false); }

// ---- leaving --------------------------------------------------------------------------------------

void StateSegFulManu::finishSegmentation() {
  TModeRegionData* d = t_modeRegionData();
  if (m_refinement) {
    // Refinement asks first, and Cancel returns with the flags, the mask and the mode unchanged.
    if (t_prompts().message(kFinishRefinementQuestion, "Kestrin", PromptButtons::OkCancel,
                            PromptIcon::Information) != PromptAnswer::Ok)
      return;
    std::uint8_t *flags = nullptr, *mask = nullptr;
    // The commit needs a target in 1..255 and flags that fit the mask. Without them nothing is
    // written, but the mode is still left after the question.
    if (d && m_targetId >= 1 && m_targetId <= 255 && flagsAndMask(m_box, flags, mask)) {
      const TMaskCommit r = t_commitFlagsToMask(flags, mask, m_box.voxelCount(),
                                                static_cast<std::uint8_t>(m_targetId), true);
      // The rebuilds all go through one TSurfaceRebuilds, and tellShortfall reports on them
      // together once the loop is done.
      TSurfaceRebuilds surfaces;
      if (r.written > 0) surfaces.rebuild([&] { d->commitRegion(m_targetId); });
      // Every other region the strokes took voxels from, and the refined region when all of it
      // was erased: its surface again, or released when nothing of it is left.
      for (int k = 1; k < 256; ++k) {
        // Ids no longer in use are skipped even when the commit marked them changed.
        if (!r.changed[k] || !d->isIdUsed(k)) continue;
        if (k == m_targetId && r.written > 0) continue;  // rebuilt as it was committed
        if (r.voxels[k] > 0)
          surfaces.rebuild([&] { d->rebuildRegionSurface(k); });
        else
          d->releaseRegion(k);
      }
      surfaces.tellShortfall();
    }
  } else {
    // Segmentation asks first and then lets selectIdForRegion store the flags. Declining either
    // one leaves the mode open.
    if (!t_askOkCancel(kFinishSegmentationQuestion)) return;
    if (!selectIdForRegion()) return;
  }
  // Both branches end here: the mask texture is dropped so the views draw the new mask, then the
  // mode returns to 3.
  if (d) d->dropMaskTexture();
  TCore::getInst().setMode(3);
  t_modeRedrawAll();
}

void StateSegFulManu::cancel() {
  // Nothing is written; only the question stands before mode 3.
  if (!t_askOkCancel(kCancelQuestion)) return;
  TCore::getInst().setMode(3);
  t_modeRedrawAll();
}
