/*
 * Edits the fibers drawn on a region surface, in two ways. One is a single snake step that moves a
 * fiber point by a smoothing pull and a pull towards strong volume gradient. The other is the
 * erase of a new fiber, run by t_eraseFiberAndCutMesh. That function works only on copies and
 * writes its results into a TFiberErase. It checks the refusals, cuts the surface along the fiber
 * with t_findMeshEdge and t_cutMeshAlongFiber, and smooths the closed cut. It drops the component
 * that no other fiber holds with t_removeIsolatedMeshPart, remaps every constraint through the
 * resulting vertex map, and rebuilds the ROI patch from t_roiSeeds and t_extractRoiPatch.
 */
#include "modes/curve/kernels/fiber_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <map>
#include <set>

#include "modes/curve/kernels/fiber_cut.h"
#include "platform/Progress.h"

// Returns without moving anything when the fiber, point, constraint or edge is out of range, or
// when a direction cannot be normalised; each return comes before P is written.
void t_rubSnakes(std::vector<TFiberStroke>& fibers, const TTriangleMesh& regionMesh, const double eye[3],
                 const TPoints& stroke, int fiberIndex, int k, const TFiberVolume& vol) {
  if (fiberIndex < 0 || fiberIndex >= static_cast<int>(fibers.size())) return;
  TFiberStroke& F = fibers[fiberIndex];
  const int n = static_cast<int>(F.points.size());
  if (k < 0 || k >= n) return;
  if (!F.closed && (k == 0 || k == n - 1)) return;
  if (F.getPointFlag(k)) return;
  F.moveVectors.resize(n);

  // The max with 1 keeps the pitch finite when no volume is loaded. For example, extent 10 with
  // W=100, H=50, D=20 gives pitches 0.1, 0.2 and 0.5, so h is 0.08.
  const int W = std::max(vol.W, 1), H = std::max(vol.H, 1), D = std::max(vol.D, 1);
  const double pitch[3] = {vol.extent[0] / W, vol.extent[1] / H, vol.extent[2] / D};
  const double h = 0.8 * std::min(pitch[0], std::min(pitch[1], pitch[2]));
  // The wrap-around only matters for closed fibers, because an open fiber's end points have
  // already returned.
  const int prev = k == 0 ? n - 1 : k - 1;
  const int next = k == n - 1 ? 0 : k + 1;

  if (k >= static_cast<int>(F.pointConstraint.size())) return;
  const int ci = F.pointConstraint[k];
  if (ci < 0 || ci >= static_cast<int>(F.constraints.size())) return;
  const TFiberConstraint& c = F.constraints[ci];
  if (c.meshA < 0 || c.meshA >= regionMesh.vertexCount || c.meshB < 0 || c.meshB >= regionMesh.vertexCount) return;
  double nrm[3];
  // The normal at the constraint is the sum of the normals of the edge's two vertices; when they
  // cancel, normalising fails and the point stays.
  for (int q = 0; q < 3; ++q) nrm[q] = regionMesh.vertNormals[c.meshA][q] + regionMesh.vertNormals[c.meshB][q];
  if (!t_normalize3(nrm)) return;

  TVec3& P = F.points[k];
  double Q[3];
  // Stepping along the normal and projecting back onto the stroke surface gives a direction d that
  // lies in that surface.
  for (int q = 0; q < 3; ++q) Q[q] = P[q] + h * nrm[q];
  t_projectToStrokeSurface(Q, eye, stroke);
  double d[3];
  t_sub3(Q, P, d);
  if (!t_normalize3(d)) return;

  double m[3];
  // m points from P to the midpoint of its two neighbours: the smoothing pull.
  for (int q = 0; q < 3; ++q) m[q] = 0.5 * (F.points[prev][q] + F.points[next][q]) - P[q];

  double best = -100000.0;
  double v[3] = {0, 0, 0};
  // Seven samples at -3h to 3h along d, skipping those outside the volume box. Because the
  // comparison is strict, an equal gradient keeps the earlier sample, so without a gradient volume
  // the first sample inside the box wins.
  for (int s = -3; s <= 3; ++s) {
    double X[3];
    for (int q = 0; q < 3; ++q) X[q] = P[q] + s * h * d[q];
    if (X[0] < 0 || X[0] > vol.extent[0] || X[1] < 0 || X[1] > vol.extent[1] || X[2] < 0 || X[2] > vol.extent[2])
      continue;
    int ix = static_cast<int>(X[0] / pitch[0]), iy = static_cast<int>(X[1] / pitch[1]),
        iz = static_cast<int>(X[2] / pitch[2]);
    ix = std::min(std::max(ix, 0), W - 1);
    iy = std::min(std::max(iy, 0), H - 1);
    iz = std::min(std::max(iz, 0), D - 1);
    const double g = vol.gradient ? vol.gradient[ix + W * (iy + static_cast<size_t>(H) * iz)] : 0.0;
    if (g > best) {
      best = g;
      for (int q = 0; q < 3; ++q) v[q] = X[q] - P[q];
      // moveVectors[k] keeps the offset to the best sample even when the pull below is zeroed.
      F.moveVectors[k].set(v[0], v[1], v[2]);
    }
  }
  // Below 0.15, including when every sample was outside the box, only smoothing acts; otherwise
  // the offset is scaled by the gradient found.
  if (best < 0.15) {
    v[0] = v[1] = v[2] = 0.0;
  } else {
    for (double& x : v) x *= best;
  }
  // For example, best 0.5 with offset 3h = 0.24 gives v = 0.12, and P moves 0.006 along d plus 2 %
  // of m.
  for (int q = 0; q < 3; ++q) P[q] += 0.02 * m[q] + 0.05 * v[q];
}

