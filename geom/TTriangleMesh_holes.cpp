// Hole filling of TTriangleMesh: boundary loops, fans and patches grown on a staggered
// grid in the best-fit plane of the loop.
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>

#include "geom/TTriangleMesh.h"
#include "geom/matrix3.h"

namespace {

// Boundary edges around v, in ring order.
void boundaryEdgesAt(const TTriangleMesh& m, int v, std::vector<int>& out) {
  // Only ring edges that lack a triangle on one side are kept, and they stay in the order
  // getRingEdges returns them.
  std::vector<int> ring;
  m.getRingEdges(v, ring);
  out.clear();
  for (int e : ring)
    if (m.edges[e].isBoundary()) out.push_back(e);
}

// The number of edges with a missing triangle; fillHoleAndFair compares it with the hole's vertex
// count.
int countBoundaryEdges(const TTriangleMesh& m) {
  int n = 0;
  for (const TMeshEdge& e : m.edges)
    if (e.isBoundary()) ++n;
  return n;
}

// Fixed seed: the same hole is always closed the same way.
constexpr unsigned kPatchSeed = 20061u;

}  // namespace

// The walk fills the lists so that loopEdges[k] joins loopVerts[k] and loopVerts[(k+1) mod n]. s
// is not repeated at the end, so a hole with three vertices gives three of each.
bool TTriangleMesh::traceBoundaryLoop(int s, std::vector<int>& loopVerts, std::vector<int>& loopEdges) const {
  loopVerts.clear();
  loopEdges.clear();
  if (!validVertex(s)) return false;
  // The walk around a vertex sees only the fan that holds its first edge; where two
  // holes meet in one vertex it would miss the other fan.  Counting boundary edges over
  // the whole table catches that vertex.
  std::vector<int> count(vertexCount, 0);
  for (const TMeshEdge& e : edges)
    if (e.isBoundary()) ++count[e.vert0], ++count[e.vert1];
  // A vertex with no boundary edge, or one the ring walk does not see as a boundary vertex, gives
  // false with both lists empty.
  if (count[s] == 0 || !isBoundaryVertex(s)) return false;
  loopVerts.push_back(s);
  std::vector<int> bnd;
  boundaryEdgesAt(*this, s, bnd);
  // The start must have exactly two boundary edges both in its ring and in the whole table; a
  // vertex where two holes touch has four and is refused.
  if (bnd.size() != 2 || count[s] != 2) {
    fprintf(stderr, "strange ! 789asfd21\n");
    loopVerts.clear();
    return false;
  }
  {
    // The walk direction comes from the triangle on bnd[0]. x = (o - s) × n lies in that
    // triangle's plane, across the edge. The sign of (t - s)·x tells on which side of the edge the
    // third corner t lies. Example: T = (s, o, t) with s at the origin, o = (1,0,0) and t =
    // (0,1,0) gives n = (0,0,1), x = (0,-1,0) and a dot product of -1, so the walk starts along
    // bnd[1].
    const TMeshEdge& B0 = edges[bnd[0]];
    const int P = B0.polyA != -1 ? B0.polyA : B0.polyB;
    const TPolyIdx& T = polys[P];
    double a[3], b[3], n[3];
    t_sub3(verts[T[1]], verts[T[0]], a);
    t_sub3(verts[T[2]], verts[T[0]], b);
    t_cross3(a, b, n);
    t_normalize3(n);
    const int o = B0.otherVert(s);
    int t = T[0];
    for (int k = 0; k < 3; ++k)
      if (T[k] != B0.vert0 && T[k] != B0.vert1) t = T[k];
    double ts[3], os[3], x[3];
    t_sub3(verts[t], verts[s], ts);
    t_sub3(verts[o], verts[s], os);
    t_cross3(os, n, x);
    const int first = t_dot3(ts, x) >= 0.0 ? bnd[0] : bnd[1];
    loopEdges.push_back(first);
    loopVerts.push_back(edges[first].otherVert(s));
  }
  if (static_cast<int>(loopVerts.size()) > vertexCount) return false;
  for (;;) {
    const int last = loopVerts.back();
    boundaryEdgesAt(*this, last, bnd);
    // Every vertex passed must also have exactly two boundary edges; on failure the partly filled
    // lists are returned as they are.
    if (bnd.size() != 2 || count[last] != 2) {
      fprintf(stderr, "strange ! 789asfd21\n");
      return false;
    }
    // Goes on along the boundary edge that did not bring the walk here.
    const int next = bnd[0] != loopEdges.back() ? bnd[0] : bnd[1];
    loopEdges.push_back(next);
    const int o = edges[next].otherVert(last);
    if (o == s) return true;
    loopVerts.push_back(o);
    // A loop can hold no more vertices than the mesh has, so a walk that never returns to s ends
    // here with false.
    if (static_cast<int>(loopVerts.size()) > vertexCount) return false;
  }
}

