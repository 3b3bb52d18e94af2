// The real program's wiring of TCore to the volume holder, the mask-ID table and the panels.
// Tests install their own wiring instead.
#include <array>
#include <memory>
#include <vector>

#include "app/core_wiring.h"

#include "app/CMainFrame.h"
#include "app/region_export.h"
#include "core/ModeViewHost.h"
#include "ui/TDlgIntSelect.h"
#include "ui/TDlgMarchingCubesParam.h"
#include "ui/panel_window.h"
#include "core/TCore.h"
#include "app/TDlgWinLv.h"
#include "core/TModeState.h"
#include "platform/GLContextHost.h"
#include "platform/qt/modal_dialog.h"

#include "volume/TextureManager.h"
#include "volume/TMaskIdTable.h"
#include "volume/io/exports.h"
#include "volume/io/load.h"
#include "volume/io/muxa_save.h"
#include "modes/region/StateSegGCut.h"
#include "view/CKestrinView.h"
#include "view/TDlgVisParam.h"
#include "view/SubPaneManager.h"
#include "view/VolRendManager.h"
#include "view/vol_slicing.h"
#include "view/redraw.h"

#include <QSignalBlocker>
#include <QSlider>

namespace {

// The region table that a combined ".muxa" file carried, from its load to the mask table.
std::vector<unsigned char>& combinedFileTable() {
  // One table shared by loadVolume, which clears and fills it, and setMaskFromCombinedFile, which
  // reads it. It is built on first use and keeps its contents until the next load clears it.
  static std::vector<unsigned char> t;
  return t;
}

}  // namespace

