// Relabelling of the working labels from a refined surface, the graph-cut flags and the commit
// into the mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "modes/curve/kernels/roi_relabel.h"

namespace {

const int W = 12, H = 10, D = 8;
const double kPitch = 0.5;

// A closed box [lo, hi] (faces off the voxel-centre grid).
TTriangleMesh box(const double lo[3], const double hi[3]) {
  TTriangleMesh m;
  m.initBox(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
  const double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, lo[0], lo[1], lo[2], 1};
  m.transform(t);
  m.updateNormals();
  return m;
}

bool centreInside(int x, int y, int z, const double lo[3], const double hi[3]) {
  const double c[3] = {(x + 0.5) * kPitch, (y + 0.5) * kPitch, (z + 0.5) * kPitch};
  for (int k = 0; k < 3; ++k)
    if (c[k] < lo[k] || c[k] > hi[k]) return false;
  return true;
}

uint8_t expected(uint8_t old, bool inside) {
  // The table of the refinement labels, written out.
  if (inside) return (old == 0 || old == 4) ? 4 : 6;
  return (old == 0 || old == 4) ? 0 : 2;
}

TRelabelJob job(uint64_t gen, const double lo[3], const double hi[3], const std::vector<uint8_t>& labels) {
  TRelabelJob j;
  j.generation = gen;
  j.W = W;
  j.H = H;
  j.D = D;
  j.extent[0] = W * kPitch;
  j.extent[1] = H * kPitch;
  j.extent[2] = D * kPitch;
  j.mesh = box(lo, hi);
  j.labels = labels;
  return j;
}

std::vector<uint8_t> randomLabels(unsigned seed) {
  std::mt19937 rng(seed);
  const uint8_t values[] = {0, 2, 4, 6, 9, 255};
  std::uniform_int_distribution<int> pick(0, 5);
  std::vector<uint8_t> l(W * H * D);
  for (auto& v : l) v = values[pick(rng)];
  return l;
}

}  // namespace

TEST(RoiRelabel, LabelsFollowTheSurfaceAndKeepTheirHistory) {
  const double lo[3] = {1.13, 0.77, 0.61}, hi[3] = {4.36, 3.9, 2.88};
  const std::vector<uint8_t> before = randomLabels(3);
  TRelabelJob j = job(1, lo, hi, before);
  ASSERT_TRUE(t_relabelByRoiMesh(j));
  int inside = 0;
  for (int z = 0; z < D; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int i = x + W * (y + H * z);
        const bool in = centreInside(x, y, z, lo, hi);
        inside += in;
        EXPECT_EQ(j.labels[i], expected(before[i], in)) << x << " " << y << " " << z;
      }
  EXPECT_GT(inside, 50);
  EXPECT_LT(inside, W * H * D - 50);

  // A newer request makes this one stale: nothing is written.
  std::atomic<uint64_t> newest{5};
  TRelabelJob stale = job(4, lo, hi, before);
  EXPECT_FALSE(t_relabelByRoiMesh(stale, &newest));
  EXPECT_EQ(stale.labels, before);
  // An open surface has no inside and must not wipe the region.
  TRelabelJob open = job(6, lo, hi, before);
  std::vector<TPolyIdx> polys(open.mesh.polys.begin(), open.mesh.polys.end() - 1);
  open.mesh.initFromVertsPolys(open.mesh.verts, polys);
  EXPECT_FALSE(t_relabelByRoiMesh(open, &newest));
  EXPECT_EQ(open.labels, before);
}

