#include "tests/modes/refc_edit_sequences.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

#include "core/ModeRegistry.h"
#include "core/TCore.h"
#include "geom/mesh_rasterise.h"
#include "modes/curve/StateRefContours.h"
#include "modes/curve/kernels/fiber_cut.h"
#include "platform/ScriptedPrompts.h"
#include "tests/core/fakes.h"

// ---- the rule -------------------------------------------------------------------------------------

TRefLabelRule::TRefLabelRule(int W, int H, int D, const double extent[3], const TTriangleMesh& entrySurface,
                             const std::vector<std::uint8_t>& entryMask, int id)
    : m_W(W), m_H(H), m_D(D), m_id(id) {
  for (int k = 0; k < 3; ++k) m_extent[k] = extent[k];
  m_entrySurface = inside(entrySurface);
  m_entryRegion.resize(entryMask.size());
  for (std::size_t i = 0; i < entryMask.size(); ++i) m_entryRegion[i] = entryMask[i] == id;
  m_dropped.assign(m_entryRegion.size(), 0);
}

std::vector<std::uint8_t> TRefLabelRule::inside(const TTriangleMesh& mesh) const {
  std::vector<std::uint8_t> out(std::size_t(m_W) * m_H * m_D, 0);
  TTriangleMesh copy;
  copy.copyFrom(mesh);
  if (copy.polyCount > 0) t_rasterizeMeshToVolume(m_W, m_H, m_D, copy, m_extent, out.data());
  return out;
}

void TRefLabelRule::addDropped(const TTriangleMesh& before, const TTriangleMesh& closed) {
  const std::vector<std::uint8_t> a = inside(before), b = inside(closed);
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] && !b[i]) m_dropped[i] = 1;
}

TRefLabelRule::Breaks TRefLabelRule::checkLabels(const TTriangleMesh& shown, const std::uint8_t* labels,
                                                 const std::uint8_t* mask) const {
  std::vector<std::uint8_t> in(m_entryRegion.size());
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = labels[i] == 4 || labels[i] == 6;
  return check(shown, in, mask);
}

TRefLabelRule::Breaks TRefLabelRule::checkMask(const TTriangleMesh& shown, const std::uint8_t* mask) const {
  std::vector<std::uint8_t> in(m_entryRegion.size());
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = mask[i] == m_id;
  return check(shown, in, mask);
}

namespace {

// The squared distance from p to the triangle abc (the closest point by the triangle's regions).
double distance2(const double p[3], const double a[3], const double b[3], const double c[3]) {
  double ab[3], ac[3], ap[3], q[3];
  for (int k = 0; k < 3; ++k) ab[k] = b[k] - a[k], ac[k] = c[k] - a[k], ap[k] = p[k] - a[k];
  auto dot = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
  auto at = [&](double v, double w) {
    for (int k = 0; k < 3; ++k) q[k] = a[k] + v * ab[k] + w * ac[k];
  };
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  double bp[3], cp[3];
  for (int k = 0; k < 3; ++k) bp[k] = p[k] - b[k], cp[k] = p[k] - c[k];
  const double d3 = dot(ab, bp), d4 = dot(ac, bp), d5 = dot(ab, cp), d6 = dot(ac, cp);
  const double va = d3 * d6 - d5 * d4, vb = d5 * d2 - d1 * d6, vc = d1 * d4 - d3 * d2;
  if (d1 <= 0 && d2 <= 0) {
    at(0, 0);
  } else if (d3 >= 0 && d4 <= d3) {
    at(1, 0);
  } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    at(d1 / (d1 - d3), 0);
  } else if (d6 >= 0 && d5 <= d6) {
    at(0, 1);
  } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    at(0, d2 / (d2 - d6));
  } else if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    at(1 - w, w);
  } else {
    const double den = 1.0 / (va + vb + vc);
    at(vb * den, vc * den);
  }
  double d = 0;
  for (int k = 0; k < 3; ++k) d += (p[k] - q[k]) * (p[k] - q[k]);
  return d;
}

}  // namespace