bool TTriangleMesh::fillHoles(int s) {
  fprintf(stderr, "startFilling Hole\n");
  std::vector<int> L, LE;
  // When no loop can be traced, the mesh is left untouched.
  if (!traceBoundaryLoop(s, L, LE)) return false;
  const int n = static_cast<int>(L.size());
  if (n < 3) return false;

  // The new surface is assembled in copies; the triangles added by the fill are those at index
  // polys.size() and above in T.
  std::vector<TVec3> V = verts;
  std::vector<TPolyIdx> T = polys;
  bool added = false;
  // A hole round a lone triangle (every edge of it on the border) is not closed by a second
  // triangle on the same corners, which would make no surface, but by a fan as a larger hole is:
  // a flat closed piece.
  bool lone = false;
  // The hole is a lone triangle only if some existing triangle has all three loop vertices as its
  // corners.
  if (n == 3)
    for (const TPolyIdx& t : polys) {
      int shared = 0;
      for (int v : t) shared += v == L[0] || v == L[1] || v == L[2];
      lone = lone || shared == 3;
    }
  if (n == 3 && !lone) {
    fprintf(stderr, " fill hole by TRIANGLE !!!!!!!!!!!!!!!!!\n");
    T.push_back({L[0], L[1], L[2]});
    added = true;
  } else if (n < 10) {
    fprintf(stderr, " fill hole by SINGLE POINT !!!!!!!!!!!!!!!!!\n");
    TPoints loop;
    for (int v : L) loop.push_back(verts[v]);
    double c[3];
    t_centroid(loop, c);
    const int ci = static_cast<int>(V.size());
    V.emplace_back(c[0], c[1], c[2]);
    for (int k = 0; k < n; ++k) T.push_back({ci, L[(k + n - 1) % n], L[k]});
    added = true;
  } else {
    fprintf(stderr, " fill hole by  PATCH !!!!!!!!!!!!!!!!!\n");
    TPoints Q;
    for (int v : L) Q.push_back(verts[v]);
    double e1[3], e2[3], normal[3];
    t_fitPlanePCA(Q, e1, e2, normal);
    double zAxis[3] = {0.0, 0.0, 1.0};
    double M[16], Minv[16];
    t_rotMatBetweenVectors(M, normal, zAxis);
    for (int i = 0; i < 16; ++i) Minv[i] = M[i];
    t_inverse4x4(Minv);
    double g[3];
    t_centroid(Q, g);
    // Each loop point is moved by -g and turned with the rotation part of M, so the best-fit
    // normal becomes z; z is then dropped, which gives a flat loop in the xy plane.
    for (TVec3& q : Q) {
      const double x = q[0] - g[0], y = q[1] - g[1], z = q[2] - g[2];
      q.set(M[0] * x + M[4] * y + M[8] * z, M[1] * x + M[5] * y + M[9] * z, 0.0);
    }
    // The grid step is the loop length shared over n-1 pieces; for example, a length of 10 with 11
    // vertices gives a step of 1.
    const double step = t_polylineLength(Q) / (n - 1);
    TTriangleMesh patch;
    std::vector<int> B;
    // The patch is used only when its boundary has exactly n vertices; B[k] is then the patch
    // vertex matched with hole vertex L[k].
    if (step > 0.0 && patch.fillHoleAndFair(Q, step, B) && static_cast<int>(B.size()) == n) {
      std::vector<int> map(patch.vertexCount, -1);
      // Matched boundary vertices reuse the hole's own vertices, which stitches the patch to the
      // surface. Only interior patch vertices become new points.
      for (int k = 0; k < n; ++k) map[B[k]] = L[k];
      for (int i = 0; i < patch.vertexCount; ++i) {
        if (map[i] != -1) continue;
        const TVec3& p = patch.verts[i];
        // Interior points are turned back with Minv, including its translation column, and then
        // moved by +g into place.
        const double x = Minv[0] * p[0] + Minv[4] * p[1] + Minv[8] * p[2] + Minv[12] + g[0];
        const double y = Minv[1] * p[0] + Minv[5] * p[1] + Minv[9] * p[2] + Minv[13] + g[1];
        const double z = Minv[2] * p[0] + Minv[6] * p[1] + Minv[10] * p[2] + Minv[14] + g[2];
        map[i] = static_cast<int>(V.size());
        V.emplace_back(x, y, z);
      }
      for (const TPolyIdx& P : patch.polys) T.push_back({map[P[0]], map[P[1]], map[P[2]]});
      added = !patch.polys.empty();
    } else {
      fprintf(stderr, "the patch does not fit the hole; nothing is added\n");
    }
  }
  // The patch must run round the hole the other way than the surface beside it: where it runs
  // the same way along the hole's first edge, every triangle it added is turned over.
  if (added) {
    auto runs = [](const TPolyIdx& t, int a, int b) {
      for (int k = 0; k < 3; ++k)
        if (t[k] == a && t[(k + 1) % 3] == b) return true;
      return false;
    };
    auto holds = [](const TPolyIdx& t, int a, int b) {
      return (t[0] == a || t[1] == a || t[2] == a) && (t[0] == b || t[1] == b || t[2] == b);
    };
    // LE[0] joins L[0] and L[1]. Its one surface triangle sets the direction the patch must not
    // repeat along that edge.
    const TMeshEdge& E = edges[LE[0]];
    const int P = E.polyA != -1 ? E.polyA : E.polyB;
    const bool surfaceForward = P >= 0 && runs(polys[P], L[0], L[1]);
    for (size_t t = polys.size(); t < T.size(); ++t) {
      if (!holds(T[t], L[0], L[1])) continue;
      // Only the first new triangle holding both L[0] and L[1] is tested. Example: the surface
      // triangle (L0,L1,x) runs forward and the fan triangle (c,L0,L1) does too, so every new
      // triangle has corners 1 and 2 swapped, which turns (c,L0,L1) into (c,L1,L0).
      if (runs(T[t], L[0], L[1]) == surfaceForward)
        for (size_t u = polys.size(); u < T.size(); ++u) std::swap(T[u][1], T[u][2]);
      break;
    }
  }
  // A patch that meets the surface where it should not (a triangle the surface already has, an
  // edge of three triangles) leaves no mesh to go on with: nothing is filled then.
  if (!initFromVertsPolys(V, T)) {
    fprintf(stderr, "the filled hole leaves no closed surface; nothing is filled\n");
    return false;
  }
  fprintf(stderr, "finish Hole filling \n");
  return added;
}

