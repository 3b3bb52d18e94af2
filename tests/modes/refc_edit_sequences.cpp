/*
 * Replays scripted edit sequences through the StateRefContours mode on fake hosts and checks after
 * every edit that the working labels agree with the surface shown. TRefLabelRule rasterises a
 * surface into inside and outside voxels by counting signed ray crossings along x and along y. It
 * keeps the region and surface at entry and gathers the voxels each erase dropped. Its check
 * compares labels with the shown surface outside a one-voxel band, confirming verdicts with a
 * generalised winding number. Runner wires the fakes, enters mode 13, synthesises mouse input for
 * cuts, drags and erases, waits for the worker after each, and finally finishes editing and checks
 * the mask. t_refRandomSequence builds sequences from a seed and t_refDescribe prints them.
 */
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
#include "modes/curve/StateRefContours.h"
#include "modes/curve/kernels/fiber_cut.h"
#include "modes/curve/kernels/fiber_edit.h"
#include "platform/ScriptedPrompts.h"
#include "tests/core/fakes.h"

// ---- the rule -------------------------------------------------------------------------------------

TRefLabelRule::TRefLabelRule(int W, int H, int D, const double extent[3], const TTriangleMesh& entrySurface,
                             const std::vector<std::uint8_t>& entryMask, int id)
    : m_W(W), m_H(H), m_D(D), m_id(id) {
  for (int k = 0; k < 3; ++k) m_extent[k] = extent[k];
  // Per voxel: 0 outside the entry surface, 1 inside, 2 where the x and y rays disagree, 3 on the
  // surface itself; check reads these codes.
  m_entrySurface = inside(entrySurface);
  m_entryRegion.resize(entryMask.size());
  // Fixed at construction: later changes to the mask do not move the region at entry.
  for (std::size_t i = 0; i < entryMask.size(); ++i) m_entryRegion[i] = entryMask[i] == id;
  // Starts empty; each addErase only adds to it, so dropped voxels stay dropped for the rest of
  // the sequence.
  m_dropped.assign(m_entryRegion.size(), 0);
}

namespace {

// Six times the signed volume the surface encloses: positive when its faces look out.
double volume6(const TTriangleMesh& mesh) {
  // Each triangle adds A·(B×C), six times the signed volume of the tetrahedron it forms with the
  // origin. Over a closed surface the origin cancels, so a unit cube with outward faces sums to 6.
  double v = 0;
  for (int t = 0; t < mesh.polyCount; ++t) {
    const TVec3& A = mesh.verts[mesh.polys[t][0]];
    const TVec3& B = mesh.verts[mesh.polys[t][1]];
    const TVec3& C = mesh.verts[mesh.polys[t][2]];
    v += A[0] * (B[1] * C[2] - B[2] * C[1]) + A[1] * (B[2] * C[0] - B[0] * C[2]) + A[2] * (B[0] * C[1] - B[1] * C[0]);
  }
  return v;
}

}  // namespace

std::vector<int> TRefLabelRule::winding(const TTriangleMesh& mesh, int a) const {
  // Rays along +a through the lines of voxel centres, each moved off them by a hair across so
  // that it meets no edge or vertex; a crossing counts 1 where the ray enters the surface and -1
  // where it leaves (which way the whole surface faces from the sign of the volume it encloses).
  const int b = (a + 1) % 3, c = (a + 2) % 3;
  const int dims[3] = {m_W, m_H, m_D};
  const double pitch[3] = {m_extent[0] / m_W, m_extent[1] / m_H, m_extent[2] / m_D};
  // Which sign of the projected determinant means the ray enters depends on whether the faces look
  // out. The enclosed volume's sign settles this once for the whole surface.
  const int outward = volume6(mesh) >= 0 ? 1 : -1;
  const int nb = dims[b], nc = dims[c];
  // One list per line of voxel centres in the b–c plane, holding (position along a, +1 or -1) for
  // each crossing.
  std::vector<std::vector<std::pair<double, int>>> lines(std::size_t(nb) * nc);
  for (int t = 0; t < mesh.polyCount; ++t) {
    const TVec3& A = mesh.verts[mesh.polys[t][0]];
    const TVec3& B = mesh.verts[mesh.polys[t][1]];
    const TVec3& C = mesh.verts[mesh.polys[t][2]];
    // Twice the signed area of the triangle projected onto the b–c plane. Zero means the triangle
    // is edge-on to every ray along a and is never crossed. A non-finite value, from an infinite
    // or NaN vertex, is skipped the same way.
    const double det = (B[b] - A[b]) * (C[c] - A[c]) - (C[b] - A[b]) * (B[c] - A[c]);
    if (det == 0 || !std::isfinite(det)) continue;
    // The triangle's span in centre-index units: the centre of voxel j lies at (j + 0.5) * pitch,
    // so an index is coordinate / pitch - 0.5.
    const double b0 = std::min({A[b], B[b], C[b]}) / pitch[b] - 0.5, b1 = std::max({A[b], B[b], C[b]}) / pitch[b] - 0.5;
    const double c0 = std::min({A[c], B[c], C[c]}) / pitch[c] - 0.5, c1 = std::max({A[c], B[c], C[c]}) / pitch[c] - 0.5;
    // Lines within one index of the span are tried. The lower bound is held at -1 before the int
    // conversion and then raised to 0, and the upper bound is compared as a double against n - 1,
    // so a vertex flung far off does not make the loop run past the volume.
    for (int k = std::max(0, int(std::ceil(std::max(c0 - 1, -1.0)))); k <= std::min(nc - 1.0, std::floor(c1 + 1)); ++k)
      for (int j = std::max(0, int(std::ceil(std::max(b0 - 1, -1.0)))); j <= std::min(nb - 1.0, std::floor(b1 + 1)); ++j) {
        const double P = (j + 0.5 + 1.3e-7) * pitch[b], Q = (k + 0.5 + 2.9e-7) * pitch[c];
        // wa and wb are the barycentric weights of the ray's point in the projected triangle; the
        // ray hits the triangle only where all three weights are non-negative.
        const double wa = ((B[b] - P) * (C[c] - Q) - (C[b] - P) * (B[c] - Q)) / det;
        const double wb = ((C[b] - P) * (A[c] - Q) - (A[b] - P) * (C[c] - Q)) / det;
        const double wc = 1 - wa - wb;
        if (wa < 0 || wb < 0 || wc < 0) continue;
        // The crossing's position along a comes from the same weights. It counts +1 when det and
        // the outward sign have opposite signs, which is where the ray enters the enclosed volume.
        lines[j + std::size_t(nb) * k].emplace_back(wa * A[a] + wb * B[a] + wc * C[a], det * outward < 0 ? 1 : -1);
      }
  }
  std::vector<int> w(std::size_t(m_W) * m_H * m_D, 0);
  const std::size_t stride[3] = {1, std::size_t(m_W), std::size_t(m_W) * m_H};
  for (int k = 0; k < nc; ++k)
    for (int j = 0; j < nb; ++j) {
      std::vector<std::pair<double, int>>& hits = lines[j + std::size_t(nb) * k];
      std::sort(hits.begin(), hits.end());
      std::size_t next = 0;
      int count = 0;
      // After sorting, each centre gets the sum of the crossings before it, its winding number. A
      // box from 1.0 to 2.0 along a with pitch 0.5 has centres 0.25, 0.75, 1.25, 1.75, 2.25, and
      // they get 0, 0, 1, 1, 0.
      for (int i = 0; i < dims[a]; ++i) {
        for (; next < hits.size() && hits[next].first < (i + 0.5) * pitch[a]; ++next) count += hits[next].second;
        w[i * stride[a] + j * stride[b] + k * stride[c]] = count;
      }
    }
  return w;
}

