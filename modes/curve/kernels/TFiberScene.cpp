/*
 * Holds the state of fiber-based surface editing: a region triangle mesh with its initial vertex
 * positions, new fibers being edited, stored fibers, cross points that join them, and an ROI mesh
 * cut from the region around the new fibers with index maps in both directions.
 * createFibersAndRoiMesh remeshes the region, builds new fibers from a window stroke, links cross
 * points, extracts the ROI and adds its constraints. Drag, over-draw and rub edits then move fiber
 * points, refresh constraint positions and call updateRoiMeshByNewFiberShape, which deforms the
 * ROI and copies its vertices back into the region mesh. Erasing a new fiber is built on copies
 * and swapped in. Undo copies or takes out chosen parts and swaps them back.
 */
#include "modes/curve/kernels/TFiberScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Progress.h"

// initialPositions holds the reference shape: remesh carries it over to new indices, and the ROI
// is built and deformed against it.
void TFiberScene::setRegionMesh(const TTriangleMesh& mesh) {
  regionMesh.copyFrom(mesh);
  initialPositions = regionMesh.verts;
}

void TFiberScene::clearAllFibers() {
  // New fibers go first, so that cross points tied to them are resolved before every cross point
  // is dropped.
  clearNewFibers();
  storedFibers.clear();
  crossPoints.clear();
}

void TFiberScene::release() noexcept {
  targetId = -1;
  // Swapping each container with an empty temporary gives back its memory, which clear() would
  // keep. The indices return to -1.
  TTriangleMesh().swap(regionMesh);
  TPoints().swap(initialPositions);
  std::vector<TFiberStroke>().swap(newFibers);
  std::vector<TFiberStroke>().swap(storedFibers);
  std::vector<TCrossPoint>().swap(crossPoints);
  TRoiMesh().swap(roiMesh);
  std::vector<int>().swap(roiToRegion);
  std::vector<int>().swap(regionToRoi);
  TPoints().swap(lastCutStroke);
  selectedCrossPoint = -1;
  m_drag = TFiberPick();
  std::vector<TFiberStroke>().swap(m_dragNewFibers);
  std::vector<TFiberStroke>().swap(m_dragStoredFibers);
}

void TFiberScene::clearNewFibers() {
  newFibers.clear();
  roiMesh.clear();
  roiToRegion.clear();
  regionToRoi.clear();
  // i advances only when nothing is erased, because an erase shifts the next cross point into slot
  // i. A point joined to exactly one stored pair unflags that stored point and is removed.
  // Otherwise only its new pairs go. Example: new {(0,5)} with stored {(2,7)} clears flag 7 of
  // stored fiber 2 and erases the cross point.
  for (size_t i = 0; i < crossPoints.size();) {
    TCrossPoint& cp = crossPoints[i];
    if (cp.newPairs.empty()) {
      ++i;
      continue;
    }
    if (cp.storedPairs.size() == 1) {
      const auto& sp = cp.storedPairs[0];
      if (sp.first >= 0 && sp.first < static_cast<int>(storedFibers.size()))
        storedFibers[sp.first].setPointFlag(sp.second, 0);
      crossPoints.erase(crossPoints.begin() + i);
    } else {
      cp.newPairs.clear();
      ++i;
    }
  }
}

void TFiberScene::remesh(double ratio) {
  std::fputs("start remeshing\n", stderr);
  // 1 marks a vertex the remesh may move. Every vertex named by a new or stored fiber constraint
  // is set to 0, so constraints keep their edges.
  std::vector<uint16_t> movable(regionMesh.vertexCount, 1);
  auto hold = [&](const std::vector<TFiberStroke>& fibers) {
    for (const TFiberStroke& f : fibers)
      for (const TFiberConstraint& c : f.constraints)
        for (int v : {c.meshA, c.meshB})
          if (v >= 0 && v < regionMesh.vertexCount) movable[v] = 0;
  };
  hold(newFibers);
  hold(storedFibers);
  std::vector<int> map;
  regionMesh.remeshToEdgeLength(movable, map, ratio);
  // map takes each old vertex index to its new one, and a negative entry drops the vertex.
  // Example: map {0,-1,1} moves old vertex 2's initial position to slot 1 and drops old vertex 1.
  // Slots nothing maps to keep the default value of TPoints(n).
  TPoints init(regionMesh.vertexCount);
  for (size_t i = 0; i < map.size() && i < initialPositions.size(); ++i)
    if (map[i] >= 0 && map[i] < regionMesh.vertexCount) init[map[i]] = initialPositions[i];
  initialPositions = init;
  // Constraint vertices are renumbered through the same map; an index outside the map becomes -1.
  auto renumber = [&](std::vector<TFiberStroke>& fibers) {
    for (TFiberStroke& f : fibers)
      for (TFiberConstraint& c : f.constraints) {
        c.meshA = (c.meshA >= 0 && c.meshA < static_cast<int>(map.size())) ? map[c.meshA] : -1;
        c.meshB = (c.meshB >= 0 && c.meshB < static_cast<int>(map.size())) ? map[c.meshB] : -1;
      }
  };
  renumber(newFibers);
  renumber(storedFibers);
  std::fputs("end Remeshing\n", stderr);
}

