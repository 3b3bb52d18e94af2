#include "modes/curve/kernels/roi_relabel.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "geom/mesh_rasterise.h"
#include "geom/omp_exceptions.h"
#include "geom/vec3.h"
#include "platform/LargeMemory.h"

namespace {

// Bits of the working raster.
constexpr uint8_t kInside = 1;  // the current surface's inside test
constexpr uint8_t kNear = 2;    // in the zone of an edit
constexpr uint8_t kFollow = 4;  // follows the current surface
constexpr uint8_t kBand = 8;    // on the entry surface and within a voxel of the current surface
constexpr uint8_t kHold = 16;   // an erase keeps it out
// How near (in voxels of each axis) a voxel centre lies to the surface built at entry to be on it.
constexpr double kOnSurfaceTolerance = 1e-5;

// The squared distance from p to the triangle abc (all in voxels): to the plane where p projects
// into the triangle, else to the nearest of its edges.
double triangleDistance2(const double p[3], const double a[3], const double b[3], const double c[3]) {
  auto segment2 = [p](const double* u, const double* v) {
    double d[3], w[3];
    t_sub3(v, u, d);
    t_sub3(p, u, w);
    const double dd = t_dot3(d, d), t = dd > 0 ? std::clamp(t_dot3(d, w) / dd, 0.0, 1.0) : 0.0;
    const double r[3] = {w[0] - t * d[0], w[1] - t * d[1], w[2] - t * d[2]};
    return t_dot3(r, r);
  };
  double e1[3], e2[3], q[3], n[3];
  t_sub3(b, a, e1);
  t_sub3(c, a, e2);
  t_sub3(p, a, q);
  t_cross3(e1, e2, n);
  const double nn = t_dot3(n, n);
  if (nn > 0) {
    // The projection's weights towards b and c, from the areas it spans with the edges at a.
    const double h = t_dot3(q, n) / nn;
    const double r[3] = {q[0] - h * n[0], q[1] - h * n[1], q[2] - h * n[2]};
    double c1[3], c2[3];
    t_cross3(r, e2, c1);
    t_cross3(e1, r, c2);
    const double s1 = t_dot3(c1, n), s2 = t_dot3(c2, n);
    if (s1 >= 0 && s2 >= 0 && s1 + s2 <= nn) return h * h * nn;
  }
  return std::min({segment2(a, b), segment2(b, c), segment2(c, a)});
}

// Calls f(voxel index) for every voxel of a W x H x D volume whose centre lies within r voxels of
// a triangle of the mesh (extent: the volume's size), checking only voxels in [lo, hi] for which
// want(index) holds.
template <class Want, class F>
void forVoxelsNearMesh(int W, int H, int D, const double extent[3], const TTriangleMesh& mesh, double r,
                       const int lo[3], const int hi[3], Want&& want, F&& f) {
  const int dims[3] = {W, H, D};
  double pitch[3];
  for (int k = 0; k < 3; ++k) pitch[k] = extent[k] > 0 ? extent[k] / dims[k] : 1.0;
  for (int t = 0; t < mesh.polyCount && t < static_cast<int>(mesh.polys.size()); ++t) {
    double c[3][3];
    int l[3], u[3];
    bool empty = false;
    for (int k = 0; k < 3; ++k) {
      double a = 1e300, b = -1e300;
      for (int j = 0; j < 3; ++j) {
        c[j][k] = mesh.verts[mesh.polys[t][j]][k] / pitch[k] - 0.5;
        a = std::min(a, c[j][k]), b = std::max(b, c[j][k]);
      }
      if (!(a - r <= hi[k] && b + r >= lo[k])) {  // also when a corner is not a point
        empty = true;
        break;
      }
      l[k] = static_cast<int>(std::ceil(std::max(a - r, double(lo[k]))));
      u[k] = static_cast<int>(std::floor(std::min(b + r, double(hi[k]))));
    }
    if (empty) continue;
    for (int z = l[2]; z <= u[2]; ++z)
      for (int y = l[1]; y <= u[1]; ++y)
        for (int x = l[0]; x <= u[0]; ++x) {
          const size_t i = x + size_t(W) * (y + size_t(H) * z);
          if (!want(i)) continue;
          const double p[3] = {double(x), double(y), double(z)};
          if (triangleDistance2(p, c[0], c[1], c[2]) <= r * r) f(i);
        }
  }
}

// A box of voxels, [lo, hi] per axis (empty when some hi < lo).
struct TRefBox {
  int lo[3] = {0, 0, 0};
  int hi[3] = {-1, -1, -1};
  bool empty() const { return hi[0] < lo[0] || hi[1] < lo[1] || hi[2] < lo[2]; }
  // Widens the box to hold voxel v (or box b).
  void take(const int v[3]) {
    const bool none = empty();
    for (int k = 0; k < 3; ++k) lo[k] = none ? v[k] : std::min(lo[k], v[k]), hi[k] = none ? v[k] : std::max(hi[k], v[k]);
  }
  void take(const TRefBox& b) {
    if (!b.empty()) take(b.lo), take(b.hi);
  }
};

// The zone of the edits in a raster of W x H x D voxels: what lies near the paths of surface
// points and where an erase changed the inside, marked as asked, and the bounding box of all
// that was marked.
class ZoneWalk {
 public:
  ZoneWalk(uint8_t* bits, int W, int H, int D) : m_bits(bits), m_W(W), m_WH(size_t(W) * H) {
    m_dims[0] = W, m_dims[1] = H, m_dims[2] = D;
    for (int k = 0; k < 3; ++k) m_lo[k] = m_dims[k], m_hi[k] = -1;
  }
  const int* lo() const { return m_lo; }
  const int* hi() const { return m_hi; }