TEST(RoiRelabel, CutFlagsAndCommitIntoTheMask) {
  const std::vector<uint8_t> labels = {0, 2, 4, 6, 9, 2, 4, 0};
  std::vector<uint8_t> flags(labels.size());
  t_refLabelsToCutFlags(labels.data(), labels.size(), flags.data());
  EXPECT_EQ(flags, (std::vector<uint8_t>{1, 1, 255, 255, 255, 1, 255, 1}));
  // The cut moves the boundary: voxel 1 comes back in, voxel 3 goes out.
  std::vector<uint8_t> after = labels;
  flags[1] = 255;
  flags[3] = 1;
  t_refLabelsFromCutFlags(flags.data(), flags.size(), after.data());
  EXPECT_EQ(after, (std::vector<uint8_t>{0, 6, 4, 2, 6, 2, 4, 0}));

  // Commit with target 7: removed voxels clear, added ones take 7 from regions 3 and 5.
  std::vector<uint8_t> mask = {0, 7, 3, 7, 7, 7, 5, 3};
  bool touched[256] = {};
  t_commitRefLabels(after.data(), after.size(), mask.data(), 7, touched);
  EXPECT_EQ(mask, (std::vector<uint8_t>{0, 7, 7, 0, 7, 0, 7, 3}));
  std::vector<int> ids;
  for (int id = 0; id < 256; ++id)
    if (touched[id]) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int>{3, 5}));
}

TEST(RoiRelabel, ASurfacePulledFarOutOfTheVolumeChangesOnlyNearWhatMoved) {
  // At entry a box, the region the same box; then one corner pulled a trillion voxels away
  // along +x (and, in a second job, to a point that is not a number): the surface stays closed,
  // and nothing may overflow on the way.
  const double lo[3] = {1.13, 0.77, 0.61}, hi[3] = {4.36, 3.9, 2.88};
  const std::vector<uint8_t> none(W * H * D, 0);
  TRelabelJob j = job(1, lo, hi, none);
  std::vector<uint8_t> region(W * H * D, 0);
  for (int i = 0; i < W * H * D; ++i) region[i] = centreInside(i % W, (i / W) % H, i / (W * H), lo, hi) ? 6 : 0;
  auto record = std::make_shared<std::vector<uint8_t>>();
  t_refEntryRaster(W, H, D, j.extent, j.mesh, region.data(), *record);
  j.entry = record;
  j.labels.clear();
  const TPoints entryPositions = j.mesh.verts;
  int corner = 0;
  for (int v = 1; v < j.mesh.vertexCount; ++v)
    if (j.mesh.verts[v][0] + j.mesh.verts[v][1] + j.mesh.verts[v][2] >
        j.mesh.verts[corner][0] + j.mesh.verts[corner][1] + j.mesh.verts[corner][2])
      corner = v;
  const TVec3 from = entryPositions[corner];
  TRelabelJob nan = job(2, lo, hi, none);
  nan.entry = record;
  nan.labels.clear();
  j.mesh.verts[corner][0] = 1e12 * kPitch;
  nan.mesh.verts[corner][0] = std::nan("");
  const double vs[3] = {kPitch, kPitch, kPitch};
  j.moved = t_refMovedPoints(j.mesh, entryPositions, vs);
  nan.moved = t_refMovedPoints(nan.mesh, entryPositions, vs);
  ASSERT_FALSE(j.moved.empty());
  ASSERT_TRUE(t_relabelByRoiMesh(j));
  // A corner that is not a point leaves the surface without an inside: refused.
  EXPECT_FALSE(t_relabelByRoiMesh(nan));
  EXPECT_EQ(nan.outcome, TRelabelOutcome::NoSurface);
  // The triangles at that corner lie in the box's three faces through it and were pulled along
  // +x: a voxel more than two voxels from those faces' planes, or inside the box and behind the
  // face the corner left, keeps its label; beside the box, where the pulled triangles now
  // reach, voxels are added.
  int far = 0, added = 0;
  for (int z = 0; z < D; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int i = x + W * (y + H * z);
        const double c[3] = {(x + 0.5) * kPitch, (y + 0.5) * kPitch, (z + 0.5) * kPitch};
        const bool nearFaces = std::fabs(c[1] - from[1]) <= 2 * kPitch || std::fabs(c[2] - from[2]) <= 2 * kPitch ||
                               c[0] >= from[0] - 2 * kPitch;
        if (!nearFaces) far += j.labels[i] != region[i];
        added += j.labels[i] == 4;
      }
  EXPECT_EQ(far, 0);
  EXPECT_GT(added, 0);
}