bool TFiberScene::createFibersAndRoiMesh(const TPoints& windowStroke, const TFiberView& view, int ringCount) {
  std::fprintf(stderr, "\n\n\nfibSize = %d \n\n\n", static_cast<int>(newFibers.size()));
  std::fputs("Fiberの生成中\n", stderr);
  t_progressStart(11, 0);
  // Every failure clears the partly built new fibers and their ROI, so the scene keeps no
  // half-made fibers.
  auto fail = [&](const char* text) {
    clearNewFibers();
    std::fputs(text, stderr);
    t_progressStart(12, 0);
    return false;
  };
  // Steps must run in this order: the remesh renumbers vertices, fibers are built on the remeshed
  // region, cross points need the fibers, the ROI is seeded from the fibers, and the constraints
  // need the ROI maps.
  clearNewFibers();
  remesh(0.1);
  const int n = static_cast<int>(windowStroke.size());
  TPoints flat;
  // The window stroke's depth is dropped and it is resampled to the same point count n before
  // fibers are built from it.
  for (const TVec3& p : windowStroke) flat.emplace_back(p[0], p[1], 0.0);
  TPoints S;
  t_resamplePolyline(n, flat, S);
  if (!t_createFibersFromStroke(S, regionMesh, view, newFibers)) return fail("here fail to create FIBERS !!!!!!!!!!!!\n");
  if (!t_addFiberCrossPoints(S, view, newFibers, storedFibers, crossPoints))
    return fail("here fail to create CROSSPOINT!!!!!!!!!!!!\n");
  std::fprintf(stderr, "Pro%d  ", 20);
  t_progressStep(20);
  std::fputs("\n create ROI mesh from fiber consts ", stderr);
  if (!createRoiMesh(ringCount)) return fail("here fail to create ROI mesh generation!!!!!!!!!!!!\n");
  std::fprintf(stderr, "Pro%d  ", 60);
  t_progressStep(60);
  std::fputs("\n add const to roi mesh\n", stderr);
  addFiberConstraintsForRoiMesh();
  t_rebuildFiberTree(newFibers);
  t_progressEnd();
  return true;
}

bool TFiberScene::createRoiMesh(int ringCount) {
  std::vector<int> seeds;
  // Seeds come from the new fibers. ringCount rings around them form the patch, and the patch
  // fills both index maps. The result is whatever ROI init returns.
  t_roiSeeds(newFibers, seeds);
  std::vector<TVec3> verts;
  std::vector<TPolyIdx> polys;
  t_extractRoiPatch(regionMesh, seeds, ringCount, verts, polys, roiToRegion, regionToRoi);
  return roiMesh.init(verts, polys, initialPositions, roiToRegion);
}

