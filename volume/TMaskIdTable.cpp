#include "volume/TMaskIdTable.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "geom/marching_cubes.h"
#include "platform/Prompt.h"
#include "volume/TOGL3DImage.h"
#include "volume/TextureManager.h"
#include "volume/volume_filters.h"

TMaskIdTable& TMaskIdTable::getInst() {
  static TMaskIdTable table;
  return table;
}

TMaskIdTable::TMaskIdTable() {
  resetRecords();
  updateColorTexture();
}

TextureManager& TMaskIdTable::holder() const { return TextureManager::getInst(); }

void TMaskIdTable::resetRecords() {
  records.clear();
  records.resize(kIdCount);
  for (int i = 0; i < kIdCount; ++i) records[i].reset(i);
  records[0].used = 1;
}

void TMaskIdTable::resetForVolume() {
  resetRecords();
  updateColorTexture();
}

void TMaskIdTable::updateColorTexture() {
  if (colorTable.N != kIdCount || !colorTable.data) colorTable.allocate(kIdCount);
  colorTable.unbind();
  for (int i = 0; i < kIdCount; ++i) {
    const TMaskIdInfo& r = records[i];
    uint8_t* e = colorTable.data + 4 * i;
    e[0] = r.color & 0xFF;
    e[1] = (r.color >> 8) & 0xFF;
    e[2] = (r.color >> 16) & 0xFF;
    e[3] = r.polygonRendering ? 0 : r.alpha;
  }
  colorTable.linear = false;
}

namespace {

// The surface of the voxels equal to id in voxels (a volume of the mask's size), in the unit
// cube: marching cubes on the grid coarsened by step, then the smoothing passes.  The region
// operations build their surfaces with it aside, from the voxels as they are to be, before they
// change anything.
TTriangleMesh regionSurface(const TOGL3DImage& mask, const uint8_t* voxels, uint32_t id, int step,
                            int umbrellaPasses, int lmPasses) {
  TTriangleMesh mesh;
  fprintf(stderr, "update surface by Marching cubes....");
  const double extent[3] = {1.0, 1.0, 1.0};
  t_marchingCubesMaskRegion(mask.W, mask.H, mask.D, voxels, id, extent, mesh, step < 1 ? 1 : step);
  fprintf(stderr, "done!!\n smoothing surface....");
  mesh.smoothUmbrella(umbrellaPasses);
  mesh.smoothLM(lmPasses);
  mesh.updateNormals();
  fprintf(stderr, "done!!\n");
  return mesh;
}

}  // namespace

void TMaskIdTable::updateSurface(uint32_t id, int step, int umbrellaPasses, int lmPasses) {
  if (id >= uint32_t(kIdCount) || !records[id].used) return;
  const TOGL3DImage& mask = holder().volMask;
  if (mask.empty()) {
    records[id].surface.clear();
    return;
  }
  // Built aside and put in place whole: running out of memory on the way (std::bad_alloc goes to
  // the caller) leaves the region's surface as it was.
  TTriangleMesh mesh = regionSurface(mask, mask.data, id, step, umbrellaPasses, lmPasses);
  records[id].surface.swap(mesh);
}

std::bitset<TMaskIdTable::kIdCount> TMaskIdTable::rebuildSurfaces(
    const std::vector<unsigned char>& changed, int step, int umbrellaPasses, int lmPasses) {
  std::bitset<kIdCount> kept;
  for (int id = 1; id < kIdCount && id < int(changed.size()); ++id) {
    if (!changed[id]) continue;
    try {
      updateSurface(uint32_t(id), step, umbrellaPasses, lmPasses);
    } catch (const std::bad_alloc&) {
      kept.set(size_t(id));
    }
  }
  if (kept.none()) return kept;
  std::string ids;
  for (int id = 1; id < kIdCount; ++id)
    if (kept[size_t(id)]) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
  const bool one = kept.count() == 1;
  t_warn("The regions have been written into the mask, but there was not enough memory to build " +
         std::string(one ? "the surface of region " : "the surfaces of regions ") + ids +
         " again: the 3-D view shows " + (one ? "its surface" : "their surfaces") +
         " from before.  The mask can be saved (File > Save Mask data).");
  return kept;
}