std::vector<std::uint8_t> TRefLabelRule::inside(const TTriangleMesh& mesh) const {
  const std::vector<int> wx = winding(mesh, 0), wy = winding(mesh, 1);
  std::vector<std::uint8_t> out(wx.size());
  // Inside wherever the x-ray winding is non-zero, so a winding of 2 also counts as inside; 2
  // marks a centre where the two directions disagree.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = wx[i] != wy[i] ? 2 : wx[i] != 0;
  // A centre on the surface itself (as the vertices of a surface built on the voxel grid put some)
  // is neither inside nor outside.
  markNear(mesh, 1e-6, out, 3);
  return out;
}

double TRefLabelRule::generalisedWinding(const TTriangleMesh& mesh, long long v) const {
  const double pitch[3] = {m_extent[0] / m_W, m_extent[1] / m_H, m_extent[2] / m_D};
  // Voxel v's centre is taken in world units here, unlike distance and markNear, which work in
  // voxel units.
  const long long x = v % m_W, y = (v / m_W) % m_H, z = v / (static_cast<long long>(m_W) * m_H);
  const double p[3] = {(x + 0.5) * pitch[0], (y + 0.5) * pitch[1], (z + 0.5) * pitch[2]};
  double sum = 0;
  for (int t = 0; t < mesh.polyCount; ++t) {
    double q[3][3], len[3];
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) q[j][k] = mesh.verts[mesh.polys[t][j]][k] - p[k];
      len[j] = std::sqrt(q[j][0] * q[j][0] + q[j][1] * q[j][1] + q[j][2] * q[j][2]);
    }
    auto dot = [&](int i, int j) { return q[i][0] * q[j][0] + q[i][1] * q[j][1] + q[i][2] * q[j][2]; };
    const double det = q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
                       q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                       q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
    const double den = len[0] * len[1] * len[2] + dot(0, 1) * len[2] + dot(1, 2) * len[0] + dot(2, 0) * len[1];
    // atan2 of the triple product over this denominator gives half the solid angle the triangle
    // subtends. Summed over the surface and divided by 4π, the result is near 1 inside and near 0
    // outside, with the sign taken from the surface's orientation.
    sum += 2.0 * std::atan2(det, den);  // the solid angle of the triangle seen from p
  }
  return sum / (4.0 * M_PI) * (volume6(mesh) >= 0 ? 1 : -1);
}

void TRefLabelRule::addErase(const TTriangleMesh& before, const TTriangleMesh& after,
                             const std::vector<std::uint8_t>& inRegion) {
  // Both the surface before and the surface after the erase are rasterised with the same two-ray
  // test.
  const std::vector<std::uint8_t> ib = inside(before), ia = inside(after);
  // 1: a voxel of the region (at entry or just before the erase) outside the surface after, not
  // yet reached; 2 reached from the dropped voxels, 3 from the inside of the surface after.  Both
  // fronts go one step at a time, the dropped one first: a voxel as near to both goes with the
  // dropped part.
  std::vector<std::uint8_t> state(ib.size(), 0);
  std::vector<long long> drop, keep;
  for (std::size_t i = 0; i < ib.size(); ++i) {
    // Only a plain inside before (1, not 2 or 3) that is outside after (0) seeds the dropped
    // front.
    if (ib[i] == 1 && ia[i] == 0) {
      state[i] = 2;
      drop.push_back(static_cast<long long>(i));
    } else if (ia[i] != 0) {
      state[i] = 3;
      keep.push_back(static_cast<long long>(i));
    } else if (inRegion[i] || m_entryRegion[i]) {
      state[i] = 1;
    }
  }
  // One breadth-first step over all 26 neighbours, claiming only unreached region voxels (state
  // 1). A voxel is claimed once, by whichever front gets there first.
  auto spread = [&](std::vector<long long>& front, std::uint8_t mark) {
    std::vector<long long> next;
    for (long long v : front) {
      const long long x = v % m_W, y = (v / m_W) % m_H, z = v / (static_cast<long long>(m_W) * m_H);
      for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const long long X = x + dx, Y = y + dy, Z = z + dz;
            if (X < 0 || Y < 0 || Z < 0 || X >= m_W || Y >= m_H || Z >= m_D) continue;
            const long long u = X + m_W * (Y + static_cast<long long>(m_H) * Z);
            if (state[u] != 1) continue;
            state[u] = mark;
            next.push_back(u);
          }
    }
    front.swap(next);
  };
  // Runs until the dropped front dies out. Region voxels still in state 1 when it does are left
  // undropped, even if the kept front never reached them.
  while (!drop.empty()) {
    spread(drop, 2);
    spread(keep, 3);
  }
  for (std::size_t i = 0; i < state.size(); ++i)
    if (state[i] == 2) m_dropped[i] = 1;
}

// The number of voxels marked dropped by all erases so far.
long long TRefLabelRule::droppedCount() const { return std::count(m_dropped.begin(), m_dropped.end(), 1); }

TRefLabelRule::Breaks TRefLabelRule::checkLabels(const TTriangleMesh& shown, const std::uint8_t* labels,
                                                 const std::uint8_t* mask,
                                                 const std::vector<std::uint8_t>* before) const {
  std::vector<std::uint8_t> in(m_entryRegion.size());
  // Labels 4 and 6 count as in the region, as the relabelling's inside labels do.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = labels[i] == 4 || labels[i] == 6;
  return check(shown, in, mask, before);
}

TRefLabelRule::Breaks TRefLabelRule::checkMask(const TTriangleMesh& shown, const std::uint8_t* mask) const {
  std::vector<std::uint8_t> in(m_entryRegion.size());
  // After finishing, the region is whatever the mask holds with the rule's id.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = mask[i] == m_id;
  return check(shown, in, mask, nullptr);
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
  // Each branch tests which part of the triangle lies closest to p: vertex a, then b, the edge ab,
  // vertex c, the edge ac, the edge bc, and otherwise the face. q ends up at that closest point.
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
    // p projects inside the face; the weights vb and vc, normalised by their sum with va, place q
    // there.
    const double den = 1.0 / (va + vb + vc);
    at(vb * den, vc * den);
  }
  double d = 0;
  for (int k = 0; k < 3; ++k) d += (p[k] - q[k]) * (p[k] - q[k]);
  return d;
}

}  // namespace