namespace {

// The erases' bar: 27 x 8 x 8 voxels of the region (x 4..30, y and z 4..11) in a 40 x 16 x 16
// volume, its surface the box `before`, which the erase cuts at x = 22 (`after`).
const int w = 40, h = 16, d = 16;
const double kBarLo[3] = {2.0, 2.0, 2.0}, kBarHi[3] = {15.5, 6.0, 6.0}, kBarCut[3] = {11.0, 6.0, 6.0};
const double kBarExtent[3] = {w * kPitch, h * kPitch, d * kPitch};
int at(int x, int y, int z) { return x + w * (y + h * z); }

std::vector<uint8_t> barLabels() {
  std::vector<uint8_t> labels(w * h * d, 0);
  for (int z = 4; z <= 11; ++z)
    for (int y = 4; y <= 11; ++y)
      for (int x = 4; x <= 30; ++x) labels[at(x, y, z)] = 6;
  return labels;
}

// Whether the erase dropped voxel (x, y, z).
bool droppedAt(const TRefEraseMarks& marks, int x, int y, int z) {
  const int v[3] = {x, y, z};
  for (int k = 0; k < 3; ++k)
    if (v[k] < marks.lo[k] || v[k] > marks.hi[k]) return false;
  const int bw = marks.hi[0] - marks.lo[0] + 1, bh = marks.hi[1] - marks.lo[1] + 1;
  return marks.bits[(x - marks.lo[0]) + bw * ((y - marks.lo[1]) + bh * (z - marks.lo[2]))] != 0;
}

}  // namespace

TEST(RoiRelabel, AnErasedEndTakesItsThinPartsWhateverTheirLengthAndNotThoseAlongTheSideThatStays) {
  // The bar with three fins one voxel thick on its top, outside its surface: one on the end the
  // erase drops, running on twelve voxels beyond it; one along the side that stays; one across
  // the cut.
  const double* extent = kBarExtent;
  std::vector<uint8_t> labels = barLabels();
  std::vector<int> endFin, sideFin, crossFin;
  for (int x = 27; x <= 38; ++x) endFin.push_back(at(x, 12, 7));
  for (int x = 6; x <= 16; ++x) sideFin.push_back(at(x, 12, 9));
  for (int x = 14; x <= 28; ++x) crossFin.push_back(at(x, 12, 5));
  for (const std::vector<int>* fin : {&endFin, &sideFin, &crossFin})
    for (int i : *fin) labels[i] = 6;
  const TTriangleMesh before = box(kBarLo, kBarHi), after = box(kBarLo, kBarCut);

  auto record = std::make_shared<std::vector<uint8_t>>();
  t_refEntryRaster(w, h, d, extent, before, labels.data(), *record);
  const TRefEraseMarks marks = t_refEraseDropped(w, h, d, extent, before, after, labels.data(), *record);
  auto dropped = [&](int x, int y, int z) { return droppedAt(marks, x, y, z); };
  int endDropped = 0, sideDropped = 0, barWrong = 0;
  for (int i : endFin) endDropped += dropped(i % w, (i / w) % h, i / (w * h));
  for (int i : sideFin) sideDropped += dropped(i % w, (i / w) % h, i / (w * h));
  for (int z = 4; z <= 11; ++z)
    for (int y = 4; y <= 11; ++y)
      for (int x = 4; x <= 30; ++x) barWrong += dropped(x, y, z) != (x >= 22);
  EXPECT_EQ(endDropped, static_cast<int>(endFin.size()));
  EXPECT_EQ(sideDropped, 0);
  EXPECT_EQ(barWrong, 0);
  // Across the cut the fin splits where the two sides are as near (x = 21 goes either way).
  for (int x = 14; x <= 28; ++x) {
    if (x != 21) EXPECT_EQ(dropped(x, 12, 5), x >= 22) << x;
  }

  // Relabelled from the surface after the erase: what it dropped is out, wherever it lies, and
  // the fins of the side that stays stay.
  t_refApplyEraseMarks(marks, w, h, *record);
  TRelabelJob j;
  j.W = w, j.H = h, j.D = d;
  for (int k = 0; k < 3; ++k) j.extent[k] = extent[k];
  j.mesh.copyFrom(after);
  j.entry = record;
  ASSERT_TRUE(t_relabelByRoiMesh(j));
  int wrong = 0;
  for (int z = 0; z < d; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int i = at(x, y, z);
        if (x == 21 && y == 12) continue;
        const bool keep = labels[i] == 6 && x <= 21;
        wrong += j.labels[i] != (labels[i] == 6 ? (keep ? 6 : 2) : 0);
      }
  EXPECT_EQ(wrong, 0);
}

