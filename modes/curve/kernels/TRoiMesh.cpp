/*
 * Builds and solves the sparse least-squares systems that deform an ROI patch of a surface toward
 * fiber constraints. init turns vertices and triangles into the patch mesh, fixes boundary and
 * isolated vertices, stores each free vertex's umbrella Laplacian at its reference position and
 * builds M0, M1 = M0·M0ᵀ and the copies M2 and M3. The constraint adders put their weights into M3
 * (and M2) and mark those factors stale, and ensureFactors factorises them when they are needed.
 * The three deform entry points save the positions and run iterate in a mode (1 fiber blend, 2
 * Laplacian preserving, 3 curvature flow), which repeatedly solves M3 for new positions. They put
 * the saved positions back when a solve fails or the patch leaves its box.
 */
#include "modes/curve/kernels/TRoiMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

// Adds v to entry (r, c) only where that entry already exists. The row list is searched by binary
// search, so it must stay sorted by column. An out-of-range or absent entry leaves the matrix
// untouched and returns false. When the compressed fields exist, the same entry there is updated
// too, so both copies agree.
bool t_addToSparseEntry(TSparseMatrix& m, int r, int c, double v) {
  if (r < 0 || r >= m.nRows || c < 0 || c >= m.nCols) return false;
  auto& row = m.rowLists[r];
  auto it = std::lower_bound(row.begin(), row.end(), c,
                             [](const TSparseEntry& e, int col) { return e.col < col; });
  if (it == row.end() || it->col != c) return false;
  it->val += v;
  if (m.colIdx) {
    for (int k = m.rowPtr[r]; k < m.rowPtr[r + 1]; ++k)
      if (m.colIdx[k] == c) {
        m.values[k] += v;
        break;
      }
  }
  return true;
}

// Exchanges every member, including the matrices, the right-hand sides and the factorisation
// flags, so the two patches trade their whole states.
void TRoiMesh::swap(TRoiMesh& o) noexcept {
  curvature.swap(o.curvature);
  refLaplacian.swap(o.refLaplacian);
  vertArea.swap(o.vertArea);
  fixedFlags.swap(o.fixedFlags);
  edgeConstraints.swap(o.edgeConstraints);
  vertConstraints.swap(o.vertConstraints);
  M0.swap(o.M0);
  M1.swap(o.M1);
  M2.swap(o.M2);
  M3.swap(o.M3);
  for (int k = 0; k < 3; ++k) {
    rhs[k].swap(o.rhs[k]);
    sol[k].swap(o.sol[k]);
  }
  blend.swap(o.blend);
  std::swap(luReady, o.luReady);
  mesh.swap(o.mesh);
  std::swap(m_m1Regularised, o.m_m1Regularised);
  for (int k = 0; k < 4; ++k) std::swap(m_factored[k], o.m_factored[k]);
}

// With the matrices reset, ensureFactors fails until init or buildSystems builds them again.
void TRoiMesh::clear() {
  mesh.clear();
  curvature.clear();
  refLaplacian.clear();
  vertArea.clear();
  fixedFlags.clear();
  edgeConstraints.clear();
  vertConstraints.clear();
  M0.reset();
  M1.reset();
  M2.reset();
  M3.reset();
  for (auto& v : rhs) v.clear();
  for (auto& v : sol) v.clear();
  blend.clear();
  luReady = false;
  m_m1Regularised = false;
  for (bool& f : m_factored) f = false;
}