namespace {

// The fiber constraints of the ROI mesh: its border and the ring inside it held, an edge-point
// constraint for every active constraint of the new fibers and of the stored fibers whose edge
// lies in the ROI.
void addConstraints(TRoiMesh& roiMesh, const std::vector<int>& regionToRoi, std::vector<TFiberStroke>& newFibers,
                    std::vector<TFiberStroke>& storedFibers) {
  // Vertices on boundary edges are fixed, and held adds their one-ring neighbours. Example: border
  // vertex 4 with ring {3,5,9} holds 3, 4, 5 and 9 at their current positions.
  const TTriangleMesh& m = roiMesh.mesh;
  std::vector<uint8_t> fixed(m.vertexCount, 0);
  for (const TMeshEdge& e : m.edges)
    if (e.isBoundary())
      for (int v : {e.vert0, e.vert1}) {
        if (v < 0 || v >= m.vertexCount) continue;
        fixed[v] = 1;
      }
  std::vector<uint8_t> held = fixed;
  for (int v = 0; v < m.vertexCount; ++v)
    if (fixed[v] && v < static_cast<int>(m.rings.size()))
      for (int w : m.rings[v]) held[w] = 1;
  std::vector<TRoiVertexConstraint> vcs;
  for (int v = 0; v < m.vertexCount; ++v)
    if (held[v]) vcs.push_back({v, {m.verts[v][0], m.verts[v][1], m.verts[v][2]}});

  // Gives -1 for indices outside the map, so constraints on vertices absent from the ROI fail the
  // >= 0 tests below.
  auto roiOf = [&](int v) { return (v >= 0 && v < static_cast<int>(regionToRoi.size())) ? regionToRoi[v] : -1; };
  std::vector<TRoiConstraint> ecs;
  auto add = [&](TFiberConstraint& c) {
    TRoiConstraint r;
    r.a = roiOf(c.meshA);
    r.b = roiOf(c.meshB);
    r.t = c.w;
    for (int k = 0; k < 3; ++k) r.pos[k] = c.pos[k];
    // roiIndex ties the fiber constraint to its slot in the ROI list, so
    // updateRoiMeshByNewFiberShape can move that slot's target later.
    c.roiIndex = static_cast<int>(ecs.size());
    ecs.push_back(r);
  };
  for (TFiberStroke& f : newFibers)
    for (TFiberConstraint& c : f.constraints) {
      if (!c.active) continue;
      if (roiOf(c.meshA) < 0 || roiOf(c.meshB) < 0) {
        c.roiIndex = -1;  // a vertex lost to an erase: nothing to pull
        continue;
      }
      add(c);
    }
  // inRoi records which stored constraints got a slot; the retarget step reads it before touching
  // a stored fiber's roiIndex.
  for (TFiberStroke& f : storedFibers)
    for (TFiberConstraint& c : f.constraints) {
      if (c.active && roiOf(c.meshA) >= 0 && roiOf(c.meshB) >= 0) {
        c.inRoi = 1;
        add(c);
      } else {
        c.inRoi = 0;
      }
    }
  // An empty ROI receives no constraints, although the fiber constraints above were still
  // numbered.
  if (!roiMesh.empty()) {
    roiMesh.addVertexConstraints(vcs);
    roiMesh.addEdgePointConstraints(ecs);
  }
  std::fputs("addFiberConstraintsForRoiMesh  end\n", stderr);
}

}  // namespace

// prepareErase calls the same helper on its erase copies instead of the scene's members.
void TFiberScene::addFiberConstraintsForRoiMesh() { addConstraints(roiMesh, regionToRoi, newFibers, storedFibers); }

bool TFiberScene::updateRoiMeshByNewFiberShape(int mode, const double voxelSize[3]) {
  std::fputs("updateRoiMeshByNewFiberShape\n", stderr);
  // Copies each fiber constraint's current position into its ROI slot; constraints without a valid
  // slot are skipped.
  auto retarget = [&](const TFiberConstraint& c) {
    if (c.roiIndex < 0 || c.roiIndex >= static_cast<int>(roiMesh.edgeConstraints.size())) return;
    for (int k = 0; k < 3; ++k) roiMesh.edgeConstraints[c.roiIndex].pos[k] = c.pos[k];
  };
  for (const TFiberStroke& f : newFibers)
    for (const TFiberConstraint& c : f.constraints)
      if (c.active) retarget(c);
  // Stored fibers are retargeted only when they pass through the selected cross point, because
  // only those move along in a drag.
  if (selectedCrossPoint >= 0 && selectedCrossPoint < static_cast<int>(crossPoints.size()))
    for (const auto& sp : crossPoints[selectedCrossPoint].storedPairs) {
      if (sp.first < 0 || sp.first >= static_cast<int>(storedFibers.size())) continue;
      for (const TFiberConstraint& c : storedFibers[sp.first].constraints)
        if (c.active && c.inRoi) retarget(c);
    }
  // Mode 1 deforms by fibers, mode 2 uses the Laplacian-preserving solve, and any other value
  // deforms the fiber mesh. Every caller in this file passes 1.
  bool ok;
  if (mode == 1) ok = roiMesh.deformByFibers(roiToRegion, initialPositions, voxelSize);
  else if (mode == 2) ok = roiMesh.deformLaplacianPreserving(roiToRegion, initialPositions, voxelSize);
  else ok = roiMesh.deformFiberMesh();
  m_deformFailed = !ok;
  // Only a successful deform reaches the region mesh: ROI vertices are written to their region
  // vertices and the normals are recomputed. On failure the region mesh keeps its vertices and
  // m_deformFailed is set.
  if (ok) {
    for (int i = 0; i < roiMesh.vertexCount() && i < static_cast<int>(roiToRegion.size()); ++i) {
      const int r = roiToRegion[i];
      if (r >= 0 && r < regionMesh.vertexCount) regionMesh.verts[r] = roiMesh.mesh.verts[i];
    }
    regionMesh.updateNormals();
  }
  std::fputs("updateRoiMeshByNewFiberShape end\n", stderr);
  return ok;
}