std::vector<int> TRefLabelRule::winding(const TTriangleMesh& mesh) const {
  // A ray along +x through each row of voxel centres, moved off them by a hair so that it meets no
  // edge or vertex; a crossing counts 1 where the ray enters the surface and -1 where it leaves
  // (the orientation of the whole surface from the sign of the volume it encloses).
  const double pitch[3] = {m_extent[0] / m_W, m_extent[1] / m_H, m_extent[2] / m_D};
  double volume = 0;
  for (int t = 0; t < mesh.polyCount; ++t) {
    const TVec3& A = mesh.verts[mesh.polys[t][0]];
    const TVec3& B = mesh.verts[mesh.polys[t][1]];
    const TVec3& C = mesh.verts[mesh.polys[t][2]];
    volume += A[0] * (B[1] * C[2] - B[2] * C[1]) + A[1] * (B[2] * C[0] - B[0] * C[2]) +
              A[2] * (B[0] * C[1] - B[1] * C[0]);
  }
  const int outward = volume >= 0 ? 1 : -1;
  std::vector<std::vector<std::pair<double, int>>> rows(std::size_t(m_H) * m_D);
  for (int t = 0; t < mesh.polyCount; ++t) {
    const TVec3& A = mesh.verts[mesh.polys[t][0]];
    const TVec3& B = mesh.verts[mesh.polys[t][1]];
    const TVec3& C = mesh.verts[mesh.polys[t][2]];
    const double det = (B[1] - A[1]) * (C[2] - A[2]) - (C[1] - A[1]) * (B[2] - A[2]);
    if (det == 0 || !std::isfinite(det)) continue;
    const double y0 = std::min({A[1], B[1], C[1]}) / pitch[1] - 0.5, y1 = std::max({A[1], B[1], C[1]}) / pitch[1] - 0.5;
    const double z0 = std::min({A[2], B[2], C[2]}) / pitch[2] - 0.5, z1 = std::max({A[2], B[2], C[2]}) / pitch[2] - 0.5;
    for (int z = std::max(0, int(std::ceil(std::max(z0, -1.0)))); z <= std::min(m_D - 1.0, std::floor(z1)); ++z)
      for (int y = std::max(0, int(std::ceil(std::max(y0, -1.0)))); y <= std::min(m_H - 1.0, std::floor(y1)); ++y) {
        const double Y = (y + 0.5 + 1.3e-7) * pitch[1], Z = (z + 0.5 + 2.9e-7) * pitch[2];
        const double a = ((B[1] - Y) * (C[2] - Z) - (C[1] - Y) * (B[2] - Z)) / det;
        const double b = ((C[1] - Y) * (A[2] - Z) - (A[1] - Y) * (C[2] - Z)) / det;
        const double c = 1 - a - b;
        if (a < 0 || b < 0 || c < 0) continue;
        rows[y + std::size_t(m_H) * z].emplace_back(a * A[0] + b * B[0] + c * C[0], det * outward < 0 ? 1 : -1);
      }
  }
  std::vector<int> w(std::size_t(m_W) * m_H * m_D, 0);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::pair<double, int>>& hits = rows[r];
    std::sort(hits.begin(), hits.end());
    std::size_t next = 0;
    int count = 0;
    for (int x = 0; x < m_W; ++x) {
      for (; next < hits.size() && hits[next].first < (x + 0.5) * pitch[0]; ++next) count += hits[next].second;
      w[x + std::size_t(m_W) * r] = count;
    }
  }
  return w;
}