bool TRoiMesh::init(const TPoints& verts, const std::vector<TPolyIdx>& polys, const TPoints& refPositions,
                    const std::vector<int>& map) {
  clear();
  // An empty vertex list skips the build and leaves an empty patch with 0×0 systems. A failed
  // build leaves the mesh cleared, builds no systems and returns false.
  if (!verts.empty() && !mesh.initFromVertsPolys(verts, polys)) {
    mesh.clear();
    return false;
  }
  const int n = mesh.vertexCount;
  // Every vertex's ring is read below, so the ring lists are rebuilt when their count does not
  // match the vertex count.
  if (static_cast<int>(mesh.rings.size()) != n) mesh.updateRingLists();

  fixedFlags.assign(n, 0);
  // Vertices on a boundary edge are fixed: solvePositions never writes them, so they hold the
  // patch's rim in place.
  for (const TMeshEdge& e : mesh.edges)
    if (e.isBoundary()) {
      if (e.vert0 >= 0 && e.vert0 < n) fixedFlags[e.vert0] = 1;
      if (e.vert1 >= 0 && e.vert1 < n) fixedFlags[e.vert1] = 1;
    }
  // A vertex that no triangle of the patch reaches has no Laplacian: it is held where it is.
  for (int i = 0; i < n; ++i)
    if (mesh.rings[i].empty()) fixedFlags[i] = 1;

  // map gives each patch vertex its index in refPositions. A missing or out-of-range index falls
  // back to the vertex's current position.
  auto ref = [&](int i) -> TVec3 {
    const int k = i < static_cast<int>(map.size()) ? map[i] : -1;
    if (k >= 0 && k < static_cast<int>(refPositions.size())) return refPositions[k];
    return mesh.verts[i];
  };
  refLaplacian.assign(n, TVec3());
  for (int i = 0; i < n; ++i) {
    const auto& ring = mesh.rings[i];
    if (ring.empty()) continue;
    const TVec3 p = ref(i);
    double mean[3] = {0, 0, 0};
    for (int j : ring) {
      const TVec3 q = ref(j);
      for (int k = 0; k < 3; ++k) mean[k] += q[k];
    }
    // This is the umbrella Laplacian: the vertex minus the mean of its ring. For example, (0,0,1)
    // with ring (1,0,0), (−1,0,0), (0,1,0), (0,−1,0) gives (0,0,1).
    for (int k = 0; k < 3; ++k) refLaplacian[i][k] = p[k] - mean[k] / static_cast<double>(ring.size());
  }
  buildSystems();
  return true;
}

void TRoiMesh::buildSystems() {
  const int n = mesh.vertexCount;
  M0.reset();
  M1.reset();
  M2.reset();
  M3.reset();
  for (auto& v : rhs) v.assign(n, 0.0);
  for (auto& v : sol) v.assign(n, 0.0);
  blend.assign(n, 0.0);
  curvature.assign(n, 0.0);
  // This small floor keeps curvatureStep's division by the vertex area finite.
  vertArea.assign(n, 0.0001);

  // M0's rows come from the rings and the fixed flags. M1 = M0·M0ᵀ, and M2 and M3 start as copies
  // of M1 so they share its sparsity pattern. The constraint adders rely on that pattern, since
  // t_addToSparseEntry only adds to entries that already exist.
  M0 = std::make_unique<TSparseMatrix>(n, n);
  M0->buildFromRows(mesh, fixedFlags.data(), mesh.rings);
  long nnz0 = 0;
  for (const auto& r : M0->rowLists) nnz0 += static_cast<long>(r.size());
  M0->allocFields(static_cast<int>(nnz0));

  M1 = std::make_unique<TSparseMatrix>(n, n);
  const int nnz = M0->multAAt(*M1);
  M1->allocFields(nnz);
  M2 = std::make_unique<TSparseMatrix>(n, n);
  M3 = std::make_unique<TSparseMatrix>(n, n);
  M1->copyTo(*M2);
  M1->copyTo(*M3);
  luReady = false;
  m_m1Regularised = false;
  for (bool& f : m_factored) f = false;
}

