// The parallel kernels the workers and modes run, with each large allocation made to fail in turn:
// the flood of a field's outside (region growing from implicit fields), the watershed by slabs
// (graph cut) and the distance map of the organ cross-section.  A failure comes out of the call as
// std::bad_alloc (an exception inside a parallel region would end the program) and leaves what the
// call must keep; a run that completes gives the result of a run with all the memory it wants.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "implicit/voxel_grid.h"
#include "modes/region/kernels/watershed.h"
#include "modes/vis/organ_sections.h"
#include "tests/support/allocation_sweep.h"

TEST(KernelsOutOfMemory, FieldOutsideFloodCompletesOrThrows) {
  const int W = 48, H = 40, D = 36;
  const double ext[3] = {double(W), double(H), double(D)};
  const kimplicit::VoxelGrid g(W, H, D, ext);
  // Label 2: a hollow ball with a hole in its shell on the x axis; the flood reaches the hollow.
  std::vector<uint8_t> entry(g.n, 0);
  for (int z = 0; z < D; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double r = std::sqrt((x - 24.0) * (x - 24.0) + (y - 20.0) * (y - 20.0) + (z - 18.0) * (z - 18.0));
        const bool hole = x > 24 && std::abs(y - 20) < 2 && std::abs(z - 18) < 2;
        if (r > 10 && r < 14 && !hole) entry[g.idx(x, y, z)] = 2;
      }
  const int lo[3] = {4, 4, 4}, hi[3] = {W - 5, H - 5, D - 5};
  std::vector<uint8_t> flooded = entry;
  kimplicit::t_floodOutside(flooded.data(), g, lo, hi, {});
  ASSERT_EQ(flooded[g.idx(24, 20, 18)], 1);  // the hollow, through the hole
  std::vector<uint8_t> label;
  const int threw = t_allocationSweep(
      64, [&] { label = entry; }, [&] { kimplicit::t_floodOutside(label.data(), g, lo, hi, {}); },
      [&](bool failed, long long k) {
        if (!failed) {
          EXPECT_EQ(label, flooded) << "failure point " << k;
        }
      });
  EXPECT_GT(threw, 0);
}

// Two slabs flooded on two threads; the labels are handed over only whole.
TEST(KernelsOutOfMemory, WatershedBySlabsKeepsTheLabelsOrCompletes) {
  const int W = 512, H = 512, D = 9;
  ASSERT_EQ(t_watershedSlabDepth(W, H), 8);
  std::vector<float> values(size_t(W) * H * D);
  for (size_t i = 0; i < values.size(); ++i) values[i] = float((i / 7) % 5) * 0.001f;
  std::vector<int> expect;
  ASSERT_EQ(t_calcWatershedBySlabs(W, H, D, values.data(), 1000.0f, expect), TWatershedStatus::Ok);
  const std::vector<int> before{4, 5, 6};
  std::vector<int> labels;
  TWatershedStatus status = TWatershedStatus::Ok;
  const int threw = t_allocationSweep(
      1 << 20, [&] { labels = before; },
      [&] { status = t_calcWatershedBySlabs(W, H, D, values.data(), 1000.0f, labels); },
      [&](bool failed, long long k) {
        if (failed) {
          EXPECT_EQ(labels, before) << "failure point " << k;
        } else {
          EXPECT_EQ(status, TWatershedStatus::Ok) << "failure point " << k;
          EXPECT_TRUE(labels == expect) << "failure point " << k;
        }
      });
  EXPECT_GT(threw, 0);
}

TEST(KernelsOutOfMemory, OrganDistanceMapCompletesOrThrows) {
  const int W = 40, H = 36, D = 32;
  std::vector<uint8_t> vol(size_t(W) * H * D, 0);
  for (size_t i = 0; i < vol.size(); i += 37) vol[i] = 255;
  const double pitch[3] = {0.5, 0.75, 2.0};
  const std::vector<float> expect = t_squaredDistanceMm(W, H, D, vol.data(), pitch);
  std::vector<float> out;
  const int threw = t_allocationSweep(
      64, [&] { out.clear(); }, [&] { out = t_squaredDistanceMm(W, H, D, vol.data(), pitch); },
      [&](bool failed, long long k) {
        if (!failed) {
          EXPECT_EQ(out, expect) << "failure point " << k;
        }
      });
  EXPECT_GT(threw, 0);
}