TRefLabelRule::Breaks TRefLabelRule::check(const TTriangleMesh& shown, const std::vector<std::uint8_t>& in,
                                           const std::uint8_t* mask) const {
  const std::vector<std::uint8_t> s = inside(shown);
  const std::vector<int> w = winding(shown);
  // The band: voxels whose centres lie within a voxel of the surface (in voxels of each axis).
  std::vector<std::uint8_t> band(s.size(), 0);
  const int dims[3] = {m_W, m_H, m_D};
  double pitch[3];
  for (int k = 0; k < 3; ++k) pitch[k] = m_extent[k] / dims[k];
  for (int t = 0; t < shown.polyCount; ++t) {
    double corner[3][3];
    int lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 3; ++j) corner[j][k] = shown.verts[shown.polys[t][j]][k] / pitch[k] - 0.5;
      const double a = std::min({corner[0][k], corner[1][k], corner[2][k]}) - 1.0;
      const double b = std::max({corner[0][k], corner[1][k], corner[2][k]}) + 1.0;
      lo[k] = static_cast<int>(std::ceil(std::clamp(a, -1.0, double(dims[k]))));
      hi[k] = static_cast<int>(std::floor(std::clamp(b, -1.0, double(dims[k]))));
      lo[k] = std::max(lo[k], 0);
      hi[k] = std::min(hi[k], dims[k] - 1);
    }
    for (int z = lo[2]; z <= hi[2]; ++z)
      for (int y = lo[1]; y <= hi[1]; ++y)
        for (int x = lo[0]; x <= hi[0]; ++x) {
          const double p[3] = {double(x), double(y), double(z)};
          if (distance2(p, corner[0], corner[1], corner[2]) <= 1.0)
            band[x + std::size_t(m_W) * (y + std::size_t(m_H) * z)] = 1;
        }
  }
  Breaks b;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (band[i] || (in[i] != 0) == (s[i] != 0)) continue;
    const bool allowed = in[i] ? m_entryRegion[i] && !m_entrySurface[i] && !m_dropped[i]
                               : (!m_entryRegion[i] && m_entrySurface[i]) || (mask[i] != 0 && mask[i] != m_id);
    if (allowed) continue;
    if (w[i] != (s[i] ? 1 : 0)) {
      ++b.unsettled;  // the surface passes through itself here: not judged
    } else if (in[i]) {
      ++b.outside;
      b.dropped += m_dropped[i];
    } else {
      ++b.inside;
    }
    if (b.first < 0 && w[i] == (s[i] ? 1 : 0)) b.first = static_cast<long long>(i);
  }
  return b;
}

std::string TRefLabelRule::describe(long long v) const {
  if (v < 0 || v >= static_cast<long long>(m_entryRegion.size())) return "-";
  char text[200];
  std::snprintf(text, sizeof text, "(%lld, %lld, %lld): %s the region at entry, %s the entry surface%s",
                v % m_W, (v / m_W) % m_H, v / (static_cast<long long>(m_W) * m_H), m_entryRegion[v] ? "in" : "out of",
                m_entrySurface[v] ? "inside" : "outside", m_dropped[v] ? ", dropped by an erase" : "");
  return text;
}

// ---- the regions ----------------------------------------------------------------------------------

namespace {

constexpr double kBox = 10.0;

std::vector<std::uint8_t> shapeMask(TRefShape shape, int n) {
  std::vector<std::uint8_t> m(std::size_t(n) * n * n, 0);
  auto at = [n](int x, int y, int z) { return x + std::size_t(n) * (y + std::size_t(n) * z); };
  auto inVolume = [n](int x, int y, int z) { return x >= 0 && y >= 0 && z >= 0 && x < n && y < n && z < n; };
  const bool rod = shape == TRefShape::Rod || shape == TRefShape::FeaturesAndRod;
  const bool features = shape == TRefShape::Features || shape == TRefShape::FeaturesAndRod;
  const double c[3] = {rod ? 0.35 * n : 0.5 * n, 0.5 * n, 0.5 * n};
  const double r = shape == TRefShape::Ball ? 0.3 * n : shape == TRefShape::Rod ? 0.2 * n : 0.24 * n;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const double dx = x + 0.5 - c[0], dy = y + 0.5 - c[1], dz = z + 0.5 - c[2];
        const bool ball = dx * dx + dy * dy + dz * dz <= r * r;
        const bool inRod = rod && x + 0.5 >= c[0] && x + 0.5 <= 0.9 * n && dy * dy + dz * dz <= std::pow(0.08 * n, 2);
        if (ball || inRod) m[at(x, y, z)] = 2;
      }
  // A box of voxels set to id (only those that are `over`, -1 for any).
  auto part = [&](int x0, int x1, int y0, int y1, int z0, int z1, std::uint8_t id, int over) {
    for (int z = z0; z <= z1; ++z)
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
          if (inVolume(x, y, z) && (over < 0 || m[at(x, y, z)] == over)) m[at(x, y, z)] = id;
  };
  const int cx = static_cast<int>(c[0]), cy = static_cast<int>(c[1]), cz = static_cast<int>(c[2]);
  const int R = static_cast<int>(r);
  if (features) {
    part(cx - R - 5, cx - R + 3, cy + 3, cy + 3, cz - 3, cz + 3, 2, -1);   // one-voxel sheet out to -x
    part(cx + 2, cx + 3, cy + R - 3, cy + R + 5, cz - 3, cz + 3, 2, -1);   // two-voxel sheet out of the top
    part(cx - 3, cx - 3, cy - 3, cy - 3, cz - R - 5, cz - R + 2, 2, -1);   // spur out to -z
    part(cx - 4, cx - 4, cy - 4, cy + 4, cz + R - 3, cz + R + 1, 0, 2);    // groove into the front
    part(cx - 2, cx - 2, cy, cy, cz - R + 3, cz - R + 3, 0, 2);            // one-voxel cavity
    part(cx + R - 5, cx + R - 4, cy - 2, cy - 1, cz + 1, cz + 2, 0, 2);   // 2x2x2 cavity
    part(cx - 7, cx + 7, cy - R - 4, cy - R + 3, cz - 7, cz + 7, 3, 0);   // region 3 against the underside
  }
  if (rod) {
    // One to three voxels on the ball's side of x = 0.72 n, where a cut across the rod goes round it.
    const int px = static_cast<int>(0.69 * n);
    for (std::size_t i : {at(px, n / 2, n / 2), at(px - 1, n / 2 - 1, n / 2), at(px - 2, n / 2, n / 2 - 1)})
      if (m[i] == 2) m[i] = 3;
  }
  return m;
}