void TRefLabelRule::markNear(const TTriangleMesh& mesh, double r, std::vector<std::uint8_t>& out,
                             std::uint8_t value) const {
  const int dims[3] = {m_W, m_H, m_D};
  double pitch[3];
  for (int k = 0; k < 3; ++k) pitch[k] = m_extent[k] / dims[k];
  for (int t = 0; t < mesh.polyCount; ++t) {
    double corner[3][3];
    int lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
      // Corners are moved into voxel-index space, where voxel centres sit on integers, so r is a
      // distance in voxels on each axis.
      for (int j = 0; j < 3; ++j) corner[j][k] = mesh.verts[mesh.polys[t][j]][k] / pitch[k] - 0.5;
      const double a = std::min({corner[0][k], corner[1][k], corner[2][k]}) - r;
      const double b = std::max({corner[0][k], corner[1][k], corner[2][k]}) + r;
      // The range is clamped to [-1, dims] before the rounding so that a far vertex cannot
      // overflow the int. Only voxels in the triangle's box widened by r are tested: a triangle
      // spanning x 3.2 to 5.7 with r = 1 tests x 3 to 6.
      lo[k] = std::max(static_cast<int>(std::ceil(std::clamp(a, -1.0, double(dims[k])))), 0);
      hi[k] = std::min(static_cast<int>(std::floor(std::clamp(b, -1.0, double(dims[k])))), dims[k] - 1);
    }
    for (int z = lo[2]; z <= hi[2]; ++z)
      for (int y = lo[1]; y <= hi[1]; ++y)
        for (int x = lo[0]; x <= hi[0]; ++x) {
          const double p[3] = {double(x), double(y), double(z)};
          if (distance2(p, corner[0], corner[1], corner[2]) <= r * r)
            out[x + std::size_t(m_W) * (y + std::size_t(m_H) * z)] = value;
        }
  }
}

TRefLabelRule::Breaks TRefLabelRule::check(const TTriangleMesh& shown, const std::vector<std::uint8_t>& in,
                                           const std::uint8_t* mask, const std::vector<std::uint8_t>* before) const {
  const std::vector<std::uint8_t> s = inside(shown);
  // The band: voxels whose centres lie within a voxel of the surface (in voxels of each axis),
  // the voxel exactly a voxel away included whatever the rounding (a vertex of the surface can
  // sit on a voxel's centre).
  std::vector<std::uint8_t> band(s.size(), 0);
  // Voxels in the band are skipped below, so neither side of the rule is judged within about a
  // voxel of the surface shown.
  markNear(shown, 1.0 + 1e-6, band, 1);
  // Each voxel judged against the rule is confirmed by the generalised winding number, up to this
  // many in a check (beyond them the two rays' word stands).
  constexpr int kConfirm = 200;
  int confirmed = 0, measured = 0;
  Breaks b;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (band[i]) continue;
    // Only with the region before the edit: a voxel that joined the region and sits outside the
    // shown surface by the ray test.
    if (before && !(*before)[i] && in[i] && s[i] == 0) {
      // Joined the region outside the surface: confirmed by the generalised winding number, and
      // measured, up to a few hundred.
      bool outside = true;
      // Only the first 300 such voxels are checked by the generalised winding number and measured;
      // beyond those, every such voxel counts as added.
      if (measured < 300) {
        ++measured;
        outside = std::fabs(generalisedWinding(shown, static_cast<long long>(i))) < 0.5;
        // The distance is in voxels, because distance works in voxel-index space.
        if (outside) b.farthest = std::max(b.farthest, distance(shown, static_cast<long long>(i)));
      }
      b.added += outside;
    }
    // Against the rule, when the voxel is inside the surface shown (or outside): 0 no, 1 yes, 2 not
    // settled (the entry surface passes through itself there).  A centre on the entry surface (3)
    // follows the surface shown.
    const std::uint8_t e = m_entrySurface[i];
    // A voxel held by another region may lie inside the surface shown without being in this
    // region.
    const bool other = mask[i] != 0 && mask[i] != m_id;
    auto against = [&](bool insideShown) -> int {
      if (insideShown == (in[i] != 0)) return 0;
      // A region voxel outside the surface breaks the rule if it was not in the region at entry,
      // was dropped, or sat on the entry surface. Otherwise the entry code decides: a fin that lay
      // outside the entry surface (0) may stay, and one that lay inside it (1) breaks the rule.
      if (in[i]) {  // in the region, outside the surface
        if (!m_entryRegion[i] || m_dropped[i] || e == 3) return 1;
        return e == 2 ? 2 : e;
      }
      // A voxel out of the region but inside the surface is allowed when another region holds it.
      // It breaks the rule when it was in the region at entry. Otherwise it breaks the rule only
      // when it lay outside the entry surface or on it, so a cavity that was inside the entry
      // surface may stay empty.
      if (other || m_entryRegion[i]) return other ? 0 : 1;  // out of the region, inside the surface
      if (e == 3) return 1;
      return e == 2 ? 2 : !e;
    };
    // Where the shown surface's own test is 2 or 3, both answers are tried. Any break either way
    // makes the voxel unsettled (2); otherwise it passes.
    const int verdict = s[i] >= 2 ? std::max(against(false), against(true)) ? 2 : 0 : against(s[i] != 0);
    if (verdict == 0) continue;
    if (verdict == 2) {
      ++b.unsettled;
      continue;
    }
    // Up to 200 breaking voxels are confirmed. When the generalised winding number puts the centre
    // on the other side from the rays, the voxel counts as unsettled instead of broken.
    if (confirmed < kConfirm) {
      ++confirmed;
      const double g = std::fabs(generalisedWinding(shown, static_cast<long long>(i)));
      if ((g >= 0.5) != (s[i] != 0)) {
        ++b.unsettled;
        continue;
      }
    }
    if (in[i]) {
      ++b.outside;
      b.dropped += m_dropped[i];
    } else {
      ++b.inside;
    }
    // The lowest-index breaking voxel is kept for the report.
    if (b.first < 0) b.first = static_cast<long long>(i);
  }
  return b;
}

