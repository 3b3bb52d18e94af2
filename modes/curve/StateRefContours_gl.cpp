// Drawing of the contour-refinement mode in the main view, and the main view's camera for it.
#include "modes/curve/StateRefContours_gl.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/ModeViewHost.h"
#include "geom/sphere_cache_gl.h"
#include "modes/curve/StateRefContours.h"
#include "platform/GLContextHost.h"
#include "view/TDlgVisParam.h"
#include "view/TOGL.h"
#include "view/TSheder.h"
#include "view/VolRendManager.h"
#include "view/key_state.h"
#include "view/mode_gl.h"
#include "volume/TextureManager.h"
#include "volume/app_paths.h"

namespace {

using Check = TDlgRefContoursIf::Check;

// Reads the main view's camera into v: the modelview, projection and viewport come from the GL
// state, read while the view's context is made current by the guard. Eye and centre come from the
// view object. It returns false, leaving v untouched, when there is no main view or it has no
// context yet.
bool mainCamera(TFiberView& v) {
  TOGL* o = t_mainTOGL();
  if (!o || !o->hasContext()) return false;
  {
    TGLCurrentGuard guard(o);
    glGetDoublev(GL_MODELVIEW_MATRIX, v.modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, v.projection);
    glGetIntegerv(GL_VIEWPORT, v.viewport);
  }
  // The fiber kernels take cursor points, which are client points: the viewport is given in
  // client pixels too (the device size over the pixel ratio rounds back to the client size).
  const double r = o->pixelRatio();
  // Every viewport entry, including the x and y offsets, is divided by the ratio and rounded. For
  // example, 1600 x 1200 device pixels at ratio 2 give 800 x 600, and 1000 at ratio 1.25 gives
  // 800.
  for (int& c : v.viewport) c = int(std::lround(c / r));
  for (int k = 0; k < 3; ++k) {
    v.eye[k] = o->eye[k];
    v.center[k] = o->center[k];
  }
  const double ref = o->unProjectIdentity();
  // A reference depth of zero or below from unProjectIdentity is replaced by 1.0, so refDepth is
  // always positive.
  v.refDepth = ref > 0 ? ref : 1.0;
  return true;
}

// Sets the same material on front and back faces: a fixed near-white specular with shininess 54,
// and the caller's diffuse and ambient colours. It affects only what is drawn while lighting is
// on.
void material(const float dif[4], const float amb[4]) {
  const float spe[4] = {0.9f, 0.9f, 0.9f, 0.9f}, shi[1] = {54};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, spe);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, shi);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, dif);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, amb);
}

// Draws the fiber scene with lighting: new fibers as yellow tubes, stored fibers as green tubes,
// and each crossing point as a red sphere of radius 0.023. Lighting is switched off again at the
// end.
void drawFibers(const TFiberScene& s) {
  glEnable(GL_LIGHTING);
  const float newDif[4] = {1.0f, 1.0f, 0.0f, 0.9f}, newAmb[4] = {0.7f, 0.8f, 0.0f, 0.9f};
  material(newDif, newAmb);
  for (const TFiberStroke& f : s.newFibers) f.drawTube();
  const float oldDif[4] = {0.2f, 0.8f, 0.0f, 0.9f}, oldAmb[4] = {0.2f, 0.7f, 0.0f, 0.9f};
  material(oldDif, oldAmb);
  for (const TFiberStroke& f : s.storedFibers) f.drawTube();
  const float cpDif[4] = {1.0f, 0.0f, 0.0f, 0.5f}, cpAmb[4] = {0.5f, 0.0f, 0.0f, 0.5f};
  material(cpDif, cpAmb);
  // Returns null when either the fiber index or the point index falls outside the vectors, so such
  // a crossing point gets no sphere.
  auto pointOf = [](const std::vector<TFiberStroke>& fibers, const std::pair<int, int>& p) -> const double* {
    if (p.first < 0 || p.first >= int(fibers.size())) return nullptr;
    const TFiberStroke& f = fibers[p.first];
    return p.second >= 0 && p.second < int(f.points.size()) ? f.points[p.second].data() : nullptr;
  };
  for (const TCrossPoint& cp : s.crossPoints) {
    // A crossing point sits at the point of its first new-fiber pair if it has one, else at its
    // first stored-fiber pair. With neither, nothing is drawn.
    const double* p = !cp.newPairs.empty()      ? pointOf(s.newFibers, cp.newPairs[0])
                      : !cp.storedPairs.empty() ? pointOf(s.storedFibers, cp.storedPairs[0])
                                                : nullptr;
    if (p) t_drawSphere(0.023, p);
  }
  glDisable(GL_LIGHTING);
}