const char* shapeName(TRefShape s) {
  switch (s) {
    case TRefShape::Ball: return "ball";
    case TRefShape::Rod: return "ball and rod";
    case TRefShape::Features: return "ball with thin parts, cavities and region 3";
    case TRefShape::FeaturesAndRod: return "ball and rod with thin parts, cavities and region 3";
  }
  return "?";
}

// ---- the stand-ins --------------------------------------------------------------------------------

class SeqPanel : public TDlgRefContoursIf {
 public:
  bool checks[kCheckCount] = {};
  void showPanel() override {}
  void hidePanel() override {}
  void updateControls() override {
    for (bool& c : checks) c = false;
    for (Check c : {Normal, Fibers, ForeHL, RoiSmall, GrabDrag, RubSmooth}) checks[c] = true;
  }
  bool isChecked(Check c) const override { return checks[c]; }
  void setChecked(Check c, bool on) override { checks[c] = on; }
  int smoothingRate() const override { return 8; }
};

// The renderer's cut surface: a fan from the eye through the stroke, reaching past the box.
class SeqHost : public PointingViewHost {
 public:
  TFiberView view;
  TTriangleMesh cut;
  SeqHost() { async = true; }
  void redrawAll() override {}
  void redrawMainView() override {}
  void redrawAllPanes() override {}
  void updateSlices() override {}
  void setButtonHeld(bool) override {}
  void camBtnUp() override {}
  void camBtnDownTranslate(const TPoint2i&) override {}
  void camMouseMove(const TPoint2i&) override {}
  void showStatusText(const std::string&) override {}
  void setRenderingPanelMode(int, bool, bool, bool, bool, bool) override {}
  void genCutSurfaceFromStroke(std::vector<std::array<double, 3>>& s) override {
    TPoints V;
    std::vector<TPolyIdx> T;
    V.emplace_back(view.eye[0], view.eye[1], view.eye[2]);
    for (const auto& q : s) {
      TVec3 p;
      for (int k = 0; k < 3; ++k) p[k] = view.eye[k] + 20.0 * (q[k] - view.eye[k]);
      V.push_back(p);
    }
    for (int i = 1; i + 1 < static_cast<int>(V.size()); ++i) T.push_back({0, i, i + 1});
    cut.initFromVertsPolys(V, T);
  }
  void clearCutSurface() override { cut.clear(); }
};

class SeqData : public FakeRegionData {
 public:
  void rebuildRegionSurface(int) override {}
  void releaseRegion(int id) override { used[id] = false; }
};