void TMaskIdTable::activateRegion(uint32_t id) {
  if (id >= uint32_t(kIdCount)) {
    t_warn("error strange mask id is accessed!");
    return;
  }
  TMaskIdInfo& r = records[id];
  r.used = 1;
  r.alpha = 200;
  r.polygonRendering = 0;
  // The colour first: a region whose surface cannot be built for lack of memory is still shown by
  // its voxels.
  updateColorTexture();
  updateSurface(id, 1, 3, 3);
}

namespace {

// Mirrors a surface along z (z := 1 - z) where it lies, taking no memory.  Mirroring turns the
// surface inside out; reversing the winding of every triangle (with the sides of its edges) keeps
// it facing out of the region, and each normal is the mirror image of the old one.  The ring
// lists keep the order in which getRingVerts walks the reversed table: around an inner vertex
// the other way, around a boundary vertex first the part the old walk took backwards.
void mirrorZ(TTriangleMesh& m) noexcept {
  const int nv = std::min<int>(m.vertexCount, int(m.verts.size()));
  for (int v = 0; v < nv; ++v) m.verts[v][2] = 1.0 - m.verts[v][2];
  if (int(m.rings.size()) == m.vertexCount && int(m.vertEdge.size()) >= m.vertexCount)
    for (int v = 0; v < m.vertexCount; ++v) {
      std::vector<int>& ring = m.rings[v];
      const int s = m.vertEdge[v];
      if (ring.size() < 2 || s < 0 || s >= m.edgeCount) continue;
      // The steps of the old forward walk from the start edge, until a boundary or back at it.
      int forward = 0, R = s;
      bool closed = false;
      for (int steps = 0; steps <= m.edgeCount; ++steps) {
        const TMeshEdge& E = m.edges[R];
        const int next = E.vert0 == v ? E.wingA0 : E.wingB1;
        if (next < 0 || next >= m.edgeCount) break;
        if (next == s) {
          closed = true;
          break;
        }
        ++forward;
        R = next;
      }
      if (closed)
        std::reverse(ring.begin() + 1, ring.end());
      else if (size_t(forward) + 1 <= ring.size())
        std::rotate(ring.begin() + 1, ring.begin() + 1 + forward, ring.end());
    }
  m.flipOrientation();  // windings, edge sides and wings; every normal turned round
  for (TVec3& n : m.vertNormals) n.set(-n[0], -n[1], n[2]);
  for (TVec3& n : m.polyNormals) n.set(-n[0], -n[1], n[2]);
}

}  // namespace

void TMaskIdTable::flipZ() noexcept {
  for (int id = 1; id < kIdCount; ++id) mirrorZ(records[id].surface);
}

void TMaskIdTable::deleteRegion(int id) {
  if (id < 1 || id >= kIdCount) return;
  records[id].reset(id);
  TOGL3DImage& mask = holder().volMask;
  if (!mask.empty()) {
    const int64_t n = mask.size();
    const uint8_t v = uint8_t(id);
#pragma omp parallel for schedule(static) if (n > (1 << 15))
    for (int64_t i = 0; i < n; ++i)
      if (mask.data[i] == v) mask.data[i] = 0;
  }
  updateColorTexture();
  mask.unbind();
}

namespace {

// 255 where the mask holds id a or id b, 0 elsewhere.
std::vector<uint8_t> regionVolume(const TOGL3DImage& mask, uint32_t a, uint32_t b) {
  std::vector<uint8_t> v(size_t(mask.size()), 0);
  const int64_t n = mask.size();
#pragma omp parallel for schedule(static) if (n > (1 << 15))
  for (int64_t i = 0; i < n; ++i)
    if (mask.data[i] == a || mask.data[i] == b) v[i] = 255;
  return v;
}

std::vector<uint8_t> regionVolume(const TOGL3DImage& mask, uint32_t id) {
  return regionVolume(mask, id, id);
}

// Every voxel of id a becomes id b.
void relabel(TOGL3DImage& mask, uint32_t a, uint32_t b) noexcept {
  const int64_t n = mask.empty() ? 0 : mask.size();
#pragma omp parallel for schedule(static) if (n > (1 << 15))
  for (int64_t i = 0; i < n; ++i)
    if (mask.data[i] == a) mask.data[i] = uint8_t(b);
}

}  // namespace