// Each vertex constraint adds its weight to M3's diagonal, and solvePositions adds weight × target
// on the right, which pulls the vertex toward c.pos. Only M3's factor goes stale.
void TRoiMesh::addVertexConstraints(const std::vector<TRoiVertexConstraint>& cs) {
  for (const TRoiVertexConstraint& c : cs) {
    vertConstraints.push_back(c);
    if (M3) t_addToSparseEntry(*M3, c.vertex, c.vertex, kConstraintWeight);
  }
  luReady = false;
  m_factored[3] = false;
}

void TRoiMesh::addEdgePointConstraints(const std::vector<TRoiConstraint>& cs) {
  for (const TRoiConstraint& c : cs) {
    edgeConstraints.push_back(c);
    if (!M3 || !M2) continue;
    // The constraint point is t·a + (1−t)·b, so its squared error adds w·[t², ts; ts, s²] to the
    // a/b block. With t = 0.25 that is 0.0625w at (a,a), 0.1875w off the diagonal and 0.5625w at
    // (b,b).
    const double t = c.t, s = 1.0 - c.t;
    t_addToSparseEntry(*M3, c.a, c.a, kConstraintWeight * t * t);
    t_addToSparseEntry(*M3, c.a, c.b, kConstraintWeight * t * s);
    t_addToSparseEntry(*M3, c.b, c.a, kConstraintWeight * t * s);
    t_addToSparseEntry(*M3, c.b, c.b, kConstraintWeight * s * s);
    // M2 only gets a 1 at each end. deformByFibers solves M2 to spread constraint errors into
    // blend weights.
    t_addToSparseEntry(*M2, c.a, c.a, 1.0);
    t_addToSparseEntry(*M2, c.b, c.b, 1.0);
  }
  luReady = false;
  m_factored[2] = false;
  m_factored[3] = false;
}

void TRoiMesh::computePolygonAreas() {
  // Each vertex gets the full area of every triangle that uses it, plus 0.0001, so a vertex with
  // no triangle still has a positive area.
  vertArea.assign(mesh.vertexCount, 0.0001);
  for (int p = 0; p < mesh.polyCount; ++p) {
    const double a = t_meshPolyArea(mesh, p);
    for (int k = 0; k < 3; ++k) vertArea[mesh.polys[p][k]] += a;
  }
}

bool TRoiMesh::ensureFactors(bool needResidual) {
  if (!M1 || !M2 || !M3) return false;
  // The smoothing term is part of M1 itself: added once per build, however often the other
  // systems are factorised again.
  if (!m_m1Regularised) {
    for (int i = 0; i < mesh.vertexCount; ++i)
      if (!fixedFlags[i]) t_addToSparseEntry(*M1, i, i, kSmoothingWeight);
    m_m1Regularised = true;
    m_factored[1] = false;
  }
  // M1 and M3 are always factored; M2 is factored only when blend weights are wanted. A failed
  // factorisation stays marked undone, so the next call tries again.
  if (!m_factored[1]) m_factored[1] = M1->factorLU();
  if (!m_factored[3]) m_factored[3] = M3->factorLU();
  if (needResidual && !m_factored[2]) m_factored[2] = M2->factorLU();
  // luReady means all three systems are factored. The return value covers only the ones this
  // caller asked for.
  luReady = m_factored[1] && m_factored[2] && m_factored[3];
  return m_factored[1] && m_factored[3] && (!needResidual || m_factored[2]);
}

// Computes h as the umbrella Laplacian along the vertex normal, divided by the vertex area. It
// then smooths h by solving M1, with 0 on fixed vertices, and scales the solution back by the
// area. M1 must have been factored first.
void TRoiMesh::curvatureStep() {
  const int n = mesh.vertexCount;
  std::vector<double>& r = rhs[0];
  for (int i = 0; i < n; ++i) {
    const auto& ring = mesh.rings[i];
    double h = 0.0;
    if (!ring.empty()) {
      double lap[3];
      for (int k = 0; k < 3; ++k) {
        double s = 0.0;
        for (int j : ring) s += mesh.verts[j][k];
        lap[k] = mesh.verts[i][k] - s / static_cast<double>(ring.size());
      }
      h = t_dot3(lap, mesh.vertNormals[i]) / vertArea[i];
    }
    curvature[i] = h;
    r[i] = fixedFlags[i] ? 0.0 : kSmoothingWeight * h;
  }
  if (!M1->solveLU(r.data(), sol[0].data())) {
    // Keep the raw curvature rather than a zeroed solution.
    return;
  }
  for (int i = 0; i < n; ++i) curvature[i] = vertArea[i] * sol[0][i];
}