TEST(RoiRelabel, AnEraseDropsWhatAnEarlierEditTookOutOfItsPartAndBringsNothingBackOutsideTheSurface) {
  // The bar with two thin parts of the region at entry outside its surface: a rod running on from
  // its dropped end (x = 31..38), whose first three voxels an earlier edit took out of the region,
  // and a strip floating three voxels above the side that stays, which an earlier edit took out
  // whole.
  const double* extent = kBarExtent;
  std::vector<uint8_t> entry = barLabels();
  std::vector<int> rod, strip;
  for (int x = 31; x <= 38; ++x) rod.push_back(at(x, 7, 7));
  for (int x = 8; x <= 12; ++x) strip.push_back(at(x, 14, 7));
  for (const std::vector<int>* part : {&rod, &strip})
    for (int i : *part) entry[i] = 6;
  const TTriangleMesh before = box(kBarLo, kBarHi), after = box(kBarLo, kBarCut);
  auto record = std::make_shared<std::vector<uint8_t>>();
  t_refEntryRaster(w, h, d, extent, before, entry.data(), *record);
  std::vector<uint8_t> labels = entry;
  for (int k = 0; k < 3; ++k) labels[rod[k]] = 2;
  for (int i : strip) labels[i] = 2;

  const TRefEraseMarks marks = t_refEraseDropped(w, h, d, extent, before, after, labels.data(), *record);
  auto dropped = [&](int i) { return droppedAt(marks, i % w, (i / w) % h, i / (w * h)); };
  // The whole rod goes, through the voxels the earlier edit took; the strip, cut off from the
  // dropped part, is what the relabelling must not bring back.
  for (int i : rod) EXPECT_TRUE(dropped(i)) << "rod voxel at x = " << i % w;
  for (int i : strip) EXPECT_FALSE(dropped(i));
  for (int i : strip) EXPECT_TRUE(std::binary_search(marks.keepOut.begin(), marks.keepOut.end(), size_t(i)));

  t_refApplyEraseMarks(marks, w, h, *record);
  auto relabelling = [&] {
    TRelabelJob j;
    j.W = w, j.H = h, j.D = d;
    for (int k = 0; k < 3; ++k) j.extent[k] = extent[k];
    j.mesh.copyFrom(after);
    j.entry = record;
    return j;
  };
  // Without the erase's list the strip would come back, three voxels beyond the surface.
  TRelabelJob unheld = relabelling(), j = relabelling();
  ASSERT_TRUE(t_relabelByRoiMesh(unheld));
  ASSERT_EQ(unheld.labels[strip[0]], 6);
  j.keepOut = std::make_shared<const std::vector<size_t>>(marks.keepOut);
  ASSERT_TRUE(t_relabelByRoiMesh(j));
  for (int i : strip) EXPECT_EQ(j.labels[i], 2);
  for (int i : rod) EXPECT_EQ(j.labels[i], 2);
  EXPECT_EQ(j.keptOut, std::vector<size_t>(strip.begin(), strip.end()));
  // Nothing else differs from the relabelling without the list, and once the record holds what
  // the erase kept out, a relabelling without it (the next edit's) keeps it out too.
  int others = 0;
  for (size_t i = 0; i < j.labels.size(); ++i)
    others += j.labels[i] != unheld.labels[i] && !std::binary_search(j.keptOut.begin(), j.keptOut.end(), i);
  EXPECT_EQ(others, 0);
  t_refMarkDropped(j.keptOut, *record);
  TRelabelJob next = relabelling();
  ASSERT_TRUE(t_relabelByRoiMesh(next));
  EXPECT_EQ(next.labels, j.labels);
}