  // Marks the voxels whose centres lie within r voxels of the segment a-b (voxel-centre
  // coordinates).  A long oblique segment is walked layer by layer along one of its long axes: in
  // a layer only a box of at most (4.5r + 1)^2 voxels can come within r of it, so the cost grows
  // with the length, not with the volume of the segment's bounding box; any other segment's box
  // is small and scanned as it is.
  void segment(const double a[3], const double b[3], double r, uint8_t mark) {
    for (int k = 0; k < 3; ++k)
      if (!std::isfinite(a[k]) || !std::isfinite(b[k])) return;
    Segment sg{{a[0], a[1], a[2]}, {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, 0.0, r * r};
    // The layers run across y or z where the segment is not much longer along x: the rows of a
    // layer then run along x, the order of the voxels in memory.
    int m = std::fabs(sg.ab[2]) > std::fabs(sg.ab[1]) ? 2 : 1;
    if (std::fabs(sg.ab[0]) > 2.0 * std::fabs(sg.ab[m])) m = 0;
    const double len2 = sg.ab[0] * sg.ab[0] + sg.ab[1] * sg.ab[1] + sg.ab[2] * sg.ab[2];
    sg.inv2 = len2 > 0 ? 1.0 / len2 : 0.0;
    int lo[3], hi[3];
    double box = 1.0, layer = 1.0;
    double g[3] = {0, 0, 0}, h[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      lo[k] = first(std::min(a[k], b[k]) - r, k);
      hi[k] = last(std::max(a[k], b[k]) + r, k);
      if (lo[k] > hi[k]) return;
      box *= hi[k] - lo[k] + 1;
      if (k == m || sg.ab[m] == 0.0) continue;
      // The voxels of a layer within r of the line through the segment lie within r sqrt(1 + g^2)
      // of where it crosses the layer, g being the line's slope towards axis k.
      g[k] = sg.ab[k] / sg.ab[m];
      h[k] = r * std::sqrt(1.0 + g[k] * g[k]);
      layer *= 2.0 * h[k] + 2.0;
    }
    if (sg.ab[m] == 0.0 || box <= 2.0 * layer * (hi[m] - lo[m] + 1)) {
      if (scan(sg, lo, hi, mark)) widen(lo, hi);
      return;
    }
    bool any = false;
    const double inv = 1.0 / sg.ab[m], reach = r * std::fabs(inv);
    for (int L = lo[m]; L <= hi[m]; ++L) {
      // Where the line crosses layer L, and the stretch of the segment within r of the layer.
      const double tc = (L - a[m]) * inv, t0 = std::max(tc - reach, 0.0), t1 = std::min(tc + reach, 1.0);
      if (t0 > t1) continue;
      const bool whole = t0 == tc - reach && t1 == tc + reach;
      int l[3], u[3];
      l[m] = u[m] = L;
      for (int k = 0; k < 3; ++k) {
        if (k == m) continue;
        const double c = a[k] + tc * sg.ab[k];
        double from = c - h[k], to = c + h[k];
        if (!whole) {
          // Near an end: also within r of what is left of the segment.
          const double p0 = a[k] + t0 * sg.ab[k], p1 = a[k] + t1 * sg.ab[k];
          from = std::max(from, std::min(p0, p1) - r);
          to = std::min(to, std::max(p0, p1) + r);
        }
        l[k] = first(from, k);
        u[k] = last(to, k);
      }
      any = scan(sg, l, u, mark) || any;
    }
    if (any) widen(lo, hi);
  }

  // The paths of the points of one triangle, from its corners a to its corners b (voxel-centre
  // coordinates): sampled at half a voxel or less, so where its corners stand farther apart than
  // that the voxels its middle swept are taken too (each corner is a sample: its own path always
  // counts), each within r voxels, those that moved by half a voxel or more.  False when a newer
  // request overtook the walk (asked now and then).
  //
  // The samples lie on rows across the triangle, from the corner opposite its shortest edge to
  // that edge, each row as finely divided as its own length asks: a long thin triangle (the fan
  // of a patch over a hole) costs about its area, not the square of its length.
  //
  // Only the stretch of the paths during which the triangle can be within reach of the volume is
  // walked and sampled: a triangle a drag flung far beyond the volume costs what its passage
  // through the volume costs.
  template <class Stale>
  bool triangle(const double from[3][3], const double to[3][3], double r, uint8_t mark, Stale&& stale) {
    double a[3][3], b[3][3];
    bool finite = true;
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) finite = finite && std::isfinite(from[j][k]) && std::isfinite(to[j][k]);
    double t0 = 0.0, t1 = 1.0;
    if (finite && !within(from, to, r, t0, t1)) return true;
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        a[j][k] = from[j][k] + t0 * (to[j][k] - from[j][k]);
        b[j][k] = from[j][k] + t1 * (to[j][k] - from[j][k]);
      }
    // The squared length of the edge opposite each corner, the longer of the two triangles'.
    double e2[3];
    for (int j = 0; j < 3; ++j) {
      const int p = (j + 1) % 3, q = (j + 2) % 3;
      double ea = 0, eb = 0;
      for (int k = 0; k < 3; ++k) {
        ea += (a[p][k] - a[q][k]) * (a[p][k] - a[q][k]);
        eb += (b[p][k] - b[q][k]) * (b[p][k] - b[q][k]);
      }
      e2[j] = std::max(ea, eb);
      finite = finite && std::isfinite(e2[j]);
    }
    // A triangle with a corner not finite is taken at its corners only, one wider than 256
    // voxels more coarsely.
    auto steps = [finite](double length) {
      return finite ? static_cast<int>(std::clamp(std::ceil(length / 0.5), 1.0, 512.0)) : 1;
    };
    int A = 0;
    if (finite)
      for (int j = 1; j < 3; ++j)
        if (e2[j] < e2[A]) A = j;
    const int B = (A + 1) % 3, C = (A + 2) % 3;
    // Rows: from A (row 0) to the edge BC (the last row), no farther apart than half a voxel along
    // AB and AC; along a row at u the edge BC is u times as long.
    const int rows = steps(std::sqrt(std::max(e2[B], e2[C])));
    const double base = std::sqrt(e2[A]);
    if (0.5 * rows * steps(base) > kSampleBudget) {
      // Flung far across the volume: the box its passage sweeps is taken whole (once, at the end).
      for (int k = 0; k < 3; ++k) {
        double lo = 1e300, hi = -1e300;
        for (int j = 0; j < 3; ++j) lo = std::min({lo, a[j][k], b[j][k]}), hi = std::max({hi, a[j][k], b[j][k]});
        m_wildLo[k] = std::min(m_wildLo[k], first(lo - r, k));
        m_wildHi[k] = std::max(m_wildHi[k], last(hi + r, k));
      }
      return !stale();
    }
    for (int i = 0; i <= rows; ++i) {
      const double u = double(i) / rows;
      const int cols = i == 0 ? 0 : steps(u * base);
      for (int j = 0; j <= cols; ++j) {
        const double v = cols ? double(j) / cols : 0.0;
        const double wA = 1.0 - u, wB = u * (1.0 - v), wC = u * v;
        double p[3], q[3], d2 = 0;
        for (int k = 0; k < 3; ++k) {
          p[k] = wA * a[A][k] + wB * a[B][k] + wC * a[C][k];
          q[k] = wA * b[A][k] + wB * b[B][k] + wC * b[C][k];
          const double whole = wA * (to[A][k] - from[A][k]) + wB * (to[B][k] - from[B][k]) + wC * (to[C][k] - from[C][k]);
          d2 += whole * whole;
        }
        if (d2 >= 0.25) segment(p, q, r, mark);
        if (++m_paths % 4096 == 0 && stale()) return false;
      }
    }
    return true;
  }