// Returns at once for a mesh without polygons. Of the colourings Def, Normal and Image, only the
// first one that is checked applies. Def also needs a non-empty ROI mesh, else the chain goes on
// to Normal. The cyan boundary points are drawn in every case. Face culling is left on;
// t_drawStateRefContours turns it off afterwards.
void drawRegionSurface(StateRefContours& mode, const double eye[3]) {
  const TFiberScene& s = mode.scene();
  const TTriangleMesh& m = s.regionMesh;
  if (m.polyCount == 0) return;
  // Plain fixed-function drawing: no program or texture of an earlier draw may tint it.
  glUseProgram(0);
  glDisable(GL_TEXTURE_1D);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_3D);
  glEnable(GL_NORMALIZE);
  const float spe[4] = {0.9f, 0.9f, 0.9f, 0.9f}, shi[1] = {54};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, spe);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, shi);
  glEnable(GL_CULL_FACE);
  if (mode.isChecked(Check::Def) && !s.roiMesh.empty()) {
    // The blend weight of the last fiber deformation, red over dark: read through the map from
    // the surface's vertices to the ROI patch's, so that a frame asks for no memory.
    const int mapped = int(s.regionToRoi.size()), weighted = int(s.roiMesh.blend.size());
    // Vertices beyond the map, mapped to -1, or mapped past the blend weights get weight 0. The
    // red channel is 0.1 + weight, so weight 0.5 gives (0.6, 0.1, 0.1).
    auto weight = [&](int v) {
      const int r = v < mapped ? s.regionToRoi[v] : -1;
      return r >= 0 && r < weighted ? s.roiMesh.blend[r] : 0.0;
    };
    glDisable(GL_LIGHTING);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < m.polyCount; ++i)
      for (int k = 0; k < 3; ++k) {
        const int v = m.polys[i][k];
        glColor3d(0.1 + weight(v), 0.1, 0.1);
        glVertex3dv(m.verts[v].data());
      }
    glEnd();
  } else if (mode.isChecked(Check::Normal)) {
    // The alpha fades with the squared distance from the eye to the first point of the first new
    // fiber: 0.01·d², clamped to [0, 0.8]. At d = 5 it is 0.25; from d ≈ 8.94 on it is 0.8.
    // Without a new fiber point it stays 0.8.
    double a = 0.8;
    if (!s.newFibers.empty() && !s.newFibers[0].points.empty()) {
      const double d = t_dist3(eye, s.newFibers[0].points[0].data());
      a = std::clamp(0.01 * d * d, 0.0, 0.8);
    }
    const float col[4] = {0.2f, 0.8f, 0.2f, float(a)};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, col);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, col);
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // The surface leaves the window opaque: an alpha below its colour would show as false
    // colours where the window is composed.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    m.draw();
    // Puts back the single blend function after the separate one and before blending is switched
    // off.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
  } else if (mode.isChecked(Check::Image)) {
    VolRendManager& vr = VolRendManager::getInst();
    // The shader is unbound only when ensureInit reports that it was bound.
    const bool bound = vr.shaderVisCutSurf.ensureInit(0, 0);
    glDisable(GL_LIGHTING);
    glColor3d(1, 1, 1);
    m.drawTexCoord(vr.extent[0], vr.extent[1], vr.extent[2]);
    if (bound) vr.shaderVisCutSurf.unbind();
  }
  glDisable(GL_NORMALIZE);
  glDisable(GL_LIGHTING);
  glColor3d(0, 1, 1);
  // Boundary points are 12 pixels wide through t_glPixels; afterwards the size is set back to 1
  // pixel.
  glPointSize(t_glPixels(12));
  m.drawBoundaryPoints();
  glPointSize(t_glPixels(1));
}

// The volume alpha is the cube of the dialog's transparency position over 100. For example,
// position 80 gives 0.512. Without the dialog it is 0.5³ = 0.125 with colour mode 1. The last
// shader argument is 4 for the refined volume and 2 for the initial one.
void drawVolume(bool refined) {
  // A function-local static: the shader object is built on the first call and kept for later
  // frames.
  static TSheder shader(t_makeAppPath("shader/refContour.glsl"));
  double alpha = std::pow(0.5, 3);
  int colourSel = 1;
  if (TDlgVisParam::exists()) {
    alpha = std::pow(TDlgVisParam::getInst().transparencyPos() * 0.01, 3);
    colourSel = TDlgVisParam::getInst().getVolColMode();
  }
  double eye[3] = {0, 0, 0};
  // Without a main view, the eye stays at the origin.
  if (TOGL* o = t_mainTOGL())
    for (int k = 0; k < 3; ++k) eye[k] = o->eye[k];
  const bool bound = shader.ensureInitEx(eye, colourSel, alpha, refined ? 4 : 2);
  VolRendManager::getInst().drawSlices();
  if (bound) shader.unbind();
}

