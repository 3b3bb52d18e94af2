// The mask-ID table and its region operations on the holder's mask.
#include <dirent.h>

#include <cmath>
#include <functional>
#include <map>
#include <new>

#include "regions_test_util.h"
#include "core/TCore.h"
#include "platform/Progress.h"
#include "tests/modes/failing_new.h"

namespace {

using namespace regions_test;

uint8_t* mask() { return TextureManager::getInst().volMask.data; }
TMaskIdTable& table() { return TMaskIdTable::getInst(); }
const int W = 8, H = 7, D = 6;  // the fixture's volume

void setVoxel(int x, int y, int z, uint8_t id) { mask()[idx(W, H, x, y, z)] = id; }
int countId(uint8_t id) {
  int n = 0;
  for (int64_t i = 0; i < TextureManager::getInst().volMask.size(); ++i) n += mask()[i] == id;
  return n;
}

// Six times the signed volume enclosed by the surface: positive when the triangles wind so that
// their normals point out of the region.
double signedVolume(const TTriangleMesh& m) {
  double s = 0;
  for (int p = 0; p < m.polyCount; ++p) {
    double c[3];
    t_cross3(m.verts[m.polys[p][1]], m.verts[m.polys[p][2]], c);
    s += t_dot3(m.verts[m.polys[p][0]], c);
  }
  return s;
}

using RegionTable = RegionsFixture;

TEST_F(RegionTable, DefaultsAndColourTable) {
  EXPECT_EQ(table().records.size(), 256u);
  EXPECT_EQ(table().records[7].color, 0x070707u);
  EXPECT_EQ(table().records[7].alpha, 0);
  EXPECT_EQ(table().records[7].used, 0);
  EXPECT_EQ(table().records[0].used, 1);
  const uint8_t* e = table().colorTable.data + 4 * 7;
  EXPECT_EQ(e[0], 7);
  EXPECT_EQ(e[1], 7);
  EXPECT_EQ(e[2], 7);
  EXPECT_EQ(e[3], 0);
  // A polygon-rendered region is invisible in the voxel colours whatever its alpha.
  table().records[5].alpha = 200;
  table().records[5].polygonRendering = 1;
  table().updateColorTexture();
  EXPECT_EQ(table().colorTable.data[4 * 5 + 3], 0);
  expectColorTableCurrent();
}

TEST_F(RegionTable, CommitBuildsTheSurfaceAndRefusesStrangeIds) {
  for (int z = 1; z <= 3; ++z)
    for (int y = 2; y <= 4; ++y)
      for (int x = 2; x <= 5; ++x) setVoxel(x, y, z, 6);
  const Snapshot before = Snapshot::take();
  table().activateRegion(300);
  EXPECT_TRUE(prompts_.sawText("error strange mask id is accessed!"));
  EXPECT_TRUE(Snapshot::take() == before);

  table().activateRegion(6);
  const TMaskIdInfo& r = table().records[6];
  EXPECT_EQ(r.used, 1);
  EXPECT_EQ(r.alpha, 200);
  EXPECT_EQ(r.polygonRendering, 0);
  ASSERT_GT(r.surface.polyCount, 0);
  EXPECT_GT(signedVolume(r.surface), 0.0) << "surface normals point out of the region";
  for (int v = 0; v < r.surface.vertexCount; ++v)
    for (int a = 0; a < 3; ++a) {
      EXPECT_GT(r.surface.verts[v][a], 0.0);
      EXPECT_LT(r.surface.verts[v][a], 1.0);
    }
  expectColorTableCurrent();
}

TEST_F(RegionTable, MoveMergeDelete) {
  setVoxel(1, 1, 1, 3);
  setVoxel(2, 1, 1, 3);
  setVoxel(5, 5, 4, 4);
  table().records[3].color = 0x123456;
  table().activateRegion(3);
  table().activateRegion(4);

  // Moving onto itself, moving a region onto the background, or out of range does nothing.
  const Snapshot before = Snapshot::take();
  table().moveRegion(3, 3);
  table().mergeRegion(3, 3);
  table().moveRegion(3, 0);
  table().moveRegion(3, 256);
  table().mergeRegion(0, 256);
  EXPECT_TRUE(Snapshot::take() == before);
  EXPECT_EQ(countId(0), W * H * D - 3);

  const TTriangleMesh surface3 = table().records[3].surface;
  table().moveRegion(3, 5);
  EXPECT_EQ(countId(3), 0);
  EXPECT_EQ(countId(5), 2);
  EXPECT_EQ(table().records[5].color, 0x123456u);
  EXPECT_EQ(table().records[5].alpha, 200);
  EXPECT_EQ(table().records[5].used, 1);
  EXPECT_EQ(table().records[5].surface.verts, surface3.verts);
  EXPECT_EQ(table().records[3].color, 0x030303u);
  EXPECT_EQ(table().records[3].used, 0);
  EXPECT_EQ(table().records[3].surface.vertexCount, 0);
  expectColorTableCurrent();

  table().mergeRegion(5, 4);
  EXPECT_EQ(countId(5), 0);
  EXPECT_EQ(countId(4), 3);
  EXPECT_EQ(table().records[4].used, 1);
  EXPECT_EQ(table().records[5].used, 0);
  EXPECT_GT(table().records[4].surface.polyCount, 0);
  expectColorTableCurrent();

  table().deleteRegion(4);
  EXPECT_EQ(countId(4), 0);
  EXPECT_EQ(countId(0), W * H * D);
  EXPECT_EQ(table().records[4].used, 0);
  EXPECT_EQ(table().records[4].alpha, 0);
  EXPECT_EQ(table().records[4].surface.vertexCount, 0);
  expectColorTableCurrent();

  // Merging into the background erases the region; the background keeps its record and gets no
  // surface.
  setVoxel(6, 2, 3, 7);
  setVoxel(6, 3, 3, 7);
  table().activateRegion(7);
  TextureManager::getInst().volMask.texName = 12345;  // stands for an uploaded texture
  table().mergeRegion(7, 0);
  EXPECT_EQ(countId(7), 0);
  EXPECT_EQ(countId(0), W * H * D);
  EXPECT_EQ(table().records[7].used, 0);
  EXPECT_EQ(table().records[7].surface.vertexCount, 0);
  EXPECT_EQ(table().records[0].used, 1);
  EXPECT_EQ(table().records[0].alpha, 0);
  EXPECT_EQ(table().records[0].surface.vertexCount, 0);
  EXPECT_EQ(TextureManager::getInst().volMask.texName, TOGL3DImage::kNoTexture);
  expectColorTableCurrent();

  // Moving the background copies record 0 to the target and relabels every background voxel;
  // record 0 stays.
  setVoxel(1, 1, 1, 3);
  table().activateRegion(3);
  table().records[0].color = 0x0A0B0C;
  const TMaskIdInfo& r0 = table().records[0];
  table().moveRegion(0, 5);
  EXPECT_EQ(countId(0), 0);
  EXPECT_EQ(countId(5), W * H * D - 1);
  EXPECT_EQ(countId(3), 1);
  EXPECT_EQ(table().records[5].color, 0x0A0B0Cu);
  EXPECT_EQ(table().records[5].alpha, r0.alpha);
  EXPECT_EQ(table().records[5].used, 1);
  EXPECT_EQ(r0.color, 0x0A0B0Cu);
  EXPECT_EQ(r0.used, 1);
  expectColorTableCurrent();

  // Merging the background into a region gives that region every background voxel.
  table().deleteRegion(5);
  ASSERT_EQ(countId(0), W * H * D - 1);
  table().mergeRegion(0, 3);
  EXPECT_EQ(countId(3), W * H * D);
  EXPECT_EQ(table().records[3].used, 1);
  EXPECT_GT(table().records[3].surface.polyCount, 0);
  EXPECT_EQ(table().records[0].used, 1);
  EXPECT_EQ(table().records[0].color, 0x0A0B0Cu);
  expectColorTableCurrent();
}

TEST_F(RegionTable, ErodeAndDilate) {
  // One voxel thick: gone entirely.
  for (int z = 1; z < 5; ++z)
    for (int y = 1; y < 6; ++y) setVoxel(6, y, z, 2);
  // A block in the corner: its border voxels go too.
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) setVoxel(x, y, z, 1);
  table().activateRegion(1);
  table().activateRegion(2);
  table().erodeRegion(2);
  EXPECT_EQ(countId(2), 0);
  table().erodeRegion(1);
  EXPECT_EQ(countId(1), 8);
  for (int z = 1; z <= 2; ++z)
    for (int y = 1; y <= 2; ++y)
      for (int x = 1; x <= 2; ++x) EXPECT_EQ(mask()[idx(W, H, x, y, z)], 1);
  EXPECT_GT(table().records[1].surface.polyCount, 0);