// ---- drag ----

bool TFiberScene::startDrag(const TFiberView& view, double x, double y, double circleSize) {
  // Drag state is reset first, so after a failed pick m_drag.fiber is out of range and moveDrag
  // and endDrag do nothing.
  m_drag = TFiberPick();
  selectedCrossPoint = -1;
  m_dragAlongSurface = false;
  for (double& v : m_dragNormal) v = 0.0;
  TFiberPick pick;
  if (!t_pickFiberPoint(x, y, view, newFibers, pick)) return false;
  // The fibers as the drag finds them, before anything of the drag is set.
  m_dragNewFibers = newFibers;
  m_dragStoredFibers = storedFibers;
  m_drag = pick;
  {
    // The surface normal where the point lies: that of the mesh edge its nearest constraint is on.
    const TFiberStroke& f = newFibers[pick.fiber];
    // The picked point's constraint lies on a mesh edge. The sum of the two end normals,
    // normalized, is the drag normal, and it stays zero when the normals cancel or are missing.
    const int ci = pick.point < static_cast<int>(f.pointConstraint.size()) ? f.pointConstraint[pick.point] : -1;
    if (ci >= 0 && ci < static_cast<int>(f.constraints.size())) {
      const TFiberConstraint& c = f.constraints[ci];
      const int nv = static_cast<int>(regionMesh.vertNormals.size());
      if (c.meshA >= 0 && c.meshA < nv && c.meshB >= 0 && c.meshB < nv) {
        for (int k = 0; k < 3; ++k)
          m_dragNormal[k] = regionMesh.vertNormals[c.meshA][k] + regionMesh.vertNormals[c.meshB][k];
        if (!t_normalize3(m_dragNormal))
          for (double& v : m_dragNormal) v = 0.0;
      }
    }
  }
  // Scales the influence circle by the point's distance from the eye. Example: distance 200,
  // circleSize 5, refDepth 100 give r = 10. A refDepth of 0 counts as 1.
  const double r = t_dist3(view.eye, pick.pos) * circleSize / (view.refDepth != 0.0 ? view.refDepth : 1.0);
  // When the picked point is a cross point, every fiber through it starts deforming at its own
  // point with the same r; the last matching cross point wins.
  for (int c = 0; c < static_cast<int>(crossPoints.size()); ++c)
    for (const auto& p : crossPoints[c].newPairs)
      if (p.first == pick.fiber && p.second == pick.point) selectedCrossPoint = c;
  if (selectedCrossPoint < 0) {
    newFibers[pick.fiber].startDeformation(pick.point, r);
  } else {
    const TCrossPoint& cp = crossPoints[selectedCrossPoint];
    for (const auto& p : cp.newPairs)
      if (p.first >= 0 && p.first < static_cast<int>(newFibers.size())) newFibers[p.first].startDeformation(p.second, r);
    for (const auto& p : cp.storedPairs)
      if (p.first >= 0 && p.first < static_cast<int>(storedFibers.size()))
        storedFibers[p.first].startDeformation(p.second, r);
  }
  return true;
}

void TFiberScene::moveDrag(const TFiberView& view, double x, double y, const TTriangleMesh* cutSurface) {
  if (m_drag.fiber < 0 || m_drag.fiber >= static_cast<int>(newFibers.size())) return;
  double o[3], d[3], target[3] = {0, 0, 0};
  view.cursorRay(x, y, o, d);
  int poly = -1;
  // The target is the hit on cutSurface when one is given and hit. Otherwise it is where the
  // cursor ray meets the plane through the drag's start point facing the eye.
  bool hit = cutSurface && cutSurface->polyCount > 0 && TTriangleMesh::pickByRay(o, d, *cutSurface, poly, target, 0);
  if (!hit) {
    double n[3];
    t_sub3(view.eye, view.center, n);
    const bool haveNormal = t_normalize3(n);
    const double den = haveNormal ? t_dot3(d, n) : 0.0;
    if (den == 0.0) {
      std::fputs("error , system can't project stroke to plane 3\n", stderr);
      target[0] = target[1] = target[2] = 0.0;
    } else {
      double rel[3];
      t_sub3(m_drag.pos, o, rel);
      // Example: o=(0,0,10), d=(0,0,-1), n=(0,0,1), start (1,1,2) give rel=(1,1,-8), t = -8/-1 =
      // 8, target (0,0,2).
      const double t = t_dot3(rel, n) / den;
      for (int k = 0; k < 3; ++k) target[k] = o[k] + t * d[k];
    }
  }
  // New fibers are snapped back to the last cut stroke after each move. Stored fibers through a
  // cross point are deformed but not snapped.
  if (selectedCrossPoint < 0) {
    TFiberStroke& f = newFibers[m_drag.fiber];
    f.deform(m_drag.point, target);
    t_snapFiberToCurve(f, lastCutEye, lastCutStroke);
    return;
  }
  const TCrossPoint& cp = crossPoints[selectedCrossPoint];
  for (const auto& p : cp.newPairs) {
    if (p.first < 0 || p.first >= static_cast<int>(newFibers.size())) continue;
    newFibers[p.first].deform(p.second, target);
    t_snapFiberToCurve(newFibers[p.first], lastCutEye, lastCutStroke);
  }
  for (const auto& p : cp.storedPairs)
    if (p.first >= 0 && p.first < static_cast<int>(storedFibers.size())) storedFibers[p.first].deform(p.second, target);
}