  // Marks the box that the triangles flung far across the volume swept (see triangle).
  void finish(uint8_t mark) {
    if (m_wildHi[0] < m_wildLo[0] || m_wildHi[1] < m_wildLo[1] || m_wildHi[2] < m_wildLo[2]) return;
    for (int z = m_wildLo[2]; z <= m_wildHi[2]; ++z)
      for (int y = m_wildLo[1]; y <= m_wildHi[1]; ++y) {
        uint8_t* row = m_bits + m_W * y + m_WH * z;
        for (int x = m_wildLo[0]; x <= m_wildHi[0]; ++x) row[x] |= mark;
      }
    widen(m_wildLo, m_wildHi);
  }

 private:
  // The samples of one triangle beyond which its passage is taken as a box.
  static constexpr double kSampleBudget = 65536.0;

  struct Segment {
    double a[3], ab[3];
    double inv2, r2;  // 1 / |ab|^2 (0 for a point), r^2
  };

  // [t0, t1]: a stretch of the paths from the corners from to the corners to (each corner's point
  // at t is from + t (to - from), the triangle's points as their weights say) holding every t at
  // which the triangle can come within r of a voxel of the volume (its box does); false when
  // there is none.
  bool within(const double from[3][3], const double to[3][3], double r, double& t0, double& t1) const {
    t0 = 0.0, t1 = 1.0;
    for (int k = 0; k < 3; ++k) {
      const double bound[2] = {-r - 1.0, m_dims[k] + r};
      // below: some corner is at or below the upper bound; above: some corner at or above the
      // lower one.  Each holds on a union of stretches, one a corner; what matters is its hull.
      for (int side = 0; side < 2; ++side) {
        double lo = 2.0, hi = -1.0;
        for (int j = 0; j < 3; ++j) {
          const double p = from[j][k], d = to[j][k] - from[j][k], edge = bound[side ? 0 : 1];
          double l = 0.0, h = 1.0;
          if (d == 0.0) {
            if (side ? p < edge : p > edge) continue;
          } else {
            const double t = (edge - p) / d;
            if ((d > 0) != (side == 1)) h = std::min(h, t);  // below the upper bound until t
            else l = std::max(l, t);                          // ... from t on
          }
          if (l > h) continue;
          lo = std::min(lo, l), hi = std::max(hi, h);
        }
        t0 = std::max(t0, lo), t1 = std::min(t1, hi);
      }
    }
    return t0 <= t1;
  }