  // Dilation next to another region: keep it or invade it.
  installMaskOnly(W, H, D);
  setVoxel(3, 3, 3, 1);
  setVoxel(4, 3, 3, 2);
  table().dilateRegion(1, false);
  EXPECT_EQ(countId(1), 6);
  EXPECT_EQ(mask()[idx(W, H, 4, 3, 3)], 2);
  table().dilateRegion(1, true);
  EXPECT_EQ(countId(2), 0);
  EXPECT_EQ(mask()[idx(W, H, 4, 3, 3)], 1);
  EXPECT_EQ(mask()[idx(W, H, 5, 3, 3)], 0);
}

TEST_F(RegionTable, CountAndDivideParts) {
  setVoxel(1, 1, 1, 4);
  setVoxel(2, 2, 2, 4);  // touches the first at a corner
  setVoxel(5, 5, 4, 4);
  table().records[4].color = 0xABCDEF;
  for (int j = 1; j <= 4; ++j) table().records[j].used = 1;
  EXPECT_EQ(table().countParts(4), 2);
  EXPECT_TRUE(prompts_.sawText("非連結領域数は 2"));

  ASSERT_TRUE(table().splitParts(4));
  EXPECT_EQ(mask()[idx(W, H, 1, 1, 1)], 4);
  EXPECT_EQ(mask()[idx(W, H, 2, 2, 2)], 4);
  EXPECT_EQ(mask()[idx(W, H, 5, 5, 4)], 5);
  for (int j : {4, 5}) {
    EXPECT_EQ(table().records[j].color, 0xABCDEFu);
    EXPECT_EQ(table().records[j].alpha, 200);
    EXPECT_EQ(table().records[j].used, 1);
  }
  expectColorTableCurrent();

  // Three parts, two free ids: refused, nothing changes.
  setVoxel(7, 0, 0, 5);
  setVoxel(0, 6, 5, 5);
  for (int j = 1; j <= 254; ++j) table().records[j].used = j != 10 && j != 20;
  const Snapshot before = Snapshot::take();
  EXPECT_FALSE(table().splitParts(5));
  EXPECT_TRUE(prompts_.sawText(
      "利用可能なmask idが足りないので，この処理は行えません\n空いているmaskID数:2 非連結領域数3"));
  EXPECT_TRUE(Snapshot::take() == before);
  // Dividing the background: its one part takes the lowest free id; record 0 stays.
  ASSERT_TRUE(table().splitParts(0));
  EXPECT_EQ(countId(0), 0);
  EXPECT_EQ(countId(10), W * H * D - 5);
  EXPECT_EQ(table().records[10].used, 1);
  EXPECT_EQ(table().records[10].alpha, 200);
  EXPECT_EQ(table().records[20].used, 0);
  EXPECT_EQ(table().records[0].used, 1);
  EXPECT_EQ(table().records[0].alpha, 0);
}