bool TFiberScene::endDrag(const double voxelSize[3]) {
  if (m_drag.fiber < 0 || m_drag.fiber >= static_cast<int>(newFibers.size())) {
    m_drag = TFiberPick();
    selectedCrossPoint = -1;
    return false;
  }
  auto finishNew = [&](TFiberStroke& f) {
    t_snapFiberToCurve(f, lastCutEye, lastCutStroke);
    f.finishDeformation();
    f.updateConstraintPositions();
  };
  {
    // Where the picked point went, measured against the surface normal it started on.
    const TFiberStroke& f = newFibers[m_drag.fiber];
    m_dragAlongSurface = false;
    // A zero normal means the start direction is unknown, and the drag then always counts as off
    // the surface.
    const bool known = t_dot3(m_dragNormal, m_dragNormal) > 0.0;
    if (known && m_drag.point >= 0 && m_drag.point < static_cast<int>(f.points.size())) {
      double d[3];
      t_sub3(f.points[m_drag.point], m_drag.pos, d);
      const double across = std::fabs(t_dot3(d, m_dragNormal));
      const double along = std::sqrt(std::max(0.0, t_dot3(d, d) - across * across));
      const double voxel = std::min({voxelSize[0], voxelSize[1], voxelSize[2]});
      // Measured against the smallest voxel side. Example: with side 1, a move of 3 along and 0.2
      // across counts as along the surface, while 0.6 across does not.
      m_dragAlongSurface = along > voxel && across < 0.5 * voxel;
    }
  }
  if (m_dragAlongSurface) {
    // Deforming the surface after it would only slide it along itself, and tie the fiber's
    // constraints to places the surface does not go: nothing moves.
    // (Assigned, not swapped: the fibers stay where they are in memory.)
    newFibers = m_dragNewFibers;
    storedFibers = m_dragStoredFibers;
    m_dragNewFibers.clear();
    m_dragStoredFibers.clear();
    m_drag = TFiberPick();
    selectedCrossPoint = -1;
    return false;
  }
  // Here the snapshots are no longer needed. Each moved fiber finishes its deformation and
  // refreshes its constraint positions before the ROI deform reads them.
  m_dragNewFibers.clear();
  m_dragStoredFibers.clear();
  if (selectedCrossPoint < 0) {
    finishNew(newFibers[m_drag.fiber]);
  } else {
    const TCrossPoint& cp = crossPoints[selectedCrossPoint];
    for (const auto& p : cp.newPairs)
      if (p.first >= 0 && p.first < static_cast<int>(newFibers.size())) finishNew(newFibers[p.first]);
    for (const auto& p : cp.storedPairs)
      if (p.first >= 0 && p.first < static_cast<int>(storedFibers.size())) {
        storedFibers[p.first].finishDeformation();
        storedFibers[p.first].updateConstraintPositions();
      }
  }
  const bool ok = updateRoiMeshByNewFiberShape(1, voxelSize);
  m_drag = TFiberPick();
  selectedCrossPoint = -1;
  return ok;
}

void TFiberScene::cancelDrag() {
  // The snapshots are dropped without being copied back, so points already moved by moveDrag stay
  // where they are.
  m_drag = TFiberPick();
  selectedCrossPoint = -1;
  m_dragNewFibers.clear();
  m_dragStoredFibers.clear();
}

// ---- over-draw and rub ----