bool TTriangleMesh::createPatch(const TPoints& loop, double s) {
  fprintf(stderr, "start pach creation\n");
  // Fewer than three loop points, or a step that is zero, negative or NaN, clears the mesh. The
  // negated comparison also catches NaN.
  if (loop.size() < 3 || !(s > 0.0)) {
    clear();
    return false;
  }
  double minx = 100000, miny = 100000, maxx = -100000, maxy = -100000;
  for (const TVec3& p : loop) {
    minx = std::min(minx, p[0]);
    miny = std::min(miny, p[1]);
    maxx = std::max(maxx, p[0]);
    maxy = std::max(maxy, p[1]);
  }
  // The grid reaches 4 steps past the loop's box on every side. Example: x in [0,10] with s = 1
  // gives minx = -4 and W = (10+4+4)/1 = 18 columns.
  minx -= 4 * s;
  miny -= 4 * s;
  const int W = static_cast<int>((maxx + 4 * s - minx) / s);
  const int H = static_cast<int>((maxy + 4 * s - miny) / s);
  if (W < 2 || H < 2) {
    clear();
    return false;
  }
  auto gridPoint = [&](int r, int x) {
    // Even rows are shifted by +s/4 and odd rows by -s/4, so neighbouring rows are offset by half
    // a step.
    const double o = (r % 2 == 0) ? s / 4 : -s / 4;
    return TVec3(minx + x * s + o, miny + r * s, 0.0);
  };
  // Flag values: 0 is not yet decided, 1 is a kept cell (near the loop or inside it), and -1 is
  // outside.
  std::vector<int> flag(static_cast<size_t>(W) * H, 0);
  auto F = [&](int r, int x) -> int& { return flag[static_cast<size_t>(r) * W + x]; };
  const int nl = static_cast<int>(loop.size());

#pragma omp parallel for schedule(static) if (W * H > 4096)
  for (int r = 0; r < H; ++r)
    for (int x = 0; x < W; ++x) {
      const TVec3 p = gridPoint(r, x);
      for (int k = 0; k < nl; ++k) {
        if (t_distPointSegment2D(p, loop[(k + nl - 1) % nl], loop[k]) < s + 0.0001) {
          F(r, x) = 1;
          break;
        }
      }
    }

  bool ccw = false, orientationKnown = false;
  // Within each row, every run of undecided cells takes the inside test of its first cell; the
  // runs are separated by cells already marked near the loop. The winding sum of the first inside
  // point decides ccw.
  for (int r = 0; r < H; ++r) {
    int x = 0;
    while (x < W) {
      if (F(r, x) != 0) {
        ++x;
        continue;
      }
      double sum;
      const TVec3 p = gridPoint(r, x);
      const int val = t_isPointInLoop(p, loop, sum) ? 1 : -1;
      if (val == 1 && !orientationKnown) {
        ccw = sum > 0.0;
        orientationKnown = true;
      }
      while (x < W && F(r, x) == 0) F(r, x++) = val;
    }
  }

  // A kept cell with exactly two kept neighbours among its six is dropped, and this repeats until
  // no change is made. Cells in the frame's outer rows and columns are never examined.
  bool changed = true;
  while (changed) {
    changed = false;
    for (int r = 1; r < H - 1; ++r)
      for (int x = 1; x < W - 1; ++x) {
        if (F(r, x) != 1) continue;
        int cnt = (F(r, x - 1) == 1) + (F(r, x + 1) == 1) + (F(r - 1, x) == 1) + (F(r + 1, x) == 1);
        // Odd rows sit half a step left of even rows. Their diagonal neighbours are therefore at
        // x-1, and those of even rows at x+1.
        if (r % 2 == 1) cnt += (F(r - 1, x - 1) == 1) + (F(r + 1, x - 1) == 1);
        else cnt += (F(r - 1, x + 1) == 1) + (F(r + 1, x + 1) == 1);
        if (cnt == 2) {
          F(r, x) = -1;
          changed = true;
        }
      }
  }

  // Kept cells are numbered in row-major order as vertices of the patch.
  std::vector<int> index(flag.size(), -1);
  std::vector<TVec3> V;
  for (int r = 0; r < H; ++r)
    for (int x = 0; x < W; ++x)
      if (F(r, x) == 1) {
        index[static_cast<size_t>(r) * W + x] = static_cast<int>(V.size());
        V.push_back(gridPoint(r, x));
      }
  auto I = [&](int r, int x) { return index[static_cast<size_t>(r) * W + x]; };
  std::vector<TPolyIdx> T;
  auto tri = [&](int r0, int x0, int r1, int x1, int r2, int x2) {
    const int a = I(r0, x0), b = I(r1, x1), c = I(r2, x2);
    // A triangle is added only when all three of its corners are kept cells.
    if (a >= 0 && b >= 0 && c >= 0) T.push_back({a, b, c});
  };
  for (int r = 0; r < H - 1; ++r) {
    if (r % 2 == 0) {
      for (int x = 0; x < W - 1; ++x) {
        tri(r, x, r + 1, x + 1, r + 1, x);
        tri(r, x, r, x + 1, r + 1, x + 1);
      }
    } else {
      for (int x = 1; x < W; ++x) {
        tri(r, x, r + 1, x - 1, r, x - 1);
        tri(r, x, r + 1, x, r + 1, x - 1);
      }
    }
  }
  if (T.empty()) {
    clear();
    return false;
  }
  if (!initFromVertsPolys(V, T)) {
    clear();
    return false;
  }
  // The patch is flipped when the loop's winding sum was not positive, and also when no inside
  // cell was found, since ccw then stays false.
  if (!ccw) flipOrientation();
  return true;
}