double TRefLabelRule::distance(const TTriangleMesh& mesh, long long v) const {
  const double pitch[3] = {m_extent[0] / m_W, m_extent[1] / m_H, m_extent[2] / m_D};
  // Voxel-index coordinates, matching the corners below, so the distance comes out in voxels.
  const double p[3] = {double(v % m_W), double((v / m_W) % m_H), double(v / (static_cast<long long>(m_W) * m_H))};
  double best = 1e300;
  for (int t = 0; t < mesh.polyCount; ++t) {
    double corner[3][3];
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) corner[j][k] = mesh.verts[mesh.polys[t][j]][k] / pitch[k] - 0.5;
    best = std::min(best, distance2(p, corner[0], corner[1], corner[2]));
  }
  return std::sqrt(best);
}

std::string TRefLabelRule::describe(long long v) const {
  // Outside the volume (including a negative index) the description is a dash.
  if (v < 0 || v >= static_cast<long long>(m_entryRegion.size())) return "-";
  char text[200];
  std::snprintf(text, sizeof text, "(%lld, %lld, %lld): %s the region at entry, %s the entry surface%s",
                v % m_W, (v / m_W) % m_H, v / (static_cast<long long>(m_W) * m_H), m_entryRegion[v] ? "in" : "out of",
                m_entrySurface[v] == 3 ? "on" : m_entrySurface[v] == 2 ? "unsettled by" : m_entrySurface[v] ? "inside" : "outside",
                m_dropped[v] ? ", dropped by an erase" : "");
  return text;
}

// ---- the regions ----------------------------------------------------------------------------------