bool TFiberScene::overDrawFiber(TPoints stroke, const double voxelSize[3], std::string* message) {
  // A stroke without length has nothing to lay along the fiber.
  if (newFibers.empty() || t_polylineLength(stroke) == 0.0) return false;
  // Picks the fiber whose nearest points to the stroke's two ends have the smallest summed
  // distance. Sums of 100000 or more find no fiber.
  int best = -1, i1 = -1, i2 = -1;
  double bestSum = 100000.0;
  for (int f = 0; f < static_cast<int>(newFibers.size()); ++f) {
    int a, b;
    double da, db;
    t_nearestPointInVector(stroke.front(), newFibers[f].points, a, da);
    t_nearestPointInVector(stroke.back(), newFibers[f].points, b, db);
    if (da + db < bestSum) {
      bestSum = da + db;
      best = f;
      i1 = a;
      i2 = b;
    }
  }
  if (best < 0 || i1 == i2 || i1 < 0 || i2 < 0) return false;
  // Only the first voxel side sets the distance limit: with side 0.5, sums above 3.5 are refused.
  if (bestSum > 7.0 * voxelSize[0]) {
    if (message) *message = "Too far. Please draw stroke closer to the existing contour";
    return false;
  }
  // The ends are ordered so that i1 < i2, and the stroke is reversed to keep its direction along
  // the fiber.
  if (i1 > i2) {
    std::swap(i1, i2);
    std::reverse(stroke.begin(), stroke.end());
  }
  TFiberStroke& F = newFibers[best];
  const int n = static_cast<int>(F.points.size());
  auto replaceInner = [&]() {
    TPoints S;
    // Writes i2-i1 resampled points to points i1..i2-1, e.g. 4 samples to points 3..6 for i1=3,
    // i2=7. Flagged points keep their place.
    t_resamplePolyline(i2 - i1, stroke, S);
    for (int k = 0; k < i2 - i1 && k < static_cast<int>(S.size()); ++k)
      if (!F.getPointFlag(i1 + k)) F.points[i1 + k] = S[k];
  };
  if (!F.closed) {
    replaceInner();
  } else {
    // mid1 is the middle of the inner arc and mid2 the middle of the arc that wraps past the end.
    // Example: n=20, i1=3, i2=7 give mid1=5 and mid2=15. The stroke's middle point chooses the arc
    // it lies nearer to.
    const int mid1 = (i1 + i2) / 2;
    int mid2 = i2 + (n - i2 + i1 + 1) / 2;
    if (mid2 > n - 1) mid2 -= n;
    if (mid1 < 0 || mid1 > n - 1 || mid2 < 0 || mid2 > n - 1) return false;
    const TVec3& M = stroke[stroke.size() / 2];
    if (t_dist3(M, F.points[mid2]) > t_dist3(M, F.points[mid1])) {
      replaceInner();
    } else {
      std::reverse(stroke.begin(), stroke.end());
      TPoints S;
      // Same example, if the resample gives 16 points: points 7..19 take S[0..12] and points 0..2
      // take S[13..15].
      t_resamplePolyline(n - i2 + i1, stroke, S);
      const int m = static_cast<int>(S.size());
      for (int k = 0; k <= n - i2 - 1 && k < m; ++k)
        if (!F.getPointFlag(i2 + k)) F.points[i2 + k] = S[k];
      for (int k = 0; k <= i1 && n - i2 + k < m; ++k)
        if (!F.getPointFlag(k)) F.points[k] = S[n - i2 + k];
    }
  }
  // Constraint positions must be refreshed before the ROI deform, which reads them.
  F.updateTube();
  F.updateConstraintPositions();
  return updateRoiMeshByNewFiberShape(1, voxelSize);
}

bool TFiberScene::rubFiber(const TFiberView& view, double x, double y, int passes, bool snakes,
                           const TFiberVolume& vol) {
  TFiberPick pick;
  if (!t_pickFiberPoint(x, y, view, newFibers, pick)) return false;
  TFiberStroke& F = newFibers[pick.fiber];
  const int n = static_cast<int>(F.points.size());
  // Rubs the picked point and up to two on each side, clamped to the fiber. Example: point 1 of 10
  // gives points 0..3.
  const int lo = std::max(pick.point - 2, 0), hi = std::min(pick.point + 2, n - 1);
  for (int pass = 0; pass < passes; ++pass)
    for (int k = lo; k <= hi; ++k) {
      if (snakes) t_rubSnakes(newFibers, regionMesh, lastCutEye, lastCutStroke, pick.fiber, k, vol);
      else F.relaxPoint(k);
    }
  // The rubbed points are projected back onto the last cut stroke's surface. Constraints and ROI
  // are left for endRub, so a rub costs one deform in total.
  for (int k = lo; k <= hi; ++k) t_projectToStrokeSurface(F.points[k], lastCutEye, lastCutStroke);
  F.updateTube();
  return true;
}