TEST(RoiRelabel, AVoxelOnTheEntrySurfaceFollowsTheSurfaceOnceItLiesAVoxelAway) {
  // The entry surface's face at x = 3.25 passes through the centres of the voxels at x = 6 (y 2..7,
  // z 2..5), whichever side the inside test puts them.  In the region at entry or not, they keep
  // their labels while the surface stays, and follow it once it lies more than a voxel away.
  const double lo[3] = {1.0, 1.0, 1.0}, hi[3] = {3.25, 4.0, 3.0};
  const TTriangleMesh entrySurface = box(lo, hi);
  const double extent[3] = {W * kPitch, H * kPitch, D * kPitch};
  for (const bool layerInRegion : {true, false}) {
    std::vector<uint8_t> entry(W * H * D, 0);
    std::vector<int> layer;
    for (int z = 0; z < D; ++z)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          if (!centreInside(x, y, z, lo, hi)) continue;
          if (x == 6) layer.push_back(x + W * (y + H * z));
          if (x < 6 || layerInRegion) entry[x + W * (y + H * z)] = 6;
        }
    ASSERT_EQ(layer.size(), 24u);
    auto record = std::make_shared<std::vector<uint8_t>>();
    t_refEntryRaster(W, H, D, extent, entrySurface, entry.data(), *record);
    int on = 0;
    for (size_t i = 0; i < record->size(); ++i) on += ((*record)[i] & kRefOnEntrySurface) != 0;
    EXPECT_EQ(on, 24);
    for (int i : layer) EXPECT_TRUE((*record)[i] & kRefOnEntrySurface);
    auto relabel = [&](double xEnd) {
      const double to[3] = {xEnd, hi[1], hi[2]};
      TRelabelJob j;
      j.W = W, j.H = H, j.D = D;
      for (int k = 0; k < 3; ++k) j.extent[k] = extent[k];
      j.mesh = box(lo, to);
      j.entry = record;
      EXPECT_TRUE(t_relabelByRoiMesh(j));
      return j.labels;
    };
    EXPECT_EQ(relabel(hi[0]), entry) << (layerInRegion ? "layer in the region" : "layer out of it");
    // Moved in (the layer 2.5 voxels outside) when it was in the region, out (2.7 voxels from
    // that face) when it was not: where it lies more than a voxel from every face, it follows.
    const double xEnd = layerInRegion ? 2.0 : 4.6;
    const std::vector<uint8_t> moved = relabel(xEnd);
    int followed = 0;
    for (int i : layer) {
      const int y = (i / W) % H, z = i / (W * H);
      const double cy = (y + 0.5) * kPitch, cz = (z + 0.5) * kPitch;
      const double away = std::min({std::fabs(xEnd - 3.25), cy - lo[1], hi[1] - cy, cz - lo[2], hi[2] - cz}) / kPitch;
      if (layerInRegion || away > 1.0) {
        EXPECT_EQ(moved[i], layerInRegion ? 2 : 4) << "x = 6, y = " << y << ", z = " << z;
        ++followed;
      }
    }
    EXPECT_EQ(followed, layerInRegion ? 24 : 8);
  }
}