namespace {

constexpr double kBox = 10.0;

std::vector<std::uint8_t> shapeMask(TRefShape shape, int n) {
  // An n³ mask: 2 marks the main region, 3 a neighbouring region, 0 background.
  std::vector<std::uint8_t> m(std::size_t(n) * n * n, 0);
  auto at = [n](int x, int y, int z) { return x + std::size_t(n) * (y + std::size_t(n) * z); };
  auto inVolume = [n](int x, int y, int z) { return x >= 0 && y >= 0 && z >= 0 && x < n && y < n && z < n; };
  // Every voxel whose centre (in voxels) the test takes, set to id.
  auto fill = [&](auto&& test, std::uint8_t id) {
    for (int z = 0; z < n; ++z)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
          if (test(x + 0.5, y + 0.5, z + 0.5)) m[at(x, y, z)] = id;
  };
  // A box of voxels set to id (only those that are `over`, -1 for any).
  auto part = [&](int x0, int x1, int y0, int y1, int z0, int z1, std::uint8_t id, int over) {
    for (int z = z0; z <= z1; ++z)
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
          if (inVolume(x, y, z) && (over < 0 || m[at(x, y, z)] == over)) m[at(x, y, z)] = id;
  };
  auto ball = [](double cx, double cy, double cz, double r) {
    return [=](double x, double y, double z) {
      return (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r;
    };
  };
  // h is the continuous centre coordinate and c the centre voxel index.
  const double h = 0.5 * n;
  const int c = n / 2;
  switch (shape) {
    case TRefShape::Ball:
    case TRefShape::Rod:
    case TRefShape::Features:
    case TRefShape::FeaturesAndRod: {
      const bool rod = shape == TRefShape::Rod || shape == TRefShape::FeaturesAndRod;
      const bool features = shape == TRefShape::Features || shape == TRefShape::FeaturesAndRod;
      // With a rod, the ball moves to 0.35 n so that the rod can run on to 0.9 n. Radii for n =
      // 40: ball 12, rod shape 8, features 9.6.
      const double cx = rod ? 0.35 * n : h;
      const double r = shape == TRefShape::Ball ? 0.3 * n : shape == TRefShape::Rod ? 0.2 * n : 0.24 * n;
      fill(ball(cx, h, h, r), 2);
      if (rod)
        fill([&](double x, double y, double z) {
          return x >= cx && x <= 0.9 * n && (y - h) * (y - h) + (z - h) * (z - h) <= std::pow(0.08 * n, 2);
        }, 2);
      const int X = static_cast<int>(cx), R = static_cast<int>(r);
      if (features) {
        part(X - R - 10, X - R + 3, c + 3, c + 3, c - 3, c + 3, 2, -1);   // one-voxel sheet out to -x
        part(X + 2, X + 3, c + R - 3, c + R + 10, c - 3, c + 3, 2, -1);   // two-voxel sheet out of the top
        part(X - 3, X - 3, c - 3, c - 3, c - R - 10, c - R + 2, 2, -1);   // spur out to -z
        part(X - 4, X - 4, c - 4, c + 4, c + R - 3, c + R + 1, 0, 2);     // groove into the front
        part(X - 2, X - 2, c, c, c - R + 3, c - R + 3, 0, 2);             // one-voxel cavity
        part(X + R - 5, X + R - 4, c - 2, c - 1, c + 1, c + 2, 0, 2);     // 2x2x2 cavity
        part(X - 7, X + 7, c - R - 4, c - R + 3, c - 7, c + 7, 3, 0);     // region 3 against the underside
      }
      if (rod) {
        // One to three voxels on the ball's side of x = 0.72 n, where a cut across the rod goes round it.
        const int px = static_cast<int>(0.69 * n);
        for (std::size_t i : {at(px, c, c), at(px - 1, c - 1, c), at(px - 2, c, c - 1)})
          if (m[i] == 2) m[i] = 3;
      }
      break;
    }
    case TRefShape::Torus: {
      const double R = 0.28 * n, r = 0.1 * n;
      fill([&](double x, double y, double z) {
        const double q = std::hypot(x - h, y - h) - R;
        return q * q + (z - h) * (z - h) <= r * r;
      }, 2);
      // A one-voxel line along x at y = z = c, from the ring's inner edge across the hole to the
      // far side.
      part(static_cast<int>(h - R), static_cast<int>(h + R), c, c, c, c, 2, -1);  // a spoke across the hole
      break;
    }
    case TRefShape::TwoBalls: {
      const double r = 0.17 * n;
      // Balls of radius r + 0.3 centred r either side of the middle, so they meet at x = h; for n
      // = 40, r is 6.8.
      fill(ball(h - r, h, h, r + 0.3), 2);
      fill(ball(h + r, h, h, r + 0.3), 3);
      const int X = static_cast<int>(h - r), R = static_cast<int>(r);
      part(X - 2, X + 2, c + R - 2, c + R + 8, c, c, 2, -1);            // one-voxel sheet out of the top
      part(X - 1, X, c - 1, c, c - R - 10, c - R + 2, 2, -1);           // 2x2 rod out to -z
      break;
    }
    case TRefShape::Plate: {
      // A slab spanning 0.15 n to 0.85 n in x and z and 0.36 n to 0.64 n in y; for n = 40 that is
      // x and z 6 to 34, y 14 to 25.
      const int x0 = static_cast<int>(0.15 * n), x1 = static_cast<int>(0.85 * n);
      const int y0 = static_cast<int>(0.36 * n), y1 = static_cast<int>(0.64 * n);
      part(x0, x1, y0, y1, x0, x1, 2, -1);
      fill(ball(h - 0.12 * n, 0.5 * (y0 + y1 + 1), h + 0.1 * n, 4.0), 0);  // a ball cavity
      part(c + 5, c + 6, c - 1, c, c - 8, c - 7, 0, 2);                   // 2x2x2 cavity
      part(c - 8, c + 8, y1 - 2, y1, c - 3, c - 3, 0, 2);                 // groove into the top
      part(c - 6, c + 6, y1 + 1, y1 + 5, c + 6, c + 6, 2, -1);            // one-voxel fin on the top
      break;
    }
    case TRefShape::BallAndRods: {
      const double cx = 0.38 * n, r = 0.2 * n;
      fill(ball(cx, h, h, r), 2);
      fill([&](double x, double y, double z) {
        return x >= cx && x <= 0.92 * n && (y - h) * (y - h) + (z - h) * (z - h) <= std::pow(0.09 * n, 2);
      }, 2);
      const int X = static_cast<int>(cx), R = static_cast<int>(r);
      part(X - 4, X + 4, c + R - 2, c + R + 8, c + 3, c + 3, 2, -1);    // one-voxel sheet out of the top
      part(X - 2, X - 2, c - 2, c - 2, c - R - 12, c - R + 2, 2, -1);   // thin rod out to -z
      part(X - R - 10, X - R + 2, c - 5, c - 4, c - 4, c + 4, 2, -1);   // two-voxel sheet out to -x
      break;
    }
    case TRefShape::Ellipsoid: {
      const double a = 0.36 * n, b = 0.2 * n;
      fill([&](double x, double y, double z) {
        return std::pow((x - h) / a, 2) + std::pow((y - h) / b, 2) + std::pow((z - h) / b, 2) <= 1.0;
      }, 2);
      const int B = static_cast<int>(b);
      part(c - 3, c - 3, c - B - 10, c - B + 2, c + 2, c + 2, 2, -1);   // thin spur out of the bottom
      const int fx = static_cast<int>(h + 0.62 * a);
      // For nine columns from fx, the topmost region-2 voxel in the slice z = c is found, and the
      // fin rises from one below it to five above.
      for (int x = fx; x <= fx + 8; ++x) {                                // one-voxel fin on top near +x
        int top = -1;
        for (int y = 0; y < n; ++y)
          if (m[at(x, y, c)] == 2) top = y;
        if (top >= 0) part(x, x, top - 1, top + 5, c, c, 2, -1);
      }
      // Region 3 goes only into background, so it ends up beside the ellipsoid without overlapping
      // it.
      part(c - 6, c + 4, c - 6, c + 4, c + B + 1, c + B + 4, 3, 0);     // region 3 beside it
      break;
    }
  }
  return m;
}

const char* shapeName(TRefShape s) {
  switch (s) {
    case TRefShape::Ball: return "ball";
    case TRefShape::Rod: return "ball and rod";
    case TRefShape::Features: return "ball with thin parts, cavities and region 3";
    case TRefShape::FeaturesAndRod: return "ball and rod with thin parts, cavities and region 3";
    case TRefShape::Torus: return "torus with a spoke";
    case TRefShape::TwoBalls: return "two touching balls with a sheet and a rod";
    case TRefShape::Plate: return "plate with cavities, a groove and a fin";
    case TRefShape::BallAndRods: return "ball with rods and sheets";
    case TRefShape::Ellipsoid: return "ellipsoid with a spur, a fin and region 3";
  }
  return "?";
}

// ---- the stand-ins --------------------------------------------------------------------------------

class SeqPanel : public TDlgRefContoursIf {
 public:
  bool checks[kCheckCount] = {};
  void showPanel() override {}
  void hidePanel() override {}
  // Every refresh resets the checks to one fixed set; erase sets EraseMode itself around its
  // double click.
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
      // Each stroke point is pushed out to twenty times its distance from the eye, so the fan
      // reaches past the box.
      for (int k = 0; k < 3; ++k) p[k] = view.eye[k] + 20.0 * (q[k] - view.eye[k]);
      V.push_back(p);
    }
    // A fan of triangles (eye, point i, point i + 1) along the stroke.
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
    // The axis views lean slightly off their axes. View 2 looks along y and so needs up along -z,
    // since the default up would be parallel to its direction.
    case 1: dir[0] = 1, dir[1] = 0.0073, dir[2] = 0.0047; break;
    case 2:
      dir[0] = 0.0047, dir[1] = 1, dir[2] = 0.0073;
      u[0] = 0, u[1] = 0, u[2] = -1;
      break;
    case 3: dir[0] = 0.58, dir[1] = 0.55, dir[2] = 0.6; break;
    case 4: dir[0] = -0.62, dir[1] = 0.37, dir[2] = 0.69; break;
    case 5: dir[0] = 0.45, dir[1] = -0.6, dir[2] = -0.66; break;
    default: dir[0] = 0.0047, dir[1] = 0.0073, dir[2] = 1; break;
  }
  t_normalize3(dir);
  double eye[3];
  // The eye sits 15 units from the box's middle (5, 5, 5), one and a half widths of the 10-unit
  // box.
  for (int k = 0; k < 3; ++k) eye[k] = c[k] + 15.0 * dir[k];
  double f[3] = {-dir[0], -dir[1], -dir[2]};
  // right is the forward direction crossed with up and then normalised, and up is recomputed as
  // right crossed with forward, so the two are perpendicular and span the plane facing the eye.
  t_cross3(f, u, right);
  t_normalize3(right);
  t_cross3(right, f, up);
  return TFiberView::lookAt(eye, c, u, 40.0, 0.5, 100.0, 400, 400);
}

TVec3 centroid(const TFiberStroke& f) {
  TVec3 c(0, 0, 0);
  for (const TVec3& p : f.points)
    for (int k = 0; k < 3; ++k) c[k] += p[k] / static_cast<double>(f.points.size());
  return c;
}

class Runner {
 public:
  explicit Runner(const TRefSequence& s) : m_seq(s) {}
  TRefSequenceRun run();

 private:
  TPoint2i window(const double p[3]) const {
    double w[3];
    // Projects a world point to the window and rounds it to the nearest pixel.
    host.view.project(p, w);
    return TPoint2i(static_cast<int>(std::lround(w[0])), static_cast<int>(std::lround(w[1])));
  }
  // Waits for the relabelling in flight and takes its result (as the interface thread would);
  // false when it did not end within ten minutes (a surface that a drag flung far out of the volume
  // takes its time).
  bool settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (std::chrono::steady_clock::now() < until) {
      // Finishes only when one pass finds the worker idle and nothing left to drain; otherwise it
      // polls every millisecond.
      const bool busy = mode->worker().busy();
      if (host.drain() == 0 && !busy) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fail("the relabelling did not end within ten minutes");
    return false;
  }
  void cut(const TRefEdit& e);
  // The fiber an edit names; -1 when there is none.
  int fiberOf(const TRefEdit& e) const;
  bool drag(const TRefEdit& e, int fiber, int pixels);
  bool erase(const TRefEdit& e);
  // Checks the labels against the surface shown; false (and the report) when the rule is broken.
  // Given the region before the edit, also counts the voxels the edit added more than a voxel
  // outside the surface shown: an erase that added any breaks the rule too.
  bool check(const char* when, int edit, const std::vector<std::uint8_t>* before = nullptr, bool erase = false);
  // Only the first failure's text is kept, so the report names what broke first.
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
  // Where the fiber the last drag or erase took lay, and the loop the last erase took away.
  bool m_hasLast = false, m_hasErased = false;
  TVec3 m_last, m_erased;
};