bool TRoiMesh::solvePositions(const TPoints& delta) {
  const int n = mesh.vertexCount;
  std::vector<double> dc(n);
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < n; ++i) dc[i] = delta[i][k];
    // For each axis, the right-hand side starts as M0 times that axis of delta.
    M0->multVec(n, dc.data(), n, rhs[k].data());
  }
  for (const TRoiVertexConstraint& c : vertConstraints) {
    if (c.vertex < 0 || c.vertex >= n) continue;
    for (int k = 0; k < 3; ++k) rhs[k][c.vertex] += kConstraintWeight * c.pos[k];
  }
  for (const TRoiConstraint& c : edgeConstraints) {
    if (c.a < 0 || c.a >= n || c.b < 0 || c.b >= n) continue;
    for (int k = 0; k < 3; ++k) {
      // These are the same t and 1−t shares that addEdgePointConstraints put into M3.
      rhs[k][c.a] += kConstraintWeight * c.t * c.pos[k];
      rhs[k][c.b] += kConstraintWeight * (1.0 - c.t) * c.pos[k];
    }
  }
  // All three axes are solved and checked before any vertex is written, so a failure on any axis
  // leaves the mesh as it was.
  for (int k = 0; k < 3; ++k)
    if (!M3->solveLU(rhs[k].data(), sol[k].data())) return false;
  // A factor of a (nearly) singular system can give infinities rather than a refusal.
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(sol[k][i])) return false;
  for (int i = 0; i < n; ++i)
    if (!fixedFlags[i]) mesh.verts[i].set(sol[0][i], sol[1][i], sol[2][i]);
  return true;
}

// Each of the kIterations rounds refreshes normals and areas, forms the mode's per-vertex delta
// and solves for positions. Positions are not put back on failure: earlier rounds may already have
// moved the mesh, so callers keep a copy.
bool TRoiMesh::iterate(int mode) {
  const int n = mesh.vertexCount;
  TPoints delta(n);
  // Where the patch may end: the box of where it starts and where the constraints pull it, as wide
  // again on every side.  A deformation that carries a vertex beyond it (or to no point at all) ran
  // away: near-degenerate triangles make the curvature target blow up from one iteration to the
  // next.
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  auto take = [&](const double* p) {
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  };
  for (const TVec3& v : mesh.verts) take(v.data());
  for (const TRoiConstraint& c : edgeConstraints) take(c.pos);
  for (const TRoiVertexConstraint& c : vertConstraints) take(c.pos);
  // reach is the widest extent of the box. For example, x from 0 to 10, y from 0 to 4 and z from 0
  // to 2 give reach 10, which allows x to lie in [−10, 20].
  const double reach = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 0.0});
  for (int it = 0; it < kIterations; ++it) {
    mesh.updateNormals();
    computePolygonAreas();
    // deformFiberMesh does not factorise first, so mode 3 factors here on the first round and
    // needs no M2.
    if (mode == 3 && it == 0 && !ensureFactors(false)) return false;
    // Mode 2 uses only the stored reference Laplacians, so it skips the curvature solve.
    if (mode != 2) curvatureStep();
    for (int i = 0; i < n; ++i) {
      if (fixedFlags[i]) {
        delta[i] = mesh.verts[i];
        continue;
      }
      const TVec3& N = mesh.vertNormals[i];
      const double h = curvature[i];
      for (int k = 0; k < 3; ++k) {
        switch (mode) {
          case 1:
            // A blend of 1 follows the curvature along the normal, and 0 keeps the reference
            // Laplacian. With blend 0.25, a quarter comes from the first and three quarters from
            // the second.
            delta[i][k] = blend[i] * h * N[k] + (1.0 - blend[i]) * refLaplacian[i][k];
            break;
          case 2:
            delta[i][k] = refLaplacian[i][k];
            break;
          default:
            delta[i][k] = h * N[k];
            break;
        }
      }
    }
    if (!solvePositions(delta)) {
      std::fputs("ROI mesh deformation: a solve failed, the patch stays as it was\n", stderr);
      return false;
    }
  }
  for (const TVec3& v : mesh.verts)
    for (int k = 0; k < 3; ++k)
      if (!(v[k] >= lo[k] - reach && v[k] <= hi[k] + reach)) {
        std::fputs("ROI mesh deformation: the patch ran away, it stays as it was\n", stderr);
        return false;
      }
  return true;
}