// The views a cut is drawn in (400 x 400 pixels): the eye one and a half box widths from the
// middle of the box, along z, x, y or a diagonal, a little off the axes.  right and up span the
// plane through the middle that faces the eye.
TFiberView viewOf(int which, double right[3], double up[3]) {
  const double c[3] = {5, 5, 5};
  double dir[3], u[3] = {0, 1, 0};
  switch (which) {
    case 1: dir[0] = 1, dir[1] = 0.0073, dir[2] = 0.0047; break;
    case 2:
      dir[0] = 0.0047, dir[1] = 1, dir[2] = 0.0073;
      u[0] = 0, u[1] = 0, u[2] = -1;
      break;
    case 3: dir[0] = 0.58, dir[1] = 0.55, dir[2] = 0.6; break;
    default: dir[0] = 0.0047, dir[1] = 0.0073, dir[2] = 1; break;
  }
  t_normalize3(dir);
  double eye[3];
  for (int k = 0; k < 3; ++k) eye[k] = c[k] + 15.0 * dir[k];
  double f[3] = {-dir[0], -dir[1], -dir[2]};
  t_cross3(f, u, right);
  t_normalize3(right);
  t_cross3(right, f, up);
  return TFiberView::lookAt(eye, c, u, 40.0, 0.5, 100.0, 400, 400);
}

class Runner {
 public:
  explicit Runner(const TRefSequence& s) : m_seq(s) {}
  TRefSequenceRun run();