bool TFiberScene::endRub(const double voxelSize[3]) {
  for (TFiberStroke& f : newFibers) f.updateConstraintPositions();
  return updateRoiMeshByNewFiberShape(1, voxelSize);
}

// ---- erase ----

bool TFiberScene::prepareErase(int fiberIndex, int ringCount, TFiberErase& out, std::string* message) const {
  // Everything is built in out and the scene is left unchanged; commitErase makes it current.
  // Constraints are added only when an ROI was built.
  if (!t_eraseFiberAndCutMesh(regionMesh, crossPoints, newFibers, storedFibers, initialPositions, ringCount, fiberIndex,
                              out, message))
    return false;
  if (out.roiBuilt) {
    addConstraints(out.roi, out.regionToRoi, out.newFibers, out.storedFibers);
    t_rebuildFiberTree(out.newFibers);
  }
  return true;
}

void TFiberScene::commitErase(TFiberErase& e) noexcept {
  // After the swaps e holds the previous state. cancelDrag runs because drag indices could name
  // fibers that changed.
  regionMesh.swap(e.regionMesh);
  initialPositions.swap(e.initialPositions);
  newFibers.swap(e.newFibers);
  storedFibers.swap(e.storedFibers);
  crossPoints.swap(e.crossPoints);
  roiMesh.swap(e.roi);
  roiToRegion.swap(e.roiToRegion);
  regionToRoi.swap(e.regionToRoi);
  cancelDrag();
}

bool TFiberScene::eraseNewFiber(int fiberIndex, int ringCount, std::string* message) {
  TFiberErase e;
  if (!prepareErase(fiberIndex, ringCount, e, message)) return false;
  commitErase(e);
  // False both when preparation fails, leaving the scene unchanged, and when the erase succeeded
  // without building an ROI.
  return e.roiBuilt;
}

void TFiberScene::eraseStoredFiber(int s, int ringCount) {
  if (s < 0 || s >= static_cast<int>(storedFibers.size())) return;
  for (size_t i = 0; i < crossPoints.size();) {
    TCrossPoint& cp = crossPoints[i];
    const bool names = std::any_of(cp.storedPairs.begin(), cp.storedPairs.end(),
                                   [&](const std::pair<int, int>& p) { return p.first == s; });
    if (!names) {
      ++i;
      continue;
    }
    // A cross point joining more than two points survives without the erased fiber's pairs.
    // Otherwise every point it joined is unflagged and the cross point is removed.
    if (cp.newPairs.size() + cp.storedPairs.size() > 2) {
      // Every pair of the erased fiber goes, so that no pair names a fiber that is gone.
      cp.storedPairs.erase(std::remove_if(cp.storedPairs.begin(), cp.storedPairs.end(),
                                          [&](const std::pair<int, int>& p) { return p.first == s; }),
                           cp.storedPairs.end());
      ++i;
      continue;
    }
    for (const auto& p : cp.newPairs)
      if (p.first >= 0 && p.first < static_cast<int>(newFibers.size())) newFibers[p.first].setPointFlag(p.second, 0);
    for (const auto& p : cp.storedPairs)
      if (p.first >= 0 && p.first < static_cast<int>(storedFibers.size()))
        storedFibers[p.first].setPointFlag(p.second, 0);
    crossPoints.erase(crossPoints.begin() + i);
  }
  // Indices above s move down one to match the erase below. Example: erasing fiber 1 of 0..3
  // renames fibers 2 and 3 to 1 and 2.
  for (TCrossPoint& cp : crossPoints)
    for (auto& p : cp.storedPairs)
      if (p.first > s) --p.first;
  storedFibers.erase(storedFibers.begin() + s);
  // The ROI is rebuilt only when new fibers remain, since it is seeded from them.
  if (!newFibers.empty()) {
    createRoiMesh(ringCount);
    addFiberConstraintsForRoiMesh();
    t_rebuildFiberTree(newFibers);
  }
}

// ---- store and write ----

TContoursWrite TFiberScene::storeFiber(const std::string& path) {
  // Each new fiber k will be stored at base+k. Only the first new pair of each cross point is
  // carried over, re-indexed by base, and the rest are cleared. Example: 3 stored fibers and pair
  // (1,12) give stored pair (4,12).
  const int base = static_cast<int>(storedFibers.size());
  for (TCrossPoint& cp : crossPoints) {
    if (cp.newPairs.empty()) continue;
    cp.storedPairs.emplace_back(cp.newPairs[0].first + base, cp.newPairs[0].second);
    cp.newPairs.clear();
  }
  for (const TFiberStroke& f : newFibers) {
    storedFibers.push_back(f);
    storedFibers.back().radius = 0.01;
    storedFibers.back().updateTube();
  }
  // Cross points now have no new pairs, so clearNewFibers only drops the new fibers and the ROI.
  clearNewFibers();
  return writeContours(path);
}