void Runner::cut(const TRefEdit& e) {
  double right[3], up[3];
  host.view = viewOf(e.view, right, up);
  // The stroke in the plane through the middle facing the eye, in box widths: arm k runs from
  // top to bottom (k even) or back up (k odd) at offset + k gap, the arms joined end to end.
  std::vector<std::array<double, 2>> corners;
  // Each arm reaches 0.45 box widths either side of the middle. Successive arms are spaced by gap,
  // rotated by the tilt; with tilt 0, arm k is vertical at x = offset + k * gap.
  const double s = std::sin(e.tilt), c = std::cos(e.tilt), reach = 0.45;
  for (int k = 0; k < std::max(e.arms, 1); ++k) {
    const double o = e.offset + k * e.gap * c, q = k * e.gap * s;
    const std::array<double, 2> top = {o + reach * s, reach * c - q}, bottom = {o - reach * s, -reach * c - q};
    // Arms alternate direction, so the stroke zigzags with each arm starting where the last one
    // ended.
    corners.push_back(k % 2 ? bottom : top);
    corners.push_back(k % 2 ? top : bottom);
  }
  std::vector<TPoint2i> points;
  for (std::size_t k = 0; k + 1 < corners.size(); ++k) {
    TPoint2i a, b;
    for (int end = 0; end < 2; ++end) {
      double p[3];
      // Stroke coordinates in box widths are mapped into the world plane through the box's middle
      // spanned by right and up.
      for (int q = 0; q < 3; ++q) p[q] = 5.0 + kBox * (corners[k + end][0] * right[q] + corners[k + end][1] * up[q]);
      (end ? b : a) = window(p);
    }
    // Each segment is split into steps of about 6 pixels, at least 2. Segments after the first
    // skip their start point, which repeats the previous end.
    const int steps = std::max(2, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 6));
    for (int i = k ? 1 : 0; i <= steps; ++i)
      points.emplace_back(a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps);
  }
  // The stroke is sent with control held, as one press, a move to each point and a release.
  host.keys = TModeState::MK_CONTROL;
  mode->OnLBtnDown(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) mode->OnMouseMove(points[i]);
  mode->OnLBtnUp(points.back());
  host.keys = 0;
}

int Runner::fiberOf(const TRefEdit& e) const {
  const TFiberScene& scene = mode->scene();
  const std::vector<TFiberStroke>& fibers = scene.newFibers;
  if (fibers.empty()) return -1;
  // The fiber whose points' centroid lies nearest to a point, skipping one index and any fiber
  // without points; -1 when none remains.
  auto nearest = [&](const TVec3& to, int except) {
    int best = -1;
    double bestD = 1e300;
    for (int f = 0; f < static_cast<int>(fibers.size()); ++f) {
      if (f == except || fibers[f].points.empty()) continue;
      const double d = t_dist3(centroid(fibers[f]), to);
      if (d < bestD) bestD = d, best = f;
    }
    return best;
  };
  if (e.target == TRefEdit::Same && m_hasLast) return nearest(m_last, -1);
  // Neighbour means the second nearest fiber to the last one touched; with only one fiber it falls
  // back to that fiber.
  if (e.target == TRefEdit::Neighbour && m_hasLast) {
    const int same = nearest(m_last, -1);
    const int other = nearest(m_last, same);
    return other >= 0 ? other : same;
  }
  if (e.target == TRefEdit::NearErased && m_hasErased) return nearest(m_erased, -1);
  // By rank: an erase among the fibers it may take (when there are any).
  std::vector<std::pair<double, int>> order;
  // Candidates are ranked by their mean distance from the box's middle, negated, so that after
  // sorting the farthest fibers come first.
  for (int f = 0; f < static_cast<int>(fibers.size()); ++f) {
    std::string refused;
    // For an erase, fibers that t_checkFiberErasable refuses are left out. When it refuses every
    // fiber, all fibers are ranked instead, each with weight 0.
    if (e.kind == TRefEdit::Erase && !t_checkFiberErasable(scene.crossPoints, fibers, f, &refused)) continue;
    double d = 0;
    for (const TVec3& p : fibers[f].points) d += std::hypot(p[0] - 5, p[1] - 5, p[2] - 5);
    order.emplace_back(-d / std::max<std::size_t>(fibers[f].points.size(), 1), f);
  }
  if (order.empty())
    for (int f = 0; f < static_cast<int>(fibers.size()); ++f) order.emplace_back(0.0, f);
  std::sort(order.begin(), order.end());
  // e.fiber in [0, 1) picks a rank: with 4 candidates, 0.6 picks index 2. The clamp keeps a value
  // of 1 inside the list.
  const int i = std::clamp(static_cast<int>(e.fiber * order.size()), 0, static_cast<int>(order.size()) - 1);
  return order[i].second;
}

bool Runner::drag(const TRefEdit& e, int fiber, int pixels) {
  const TFiberStroke& f = mode->scene().newFibers[fiber];
  if (f.points.empty()) return false;
  // The end of the fiber's stroke on the screen: its point farthest up (or down), and the way out
  // from the middle of its points through that end, turned by the edit's angle.
  double cx = 0, cy = 0;
  int end = 0;
  std::vector<TPoint2i> w;
  for (const TVec3& p : f.points) {
    w.push_back(window(p.data()));
    cx += w.back().x, cy += w.back().y;
  }
  cx /= w.size(), cy /= w.size();
  // End 0 takes the point highest on the screen (smallest y), end 1 the lowest.
  for (int i = 1; i < static_cast<int>(w.size()); ++i)
    if (e.end == 0 ? w[i].y < w[end].y : w[i].y > w[end].y) end = i;
  double dx = w[end].x - cx, dy = w[end].y - cy;
  const double len = std::hypot(dx, dy);
  // When the end projects within a pixel of the centroid there is no direction to drag in, and
  // nothing is sent.
  if (len < 1) return false;
  const double ca = std::cos(e.angle), sa = std::sin(e.angle);
  // The unit direction from the centroid to the end, rotated by the edit's angle; a negative pixel
  // count drags back inward.
  const double rx = (dx * ca - dy * sa) / len, ry = (dx * sa + dy * ca) / len;
  const TPoint2i p = w[end];
  host.keys = TModeState::MK_SHIFT;
  mode->OnLBtnDown(p);
  // Read right after the press: whether the mode took it as the start of a drag, which the caller
  // needs before a drag back.
  const bool dragging = mode->isDragging();
  auto along = [&](double t) {
    return TPoint2i(p.x + static_cast<int>(std::lround(rx * pixels * t)),
                    p.y + static_cast<int>(std::lround(ry * pixels * t)));
  };
  // The drag reaches its length in four equal moves and is released at its end.
  for (int i = 1; i <= 4; ++i) mode->OnMouseMove(along(i / 4.0));
  mode->OnLBtnUp(along(1.0));
  host.keys = 0;
  // The fiber's centroid after the drag, which Same and Neighbour targets of later edits search
  // from.
  m_last = centroid(mode->scene().newFibers[fiber]);
  m_hasLast = true;
  return dragging;
}