 private:
  TPoint2i window(const double p[3]) const {
    double w[3];
    host.view.project(p, w);
    return TPoint2i(static_cast<int>(std::lround(w[0])), static_cast<int>(std::lround(w[1])));
  }
  void settle() {
    for (int i = 0; i < 60000; ++i) {
      const bool busy = mode->worker().busy();
      if (host.drain() == 0 && !busy) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void cut(const TRefEdit& e);
  // The fiber an edit names; -1 when there is none.
  int fiberOf(const TRefEdit& e) const;
  bool drag(const TRefEdit& e, int fiber, int pixels);
  bool erase(const TRefEdit& e);
  // Checks the labels against the surface shown; false (and the report) when the rule is broken.
  bool check(const char* when, int edit);
  void fail(const std::string& text) {
    if (m_result.failure.empty()) m_result.failure = text;
  }

  const TRefSequence& m_seq;
  TRefSequenceRun m_result;
  FakeMode vis{"vis"};
  SeqData data;
  ScriptedChooser chooser;
  SeqHost host;
  TScriptedPrompts prompts;
  SeqPanel panel;
  StateRefContours* mode = StateRefContours::getInst();
  std::unique_ptr<TRefLabelRule> rule;
};

void Runner::cut(const TRefEdit& e) {
  double right[3], up[3];
  host.view = viewOf(e.view, right, up);
  // The stroke in the plane through the middle facing the eye, in box widths.
  std::vector<std::array<double, 2>> corners;
  const double s = std::sin(e.tilt), c = std::cos(e.tilt), reach = 0.45;
  corners.push_back({e.offset + reach * s, reach * c});
  corners.push_back({e.offset - reach * s, -reach * c});
  if (e.arms == 2) {
    corners.push_back({e.offset + e.gap - reach * s, -reach * c});
    corners.push_back({e.offset + e.gap + reach * s, reach * c});
  }
  std::vector<TPoint2i> points;
  for (std::size_t k = 0; k + 1 < corners.size(); ++k) {
    TPoint2i a, b;
    for (int end = 0; end < 2; ++end) {
      double p[3];
      for (int q = 0; q < 3; ++q) p[q] = 5.0 + kBox * (corners[k + end][0] * right[q] + corners[k + end][1] * up[q]);
      (end ? b : a) = window(p);
    }
    const int steps = std::max(2, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 6));
    for (int i = k ? 1 : 0; i <= steps; ++i)
      points.emplace_back(a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps);
  }
  host.keys = TModeState::MK_CONTROL;
  mode->OnLBtnDown(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) mode->OnMouseMove(points[i]);
  mode->OnLBtnUp(points.back());
  host.keys = 0;
}

int Runner::fiberOf(const TRefEdit& e) const {
  const std::vector<TFiberStroke>& fibers = mode->scene().newFibers;
  if (fibers.empty()) return -1;
  std::vector<std::pair<double, int>> order;
  for (int f = 0; f < static_cast<int>(fibers.size()); ++f) {
    double d = 0;
    for (const TVec3& p : fibers[f].points) d += std::hypot(p[0] - 5, p[1] - 5, p[2] - 5);
    order.emplace_back(-d / std::max<std::size_t>(fibers[f].points.size(), 1), f);
  }
  std::sort(order.begin(), order.end());
  const int i = std::clamp(static_cast<int>(e.fiber * order.size()), 0, static_cast<int>(order.size()) - 1);
  return order[i].second;
}

bool Runner::drag(const TRefEdit& e, int fiber, int pixels) {
  const TFiberStroke& f = mode->scene().newFibers[fiber];
  if (f.points.empty()) return false;
  // The end of the fiber's stroke on the screen: its point farthest up (or down), and the way out
  // from the middle of its points through that end.
  double cx = 0, cy = 0;
  int end = 0;
  std::vector<TPoint2i> w;
  for (const TVec3& p : f.points) {
    w.push_back(window(p.data()));
    cx += w.back().x, cy += w.back().y;
  }
  cx /= w.size(), cy /= w.size();
  for (int i = 1; i < static_cast<int>(w.size()); ++i)
    if (e.end == 0 ? w[i].y < w[end].y : w[i].y > w[end].y) end = i;
  double dx = w[end].x - cx, dy = w[end].y - cy;
  const double len = std::hypot(dx, dy);
  if (len < 1) return false;
  dx /= len, dy /= len;
  const TPoint2i p = w[end];
  host.keys = TModeState::MK_SHIFT;
  mode->OnLBtnDown(p);
  const bool dragging = mode->isDragging();
  auto along = [&](double t) {
    return TPoint2i(p.x + static_cast<int>(std::lround(dx * pixels * t)),
                    p.y + static_cast<int>(std::lround(dy * pixels * t)));
  };
  for (int i = 1; i <= 4; ++i) mode->OnMouseMove(along(i / 4.0));
  mode->OnLBtnUp(along(1.0));
  host.keys = 0;
  return dragging;
}

bool Runner::erase(const TRefEdit& e) {
  const int fiber = fiberOf(e);
  if (fiber < 0) return false;
  const TFiberStroke& f = mode->scene().newFibers[fiber];
  const TPoint2i at = window(f.points[f.points.size() / 4].data());
  // What the erase will drop, from the fiber the click picks.
  TFiberPick pick;
  TFiberErase planned;
  bool cuts = false;
  if (t_pickFiberPoint(at.x, at.y, host.view, mode->scene().newFibers, pick)) {
    std::string message;
    cuts = mode->scene().prepareErase(pick.fiber, mode->roiRingCount(), planned, &message);
  }
  TTriangleMesh before;
  before.copyFrom(mode->scene().regionMesh);
  panel.checks[TDlgRefContoursIf::EraseMode] = true;
  prompts.answers.assign(1, PromptAnswer::Yes);
  mode->OnLBtnDclk(at);
  panel.checks[TDlgRefContoursIf::EraseMode] = false;
  const TTriangleMesh& now = mode->scene().regionMesh;
  if (!cuts || now.vertexCount != planned.regionMesh.vertexCount || now.polyCount != planned.regionMesh.polyCount)
    return false;
  TTriangleMesh closed;
  closed.initFromVertsPolys(planned.unsmoothed, planned.regionMesh.polys);
  rule->addDropped(before, closed);
  return true;
}

bool Runner::check(const char* when, int edit) {
  ++m_result.checks;
  if (mode->lastEditMissing()) {
    char text[160];
    std::snprintf(text, sizeof text, "%s %d: the labels lack the edit (its relabelling did not run)", when, edit);
    fail(text);
    return false;
  }
  const TRefLabelRule::Breaks b = rule->checkLabels(mode->scene().regionMesh, data.flag.data(), data.mask.data());
  m_result.unsettled += b.unsettled > 0;
  if (b.ok()) return true;
  ++m_result.broken;
  char text[400];
  std::snprintf(text, sizeof text,
                "%s %d: %d region voxels more than a voxel outside the surface shown (%d of them dropped by an "
                "erase), %d voxels out of the region more than a voxel inside it; first %s, label %d",
                when, edit, b.outside, b.dropped, b.inside, rule->describe(b.first).c_str(), data.flag[b.first]);
  fail(text);
  return false;
}

TRefSequenceRun Runner::run() {
  const int n = m_seq.size;
  TScriptedPrompts::Scope scope(prompts);
  TModeRegistry& reg = TModeRegistry::getInst();
  reg.clear();
  TModeEntry v;
  v.name = "vis";
  v.ids = {0, 1, 2, 3, 4};
  v.mode = [this]() -> TModeState* { return &vis; };
  reg.add(v);
  TModeEntry me;
  me.name = "StateRefContours";
  me.ids = {13};
  me.mode = []() -> TModeState* { return StateRefContours::getInst(); };
  reg.add(me);
  mode->attachPanel(&panel);
  TCoreWiring wiring;
  const int step = m_seq.step, smoothing = m_seq.smoothing;
  wiring.askSurfaceParams = [step, smoothing](int& s, int& u, int&) {
    s = step;
    u = smoothing;
    return true;
  };
  TCore::setWiring(wiring);
  data.mask = shapeMask(m_seq.shape, n);
  data.flag.assign(data.mask.size(), 0);
  data.used[2] = true;
  data.used[3] = std::count(data.mask.begin(), data.mask.end(), 3) > 0;
  t_setModeRegionData(&data);
  t_setMaskIdChooser(&chooser);
  t_setModeViewHost(&host);
  host.volW = host.volH = host.volD = n;
  double right[3], up[3];
  host.view = viewOf(0, right, up);
  StateRefContours::ViewHooks hooks;
  hooks.camera = [this](TFiberView& out) {
    out = host.view;
    return true;
  };
  hooks.cutSurface = [this]() -> const TTriangleMesh* { return &host.cut; };
  StateRefContours::setViewHooks(hooks);

  chooser.one.push_back({true, 2});
  TCore::getInst().setMode(13);
  m_result.entered = TCore::getInst().modeId == 13 && mode->scene().regionMesh.polyCount > 0;
  if (m_result.entered) {
    const std::vector<std::uint8_t> entryMask = data.mask;
    rule = std::make_unique<TRefLabelRule>(n, n, n, host.extent, mode->scene().regionMesh, entryMask, 2);
    host.keys = TModeState::MK_SHIFT;
    const TPoint2i mid(200, 200);
    for (int i = 0; i < 1000; ++i) mode->OnMouseWheel(TModeState::MK_SHIFT, -120, mid);
    for (int i = static_cast<int>(std::lround(m_seq.circle / 5e-5)) - 1; i > 0; --i)
      mode->OnMouseWheel(TModeState::MK_SHIFT, 120, mid);
    host.keys = 0;
    bool going = check("entry", 0);
    for (std::size_t k = 0; k < m_seq.edits.size() && going; ++k) {
      const TRefEdit& e = m_seq.edits[k];
      const int edit = static_cast<int>(k) + 1;
      TTriangleMesh before;
      before.copyFrom(mode->scene().regionMesh);
      ++m_result.edits;
      if (e.kind == TRefEdit::Cut) {
        cut(e);
      } else if (e.kind == TRefEdit::Erase) {
        m_result.erased += erase(e);
      } else {
        const int fiber = fiberOf(e);
        if (fiber >= 0) {
          const int out = e.kind == TRefEdit::DragIn ? -e.pixels : e.pixels;
          if (drag(e, fiber, out) && e.kind == TRefEdit::DragOutAndBack) {
            settle();
            going = check("drag out of edit", edit);
            if (going && fiber < static_cast<int>(mode->scene().newFibers.size())) drag(e, fiber, -e.pixels);
          }
        }
      }
      prompts.answers.clear();
      settle();
      const TTriangleMesh& now = mode->scene().regionMesh;
      bool moved = now.vertexCount != before.vertexCount;
      for (int i = 0; i < now.vertexCount && !moved; ++i) moved = !(now.verts[i] == before.verts[i]);
      m_result.changed += moved;
      going = going && check("edit", edit);
    }
    if (going) {
      TTriangleMesh shown;
      shown.copyFrom(mode->scene().regionMesh);
      const std::vector<std::uint8_t> entry = entryMask;
      prompts.answers.assign(1, PromptAnswer::Ok);
      mode->finishEditing();
      ++m_result.checks;
      if (TCore::getInst().modeId != 3) {
        fail("\"Finish\" did not end the mode");
      } else {
        for (std::size_t i = 0; i < entry.size(); ++i) m_result.regionChanged += (entry[i] == 2) != (data.mask[i] == 2);
        const TRefLabelRule::Breaks b = rule->checkMask(shown, data.mask.data());
        m_result.unsettled += b.unsettled > 0;
        if (!b.ok()) {
          ++m_result.broken;
          char text[400];
          std::snprintf(text, sizeof text,
                        "finish: %d region voxels more than a voxel outside the surface shown (%d of them dropped by "
                        "an erase), %d voxels out of the region more than a voxel inside it; first %s",
                        b.outside, b.dropped, b.inside, rule->describe(b.first).c_str());
          fail(text);
        }
      }
    }
  } else {
    fail("the mode was not entered");
  }

  mode->stopWorkers();
  host.drain();
  TCore::getInst().setMode(0);
  host.drain();
  mode->attachPanel(nullptr);
  reg.clear();
  StateRefContours::setViewHooks(StateRefContours::ViewHooks());
  TCore::setWiring(TCoreWiring());
  t_setModeRegionData(nullptr);
  t_setMaskIdChooser(nullptr);
  t_setModeViewHost(nullptr);
  return m_result;
}

}  // namespace