  void widen(const int lo[3], const int hi[3]) {
    for (int k = 0; k < 3; ++k) {
      m_lo[k] = std::min(m_lo[k], lo[k]);
      m_hi[k] = std::max(m_hi[k], hi[k]);
    }
  }

  // Marks the voxels of the box [lo, hi] within the segment's reach; whether there were any.
  bool scan(const Segment& s, const int lo[3], const int hi[3], uint8_t mark) {
    bool any = false;
    for (int z = lo[2]; z <= hi[2]; ++z)
      for (int y = lo[1]; y <= hi[1]; ++y) {
        const double qy = y - s.a[1], qz = z - s.a[2], dyz = qy * s.ab[1] + qz * s.ab[2];
        uint8_t* row = m_bits + m_W * y + m_WH * z;
        // Along a row the distance to the segment is convex: the voxels within reach are one run.
        bool in = false;
        for (int x = lo[0]; x <= hi[0]; ++x) {
          const double qx = x - s.a[0];
          const double t = std::clamp((qx * s.ab[0] + dyz) * s.inv2, 0.0, 1.0);
          const double ex = qx - t * s.ab[0], ey = qy - t * s.ab[1], ez = qz - t * s.ab[2];
          if (ex * ex + ey * ey + ez * ez > s.r2) {
            if (in) break;
            continue;
          }
          in = any = true;
          row[x] |= mark;
        }
      }
    return any;
  }

  // The first and the last voxel index of axis k at or after (before) v; from v clamped to a
  // voxel beyond either end while still a double (a point dragged far outside the volume must
  // not overflow the conversion).  An empty range has first > last.  (Rounded by hand: these run
  // for every layer of a walk, and the library's ceil and floor are calls.)
  int first(double v, int k) const {
    v = std::clamp(v, -1.0, double(m_dims[k]));
    const int i = static_cast<int>(v);  // towards zero
    return std::max(0, i + int(i < v));
  }
  int last(double v, int k) const {
    v = std::clamp(v, -1.0, double(m_dims[k]));
    const int i = static_cast<int>(v);
    return std::min(m_dims[k] - 1, i - int(i > v));
  }

  uint8_t* m_bits;
  size_t m_W, m_WH;
  int m_dims[3];
  int m_lo[3], m_hi[3];
  int m_wildLo[3] = {INT_MAX, INT_MAX, INT_MAX}, m_wildHi[3] = {-1, -1, -1};
  long long m_paths = 0;
};

// The relabelling's decision in a box of the volume (the whole volume for a relabelling), on a
// buffer of one byte per voxel of the box (x fastest): which voxels follow the surface rather
// than keep their base.  The record is read at the box's place in the volume.
class BoxDecision {
 public:
  BoxDecision(const std::vector<uint8_t>& record, int W, int H, const int lo[3], const int dims[3], const double pitch[3],
              uint8_t* buf)
      : m_E(record), m_VW(size_t(W)), m_VWH(size_t(W) * H), m_buf(buf) {
    for (int k = 0; k < 3; ++k) {
      m_lo[k] = lo[k];
      m_dims[k] = dims[k];
      m_pitch[k] = pitch[k];
    }
    m_bW = size_t(dims[0]);
    m_bWH = m_bW * dims[1];
  }
  size_t at(int x, int y, int z) const { return x + m_bW * y + m_bWH * z; }
  uint8_t base(int x, int y, int z) const {
    return m_E[(x + m_lo[0]) + m_VW * (y + m_lo[1]) + m_VWH * (z + m_lo[2])];
  }