bool Runner::erase(const TRefEdit& e) {
  const int fiber = fiberOf(e);
  if (fiber < 0) return false;
  const TFiberStroke& f = mode->scene().newFibers[fiber];
  const TVec3 where = centroid(f);
  // The double click goes to the point a quarter of the way along the fiber's stroke.
  const TPoint2i at = window(f.points[f.points.size() / 4].data());
  TTriangleMesh before;
  before.copyFrom(mode->scene().regionMesh);
  std::vector<std::uint8_t> region(data.flag.size());
  // The region just before the erase, passed to the rule so that voxels the relabelling had added
  // also take part.
  for (std::size_t i = 0; i < region.size(); ++i) region[i] = data.flag[i] == 4 || data.flag[i] == 6;
  panel.checks[TDlgRefContoursIf::EraseMode] = true;
  // One Yes answer is queued for the prompt the erase may raise; EraseMode is set only for the
  // click itself.
  prompts.answers.assign(1, PromptAnswer::Yes);
  mode->OnLBtnDclk(at);
  panel.checks[TDlgRefContoursIf::EraseMode] = false;
  m_last = where;
  m_hasLast = true;
  const TTriangleMesh& now = mode->scene().regionMesh;
  // The erase counts as having cut only if the surface's counts or some vertex position changed.
  bool cut = now.vertexCount != before.vertexCount || now.polyCount != before.polyCount;
  for (int i = 0; i < now.vertexCount && !cut; ++i) cut = !(now.verts[i] == before.verts[i]);
  if (!cut) return false;
  m_erased = where;
  m_hasErased = true;
  // The rule needs the surfaces before and after to work out which region voxels this erase
  // dropped.
  rule->addErase(before, now, region);
  return true;
}

bool Runner::check(const char* when, int edit, const std::vector<std::uint8_t>* before, bool erase) {
  ++m_result.checks;
  // A missing relabelling fails the check before any labels are compared.
  if (mode->lastEditMissing()) {
    char text[160];
    std::snprintf(text, sizeof text, "%s %d: the labels lack the edit (its relabelling did not run)", when, edit);
    fail(text);
    return false;
  }
  const TRefLabelRule::Breaks b =
      rule->checkLabels(mode->scene().regionMesh, data.flag.data(), data.mask.data(), before);
  m_result.unsettled += b.unsettled;
  // Added voxels are tallied for drags and erases alike; only an erase's additions make the check
  // fail.
  if (b.added > 0) {
    m_result.farthest = std::max(m_result.farthest, b.farthest);
    if (erase) {
      ++m_result.addingErases;
      m_result.erasesAdded += b.added;
    } else {
      ++m_result.addingDrags;
      m_result.dragsAdded += b.added;
    }
  }
  const bool added = erase && b.added > 0;
  if (b.ok() && !added) return true;
  ++m_result.broken;
  char text[400];
  if (!b.ok())
    std::snprintf(text, sizeof text,
                  "%s %d: %d region voxels more than a voxel outside the surface shown (%d of them dropped by an "
                  "erase), %d voxels out of the region more than a voxel inside it; first %s, label %d",
                  when, edit, b.outside, b.dropped, b.inside, rule->describe(b.first).c_str(), data.flag[b.first]);
  else
    std::snprintf(text, sizeof text, "erase %d: added %d voxels more than a voxel outside the surface shown (up to %.1f out)",
                  edit, b.added, b.farthest);
  fail(text);
  return false;
}