// ---- sequences ------------------------------------------------------------------------------------

TRefSequence t_refRandomSequence(std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  TRefSequence s;
  s.seed = seed;
  const TRefShape shapes[] = {TRefShape::Features, TRefShape::FeaturesAndRod, TRefShape::Rod, TRefShape::Ball};
  s.shape = shapes[pick(4)];
  s.size = 40;
  s.step = 1 + pick(2);
  s.circle = 5e-5 * (80 + pick(120));
  const int count = 3 + pick(6);
  for (int k = 0; k < count; ++k) {
    TRefEdit e;
    const int roll = k == 0 ? 0 : pick(20);
    e.kind = roll < 3 ? TRefEdit::Cut
             : roll < 8 ? TRefEdit::DragOut
             : roll < 12 ? TRefEdit::DragIn
             : roll < 16 ? TRefEdit::DragOutAndBack
                         : TRefEdit::Erase;
    if (e.kind == TRefEdit::Cut) {
      e.view = pick(4);
      e.arms = 1 + pick(2);
      e.offset = uniform(-0.22, 0.22);
      e.tilt = uniform(-0.5, 0.5);
      e.gap = uniform(0.05, 0.2);
      if (e.offset > 0) e.gap = -e.gap;  // the second arm towards the middle
    }
    e.fiber = uniform(0, 1);
    e.end = pick(2);
    e.pixels = e.kind == TRefEdit::DragIn ? 10 + pick(30) : 10 + pick(50);
    s.edits.push_back(e);
  }
  return s;
}

std::string t_refDescribe(const TRefSequence& s) {
  static const char* const kinds[] = {"cut", "drag out", "drag in", "drag out and back", "erase"};
  char text[200];
  std::snprintf(text, sizeof text, "seed %u: %s, %d^3, step %d, smoothing %d, circle %.4f:", s.seed, shapeName(s.shape),
                s.size, s.step, s.smoothing, s.circle);
  std::string out = text;
  for (const TRefEdit& e : s.edits) {
    if (e.kind == TRefEdit::Cut)
      std::snprintf(text, sizeof text, " [cut view %d, %d arm%s at %.3f, tilt %.2f, gap %.3f]", e.view, e.arms,
                    e.arms > 1 ? "s" : "", e.offset, e.tilt, e.gap);
    else if (e.kind == TRefEdit::Erase)
      std::snprintf(text, sizeof text, " [erase fiber %.2f]", e.fiber);
    else
      std::snprintf(text, sizeof text, " [%s fiber %.2f end %d by %d px]", kinds[e.kind], e.fiber, e.end, e.pixels);
    out += text;
  }
  return out;
}

TRefSequenceRun t_runRefSequence(const TRefSequence& s) { return Runner(s).run(); }