bool TTriangleMesh::fillHoleAndFair(const TPoints& loop, double s, std::vector<int>& out) {
  out.clear();
  if (!createPatch(loop, s)) return false;
  const int n = static_cast<int>(loop.size());
  // A fresh generator with the fixed seed makes the same hole give the same patch every time.
  std::mt19937 rng(kPatchSeed);
  auto pickBoundaryEdge = [&]() {
    std::vector<int> bnd;
    for (int e = 0; e < edgeCount; ++e)
      if (edges[e].isBoundary()) bnd.push_back(e);
    if (bnd.empty()) return -1;
    std::uniform_int_distribution<size_t> pick(0, bnd.size() - 1);
    return bnd[pick(rng)];
  };

  // A collapse can be refused or can leave a mesh that fails its checks; such attempts
  // are undone and retried, with a bound so that the loop always ends.
  int m = countBoundaryEdges(*this);
  // One budget is shared by both loops. Example: m = 30 and n = 20 allow 20·10 + 200 = 400
  // attempts.
  int budget = 20 * std::abs(m - n) + 200;
  while (m > n && budget-- > 0) {
    const int e = pickBoundaryEdge();
    if (e < 0) break;
    // A full copy is taken before each collapse. collapseBoundaryEdge rebuilds the mesh even when
    // that rebuild fails, so isValid is checked as well.
    TTriangleMesh keep(*this);
    if (!collapseBoundaryEdge(e) || !isValid) {
      copyFrom(keep);
      continue;
    }
    m = countBoundaryEdges(*this);
  }
  while (m < n && budget-- > 0) {
    const int e = pickBoundaryEdge();
    if (e < 0) break;
    double mid[3];
    for (int k = 0; k < 3; ++k) mid[k] = 0.5 * (verts[edges[e].vert0][k] + verts[edges[e].vert1][k]);
    int nv;
    // Splits at the edge's midpoint to lengthen the boundary; the first refused split stops
    // growth.
    if (!splitEdge(e, mid, nv)) break;
    m = countBoundaryEdges(*this);
  }
  if (m != n) {
    fprintf(stderr, "the patch boundary has %d edges, the hole %d\n", m, n);
    return false;
  }

  int start = -1;
  double best = 0.0;
  std::vector<uint8_t> onBoundary(vertexCount, 0);
  for (const TMeshEdge& e : edges)
    if (e.isBoundary()) onBoundary[e.vert0] = onBoundary[e.vert1] = 1;
  // The boundary vertex nearest loop[0] becomes the start of the match.
  for (int v = 0; v < vertexCount; ++v) {
    if (!onBoundary[v]) continue;
    const double d = t_dist3(verts[v], loop[0]);
    if (start == -1 || d < best) {
      best = d;
      start = v;
    }
  }
  std::vector<int> b, be;
  if (start == -1 || !traceBoundaryLoop(start, b, be) || static_cast<int>(b.size()) != n) return false;
  out.resize(n);
  out[0] = b[0];
  // Reverses the walk but keeps the start first. Example: b = [s,p,q,r] gives out = [s,r,q,p].
  for (int k = 1; k < n; ++k) out[k] = b[n - k];
  return true;
}