TRefSequenceRun Runner::run() {
  const int n = m_seq.size;
  TScriptedPrompts::Scope scope(prompts);
  TModeRegistry& reg = TModeRegistry::getInst();
  // The registry holds only the fake vis mode (ids 0 to 4) and this mode (id 13) for the run.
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
  // When the mode asks for surface parameters, it gets the sequence's step and smoothing and
  // always proceeds.
  wiring.askSurfaceParams = [step, smoothing](int& s, int& u, int&) {
    s = step;
    u = smoothing;
    return true;
  };
  TCore::setWiring(wiring);
  data.mask = shapeMask(m_seq.shape, n);
  data.flag.assign(data.mask.size(), 0);
  data.used[2] = true;
  // Region 3 is marked used only when the shape contains it.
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

  // When the mode asks which region to edit, the chooser answers region 2.
  chooser.one.push_back({true, 2});
  TCore::getInst().setMode(13);
  // Entering counts only when mode 13 is active and has built a non-empty surface.
  m_result.entered = TCore::getInst().modeId == 13 && mode->scene().regionMesh.polyCount > 0;
  if (m_result.entered) {
    const std::vector<std::uint8_t> entryMask = data.mask;
    // The rule is built from the surface and mask at entry, before any edit changes them.
    rule = std::make_unique<TRefLabelRule>(n, n, n, host.extent, mode->scene().regionMesh, entryMask, 2);
    host.keys = TModeState::MK_SHIFT;
    const TPoint2i mid(200, 200);
    // A thousand shift-wheel notches one way take the circle setting to its limit; circle / 5e-5 -
    // 1 notches back set it, so 0.005 gives 99.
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
      std::vector<std::uint8_t> region(data.flag.size());
      // The region before the edit, from labels 4 and 6, so that the check can tell what the edit
      // added.
      for (std::size_t i = 0; i < region.size(); ++i) region[i] = data.flag[i] == 4 || data.flag[i] == 6;
      ++m_result.edits;
      bool erased = false;
      if (e.kind == TRefEdit::Cut) {
        cut(e);
      } else if (e.kind == TRefEdit::Erase) {
        erased = erase(e);
        m_result.erased += erased;
      } else {
        const int fiber = fiberOf(e);
        if (fiber >= 0) {
          // DragIn uses a negative pixel count, which turns the same direction inward.
          const int out = e.kind == TRefEdit::DragIn ? -e.pixels : e.pixels;
          // Out and back is checked once after the outward drag, then dragged back the same
          // distance if the fiber still exists.
          if (drag(e, fiber, out) && e.kind == TRefEdit::DragOutAndBack) {
            going = settle() && check("drag out of edit", edit);
            if (going && fiber < static_cast<int>(mode->scene().newFibers.size())) drag(e, fiber, -e.pixels);
          }
        }
      }
      prompts.answers.clear();
      going = settle() && going;
      const TTriangleMesh& now = mode->scene().regionMesh;
      // A vertex count change or any moved vertex counts the edit as having changed the surface.
      bool moved = now.vertexCount != before.vertexCount;
      for (int i = 0; i < now.vertexCount && !moved; ++i) moved = !(now.verts[i] == before.verts[i]);
      m_result.changed += moved;
      // What a drag or an erase that cut the surface added is counted.
      const bool counted = e.kind != TRefEdit::Cut && (e.kind != TRefEdit::Erase || erased);
      going = going && check("edit", edit, counted ? &region : nullptr, erased);
    }
    m_result.dropped = rule->droppedCount();
    if (going) {
      TTriangleMesh shown;
      shown.copyFrom(mode->scene().regionMesh);
      const std::vector<std::uint8_t> entry = entryMask;
      // Finish is answered with one Ok and must return to mode 3; the mask is then checked against
      // the last surface shown.
      prompts.answers.assign(1, PromptAnswer::Ok);
      mode->finishEditing();
      ++m_result.checks;
      if (TCore::getInst().modeId != 3) {
        fail("\"Finish\" did not end the mode");
      } else {
        // Counts voxels that entered or left region 2 between entry and the final mask.
        for (std::size_t i = 0; i < entry.size(); ++i) m_result.regionChanged += (entry[i] == 2) != (data.mask[i] == 2);
        const TRefLabelRule::Breaks b = rule->checkMask(shown, data.mask.data());
        m_result.unsettled += b.unsettled;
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

  // Workers are stopped and their results drained before the mode is left and drained again, and
  // only then are the fakes unhooked.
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
  s.shape = static_cast<TRefShape>(pick(kRefShapeCount));
  // Volumes of 40³ or 48³, step 1 to 3, and a circle between 80 and 199 times 5e-5.
  s.size = pick(2) ? 48 : 40;
  s.step = 1 + pick(3);
  s.circle = 5e-5 * (80 + pick(120));
  auto cut = [&]() {
    TRefEdit e;
    e.kind = TRefEdit::Cut;
    e.view = pick(6);
    e.arms = 1 + pick(3);
    e.offset = uniform(-0.22, 0.22);
    e.tilt = uniform(-1.57, 1.57);
    e.gap = uniform(0.05, 0.2);
    // A negative gap for a positive offset puts the further arms towards the middle.
    if (e.offset > 0) e.gap = -e.gap;  // the further arms towards the middle
    return e;
  };
  auto drag = [&](TRefEdit::Target target) {
    TRefEdit e;
    const int roll = pick(3);
    e.kind = roll == 0 ? TRefEdit::DragOut : roll == 1 ? TRefEdit::DragIn : TRefEdit::DragOutAndBack;
    e.target = target;
    e.fiber = uniform(0, 1);
    e.end = pick(2);
    // Drags of 10 to 90 pixels.
    e.pixels = 10 + pick(81);
    e.angle = uniform(-0.61, 0.61);  // up to 35 degrees off the arm
    return e;
  };
  auto erase = [&](TRefEdit::Target target) {
    TRefEdit e;
    e.kind = TRefEdit::Erase;
    e.target = target;
    e.fiber = uniform(0, 1);
    return e;
  };
  // Between 3 and 10 edits, always starting with a cut so that later edits have fibers to work on.
  const int count = 3 + pick(8);
  s.edits.push_back(cut());
  while (static_cast<int>(s.edits.size()) < count) {
    switch (pick(9)) {
      case 0: s.edits.push_back(drag(TRefEdit::Rank)), s.edits.push_back(erase(TRefEdit::Same)); break;
      case 1: s.edits.push_back(drag(TRefEdit::Rank)), s.edits.push_back(erase(TRefEdit::Neighbour)); break;
      case 2: s.edits.push_back(erase(TRefEdit::Rank)), s.edits.push_back(erase(TRefEdit::Rank)); break;
      case 3: s.edits.push_back(erase(TRefEdit::Rank)), s.edits.push_back(drag(TRefEdit::NearErased)); break;
      case 4: s.edits.push_back(drag(TRefEdit::Rank)), s.edits.push_back(drag(TRefEdit::Same)); break;
      case 5: s.edits.push_back(cut()); break;
      case 6: s.edits.push_back(drag(TRefEdit::Rank)); break;
      case 7: {
        // One end of a fiber dragged, then its other end (past what lies beside the first), then
        // the erase of its neighbour.
        TRefEdit first = drag(TRefEdit::Rank), second = drag(TRefEdit::Same);
        second.end = 1 - first.end;
        s.edits.push_back(first), s.edits.push_back(second), s.edits.push_back(erase(TRefEdit::Neighbour));
        break;
      }
      default: s.edits.push_back(erase(TRefEdit::Rank)); break;
    }
  }
  // Pairs and triples can overshoot the count, and the last ones are cut off here.
  s.edits.resize(count);
  return s;
}

std::string t_refDescribe(const TRefSequence& s) {
  // Indexed by e.kind and e.target; a rank target prints nothing before "fiber".
  static const char* const kinds[] = {"cut", "drag out", "drag in", "drag out and back", "erase"};
  static const char* const targets[] = {"", "the same ", "the neighbour's ", "the one near the erased loop's "};
  char text[240];
  std::snprintf(text, sizeof text, "seed %u: %s, %d^3, step %d, smoothing %d, circle %.5f:", s.seed, shapeName(s.shape),
                s.size, s.step, s.smoothing, s.circle);
  std::string out = text;
  for (const TRefEdit& e : s.edits) {
    if (e.kind == TRefEdit::Cut)
      std::snprintf(text, sizeof text, " [cut view %d, %d arm%s at %.3f, tilt %.2f, gap %.3f]", e.view, e.arms,
                    e.arms > 1 ? "s" : "", e.offset, e.tilt, e.gap);
    else if (e.kind == TRefEdit::Erase)
      std::snprintf(text, sizeof text, " [erase %sfiber %.2f]", targets[e.target], e.fiber);
    else
      std::snprintf(text, sizeof text, " [%s %sfiber %.2f end %d by %d px at %.2f]", kinds[e.kind], targets[e.target],
                    e.fiber, e.end, e.pixels, e.angle);
    out += text;
  }
  return out;
}

TRefSequenceRun t_runRefSequence(const TRefSequence& s) { return Runner(s).run(); }