TEST_F(RegionTable, MembraneReachesBelowTheThickness) {
  const int N = 33, C = 16;  // large enough for the parallel scan
  installMaskOnly(N, N, N);
  mask()[idx(N, N, C, C, C)] = 3;
  table().records[9].color = 0x0000FF;
  table().generateMembrane(3, 9, 4.1);
  int expected = 0;
  for (int dz = -5; dz <= 5; ++dz)
    for (int dy = -5; dy <= 5; ++dy)
      for (int dx = -5; dx <= 5; ++dx) {
        const int d2 = dx * dx + dy * dy + dz * dz;
        if (d2 == 0) continue;
        const bool in = d2 < 4.1 * 4.1;
        expected += in;
        EXPECT_EQ(mask()[idx(N, N, C + dx, C + dy, C + dz)], in ? 9 : 0) << dx << dy << dz;
      }
  EXPECT_EQ(mask()[idx(N, N, C + 4, C, C)], 9);  // 4 voxels out along an axis
  EXPECT_EQ(mask()[idx(N, N, C + 5, C, C)], 0);  // not 5
  EXPECT_EQ(mask()[idx(N, N, C, C, C)], 3);
  EXPECT_GT(expected, 0);
  EXPECT_EQ(table().records[9].alpha, 255);
  EXPECT_EQ(table().records[9].used, 1);
  EXPECT_GT(table().records[9].surface.polyCount, 0);
  expectColorTableCurrent();  // the new opacity is visible at once

  // The background is no region to wrap, and a region is not its own shell: nothing changes.
  const Snapshot before = Snapshot::take();
  table().generateMembrane(0, 12, 4.1);
  table().generateMembrane(3, 3, 4.1);
  table().generateMembrane(3, 0, 4.1);
  EXPECT_TRUE(Snapshot::take() == before);

  // An anisotropic pitch shortens the reach along the coarse axis.
  installMaskOnly(N, N, N);
  setPitch(1, 1, 2);
  mask()[idx(N, N, C, C, C)] = 3;
  table().generateMembrane(3, 9, 4.1);
  EXPECT_EQ(mask()[idx(N, N, C, C, C + 2)], 9);   // 4 mm
  EXPECT_EQ(mask()[idx(N, N, C, C, C + 3)], 0);  // 6 mm
  EXPECT_EQ(mask()[idx(N, N, C + 4, C, C)], 9);
}