// Every top-level callback here captures nothing and reaches the process-wide singletons (texture
// manager, mask table, panels, view) when it is called. The returned wiring can therefore be
// copied and called at any time after those objects exist.
TCoreWiring t_defaultCoreWiring() {
  TCoreWiring w;
  w.channelCount = [] { return TextureManager::getInst().channelCount; };
  w.flipZVolume = [] { TextureManager::getInst().flipZ(); };
  // Both 1D tables (intensity and intensity-gradient) go back to ramps and the 2D function is
  // re-initialised, all on the main GL context.
  w.resetTransferFunctions = [] {
    TextureManager& tm = TextureManager::getInst();
    TGLContextHost* ctx = t_mainGLContext();
    tm.tfI.initRamp(ctx);
    tm.tfIG.initRamp(ctx);
    tm.tf2D.init(ctx);
  };
  w.loadVolume = [](const std::vector<std::string>& files, int fileType, double pitch[3],
                    double minValues[3], double maxValues[3]) {
    int type = fileType;
    // Cleared before every load, so a volume that did not come from a combined file leaves an
    // empty table rather than the previous file's. setMaskFromCombinedFile then reads whatever
    // this load put there.
    combinedFileTable().clear();
    return t_loadVolume(TextureManager::getInst(), files, type, pitch, minValues, maxValues,
                        combinedFileTable());
  };
  w.exportMaskTif = [](const std::string& path) { return t_exportMaskTif(TextureManager::getInst(), path); };
  w.resetMaskForVolume = [] { TMaskIdTable::getInst().resetForVolume(); };
  w.loadMaskFile = [](const std::string& path) { return TMaskIdTable::getInst().loadKsmask2(path.c_str()); };
  w.loadOldMaskFile = [](const std::string& path) {
    return TMaskIdTable::getInst().loadKsmaskOld(path.c_str());
  };
  w.setMaskFromCombinedFile = [] {
    TMaskIdTable::getInst().setFromCombinedFile(combinedFileTable(), TextureManager::getInst().volMask);
  };
  w.flipZMaskSurfaces = [] { TMaskIdTable::getInst().flipZ(); };
  w.visParamAfterLoad = [](const double pitch[3]) {
    TDlgVisParam& p = TDlgVisParam::getInst();
    p.initControls();
    p.setPitch(pitch);
    p.updateTransFuncImage();
  };
  // setChannels rewrites all three rows. Row 0 and the rows below n are enabled, and each row's
  // range and window are taken from mn and mx.
  w.winLvSetChannels = [](int n, const double mn[3], const double mx[3]) {
    TDlgWinLv::getInst().setChannels(n, mn, mx);
  };
  w.graphCutResetForNewVolume = [] { t_buildStateSegGCut()->resetForNewVolume(); };
  w.placeModeDialogs = [] {
    if (g_mainFrame) g_mainFrame->placeModeDialogs();
  };
  w.modeSwitching = [](bool switching) { t_holdPanelLayout(switching); };
  w.holdViewFrames = [](bool held) { CKestrinView::holdResizeFrames(held); };
  w.modeChanged = [] {
    if (g_mainFrame) g_mainFrame->updateCommandStates();
  };
  w.loadChannel = [](int channel, const std::vector<std::string>& files, int type, double* mn, double* mx) {
    return t_loadChannel(TextureManager::getInst(), channel, files, type, mn, mx);
  };
  // The channel is 1-based; TDlgWinLv::setRange ignores anything outside 1 to 3 and enables the
  // row it writes.
  w.winLvSetRange = [](int channel, double mn, double mx) { TDlgWinLv::getInst().setRange(channel, mn, mx); };
  w.saveMaskFile = [](const std::string& path, bool mirror) {
    return TMaskIdTable::getInst().saveKsmask2(path.c_str(), mirror);
  };
  w.exportVolumeTif = [](const std::string& path) { return t_exportVolumeTif(TextureManager::getInst(), path); };
  w.exportVolumeTifChannels = [](const std::string& path) {
    return t_exportVolumeTifChannels(TextureManager::getInst(), path);
  };
  w.exportSlicesBmp = [](const std::string& base) { return t_exportSlicesBmp(TextureManager::getInst(), base); };
  w.saveCombinedFile = [](const std::string& path) { return t_saveMuxa(TextureManager::getInst(), path); };
  w.maskVoxels = [](int& W, int& H, int& D) -> unsigned char* {
    TextureManager& tm = TextureManager::getInst();
    // W, H and D always receive the volume's size, even when null is returned.
    tm.getSize(W, H, D);
    TOGL3DImage& m = tm.volMask;
    // Null when there is no mask buffer or its size differs from the volume's, so callers never
    // get voxels laid out for another volume.
    if (!m.data || m.W != W || m.H != H || m.D != D) return nullptr;
    return m.data;
  };
  w.maskVoxelsChanged = [](const std::vector<unsigned char>& changed) {
    TextureManager::getInst().volMask.unbind(t_mainGLContext());
    // The voxels are written: every changed region's surface is tried, and one that cannot be
    // built for want of memory is named to the user, its old surface kept.
    TMaskIdTable::getInst().rebuildSurfaces(changed, 1, 3, 3);
    // Redrawn after the surfaces are rebuilt, so the views show the new surfaces.
    t_redrawAll();
  };
  w.askInt = [](const std::string& label, int& value) {
    TDlgIntSelect dlg(label, value, g_mainFrame);
    // On cancel it returns false and value keeps what the caller passed in; value is only
    // overwritten on Accepted.
    if (t_execModal(dlg) != QDialog::Accepted) return false;
    value = dlg.value();
    return true;
  };
  w.askSurfaceParams = [](int& step, int& umbrella, int& lm) {
    // step seeds the dialog; all three outputs are written only when the dialog is accepted.
    TDlgMarchingCubesParam dlg(step, g_mainFrame);
    if (t_execModal(dlg) != QDialog::Accepted) return false;
    step = dlg.samplingResolution;
    umbrella = dlg.smoothingCount;
    lm = dlg.preserveSmoothingCount;
    return true;
  };
  w.writeRegionSurface = [](int format, int id, int step, int umbrella, int lm, const std::string& path,
                            const std::string& unitPath, bool& wrote, bool& wroteUnit) {
    // The pitch of the rendering panel (typed there or given on the command line).
    double pitch[3] = {1, 1, 1};
    // Without the panel the pitch stays 1, 1, 1.
    if (TDlgVisParam::exists()) TDlgVisParam::getInst().getPitch(pitch);
    t_writeRegionSurface(format, id, step, umbrella, lm, pitch, path, unitPath, wrote, wroteUnit);
  };
  w.getCamera = [](TCameraPose& pose) {
    CKestrinView* v = CKestrinView::s_theView;
    // With no view it returns false and pose is left untouched.
    if (!v) return false;
    for (int i = 0; i < 3; ++i) {
      pose.eye[i] = v->togl.eye[i];
      pose.center[i] = v->togl.center[i];
      pose.up[i] = v->togl.up[i];
    }
    return true;
  };
  w.setCamera = [](const TCameraPose& pose) {
    CKestrinView* v = CKestrinView::s_theView;
    if (!v) return;
    for (int i = 0; i < 3; ++i) {
      v->togl.eye[i] = pose.eye[i];
      v->togl.center[i] = pose.center[i];
      v->togl.up[i] = pose.up[i];
    }
    v->requestRedraw();
  };
  w.getVisSetup = [](int mode, TVisSetup& s) {
    if (TDlgVisParam::exists()) {
      TDlgVisParam& p = TDlgVisParam::getInst();
      s.sliceNumSlider = p.sliceNumPos();
      s.transparencySlider = p.transparencyPos();
      p.getPitch(s.pitch);
    }
    // Only the red component of the clear colour is recorded. setVisSetup later spreads that one
    // value over all four components.
    if (CKestrinView* v = CKestrinView::s_theView) s.backColor = v->togl.clearColor[0];
    // Without the window-level panel, winMin and winMax keep whatever s already held.
    if (TDlgWinLv::exists()) {
      TDlgWinLv::getInst().getMinValues(s.winMin);
      TDlgWinLv::getInst().getMaxValues(s.winMax);
    }
    TextureManager& tm = TextureManager::getInst();
    // Mode 0 reads the intensity table and mode 1 the gradient table. Each of the 256 four-byte
    // entries gives its first three bytes, or zeros when the table has no data.
    if (mode == 0 || mode == 1) {
      const TransFunc_1D& tf = mode == 0 ? tm.tfI : tm.tfIG;
      s.entries1D.clear();
      for (int i = 0; i < 256; ++i) {
        const uint8_t* e = tf.data ? tf.data + 4 * i : nullptr;
        s.entries1D.push_back({e ? e[0] : 0, e ? e[1] : 0, e ? e[2] : 0});
      }
    } else if (mode == 2) {
      // Mode 2 appends each 2D control point as x, y, r.
      for (const TTransFuncPoint& p : tm.tf2D.copyPoints()) s.points2D.push_back({p.x, p.y, p.r});
    }
  };
  // The new tables and the renderer's box are built here, away from the live objects, and the
  // returned closure puts them in place. The Aside is shared, so the closure owns it after this
  // returns; block, colour, pitch and camera are captured as copies.
  w.prepareVisSetup = [](const TVisSetup& s) -> std::function<void()> {
    TextureManager& tm = TextureManager::getInst();
    // The transfer function's table and the box of the renderer, made aside.
    struct Aside {
      TransFunc_1D table1D;
      TransFunc_2D table2D;
      bool extentOk = false;
      double extent[3] = {0, 0, 0};
      double corners[8][3] = {};
    };
    auto a = std::make_shared<Aside>();
    if (s.block == 0 || s.block == 1) {
      a->table1D.initRamp();
      // Block 0 writes three bytes of each entry and block 1 two; the remaining bytes keep their
      // ramp values. Entries past 256 are ignored, and the mask keeps the low byte, so 300 becomes
      // 44.
      const int per = s.block == 0 ? 3 : 2;
      for (std::size_t i = 0; i < s.entries1D.size() && i < 256; ++i)
        for (int k = 0; k < per; ++k) a->table1D.data[4 * i + k] = uint8_t(s.entries1D[i][k] & 0xff);
    } else if (s.block == 2) {
      for (const auto& q : s.points2D) a->table2D.points.push_back(TTransFuncPoint{q[0], q[1], q[2]});
      a->table2D.updateTexture();
    }
    // The extent comes from the pitch and the volume's size. When it cannot be computed, the
    // closure leaves the renderer's extent and corners as they were.
    a->extentOk = t_volumeExtent(s.pitch, tm.getW(), tm.getH(), tm.getD(), a->extent);
    if (a->extentOk) t_boxCorners(a->extent, a->corners);
    const int block = s.block;
    const float back = float(s.backColor);
    const std::array<double, 3> pitch{s.pitch[0], s.pitch[1], s.pitch[2]};
    const TCameraPose camera = s.camera;
    return [a, block, back, pitch, camera] {
      TextureManager& tm = TextureManager::getInst();
      TGLContextHost* ctx = t_mainGLContext();
      if (TDlgVisParam::exists()) TDlgVisParam::getInst().takePitch(pitch.data());
      VolRendManager& vr = VolRendManager::getInst();
      if (a->extentOk) {
        for (int i = 0; i < 3; ++i) vr.extent[i] = a->extent[i];
        for (int c = 0; c < 8; ++c)
          for (int i = 0; i < 3; ++i) vr.corners[c][i] = a->corners[c][i];
      }
      // Only the table named by the block is replaced; the other 1D table and the 2D function stay
      // as they are.
      if (block == 0 || block == 1) (block == 0 ? tm.tfI : tm.tfIG).swapEntries(a->table1D, ctx);
      if (block == 2) tm.tf2D.takeFrom(a->table2D, ctx);
      if (CKestrinView* v = CKestrinView::s_theView) {
        // All four clear-colour components get the one recorded value, giving a grey.
        for (float& c : v->togl.clearColor) c = back;
        for (int i = 0; i < 3; ++i) {
          v->togl.eye[i] = camera.eye[i];
          v->togl.center[i] = camera.center[i];
          v->togl.up[i] = camera.up[i];
        }
      }
    };
  };
  // What prepareVisSetup put in place, shown: the panel's sliders and fields, the window levels,
  // the rulers and panes of the new extent.
  w.applyVisSetup = [](const TVisSetup& s) {
    if (TDlgVisParam::exists()) {
      TDlgVisParam& p = TDlgVisParam::getInst();
      // Each slider is set with its signals blocked, so its own handler does not run. The
      // background value is scaled to the slider with rounding: 0.25 gives 25.5 and becomes 25,
      // while 0.255 gives 26.
      for (auto pair : {std::make_pair(p.sliceNumSlider(), s.sliceNumSlider),
                        std::make_pair(p.transparencySlider(), s.transparencySlider),
                        std::make_pair(p.backColorSlider(), int(s.backColor * 100.0 + 0.5))}) {
        const QSignalBlocker block(pair.first);
        pair.first->setValue(pair.second);
      }
      p.showPitch();
      p.setPlaneChecks(false, false, false);
    }
    VolRendManager& vr = VolRendManager::getInst();
    // The extent callback is optional; the panes are refitted either way.
    if (vr.onExtentChanged) vr.onExtentChanged();
    SubPaneManager::getInst().fitAllPanes();
    if (TDlgWinLv::exists()) {
      TDlgWinLv& wl = TDlgWinLv::getInst();
      // Rows are numbered from 1 for setValues. The ranges stay as they are, so a value outside a
      // row's range is clamped to it. The textures are then updated once for all three rows.
      for (int k = 0; k < 3; ++k) wl.setValues(k + 1, s.winMin[k], s.winMax[k]);
      wl.applyWindowLevel();
    }
    if (TDlgVisParam::exists()) {
      TDlgVisParam::getInst().updateTransFuncImage();
      TDlgVisParam::getInst().repaint();
    }
  };
  // Redraws every view.
  w.redrawAll = [] { t_redrawAll(); };
  return w;
}