TContoursWrite TFiberScene::writeContours(const std::string& path) {
  // Unstored new fibers are discarded before writing; only stored fibers reach the file.
  clearNewFibers();
  return t_writeContoursFile(path, targetId, regionMesh, initialPositions, storedFibers, crossPoints);
}

// ---- undo ----

TFiberScene::Undo::Undo(TFiberScene& s, unsigned parts) : m_scene(s), m_parts(parts) {
  // parts is a bit set. Fibers, Shape and Surface copy state, while Roi takes the ROI out of the
  // scene and leaves it empty there.
  if (parts & Fibers) {
    m_newFibers = s.newFibers;
    m_storedFibers = s.storedFibers;
    m_crossPoints = s.crossPoints;
    for (int k = 0; k < 3; ++k) m_lastCutEye[k] = s.lastCutEye[k];
    m_lastCutStroke = s.lastCutStroke;
  }
  if (parts & Shape) {
    const TTriangleMesh& m = s.roiMesh.mesh;
    m_targets = s.roiMesh.edgeConstraints;
    m_roiVerts = m.verts;
    m_roiNormals = m.vertNormals;
    m_roiPolyNormals = m.polyNormals;
    m_blend = s.roiMesh.blend;
    m_shapeMap = s.roiToRegion;
    // Region positions are kept only for the region vertices the ROI maps to, so Shape undoes a
    // deformation without copying the whole region mesh.
    m_regionVerts.resize(m_shapeMap.size());
    for (size_t i = 0; i < m_shapeMap.size(); ++i) {
      const int r = m_shapeMap[i];
      if (r >= 0 && r < s.regionMesh.vertexCount) m_regionVerts[i] = s.regionMesh.verts[r];
    }
  }
  if (parts & Surface) {
    m_regionMesh.copyFrom(s.regionMesh);
    m_initialPositions = s.initialPositions;
  }
  // Last: nothing may fail after the ROI is taken out.
  if (parts & Roi) {
    m_roi.swap(s.roiMesh);
    m_roiToRegion.swap(s.roiToRegion);
    m_regionToRoi.swap(s.regionToRoi);
  }
}

void TFiberScene::Undo::restore() noexcept {
  TFiberScene& s = m_scene;
  // Roi is restored before Shape, so that the size checks compare against the restored ROI.
  if (m_parts & Surface) {
    s.regionMesh.swap(m_regionMesh);
    s.initialPositions.swap(m_initialPositions);
  }
  if (m_parts & Roi) {
    s.roiMesh.swap(m_roi);
    s.roiToRegion.swap(m_roiToRegion);
    s.regionToRoi.swap(m_regionToRoi);
  }
  if (m_parts & Shape) {
    TTriangleMesh& m = s.roiMesh.mesh;
    // A deformation changes no size: what was kept fits where it came from.
    if (s.roiMesh.edgeConstraints.size() == m_targets.size()) s.roiMesh.edgeConstraints.swap(m_targets);
    if (m.verts.size() == m_roiVerts.size()) m.verts.swap(m_roiVerts);
    if (m.vertNormals.size() == m_roiNormals.size()) m.vertNormals.swap(m_roiNormals);
    if (m.polyNormals.size() == m_roiPolyNormals.size()) m.polyNormals.swap(m_roiPolyNormals);
    if (s.roiMesh.blend.size() == m_blend.size()) s.roiMesh.blend.swap(m_blend);
    bool moved = false;
    for (size_t i = 0; i < m_shapeMap.size(); ++i) {
      const int r = m_shapeMap[i];
      if (r < 0 || r >= s.regionMesh.vertexCount) continue;
      // Normals are recomputed only when some region position actually changed.
      moved = moved || !(s.regionMesh.verts[r] == m_regionVerts[i]);
      s.regionMesh.verts[r] = m_regionVerts[i];
    }
    // The normals of the same positions, as they were (sized already: nothing is allocated).
    if (moved) s.regionMesh.updateNormals();
  }
  if (m_parts & Fibers) {
    s.newFibers.swap(m_newFibers);
    s.storedFibers.swap(m_storedFibers);
    s.crossPoints.swap(m_crossPoints);
    for (int k = 0; k < 3; ++k) s.lastCutEye[k] = m_lastCutEye[k];
    s.lastCutStroke.swap(m_lastCutStroke);
  }
  s.cancelDrag();
  // Swaps leave the kept data in the scene, so a second restore finds no parts and does nothing.
  m_parts = 0;
}