void TMaskIdTable::moveRegion(int a, int b) {
  // Moving the background relabels every background voxel and leaves record 0 as it is.  Moving
  // a region onto the background is refused: record 0 would take the region's opacity and
  // surface, and every background voxel would be drawn with them.
  if (a < 0 || a >= kIdCount || b < 1 || b >= kIdCount || a == b) return;
  TOGL3DImage& mask = holder().volMask;
  // The new surface first, aside: a's copied, or, when b holds a region of its own, the surface
  // of both regions' voxels.  Nothing has changed if that runs out of memory.
  TTriangleMesh surface;
  if (records[b].used && !mask.empty()) {
    const std::vector<uint8_t> both = regionVolume(mask, uint32_t(a), uint32_t(b));
    surface = regionSurface(mask, both.data(), 255, 1, 3, 3);
  } else {
    surface = records[a].surface;
  }
  TMaskIdInfo& r = records[b];
  r.color = records[a].color;
  r.alpha = records[a].alpha;
  r.polygonRendering = records[a].polygonRendering;
  r.used = records[a].used;
  r.surface.swap(surface);
  relabel(mask, uint32_t(a), uint32_t(b));
  deleteRegion(a);
  updateColorTexture();
  mask.unbind();
}

void TMaskIdTable::mergeRegion(uint32_t a, uint32_t b) {
  // Merging the background into a region turns every background voxel into that region; record
  // 0 stays (deleting id 0 does nothing).
  if (a >= uint32_t(kIdCount) || b >= uint32_t(kIdCount) || a == b) return;
  TOGL3DImage& mask = holder().volMask;
  // Merged into the background the region is erased; the background gets no surface (it would
  // enclose the whole volume).  Otherwise the surface of both regions' voxels is built aside
  // before anything changes.
  TTriangleMesh surface;
  if (b != 0 && !mask.empty()) {
    const std::vector<uint8_t> both = regionVolume(mask, a, b);
    surface = regionSurface(mask, both.data(), 255, 1, 3, 3);
  }
  relabel(mask, a, b);
  records[b].used = 1;
  if (b != 0) records[b].surface.swap(surface);
  deleteRegion(int(a));
  updateColorTexture();
  mask.unbind();
}

void TMaskIdTable::erodeRegion(uint32_t id) {
  if (id >= uint32_t(kIdCount)) return;
  TOGL3DImage& mask = holder().volMask;
  if (mask.empty()) return;
  std::vector<uint8_t> v = regionVolume(mask, id);
  const int from[3] = {0, 0, 0}, to[3] = {mask.W, mask.H, mask.D};
  t_erode3D(v.data(), mask.W, mask.H, mask.D, from, to);
  // Voxels of id that the erosion took become background.  v becomes the region as it will be,
  // for its surface, built before the mask changes.
  const int64_t n = mask.size();
#pragma omp parallel for schedule(static) if (n > (1 << 15))
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t m = mask.data[i];
    const uint8_t after = v[i] == 0 && m == id ? 0 : m;
    v[i] = after == id ? 255 : 0;
  }
  TTriangleMesh surface;
  if (records[id].used) surface = regionSurface(mask, v.data(), 255, 1, 3, 3);
#pragma omp parallel for schedule(static) if (n > (1 << 15))
  for (int64_t i = 0; i < n; ++i)
    if (mask.data[i] == id && v[i] == 0) mask.data[i] = 0;
  if (records[id].used) records[id].surface.swap(surface);
  mask.unbind();
}

void TMaskIdTable::dilateRegion(uint32_t id, bool invade) {
  if (id >= uint32_t(kIdCount)) return;
  TOGL3DImage& mask = holder().volMask;
  if (mask.empty()) return;
  std::vector<uint8_t> v = regionVolume(mask, id);
  const int from[3] = {0, 0, 0}, to[3] = {mask.W, mask.H, mask.D};
  t_dilate3D(v.data(), mask.W, mask.H, mask.D, from, to);
  // The dilation takes the background, and other regions too when it invades.  v becomes the
  // region as it will be, for its surface, built before the mask changes.
  const int64_t n = mask.size();
#pragma omp parallel for schedule(static) if (n > (1 << 15))
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t m = mask.data[i];
    const uint8_t after = v[i] == 255 && (invade || m == 0) ? uint8_t(id) : m;
    v[i] = after == id ? 255 : 0;
  }
  TTriangleMesh surface;
  if (records[id].used) surface = regionSurface(mask, v.data(), 255, 1, 3, 3);