int t_findMeshEdge(const TTriangleMesh& mesh, int v0, int v1) {
  // Sorting the ends makes the lookup independent of their order; equal or out-of-range ends give
  // -1.
  const int a = std::min(v0, v1), b = std::max(v0, v1);
  if (a < 0 || b >= mesh.vertexCount || a == b) return -1;
  std::vector<int> ring;
  mesh.getRingEdges(a, ring);
  for (int e : ring) {
    const TMeshEdge& E = mesh.edges[e];
    if (std::min(E.vert0, E.vert1) == a && std::max(E.vert0, E.vert1) == b) return e;
  }
  return -1;
}

bool t_checkFiberErasable(const std::vector<TCrossPoint>& cps, const std::vector<TFiberStroke>& fibers, int idx,
                          std::string* message) {
  auto refuse = [&](const char* text) {
    if (message) *message = text;
    return false;
  };
  const int n = static_cast<int>(fibers.size());
  // The single-fiber refusal comes before the index check, so one fiber is refused with that
  // message whatever the index.
  if (n == 1) return refuse("cant erase single fiber\n");
  if (idx < 0 || idx >= n) return refuse("cant erase this fiber code=1\n");
  for (const TCrossPoint& cp : cps)
    for (const auto& p : cp.newPairs)
      if (p.first == idx) return refuse("this fiber walk across the existing fiber \n");
  // On equal lengths the first fiber found counts as longest.
  int longest = -1;
  double best = -1.0;
  for (int i = 0; i < n; ++i) {
    const double L = t_polylineLength(fibers[i].points);
    if (L > best) {
      best = L;
      longest = i;
    }
  }
  if (longest == idx) return refuse("cant erase longest fiber\n");
  for (const TFiberStroke& f : fibers)
    if (f.parent == idx) return refuse("this node has child fiber node");
  if (fibers[idx].depth >= 2) return refuse("cant erase too deep fiber \n");
  return true;
}

namespace {

// Every edge of the mesh has two triangles, one running along it each way.
bool closedAndOriented(const TTriangleMesh& m) {
  // Counts each directed triangle side; a second triangle running the same way along an edge fails
  // at once.
  std::map<std::pair<int, int>, int> runs;
  for (const TPolyIdx& t : m.polys)
    for (int k = 0; k < 3; ++k)
      if (++runs[{t[k], t[(k + 1) % 3]}] > 1) return false;
  // Every directed side needs its reverse, so a border side fails here too.
  for (const auto& r : runs)
    if (!runs.count({r.first.second, r.first.first})) return false;
  return true;
}

}  // namespace