  // Marks nearBit within a voxel of the paths of the moved triangles (six points each, corners
  // at entry then now); false when stale() told of a newer request.  zone is the box of what it
  // marked.
  template <class Stale>
  bool walk(const std::vector<TVec3>& tris, uint8_t nearBit, TRefBox& zone, Stale&& stale) {
    ZoneWalk w(m_buf, m_dims[0], m_dims[1], m_dims[2]);
    for (size_t m = 0; m + 5 < tris.size(); m += 6) {
      double a[3][3], b[3][3];
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
          a[j][k] = tris[m + j][k] / m_pitch[k] - 0.5 - m_lo[k];
          b[j][k] = tris[m + 3 + j][k] / m_pitch[k] - 0.5 - m_lo[k];
        }
      if (!w.triangle(a, b, 1.0, nearBit, stale)) return false;
    }
    w.finish(nearBit);
    for (int k = 0; k < 3; ++k) zone.lo[k] = w.lo()[k], zone.hi[k] = w.hi()[k];
    return true;
  }

  // The entry surface and the surface (insideBit) disagree.
  bool crossed(int x, int y, int z, uint8_t insideBit) const {
    return ((base(x, y, z) & kRefEntrySurface) != 0) != ((m_buf[at(x, y, z)] & insideBit) != 0);
  }

  // Sets followBit at the voxels of zone in nearBit that follow the surface: those it crossed,
  // and those next to one of them (in nearBit), on its side of the surface, where the entry
  // surface and the region at entry disagree.  Voxels in skipBit count as not crossed.
  void follow(const TRefBox& zone, uint8_t insideBit, uint8_t nearBit, uint8_t followBit, uint8_t skipBit = 0) {
    for (int z = zone.lo[2]; z <= zone.hi[2]; ++z)
      for (int y = zone.lo[1]; y <= zone.hi[1]; ++y)
        for (int x = zone.lo[0]; x <= zone.hi[0]; ++x) {
          const size_t v = at(x, y, z);
          if (!(m_buf[v] & nearBit)) continue;
          if (!(m_buf[v] & skipBit) && crossed(x, y, z, insideBit)) {
            m_buf[v] |= followBit;
            continue;
          }
          const uint8_t e = base(x, y, z);
          if (((e & kRefEntrySurface) != 0) == ((e & kRefEntryRegion) != 0)) continue;
          if (nextToCrossed(x, y, z, insideBit, nearBit, skipBit)) m_buf[v] |= followBit;
        }
  }

  bool nextToCrossed(int x, int y, int z, uint8_t insideBit, uint8_t nearBit, uint8_t skipBit) const {
    const uint8_t side = m_buf[at(x, y, z)] & insideBit;
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int X = x + dx, Y = y + dy, Z = z + dz;
          if (X < 0 || Y < 0 || Z < 0 || X >= m_dims[0] || Y >= m_dims[1] || Z >= m_dims[2]) continue;
          const uint8_t c = m_buf[at(X, Y, Z)];
          if ((c & nearBit) && !(c & skipBit) && (c & insideBit) == side && crossed(X, Y, Z, insideBit)) return true;
        }
    return false;
  }

 private:
  const std::vector<uint8_t>& m_E;
  size_t m_VW, m_VWH;
  uint8_t* m_buf;
  int m_lo[3], m_dims[3];
  double m_pitch[3];
  size_t m_bW, m_bWH;
};