TEST_F(RegionTable, FlipZMirrorsEverySurfaceAndKeepsThemOutward) {
  for (int z = 0; z < 2; ++z)
    for (int y = 1; y < 4; ++y)
      for (int x = 1; x < 4; ++x) setVoxel(x, y, z, 255);
  for (int z = 3; z < 6; ++z)
    for (int y = 2; y < 5; ++y)
      for (int x = 4; x < 7; ++x) setVoxel(x, y, z, 17);
  table().activateRegion(255);
  table().activateRegion(17);
  // A surface from a file may be open: a patch of 3 x 3 points, its corners and sides on the
  // boundary.
  std::vector<TVec3> grid;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) grid.emplace_back(0.2 + 0.3 * i, 0.2 + 0.3 * j, 0.1 + 0.05 * i * j);
  std::vector<TPolyIdx> cells;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const int a = 3 * j + i;
      cells.push_back({a, a + 1, a + 4});
      cells.push_back({a, a + 4, a + 3});
    }
  TTriangleMesh& patch = table().records[40].surface;
  ASSERT_TRUE(patch.initFromVertsPolys(grid, cells));
  patch.updateNormals();
  for (int id : {17, 255, 40}) {
    const TTriangleMesh before = table().records[id].surface;
    ASSERT_GT(before.polyCount, 0);
    table().flipZ();
    const TTriangleMesh& after = table().records[id].surface;
    ASSERT_EQ(after.vertexCount, before.vertexCount) << id;
    for (int v = 0; v < after.vertexCount; ++v) {
      EXPECT_EQ(after.verts[v][0], before.verts[v][0]);
      EXPECT_DOUBLE_EQ(after.verts[v][2], 1.0 - before.verts[v][2]);
    }
    // A whole surface: the edge table holds, every ring is the walk the table gives, and the
    // normals are those of the mirrored triangles.
    EXPECT_TRUE(after.checkTopology()) << "id " << id;
    std::vector<int> ring;
    for (int v = 0; v < after.vertexCount; ++v) {
      after.getRingVerts(v, ring);
      EXPECT_EQ(after.rings[v], ring) << "id " << id << " vertex " << v;
    }
    TTriangleMesh recomputed = after;
    recomputed.updateNormals();
    for (int v = 0; v < after.vertexCount; ++v)
      for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(after.vertNormals[v][a], recomputed.vertNormals[v][a], 1e-9) << "id " << id;
    if (id == 40) {
      table().flipZ();
      EXPECT_EQ(after.rings, before.rings) << "flipped twice";
      continue;
    }
    EXPECT_NEAR(signedVolume(after), signedVolume(before), 1e-12) << "id " << id;
    EXPECT_GT(signedVolume(after), 0.0);
    // Vertex normals point away from the region's centre.
    double c[3] = {0, 0, 0};
    for (int v = 0; v < after.vertexCount; ++v)
      for (int a = 0; a < 3; ++a) c[a] += after.verts[v][a] / after.vertexCount;
    int outward = 0;
    for (int v = 0; v < after.vertexCount; ++v) {
      double d[3];
      t_sub3(after.verts[v], c, d);
      outward += t_dot3(d, after.vertNormals[v]) > 0;
    }
    EXPECT_EQ(outward, after.vertexCount) << "id " << id;
    table().flipZ();  // back again for the next id
  }
}