// Turns the distance of each edge constraint's target from its point on the reference shape into
// per-vertex blend weights, then runs mode 1.
bool TRoiMesh::deformByFibers(const std::vector<int>& map, const TPoints& refPositions,
                              const double voxelSize[3]) {
  const int n = mesh.vertexCount;
  if (n == 0) return true;
  const TPoints saved = mesh.verts;
  if (!ensureFactors(true)) return false;

  auto ref = [&](int i) -> TVec3 {
    const int k = i < static_cast<int>(map.size()) ? map[i] : -1;
    if (k >= 0 && k < static_cast<int>(refPositions.size())) return refPositions[k];
    return mesh.verts[i];
  };
  std::vector<double>& r = rhs[0];
  std::fill(r.begin(), r.end(), 0.0);
  for (const TRoiConstraint& c : edgeConstraints) {
    if (c.a < 0 || c.a >= n || c.b < 0 || c.b >= n) continue;
    const TVec3 ra = ref(c.a), rb = ref(c.b);
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double p = c.t * ra[k] + (1.0 - c.t) * rb[k];
      d2 += (c.pos[k] - p) * (c.pos[k] - p);
    }
    const double e = std::sqrt(d2);
    // Each constraint's error goes to both of its ends, and solving M2 spreads it over the patch.
    r[c.a] += e;
    r[c.b] += e;
  }
  // A failure here returns before any position has moved.
  if (!M2->solveLU(r.data(), sol[0].data())) return false;
  // Only the x voxel size sets the scale. With a scale of 2, a solution of 1 gives blend 0.5, 3
  // gives 1 and −0.2 gives 0.
  const double scale = kBlendVoxels * voxelSize[0];
  for (int i = 0; i < n; ++i) {
    const double s = sol[0][i];
    if (s < 0.0) blend[i] = 0.0;
    else if (s <= scale) blend[i] = scale > 0.0 ? s / scale : 0.0;
    else blend[i] = 1.0;
  }
  if (!iterate(1)) {
    // iterate may have moved the patch over several rounds before it failed; the saved positions
    // undo all of them.
    mesh.verts = saved;
    return false;
  }
  return true;
}

bool TRoiMesh::deformLaplacianPreserving(const std::vector<int>& map, const TPoints& refPositions,
                                         const double voxelSize[3]) {
  (void)voxelSize;
  // An empty patch counts as deformed.
  if (mesh.vertexCount == 0) return true;
  const TPoints saved = mesh.verts;
  if (!ensureFactors(true)) return false;
  if (!iterate(2)) {
    mesh.verts = saved;
    return false;
  }
  return true;
}

bool TRoiMesh::deformFiberMesh() {
  if (mesh.vertexCount == 0) return true;
  const TPoints saved = mesh.verts;
  // iterate factors M1 and M3 itself on its first round in this mode.
  if (!iterate(3)) {
    mesh.verts = saved;
    return false;
  }
  return true;
}