bool relabel(TRelabelJob& job, const std::atomic<uint64_t>* newest) {
  auto stale = [&]() {
    if (!newest || newest->load(std::memory_order_acquire) <= job.generation) return false;
    job.outcome = TRelabelOutcome::Stale;
    return true;
  };
  job.outcome = TRelabelOutcome::Mismatch;
  const size_t n = static_cast<size_t>(std::max(job.W, 0)) * std::max(job.H, 0) * std::max(job.D, 0);
  if (job.entry && job.entry->size() != n) return false;
  const std::vector<uint8_t>* entry = job.entry.get();
  if (n == 0 || (!entry && job.labels.size() != n)) return false;
  if (stale()) return false;
  // An open or empty surface has no inside: relabelling from it would remove the whole region.
  job.outcome = TRelabelOutcome::NoSurface;
  if (job.mesh.polyCount == 0) return false;
  for (const TMeshEdge& e : job.mesh.edges)
    if (e.isBoundary()) return false;
  // Nor has one with a corner that is not a point.
  for (const TVec3& v : job.mesh.verts)
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return false;
  const std::int64_t avail = t_availableMemoryBytes();
  if (avail > 0 && static_cast<uint64_t>(avail) < n) {
    job.outcome = TRelabelOutcome::NoMemory;
    return false;
  }
  std::vector<uint8_t> bits(n, 0);
  t_rasterizeMeshToVolume(job.W, job.H, job.D, job.mesh, job.extent, bits.data());
  if (stale()) return false;
  if (!entry) {
#pragma omp parallel for schedule(static)
    for (long long i = 0; i < static_cast<long long>(n); ++i) job.labels[i] = t_refLabel(job.labels[i], bits[i] != 0);
    job.outcome = TRelabelOutcome::Done;
    return true;
  }
  const std::vector<uint8_t>& E = *entry;
  double pitch[3];
  const int dims[3] = {job.W, job.H, job.D}, origin[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) pitch[k] = job.extent[k] > 0 ? job.extent[k] / dims[k] : 1.0;
  BoxDecision box(E, job.W, job.H, origin, dims, pitch, bits.data());
  TRefBox zone;
  if (!box.walk(job.moved, kNear, zone, stale)) return false;
  box.follow(zone, kInside, kNear, kFollow);
  if (stale()) return false;
  // Away from the paths: the voxels the two surfaces disagree on, each slice's listed on its own
  // (the raster is only read meanwhile), then decided one by one.  The same pass finds the box of
  // the voxels on the entry surface.
  std::vector<std::vector<size_t>> away(static_cast<size_t>(job.D));
  TRefBox onEntrySurface;
  {
    TOmpExceptions errors;
    std::vector<TRefBox> onSlice(static_cast<size_t>(job.D));
    const size_t W = size_t(job.W), WH = W * size_t(job.H);
#pragma omp parallel for schedule(dynamic, 1)
    for (int z = 0; z < job.D; ++z)
      errors.run([&] {
        for (size_t i = WH * size_t(z), end = i + WH; i < end; ++i) {
          if (E[i] & kRefOnEntrySurface) {
            const int v[3] = {int(i % W), int((i / W) % size_t(job.H)), z};
            onSlice[size_t(z)].take(v);
          }
          if (!(bits[i] & (kNear | kFollow)) && ((bits[i] & kInside) != 0) != ((E[i] & kRefEntrySurface) != 0))
            away[size_t(z)].push_back(i);
        }
      });
    errors.rethrow();
    for (const TRefBox& b : onSlice) onEntrySurface.take(b);
    for (int z = 0; z < job.D; ++z)
      for (size_t i : away[size_t(z)]) {
        const bool in = (bits[i] & kInside) != 0;
        if (in && (E[i] & kRefOtherRegion)) continue;
        const int x = int(i % W), y = int((i / W) % size_t(job.H));
        const bool across = (x > 0 && ((bits[i - 1] & kInside) != 0) != in) ||
                            (x + 1 < job.W && ((bits[i + 1] & kInside) != 0) != in) ||
                            (y > 0 && ((bits[i - W] & kInside) != 0) != in) ||
                            (y + 1 < job.H && ((bits[i + W] & kInside) != 0) != in) ||
                            (z > 0 && ((bits[i - WH] & kInside) != 0) != in) ||
                            (z + 1 < job.D && ((bits[i + WH] & kInside) != 0) != in);
        if (!across) bits[i] |= kFollow;
      }
  }
  if (stale()) return false;
  // The voxels on the entry surface within a voxel of the surface now (where the surface may
  // still lie on them): only these keep their entry side.
  if (!onEntrySurface.empty())
    forVoxelsNearMesh(job.W, job.H, job.D, job.extent, job.mesh, 1.0, onEntrySurface.lo, onEntrySurface.hi,
                      [&](size_t i) { return (E[i] & kRefOnEntrySurface) && !(bits[i] & kBand); },
                      [&](size_t i) { bits[i] |= kBand; });
  if (stale()) return false;
  auto decide = [&](size_t i) {
    const uint8_t e = E[i], v = bits[i];
    const bool region = (e & kRefEntryRegion) != 0, inside = (v & kInside) != 0;
    bool follow = (v & kFollow) != 0;
    // On the entry surface and away from the surface now: which side of the entry surface it
    // was on is a matter of rounding.
    if ((e & kRefOnEntrySurface) && !(v & kBand) && !(inside && (e & kRefOtherRegion))) follow = true;
    bool in = follow ? inside : region;
    if ((e & kRefDropped) && !inside) in = false;
    return in;
  };
  // After an erase: what it would bring into the region outside the surface stays out.
  job.keptOut.clear();
  if (job.keepOut)
    for (size_t i : *job.keepOut)
      if (i < n && !(bits[i] & kInside) && decide(i)) {
        job.keptOut.push_back(i);
        bits[i] |= kHold;
      }
#pragma omp parallel for schedule(static)
  for (long long i = 0; i < static_cast<long long>(n); ++i) {
    const bool region = (E[i] & kRefEntryRegion) != 0, in = !(bits[i] & kHold) && decide(size_t(i));
    bits[i] = region ? (in ? 6 : 2) : (in ? 4 : 0);
  }
  job.labels.swap(bits);
  job.outcome = TRelabelOutcome::Done;
  return true;
}

}  // namespace