// Draws a screen overlay circle with depth testing off, so nothing in the scene hides it. Depth
// testing is switched back on afterwards; lighting is left off.
void circle(const TPoint2i& p, double r, double g, double b, double size) {
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glColor3d(r, g, b);
  TOGL::drawScreenOverlay(QPoint(p.x, p.y), size);
  glEnable(GL_DEPTH_TEST);
}

}  // namespace

// Gives the mode its GL drawing, its pane drawing, the main camera reader and access to the volume
// manager's cut surface.
void t_installStateRefContoursHooks() {
  StateRefContours::ViewHooks h;
  h.draw = &t_drawStateRefContours;
  h.drawPane = [](TSubPane* pane) {
    // The pane's class is the view's (its Qt GL headers do not mix with GLEW's): the host names
    // its plane.
    if (!pane || !t_modeViewHost()) return;
    // A pane the host gives no plane for is still drawn with the id the host returns.
    const int plane = t_modeViewHost()->panePlaneId(pane);
    VolRendManager& vr = VolRendManager::getInst();
    vr.drawSliceInPane(plane, 0);
    vr.drawSliceCrossLines(plane);
  };
  h.camera = &mainCamera;
  h.cutSurface = []() -> const TTriangleMesh* { return &VolRendManager::getInst().cutSurface; };
  StateRefContours::setViewHooks(h);
}

// Draws nothing until the first volume is loaded. The passes run in this order: frame, cut surface
// (false pass), fibers, volume, cut surface (true pass), region surface, strokes, cursor circles,
// and finally ROI edges.
void t_drawStateRefContours(StateRefContours& mode) {
  if (TextureManager::getInst().vol1.empty()) return;
  VolRendManager& vr = VolRendManager::getInst();
  const bool space = t_spaceHeld();
  // Holding space forces clip 0 and hides the fibers. Otherwise ForeHL gives clip 3 and its
  // absence gives 0.
  const int clip = space ? 0 : (mode.isChecked(Check::ForeHL) ? 3 : 0);
  double eye[3] = {0, 0, 0};
  if (TOGL* o = t_mainTOGL())
    for (int k = 0; k < 3; ++k) eye[k] = o->eye[k];
  glEnable(GL_DEPTH_TEST);
  vr.drawFrame();
  vr.drawCutSurface(vr.cutSurface, false, clip);
  if (mode.isChecked(Check::Fibers) && !space) drawFibers(mode.scene());
  if (mode.isChecked(Check::VolInit) || mode.isChecked(Check::VolRef)) drawVolume(mode.isChecked(Check::VolRef));
  glEnable(GL_DEPTH_TEST);
  vr.drawCutSurface(vr.cutSurface, true, clip);
  if (mode.isChecked(Check::Normal) || mode.isChecked(Check::Image) || mode.isChecked(Check::Def))
    drawRegionSurface(mode, eye);
  // Face culling, left on by drawRegionSurface, is turned off before the strokes and overlays.
  glDisable(GL_CULL_FACE);
  // The cutting stroke is drawn red and the over-drawing stroke green, both 3 wide.
  if (mode.isCutting()) t_drawGLLines(mode.stroke3D(), 1.0, 0.2, 0.2, 3);
  if (mode.isOverDrawing()) t_drawGLLines(mode.stroke3D(), 0.0, 1.0, 0.2, 3);
  const unsigned keys = t_modeViewHost() ? t_modeViewHost()->keyState() : 0u;
  // Two concentric circles, sizes 0.0002 and 0.00015, mark the cursor. They are cyan (0, 1, 1)
  // while rubbing and grey (0.5, 0.5, 0.5) when only Alt is held.
  if ((keys & TModeState::MK_ALT) || mode.isRubbing()) {
    const double g = mode.isRubbing() ? 0.0 : 0.5, rb = mode.isRubbing() ? 1.0 : 0.5;
    circle(mode.cursorPoint(), g, rb, rb, 0.0002);
    circle(mode.cursorPoint(), g, rb, rb, 0.00015);
  }
  // With Shift held, no drag under way and OverDraw unchecked, a green circle of the mode's
  // cursor-circle size is drawn.
  if ((keys & TModeState::MK_SHIFT) && !mode.isDragging() && !mode.isChecked(Check::OverDraw))
    circle(mode.cursorPoint(), 0.3, 1.0, 0.3, mode.cursorCircleSize());
  const TFiberScene& s = mode.scene();
  // The ROI patch's edges are drawn blue at 2 pixels, and the line width is reset to 1.
  if (mode.isChecked(Check::Edges) && !s.roiMesh.empty()) {
    glDisable(GL_LIGHTING);
    glLineWidth(t_glPixels(2));
    glColor3d(0, 0, 1);
    s.roiMesh.mesh.drawEdges();
    glLineWidth(t_glPixels(1));
  }
}