#pragma omp parallel for schedule(static) if (n > (1 << 15))
  for (int64_t i = 0; i < n; ++i)
    if (v[i] == 255) mask.data[i] = uint8_t(id);
  if (records[id].used) records[id].surface.swap(surface);
  mask.unbind();
}

int TMaskIdTable::countParts(uint8_t id) {
  const TOGL3DImage& mask = holder().volMask;
  std::vector<int> labels(size_t(mask.size()));
  const int n = t_labelConnectedRegions(&mask, id, labels.data());
  char text[128];
  snprintf(text, sizeof text, "非連結領域数は %d", n);
  t_info(text);
  return n;
}

bool TMaskIdTable::splitParts(uint32_t id) {
  // Dividing the background gives each of its parts a free id; record 0 stays (deleting id 0
  // does nothing).
  if (id >= uint32_t(kIdCount)) return false;
  TOGL3DImage& mask = holder().volMask;
  // The labelling numbers voxels with ints; beyond that it finds no parts, and dividing a region
  // into no parts would delete it.
  if (mask.size() > 0x7fffffffLL) {
    t_warn("The volume has too many voxels to divide a region into its parts.");
    return false;
  }
  std::vector<int> labels(size_t(mask.size()));
  const int n = t_labelConnectedRegions(&mask, uint8_t(id), labels.data());
  int freeIds = 0;
  for (int j = 1; j <= 254; ++j)
    if (!records[j].used) ++freeIds;
  if (freeIds < n) {
    char text[256];
    snprintf(text, sizeof text,
             "利用可能なmask idが足りないので，この処理は行えません\n空いているmaskID数:%d "
             "非連結領域数%d",
             freeIds, n);
    t_warn(text);
    return false;
  }
  // The parts take the lowest free ids (the region's own among them, as it gives its voxels up;
  // the background's stays).  The divided mask and the parts' surfaces are made aside; the mask
  // and the table change only once all of them are there.
  int partId[kIdCount] = {};
  for (int k = 1, j = 1; k <= n; ++k, ++j) {
    while (j <= 254 && records[j].used && !(uint32_t(j) == id && id != 0)) ++j;
    partId[k] = j;
  }
  std::vector<uint8_t> divided(mask.data, mask.data + mask.size());
  int64_t partVoxels[kIdCount] = {};
  for (int64_t i = 0; i < mask.size(); ++i)
    if (labels[i] > 0) {
      divided[i] = uint8_t(partId[labels[i]]);
      ++partVoxels[labels[i]];
    }
  std::vector<int>().swap(labels);
  std::vector<TTriangleMesh> surfaces(size_t(n) + 1);
  for (int k = 1; k <= n; ++k) {
    fprintf(stderr, "\n\n%d numVox:%d  ", k, int(partVoxels[k]));
    surfaces[k] = regionSurface(mask, divided.data(), uint32_t(partId[k]), 2, 1, 1);
  }
  const uint32_t color = records[id].color;
  std::copy(divided.begin(), divided.end(), mask.data);
  if (id != 0) records[id].reset(int(id));
  for (int k = 1; k <= n; ++k) {
    TMaskIdInfo& r = records[partId[k]];
    r.color = color;
    r.alpha = 200;
    r.used = 1;
    r.polygonRendering = 0;
    r.surface.swap(surfaces[k]);
  }
  mask.unbind();
  updateColorTexture();
  return true;
}