bool t_cutMeshAlongFiber(const TTriangleMesh& mesh, const TFiberStroke& fiber, TTriangleMesh& out,
                         std::string* message) {
  auto refuse = [&](const char* text) {
    if (message) *message = text;
    return false;
  };
  // A set, so that a face shared by two crossed edges is removed once.
  std::set<int> faces;
  for (const TFiberConstraint& c : fiber.constraints) {
    const int e = t_findMeshEdge(mesh, c.meshA, c.meshB);
    if (e < 0) return refuse("strange Edge!!!! ");
    const TMeshEdge& E = mesh.edges[e];
    if (E.isBoundary()) return refuse("there is hole!!!!");
    faces.insert(E.polyA);
    faces.insert(E.polyB);
  }
  std::vector<TPolyIdx> polys;
  for (int p = 0; p < mesh.polyCount; ++p)
    if (!faces.count(p)) polys.push_back(mesh.polys[p]);
  if (!out.initFromVertsPolys(mesh.verts, polys))
    return refuse("the surface cannot be cut along this fiber; nothing was erased");
  // Every fill closes one border loop; a loop that cannot be closed would leave the surface open.
  for (int guard = out.edgeCount + 1; guard > 0; --guard) {
    // The round limit is fixed at entry; if border edges remain when it runs out, the closedness
    // check below refuses the result.
    int border = -1;
    for (int e = 0; e < out.edgeCount; ++e)
      if (out.edges[e].isBoundary()) {
        border = e;
        break;
      }
    if (border < 0) break;
    if (!out.fillHoles(out.edges[border].vert0) || out.vertexCount == 0)
      return refuse("the cut along this fiber cannot be closed; nothing was erased");
  }
  // The region is told inside from the way its faces look: every edge must have two triangles
  // that run along it the opposite ways.
  if (!out.isValid || !closedAndOriented(out)) return refuse("the cut along this fiber cannot be closed; nothing was erased");
  return true;
}

void t_removeIsolatedMeshPart(const TTriangleMesh& mesh, const std::vector<int>& labels, int compA, int compB,
                              std::vector<int>& oldToNew, TTriangleMesh& out, TPoints& initial) {
  std::fprintf(stderr, "mesh vertices size = %d %d\n", mesh.vertexCount, static_cast<int>(initial.size()));
  // -1 marks a dropped vertex, and any triangle touching one is dropped with it.
  oldToNew.assign(mesh.vertexCount, -1);
  TPoints verts, init;
  for (int v = 0; v < mesh.vertexCount; ++v) {
    // A vertex without a label is kept, since -1 matches neither component that is dropped.
    const int l = v < static_cast<int>(labels.size()) ? labels[v] : -1;
    if ((compA >= 0 && l == compA) || (compB >= 0 && l == compB)) continue;
    oldToNew[v] = static_cast<int>(verts.size());
    verts.push_back(mesh.verts[v]);
    // A vertex without an initial position takes its current one.
    init.push_back(v < static_cast<int>(initial.size()) ? initial[v] : mesh.verts[v]);
  }
  std::vector<TPolyIdx> polys;
  for (const TPolyIdx& p : mesh.polys) {
    const int a = oldToNew[p[0]], b = oldToNew[p[1]], c = oldToNew[p[2]];
    if (a >= 0 && b >= 0 && c >= 0) polys.push_back({a, b, c});
  }
  out.initFromVertsPolys(verts, polys);
  // initial is replaced only after the loop, because the loop still reads the old entries.
  initial = init;
}

void t_extractRoiPatch(TTriangleMesh& regionMesh, const std::vector<int>& seeds, int ringCount,
                       std::vector<TVec3>& verts, std::vector<TPolyIdx>& polys, std::vector<int>& roiToRegion,
                       std::vector<int>& regionToRoi) {
  regionMesh.extractSubmesh(seeds, static_cast<uint32_t>(std::max(ringCount, 0)), verts, polys, roiToRegion,
                            regionToRoi);
  // Each round adds at least one vertex to the patch: at most one round per vertex of the mesh.
  for (int round = 0; round <= regionMesh.vertexCount; ++round) {
    // Border edges (sides of exactly one patch triangle) per patch vertex.
    std::vector<std::pair<int, int>> sides;
    sides.reserve(polys.size() * 3);
    // Each triangle side is stored as a sorted vertex pair, so after sorting a side shared by two
    // triangles forms a run of two and a border side forms a run of one.
    for (const TPolyIdx& t : polys)
      for (int k = 0; k < 3; ++k) sides.emplace_back(std::min(t[k], t[(k + 1) % 3]), std::max(t[k], t[(k + 1) % 3]));
    std::sort(sides.begin(), sides.end());
    std::vector<int> borderEdges(verts.size(), 0);
    for (size_t i = 0; i < sides.size();) {
      size_t j = i;
      while (j < sides.size() && sides[j] == sides[i]) ++j;
      if (j - i == 1) {
        ++borderEdges[sides[i].first];
        ++borderEdges[sides[i].second];
      }
      i = j;
    }
    std::vector<int> widened(roiToRegion);
    bool pinched = false;
    for (size_t v = 0; v < borderEdges.size(); ++v) {
      // A vertex on a single border loop has two border edges; more than two means it joins
      // separate fans.
      if (borderEdges[v] <= 2) continue;
      pinched = true;
      const int r = roiToRegion[v];
      if (r >= 0 && r < static_cast<int>(regionMesh.rings.size()))
        widened.insert(widened.end(), regionMesh.rings[r].begin(), regionMesh.rings[r].end());
    }
    if (!pinched) return;
    // The patch is re-extracted with no extra rings from its own vertices plus the rings of the
    // pinched ones, so it only grows.
    regionMesh.extractSubmesh(widened, 0, verts, polys, roiToRegion, regionToRoi);
  }
}