bool t_relabelByRoiMesh(TRelabelJob& job, const std::atomic<uint64_t>* newest) {
  try {
    return relabel(job, newest);
  } catch (const std::bad_alloc&) {
    job.outcome = TRelabelOutcome::NoMemory;
    return false;
  } catch (...) {
    job.outcome = TRelabelOutcome::Failed;
    return false;
  }
}

void t_refEntryRaster(int W, int H, int D, const double extent[3], const TTriangleMesh& mesh,
                      const uint8_t* entryLabels, std::vector<uint8_t>& out, const uint8_t* mask, int targetId) {
  const size_t n = static_cast<size_t>(W) * H * D;
  out.assign(W <= 0 || H <= 0 || D <= 0 ? 0 : n, 0);
  if (out.empty()) return;
  if (mesh.polyCount > 0) {
    TTriangleMesh copy;
    copy.copyFrom(mesh);
    t_rasterizeMeshToVolume(W, H, D, copy, extent, out.data());
    const int lo[3] = {0, 0, 0}, hi[3] = {W - 1, H - 1, D - 1};
    forVoxelsNearMesh(W, H, D, extent, mesh, kOnSurfaceTolerance, lo, hi, [](size_t) { return true; },
                      [&](size_t i) { out[i] |= kRefOnEntrySurface; });
  }
  for (size_t i = 0; i < n; ++i) {
    if (entryLabels && t_refWasInside(entryLabels[i])) out[i] |= kRefEntryRegion;
    if (mask && mask[i] != 0 && mask[i] != targetId) out[i] |= kRefOtherRegion;
  }
}

std::vector<TVec3> t_refMovedPoints(const TTriangleMesh& mesh, const TPoints& initialPositions,
                                    const double voxelSize[3]) {
  const int n = std::min(mesh.vertexCount, static_cast<int>(initialPositions.size()));
  std::vector<uint8_t> moved(std::max(n, 0), 0);
  for (int i = 0; i < n; ++i) {
    double d2 = 0;
    for (int k = 0; k < 3; ++k) {
      const double d = (mesh.verts[i][k] - initialPositions[i][k]) / (voxelSize[k] > 0 ? voxelSize[k] : 1.0);
      d2 += d * d;
    }
    moved[i] = d2 >= 0.25;
  }
  std::vector<TVec3> out;
  for (int t = 0; t < mesh.polyCount && t < static_cast<int>(mesh.polys.size()); ++t) {
    const TPolyIdx& p = mesh.polys[t];
    bool valid = true, any = false;
    for (int v : p) {
      valid = valid && v >= 0 && v < n;
      any = any || (valid && moved[v]);
    }
    if (!valid || !any) continue;
    for (int v : p) out.push_back(initialPositions[v]);
    for (int v : p) out.push_back(mesh.verts[v]);
  }
  return out;
}