TEST_F(RegionTable, CombinedFileTable) {
  // Blocks on the grid coarsened by 2, so that the coarse surfaces are not empty.
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        setVoxel(2 + x, 2 + y, z, 2);
        setVoxel(4 + x, 4 + y, 2 + z, 9);
      }
  std::vector<unsigned char> colours(1024);
  for (int i = 0; i < 256; ++i) {
    colours[4 * i] = uint8_t(i);
    colours[4 * i + 1] = uint8_t(255 - i);
    colours[4 * i + 2] = 40;
    colours[4 * i + 3] = uint8_t(i / 2);
  }
  table().records[30].used = 1;
  table().setFromCombinedFile(colours, TextureManager::getInst().volMask);
  for (int i = 0; i < 256; ++i) {
    const TMaskIdInfo& r = table().records[i];
    EXPECT_EQ(r.used, i == 0 || i == 2 || i == 9) << i;
    EXPECT_EQ(r.color, uint32_t(i) | uint32_t(255 - i) << 8 | 40u << 16);
    EXPECT_EQ(r.alpha, i / 2);
    EXPECT_EQ(r.surface.vertexCount > 0, i == 2 || i == 9) << "surface of id " << i;
  }
  expectColorTableCurrent();
}

// ---- running out of memory ----------------------------------------------------------------------

// A session on a volume large enough for the commands' own buffers: four committed regions (7 in
// two parts, 12 touching 7, 20 shown by its surface, 3 half transparent) over a channel that
// varies along z.
const int SW = 40, SH = 32, SD = 20;

void block(int x0, int y0, int z0, int x1, int y1, int z1, uint8_t id) {
  for (int z = z0; z < z1; ++z)
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) mask()[idx(SW, SH, x, y, z)] = id;
}

void makeSession() {
  std::vector<float> channel(size_t(SW) * SH * SD);
  for (size_t i = 0; i < channel.size(); ++i) channel[i] = float(i % 97) + float(i / (SW * SH));
  installVolume(SW, SH, SD, {channel});
  TextureManager::getInst().computeGradientVolume(SW, SH, SD, 1);
  table().resetForVolume();
  block(2, 2, 2, 14, 14, 10, 7);
  block(24, 18, 11, 34, 28, 18, 7);
  block(14, 3, 3, 22, 15, 12, 12);
  block(4, 18, 10, 14, 28, 18, 20);
  block(33, 2, 2, 38, 8, 8, 3);
  // A slot in the top of each of 7's part and 12, narrow enough for a closing to fill.
  block(28, 18, 16, 30, 28, 18, 0);
  block(17, 3, 10, 19, 15, 12, 0);
  table().records[7].color = 0x3366CC;
  table().records[12].color = 0x22AA11;
  for (int id : {7, 12, 20, 3}) table().activateRegion(uint32_t(id));
  table().records[20].polygonRendering = 1;
  table().records[3].alpha = 90;
  table().updateColorTexture();
}