void t_roiSeeds(const std::vector<TFiberStroke>& newFibers, std::vector<int>& seeds) {
  seeds.clear();
  // Only active constraints count, and a vertex shared by several constraints appears more than
  // once.
  for (const TFiberStroke& f : newFibers)
    for (const TFiberConstraint& c : f.constraints)
      if (c.active) {
        seeds.push_back(c.meshA);
        seeds.push_back(c.meshB);
      }
}

namespace {

void renumber(std::vector<TFiberStroke>& fibers, const std::vector<int>& map) {
  for (TFiberStroke& f : fibers)
    for (TFiberConstraint& c : f.constraints) {
      // Vertices outside the map, and vertices the map dropped, become -1.
      c.meshA = (c.meshA >= 0 && c.meshA < static_cast<int>(map.size())) ? map[c.meshA] : -1;
      c.meshB = (c.meshB >= 0 && c.meshB < static_cast<int>(map.size())) ? map[c.meshB] : -1;
    }
}

}  // namespace

bool t_eraseFiberAndCutMesh(const TTriangleMesh& regionMesh, const std::vector<TCrossPoint>& crossPoints,
                            const std::vector<TFiberStroke>& newFibers, const std::vector<TFiberStroke>& stored,
                            const TPoints& initial, int ringCount, int idx, TFiberErase& out, std::string* message) {
  TProgressScope progress(10);
  std::fputs("check removability\n", stderr);
  progress.step(15, 100);
  // The check must run before newFibers[idx] is read, since it rejects an out-of-range index.
  if (!t_checkFiberErasable(crossPoints, newFibers, idx, message)) return false;
  std::fputs("cut mesh \n", stderr);
  progress.step(30, 100);
  TTriangleMesh C;
  if (!t_cutMeshAlongFiber(regionMesh, newFibers[idx], C, message)) return false;
  // Where the vertices of C stood at entry: those of the surface, then the patches' new ones.
  TPoints entry(initial);
  // entry covers vertices that have no initial position yet with their current positions.
  entry.resize(std::max<size_t>(entry.size(), regionMesh.verts.size()));
  for (size_t v = initial.size(); v < regionMesh.verts.size(); ++v) entry[v] = regionMesh.verts[v];
  // Smooth the closed cut: the erased fiber's vertices and two rings around them, except the
  // vertices that other fibers are tied to.
  {
    std::vector<uint8_t> flag(C.vertexCount, 0);
    for (const TFiberConstraint& c : newFibers[idx].constraints)
      for (int v : {c.meshA, c.meshB})
        if (v >= 0 && v < C.vertexCount) flag[v] = 1;
    // Two growth passes, each adding the one-ring of every flagged vertex.
    for (int grow = 0; grow < 2; ++grow) {
      std::vector<uint8_t> next = flag;
      for (int v = 0; v < C.vertexCount; ++v)
        if (flag[v])
          for (int w : C.rings[v]) next[w] = 1;
      flag.swap(next);
    }
    auto unflag = [&](const TFiberStroke& f) {
      for (const TFiberConstraint& c : f.constraints)
        for (int v : {c.meshA, c.meshB})
          if (v >= 0 && v < C.vertexCount) flag[v] = 0;
    };
    // Vertices tied to other fibers stay put, so their constraints keep matching the surface.
    for (int i = 0; i < static_cast<int>(newFibers.size()); ++i)
      if (i != idx) unflag(newFibers[i]);
    for (const TFiberStroke& f : stored) unflag(f);
    TPoints moved = C.verts;
    // Five Jacobi passes: each pass averages the ring positions of the previous pass, because
    // C.verts is replaced only after all vertices are computed.
    for (int pass = 0; pass < 5; ++pass) {
      for (int v = 0; v < C.vertexCount; ++v) {
        if (!flag[v] || C.rings[v].empty()) continue;
        double s[3] = {0, 0, 0};
        for (int w : C.rings[v])
          for (int q = 0; q < 3; ++q) s[q] += C.verts[w][q];
        const double k = 1.0 / static_cast<double>(C.rings[v].size());
        moved[v].set(s[0] * k, s[1] * k, s[2] * k);
      }
      C.verts = moved;
    }
    C.updateNormals();
    // Vertices created by hole filling take their smoothed positions as their initial ones.
    for (int v = static_cast<int>(entry.size()); v < C.vertexCount; ++v) entry.push_back(C.verts[v]);
  }

  std::fputs("check isolation\n", stderr);
  progress.step(35, 100);
  std::vector<int> labels;
  C.getConnectedComponents(labels);
  auto label = [&](int v) { return (v >= 0 && v < static_cast<int>(labels.size())) ? labels[v] : -1; };
  const TFiberStroke& erased = newFibers[idx];
  // The erased fiber's sides are the components of its first constraint's two vertices.
  int cA = erased.constraints.empty() ? -1 : label(erased.constraints[0].meshA);
  int cB = erased.constraints.empty() ? -1 : label(erased.constraints[0].meshB);
  auto heldByOther = [&](int comp) {
    // An unknown component counts as held, so nothing is dropped for it.
    if (comp < 0) return true;
    for (int i = 0; i < static_cast<int>(newFibers.size()); ++i)
      if (i != idx && !newFibers[i].constraints.empty() && label(newFibers[i].constraints[0].meshA) == comp)
        return true;
    for (const TFiberStroke& f : stored)
      if (!f.constraints.empty() && label(f.constraints[0].meshA) == comp) return true;
    return false;
  };
  if (heldByOther(cA)) cA = -1;
  if (heldByOther(cB)) cB = -1;
  // A fiber that did not split its surface leaves both ends in one part: that part is the
  // surface itself, not a piece the fiber alone enclosed, and it stays.
  if (cA >= 0 && cA == cB) cA = cB = -1;

  std::fputs("delete mesh\n", stderr);
  progress.step(50, 100);
  std::vector<int> map;
  out.initialPositions = entry;
  // initialPositions is trimmed in place to the surviving vertices, in the order of map.
  t_removeIsolatedMeshPart(C, labels, cA, cB, map, out.regionMesh, out.initialPositions);

  std::fputs("fiber update \n", stderr);
  progress.step(70, 100);
  out.newFibers = newFibers;
  out.storedFibers = stored;
  out.crossPoints = crossPoints;
  // The erase comes before the remapping, so fiber indices above idx shift down together with the
  // cross-point indices below.
  out.newFibers.erase(out.newFibers.begin() + idx);
  renumber(out.newFibers, map);
  renumber(out.storedFibers, map);
  out.roiBuilt = false;
  for (TCrossPoint& cp : out.crossPoints)
    for (auto& p : cp.newPairs) {
      if (p.first == idx) {
        // The cut stands; no ROI is built on it.
        std::fputs("strange cross point !!\n", stderr);
        return true;
      }
      if (p.first > idx) --p.first;
    }

  std::fputs("update ROI mesh", stderr);
  progress.step(80, 100);
  std::vector<int> seeds;
  // The ROI is rebuilt from the remaining fibers' constraints, which are already remapped to the
  // cut surface.
  t_roiSeeds(out.newFibers, seeds);
  std::vector<TVec3> rv;
  std::vector<TPolyIdx> rp;
  t_extractRoiPatch(out.regionMesh, seeds, ringCount, rv, rp, out.roiToRegion, out.regionToRoi);
  out.roi.init(rv, rp, out.initialPositions, out.roiToRegion);
  out.roiBuilt = true;
  return true;
}