void TMaskIdTable::generateMembrane(uint32_t source, uint32_t target, double t) {
  // The shell is written into the background under target.  Neither id may be the background:
  // as a source, every background voxel turned into target would make its background
  // neighbours boundary voxels in turn, and the shell would spread over the whole background;
  // as a target, record 0 would take opacity 255 and a surface, and every background voxel
  // would be drawn.  A region cannot be its own shell.
  if (source < 1 || source >= uint32_t(kIdCount) || target < 1 || target >= uint32_t(kIdCount) ||
      source == target)
    return;
  TextureManager& tm = holder();
  TOGL3DImage& mask = tm.volMask;
  if (mask.empty()) return;
  // The shell is drawn into a copy of the mask, and the target's surface built from it; the mask
  // and the record change only once both are there.
  std::vector<uint8_t> shelled(mask.data, mask.data + mask.size());
  double pitch[3];
  tm.getPitch(pitch);
  const int W = mask.W, H = mask.H, D = mask.D;
  // Reach per axis; offsets beyond the volume's extent never land inside it.
  auto reach = [t](double p, int n) {
    const double r = t / p + 1.0;
    return r >= 0.0 && r < double(n) ? int(r) : (r >= double(n) ? n : 0);
  };
  const int rx = reach(pitch[0], W), ry = reach(pitch[1], H), rz = reach(pitch[2], D);
  const double t2 = t * t;
  const int64_t plane = int64_t(W) * H;
  uint8_t* m = shelled.data();
  // Slices run in parallel.  A voxel only ever changes from background to target, which neither
  // the boundary test (source or not) nor the background test of another thread can tell apart
  // from its outcome, so the result is that of the plain scan; the byte accesses are atomic.
  auto ld = [&](int x, int y, int z) {
    return __atomic_load_n(m + z * plane + int64_t(y) * W + x, __ATOMIC_RELAXED);
  };
  const uint8_t src = uint8_t(source), tgt = uint8_t(target);
#pragma omp parallel for schedule(dynamic, 1) if (mask.size() > (1 << 15))
  for (int z = 0; z < D; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (ld(x, y, z) != src) continue;
        const bool boundary = (x > 0 && ld(x - 1, y, z) != src) ||
                              (x < W - 1 && ld(x + 1, y, z) != src) ||
                              (y > 0 && ld(x, y - 1, z) != src) ||
                              (y < H - 1 && ld(x, y + 1, z) != src) ||
                              (z > 0 && ld(x, y, z - 1) != src) ||
                              (z < D - 1 && ld(x, y, z + 1) != src);
        if (!boundary) continue;
        for (int dz = -rz; dz <= rz; ++dz) {
          const int zz = z + dz;
          if (zz < 0 || zz >= D) continue;
          for (int dy = -ry; dy <= ry; ++dy) {
            const int yy = y + dy;
            if (yy < 0 || yy >= H) continue;
            for (int dx = -rx; dx <= rx; ++dx) {
              const int xx = x + dx;
              if (xx < 0 || xx >= W) continue;
              if (ld(xx, yy, zz) != 0) continue;
              const double ex = dx * pitch[0], ey = dy * pitch[1], ez = dz * pitch[2];
              if (t2 > ex * ex + ey * ey + ez * ez)
                __atomic_store_n(m + zz * plane + int64_t(yy) * W + xx, tgt, __ATOMIC_RELAXED);
            }
          }
        }
      }
  TTriangleMesh surface = regionSurface(mask, m, target, 1, 3, 3);
  std::copy(shelled.begin(), shelled.end(), mask.data);
  mask.unbind();
  TMaskIdInfo& r = records[target];
  r.alpha = 255;
  r.used = 1;
  r.polygonRendering = 0;
  r.surface.swap(surface);
  // The new opacity must reach the renderer now, not at some later refresh.
  updateColorTexture();
}

void TMaskIdTable::setFromCombinedFile(const std::vector<unsigned char>& table,
                                       const TOGL3DImage& mask) {
  // The new records, surfaces included, are made aside and take the old ones' place at once.
  std::vector<TMaskIdInfo> next(kIdCount);
  const int64_t n = mask.empty() ? 0 : mask.size();
  bool present[kIdCount] = {};
  for (int64_t i = 0; i < n; ++i) present[mask.data[i]] = true;
  fprintf(stderr, "size %d\n", int(n));
  for (int i = 0; i < kIdCount; ++i) {
    TMaskIdInfo& r = next[i];
    r.reset(i);
    r.used = present[i] ? 1 : 0;
    fprintf(stderr, "mask[%d]=%d\n", i, r.used);
    if (table.size() >= size_t(4 * kIdCount)) {
      r.color = uint32_t(table[4 * i]) | uint32_t(table[4 * i + 1]) << 8 |
                uint32_t(table[4 * i + 2]) << 16;
      r.alpha = table[4 * i + 3];
    }
    // The background has no surface; building one would enclose the whole volume.
    if (i != 0 && r.used) r.surface = regionSurface(mask, mask.data, uint32_t(i), 2, 1, 1);
  }
  records.swap(next);
  updateColorTexture();
}