// Other work, saved to files for the loads: regions 5, 9 and 40 on the same volume.
void makeFileWork() {
  makeSession();
  std::fill(mask(), mask() + size_t(SW) * SH * SD, 0);
  table().resetForVolume();
  block(3, 3, 3, 11, 11, 11, 5);
  block(16, 12, 2, 30, 26, 14, 9);
  block(32, 20, 12, 39, 30, 19, 40);
  table().records[9].color = 0xF0E0D0;
  for (int id : {5, 9, 40}) table().activateRegion(uint32_t(id));
  table().records[40].alpha = 33;
  table().updateColorTexture();
}

// The old layout (version 3: byte voxels, then the 256 records with their surfaces).
std::vector<uint8_t> oldMaskFile() {
  Bytes f;
  f.i32(3).i32(SW).i32(SH).i32(SD);
  f.raw(std::vector<uint8_t>(mask(), mask() + size_t(SW) * SH * SD));
  for (const TMaskIdInfo& r : table().records) {
    f.i32(int32_t(r.color)).u8(r.alpha).i32(r.used).u8(r.polygonRendering);
    f.i32(r.surface.vertexCount).i32(r.surface.polyCount);
    for (int v = 0; v < r.surface.vertexCount; ++v)
      for (int a = 0; a < 3; ++a) f.f64(r.surface.verts[v][a]);
    for (int p = 0; p < r.surface.polyCount; ++p)
      for (int a = 0; a < 3; ++a) f.i32(r.surface.polys[p][a]);
  }
  return f.b;
}

// What a command may change: the mask, the table and its surfaces, the channel (a flip), the
// pitch a load hands on, the progress display and the files of the folder.
struct SessionState {
  Snapshot regions;
  std::vector<uint8_t> channel;
  int pitchCalls = 0;
  bool progressShown = false;
  std::map<std::string, std::vector<uint8_t>> files;

  bool operator==(const SessionState& o) const {
    return regions == o.regions && channel == o.channel && pitchCalls == o.pitchCalls &&
           progressShown == o.progressShown && files == o.files;
  }
};

// Whether a progress display is up.
struct ProgressShown : TProgressSink {
  bool shown = false;
  void progressStart(int, int) override { shown = true; }
  void progressStep(int) override {}
  void progressEnd() override { shown = false; }
};

std::map<std::string, std::vector<uint8_t>> filesIn(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') files[e->d_name] = readFile(dir + "/" + e->d_name);
    closedir(d);
  }
  return files;
}

// The volumes a command may change (a flip changes them all) and the table, copied so that each
// run starts again from the same session without building its surfaces anew.
struct SessionCopy {
  std::vector<std::vector<uint8_t>> images;
  std::vector<std::vector<float>> values;
  std::vector<TMaskIdInfo> records;
  std::map<std::string, std::vector<uint8_t>> files;

  static std::vector<TOGL3DImage*> imagesOf(TextureManager& tm) {
    return {&tm.vol1, &tm.volGrad, &tm.volFlag, &tm.volMask};
  }
  static std::vector<float*> valuesOf(TextureManager& tm) { return {tm.val1, tm.valGrad}; }

  explicit SessionCopy(const std::string& dir) {
    TextureManager& tm = TextureManager::getInst();
    const size_t n = size_t(tm.vol1.size());
    for (TOGL3DImage* i : imagesOf(tm)) images.emplace_back(i->data, i->data + n);
    for (float* v : valuesOf(tm)) values.emplace_back(v, v + n);
    records = table().records;
    files = filesIn(dir);
  }
  void restore(const std::string& dir) const {
    TextureManager& tm = TextureManager::getInst();
    for (size_t k = 0; k < images.size(); ++k) {
      std::copy(images[k].begin(), images[k].end(), imagesOf(tm)[k]->data);
      imagesOf(tm)[k]->unbind();
    }
    for (size_t k = 0; k < values.size(); ++k)
      std::copy(values[k].begin(), values[k].end(), valuesOf(tm)[k]);
    // Fresh copies: records that kept the arrays of an earlier run would take a copied surface
    // without allocating, and the failure points would not be the ones counted.
    std::vector<TMaskIdInfo> fresh = records;
    table().records.swap(fresh);
    table().updateColorTexture();
    for (const auto& f : filesIn(dir)) std::remove((dir + "/" + f.first).c_str());
    for (const auto& f : files) writeFile(dir + "/" + f.first, f.second);
  }
};