TRefEraseMarks t_refEraseDropped(int W, int H, int D, const double extent[3], const TTriangleMesh& before,
                                 const TTriangleMesh& after, const uint8_t* labels, const std::vector<uint8_t>& record) {
  TRefEraseMarks out;
  const size_t n = static_cast<size_t>(std::max(W, 0)) * std::max(H, 0) * std::max(D, 0);
  if (n == 0 || !labels || record.size() != n) return out;
  auto inRegion = [&](size_t i) { return labels[i] == 4 || labels[i] == 6; };
  // One byte a voxel: inside the surface before, inside the surface after, then what the walk
  // found: a voxel of the region (now or at entry) outside the surface after that it has not
  // reached yet, one it reached from the dropped voxels (or one of them), one it reached from the
  // inside after.
  enum : uint8_t { kBefore = 1, kAfter = 2, kOpen = 4, kDrop = 8, kKeep = 16 };
  std::vector<uint8_t> b(n, 0);
  {
    // The extent the relabelling rasterises with (its pitch the same to the last bit).
    const int dims[3] = {W, H, D};
    double ext[3];
    for (int k = 0; k < 3; ++k) ext[k] = extent[k] > 0 ? extent[k] : dims[k];
    TTriangleMesh copy;
    copy.copyFrom(before);
    t_rasterizeMeshBits(W, H, D, copy, ext, b.data(), kBefore);
    copy.copyFrom(after);
    t_rasterizeMeshBits(W, H, D, copy, ext, b.data(), kAfter);
  }
  const size_t WW = size_t(W), WH = WW * size_t(H);
  // Both fronts go one step (of 26 neighbours) at a time, the dropped one first: a voxel as near to
  // both goes with the dropped part.
  std::vector<size_t> drop, keep, next;
  for (size_t i = 0; i < n; ++i) {
    if ((b[i] & (kBefore | kAfter)) == kBefore) {
      b[i] |= kDrop;
      drop.push_back(i);
    } else if (!(b[i] & kAfter) && (inRegion(i) || (record[i] & kRefEntryRegion))) {
      b[i] |= kOpen;
    }
  }
  auto neighbours = [&](size_t i, auto&& f) {
    const int x = int(i % WW), y = int((i / WW) % size_t(H)), z = int(i / WH);
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int X = x + dx, Y = y + dy, Z = z + dz;
          if (X < 0 || Y < 0 || Z < 0 || X >= W || Y >= H || Z >= D) continue;
          f(size_t(X) + WW * size_t(Y) + WH * size_t(Z));
        }
  };
  // The inside after where it touches the region outside it.
  for (size_t i = 0; i < n; ++i)
    if (b[i] & kOpen)
      neighbours(i, [&](size_t j) {
        if ((b[j] & (kAfter | kKeep)) == kAfter) {
          b[j] |= kKeep;
          keep.push_back(j);
        }
      });
  auto step = [&](std::vector<size_t>& front, uint8_t mark) {
    next.clear();
    for (size_t i : front)
      neighbours(i, [&](size_t j) {
        if ((b[j] & (kOpen | kDrop | kKeep)) != kOpen) return;
        b[j] |= mark;
        next.push_back(j);
      });
    front.swap(next);
  };
  while (!drop.empty()) {
    step(drop, kDrop);
    step(keep, kKeep);
  }
  int* lo = out.lo;
  int* hi = out.hi;
  for (int k = 0; k < 3; ++k) lo[k] = INT32_MAX, hi[k] = -1;
  for (size_t i = 0; i < n; ++i) {
    if (!(b[i] & kDrop)) {
      // What the relabelling after the erase must not bring back outside the surface: the
      // region's voxels at entry that are out of it now, outside the surface after and not dropped.
      if (!(b[i] & kAfter) && (record[i] & (kRefEntryRegion | kRefDropped)) == kRefEntryRegion && !inRegion(i))
        out.keepOut.push_back(i);
      continue;
    }
    const int v[3] = {int(i % WW), int((i / WW) % size_t(H)), int(i / WH)};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
  }
  if (hi[0] < 0) {
    for (int k = 0; k < 3; ++k) lo[k] = 0, hi[k] = -1;
    return out;
  }
  const int bd[3] = {hi[0] - lo[0] + 1, hi[1] - lo[1] + 1, hi[2] - lo[2] + 1};
  out.bits.assign(size_t(bd[0]) * bd[1] * bd[2], 0);
  size_t m = 0;
  for (int z = lo[2]; z <= hi[2]; ++z)
    for (int y = lo[1]; y <= hi[1]; ++y)
      for (int x = lo[0]; x <= hi[0]; ++x, ++m) out.bits[m] = (b[size_t(x) + WW * size_t(y) + WH * size_t(z)] & kDrop) != 0;
  return out;
}

void t_refApplyEraseMarks(const TRefEraseMarks& marks, int W, int H, std::vector<uint8_t>& record) noexcept {
  const int* lo = marks.lo;
  const int* hi = marks.hi;
  if (hi[0] < lo[0] || hi[1] < lo[1] || hi[2] < lo[2] || W <= 0 || H <= 0) return;
  const int bd[3] = {hi[0] - lo[0] + 1, hi[1] - lo[1] + 1, hi[2] - lo[2] + 1};
  if (marks.bits.size() != size_t(bd[0]) * bd[1] * bd[2]) return;
  if (record.size() < size_t(hi[0]) + size_t(W) * (hi[1] + size_t(H) * hi[2]) + 1) return;
  size_t i = 0;
  for (int z = lo[2]; z <= hi[2]; ++z)
    for (int y = lo[1]; y <= hi[1]; ++y)
      for (int x = lo[0]; x <= hi[0]; ++x, ++i)
        if (marks.bits[i]) record[x + size_t(W) * (y + size_t(H) * z)] |= kRefDropped;
}

void t_refMarkDropped(const std::vector<size_t>& voxels, std::vector<uint8_t>& record) noexcept {
  for (size_t i : voxels)
    if (i < record.size()) record[i] |= kRefDropped;
}

void t_refLabelsToCutFlags(const uint8_t* labels, size_t n, uint8_t* flags) {
  for (size_t i = 0; i < n; ++i) flags[i] = (labels[i] == 0 || labels[i] == 2) ? 1 : 255;
}

void t_refLabelsFromCutFlags(const uint8_t* flags, size_t n, uint8_t* labels) {
  for (size_t i = 0; i < n; ++i) labels[i] = t_refLabel(labels[i], flags[i] == 255);
}

void t_commitRefLabels(const uint8_t* labels, size_t n, uint8_t* mask, int targetId, bool touched[256]) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t l = labels[i];
    if (l == 2) {
      mask[i] = 0;
    } else if (l == 4 || l == 6) {
      if (mask[i] != targetId) touched[mask[i]] = true;
      mask[i] = static_cast<uint8_t>(targetId);
    }
  }
  touched[0] = false;
}