bool TTriangleMesh::collapseBoundaryEdge(int e) {
  if (!validEdge(e)) return false;
  const TMeshEdge E = edges[e];
  // Requires exactly one triangle on the edge.
  if ((E.polyA == -1) == (E.polyB == -1)) return false;
  const int P = E.polyA != -1 ? E.polyA : E.polyB;
  for (int k = 0; k < 3; ++k) {
    const int v = polys[P][k];
    // Each corner of that triangle needs a valence of at least 3 on the boundary, or 4 inside.
    const int need = isBoundaryVertex(v) ? 3 : 4;
    if (getValence(v) < need) return false;
  }
  const int a = E.vert0, b = E.vert1;
  std::vector<TVec3> V;
  V.reserve(vertexCount - 1);
  for (int i = 0; i < vertexCount; ++i) {
    if (i == b) continue;
    TVec3 p = verts[i];
    if (i == a)
      for (int k = 0; k < 3; ++k) p[k] = 0.5 * (verts[a][k] + verts[b][k]);
    V.push_back(p);
  }
  std::vector<TPolyIdx> T;
  T.reserve(polyCount - 1);
  for (int i = 0; i < polyCount; ++i) {
    if (i == P) continue;
    TPolyIdx t = polys[i];
    for (int k = 0; k < 3; ++k) {
      // b is first replaced by a, and then every index above b drops by one. Example: with b = 5
      // and a = 2, corner 5 becomes 2 and corner 7 becomes 6.
      if (t[k] == b) t[k] = a;
      if (t[k] > b) --t[k];
    }
    T.push_back(t);
  }
  // The result of the rebuild is not checked here; callers read isValid.
  initFromVertsPolys(V, T);
  return true;
}
