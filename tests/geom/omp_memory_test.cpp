// The parallel kernels of the geometry libraries with each large allocation made to fail in turn:
// a failure comes out of the call as std::bad_alloc (an exception inside a parallel region would
// end the program) and leaves what the call must keep; a run that completes gives the result of a
// run with all the memory it wants.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geom/TDenseSqMat.h"
#include "geom/TTriangleMesh.h"
#include "geom/marching_cubes.h"
#include "tests/support/allocation_sweep.h"

namespace {

// A diagonally dominant system of order n with a known solution.
struct DenseSystem {
  int n;
  std::vector<double> a, x, b;
  explicit DenseSystem(int order) : n(order), a(size_t(order) * order), x(order), b(order, 0.0) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& v : a) v = u(rng);
    for (int i = 0; i < n; ++i) a[size_t(i) * n + i] += n;
    for (double& v : x) v = u(rng);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) b[i] += a[size_t(i) * n + j] * x[j];
  }
  void load(TDenseSqMat& m) const {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) m.rows[i][j] = a[size_t(i) * n + j];
      m.rowPerm[i] = m.colPerm[i] = i;
    }
  }
};

}  // namespace

// The blocked LU factorises the next panel on one thread while the others update the rest of the
// matrix; the panel's copy is taken before that region.  Whether the factor stops early or not,
// the one that completes solves the system.
TEST(GeomOutOfMemory, DenseFactorThrowsOrSolves) {
  const DenseSystem sys(420);  // several panels, each update large enough for the whole team
  TDenseSqMat m(sys.n);
  const int threw = t_allocationSweep(
      1024, [&] { sys.load(m); }, [&] { m.factorLU(); },
      [&](bool failed, long long k) {
        if (failed) return;
        std::vector<double> x(sys.n);
        ASSERT_TRUE(m.solveLU(sys.b.data(), x.data())) << "failure point " << k;
        double err = 0.0;
        for (int i = 0; i < sys.n; ++i) err = std::max(err, std::fabs(x[i] - sys.x[i]));
        EXPECT_LT(err, 1e-9) << "failure point " << k;
      });
  EXPECT_GT(threw, 3);
}

// Sharp-feature smoothing collects every vertex's ring on all threads: a ring it cannot store
// leaves the mesh as it was.
TEST(GeomOutOfMemory, SharpFeatureSmoothingKeepsTheMeshOrSmoothesIt) {
  const int N = 72;
  std::vector<uint8_t> vol(size_t(N) * N * N, 0);
  for (int z = 0; z < N; ++z)
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        // A box with a rounded corner cut off: flat faces meeting at sharp edges.
        const bool box = x > 8 && x < 63 && y > 10 && y < 61 && z > 12 && z < 59;
        vol[size_t(x) + size_t(N) * (y + size_t(N) * z)] = box && x + y + z < 150 ? 255 : 0;
      }
  const double ext[3] = {double(N), double(N), double(N)};
  TTriangleMesh entry;
  t_marchingCubesByte(N, N, N, vol.data(), ext, entry, nullptr, nullptr);
  ASSERT_GT(entry.vertexCount, 8192);  // enough for the threads
  TTriangleMesh expect;
  expect.copyFrom(entry);
  expect.smoothLM2(0.9);
  ASSERT_NE(expect.verts, entry.verts);

  TTriangleMesh m;
  const int threw = t_allocationSweep(
      16, [&] { m.copyFrom(entry); }, [&] { m.smoothLM2(0.9); },
      [&](bool failed, long long k) {
        EXPECT_EQ(m.verts, failed ? entry.verts : expect.verts) << "failure point " << k;
        EXPECT_EQ(m.polys, entry.polys) << "failure point " << k;
      });
  EXPECT_GT(threw, 10);
}