class RegionsOutOfMemory : public RegionsFixture {
 protected:
  void SetUp() override {
    RegionsFixture::SetUp();
    table().setPitchSink([this](const double*) { ++pitchCalls_; });
    t_setProgressSink(&progress_);
  }
  void TearDown() override {
    t_setProgressSink(nullptr);
    RegionsFixture::TearDown();
  }

  SessionState state() {
    SessionState s;
    s.regions = Snapshot::take();
    const TOGL3DImage& c = TextureManager::getInst().channelTexture(0);
    s.channel.assign(c.data, c.data + c.size());
    s.pitchCalls = pitchCalls_;
    s.progressShown = progress_.shown;
    s.files = filesIn(tmp_.dir());
    return s;
  }

  // Runs the command on the session setup() makes, once as it should go and then with each
  // allocation of 4 KiB or more failing in turn (spread out).  Every run must leave the state
  // before or the state after the run that went through, or one that accept() takes; returns how
  // many failure points left anything else.
  template <class Setup, class Command>
  int brokenPoints(const char* name, Setup setup, Command command,
                   const std::function<bool(const SessionState& before, const SessionState& after,
                                            const SessionState& now)>& accept = nullptr) {
    setup();
    const SessionCopy session(tmp_.dir());
    auto start = [&] {
      session.restore(tmp_.dir());
      pitchCalls_ = 0;
      progress_.shown = false;
      prompts_.shown.clear();
    };
    start();
    const SessionState before = state();
    t_failLargeAllocations(4096, 1LL << 60);
    command();
    const long long points = t_allowAllocations();
    const SessionState after = state();
    EXPECT_FALSE(after == before) << name << " changed nothing";
    int broken = 0, tried = 0;
    for (long long k = 0; k < points; k += 1 + k / 8) {
      start();
      EXPECT_TRUE(state() == before) << name;
      t_failLargeAllocations(4096, k);
      bool threw = false;
      try {
        command();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      t_allowAllocations();
      ++tried;
      const SessionState now = state();
      const bool fine = now == after || (threw && now == before) ||
                        (accept && accept(before, after, now));
      if (!fine) ++broken;
      EXPECT_TRUE(fine) << name << ": allocation " << k << " of " << points
                        << " failing left a state that is neither before nor after ("
                        << (threw ? "thrown" : "not thrown") << ")";
    }
    std::printf("%s: %d of %d failure points broken (%lld allocations)\n", name, broken, tried,
                points);
    return broken;
  }

  int pitchCalls_ = 0;
  ProgressShown progress_;
  TempDir tmp_;
};

TEST_F(RegionsOutOfMemory, EveryRegionCommandCompletesOrLeavesEverythingAsItWas) {
  int broken = 0;
  broken += brokenPoints("flip along z", makeSession, [] {
    TextureManager::getInst().flipZ();
    table().flipZ();
  });
  broken += brokenPoints("divide into parts", makeSession, [] { table().splitParts(7); });
  broken += brokenPoints("merge", makeSession, [] { table().mergeRegion(7, 12); });
  broken += brokenPoints("move to a free id", makeSession, [] { table().moveRegion(12, 30); });
  broken += brokenPoints("move onto a used id", makeSession, [] { table().moveRegion(12, 20); });
  broken += brokenPoints("erode", makeSession, [] { table().erodeRegion(7); });
  broken += brokenPoints("dilate into the background", makeSession,
                         [] { table().dilateRegion(12, false); });
  broken += brokenPoints("dilate over other regions", makeSession,
                         [] { table().dilateRegion(12, true); });
  broken += brokenPoints("membrane", makeSession, [] { table().generateMembrane(3, 50, 1.5); });
  broken += brokenPoints("delete", makeSession, [] { table().deleteRegion(20); });
  // Moved onto a region in use, the target has the surface of both regions' voxels.
  makeSession();
  table().moveRegion(12, 20);
  const TTriangleMesh moved = table().records[20].surface;
  table().updateSurface(20, 1, 3, 3);
  EXPECT_EQ(moved.verts, table().records[20].surface.verts);
  EXPECT_EQ(moved.polys, table().records[20].surface.polys);

  // Loads of files made from other work, and the table of a combined file whose load has put
  // its voxels in.
  const std::string ksmask2 = tmp_.path("work.ksmask2"), ksmask = tmp_.path("work.ksmask");
  makeFileWork();
  ASSERT_TRUE(table().saveKsmask2(ksmask2.c_str()));
  writeFile(ksmask, oldMaskFile());
  std::vector<unsigned char> colours(1024);
  for (int i = 0; i < 1024; ++i) colours[i] = uint8_t(i * 7);
  const std::vector<uint8_t> fileVoxels(mask(), mask() + size_t(SW) * SH * SD);
  auto sessionWithCombinedVoxels = [&] {
    makeSession();
    std::copy(fileVoxels.begin(), fileVoxels.end(), mask());
  };
  broken += brokenPoints("load .ksmask2", makeSession, [&] { table().loadKsmask2(ksmask2.c_str()); });
  broken += brokenPoints("load .ksmask", makeSession, [&] { table().loadKsmaskOld(ksmask.c_str()); });
  broken += brokenPoints("mask of a combined file", sessionWithCombinedVoxels, [&] {
    table().setFromCombinedFile(colours, TextureManager::getInst().volMask);
  });

  // A save over an earlier file: the file is replaced whole or not at all, with nothing beside it.
  const std::string saved = tmp_.path("saved.ksmask2");
  auto sessionWithEarlierFile = [&] {
    makeSession();
    writeFile(saved, {1, 2, 3, 4});
  };
  broken += brokenPoints("save .ksmask2", sessionWithEarlierFile,
                         [&] { table().saveKsmask2(saved.c_str()); });

  // The closing writes its voxels whole; a region whose surface cannot be rebuilt afterwards
  // keeps its old one, every other region is still rebuilt, and the message names it.
  auto closingKeptVoxels = [&](const SessionState& before, const SessionState& after,
                               const SessionState& now) {
    Snapshot mixed = now.regions;
    auto same = [&](const Snapshot& o, int id) {
      return mixed.verts[id] == o.verts[id] && mixed.polys[id] == o.polys[id] &&
             mixed.torn[id] == o.torn[id];
    };
    std::vector<int> old;
    for (int id = 1; id < 256; ++id)
      if (!same(after.regions, id)) {
        if (!same(before.regions, id)) return false;
        old.push_back(id);
        mixed.verts[id] = after.regions.verts[id];
        mixed.polys[id] = after.regions.polys[id];
        mixed.torn[id] = after.regions.torn[id];
      }
    if (old.size() != 1 || !(mixed == after.regions) || prompts_.shown.empty()) return false;
    const std::string& told = prompts_.shown.back().text;
    return told.find("region " + std::to_string(old[0])) != std::string::npos;
  };
  auto closing = [] {
    std::vector<unsigned char> chosen(256, 0);
    chosen[7] = chosen[12] = 1;
    table().rebuildSurfaces(TCore::closeRegions(mask(), SW, SH, SD, chosen, 2), 1, 3, 3);
  };
  broken += brokenPoints("close regions", makeSession, closing, closingKeptVoxels);
  // The closing grows both regions, so that a failure in one rebuild leaves the other to try.
  makeSession();
  const Snapshot unclosed = Snapshot::take();
  closing();
  const Snapshot closed = Snapshot::take();
  for (int id : {7, 12}) EXPECT_NE(closed.verts[id], unclosed.verts[id]) << "region " << id;
  EXPECT_EQ(broken, 0);
}

}  // namespace
