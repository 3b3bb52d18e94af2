// The workers' kernels after start-up, with no thread to be had: once t_startThreads has made the
// threads, the parallel regions of the modes' runs (the graph cut's pre-computation, seeded region
// growing's surfaces, the organ distance map, the implicit fields' outside flood) make no thread,
// on volumes with fewer watershed slabs than threads and on small ones, on the interface thread
// and on a worker; the region-growing kernels, whose loops make threads of their own, run on the
// calling thread alone to the same result.  Here pthread_create is replaced: once thread creation
// is refused it fails and counts the attempt, and libgomp ends the program when a parallel region
// cannot make the threads it asks for.  The whole run is in a child process, with
// OMP_NUM_THREADS=8 (tests/modes/CMakeLists.txt).  Start-up on a system that gives fewer threads
// than the teams want makes smaller teams, and none after.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "geom/marching_cubes.h"
#include "implicit/voxel_grid.h"
#include "modes/region/kernels/gcut_precompute.h"
#include "modes/region/kernels/region_tools.h"
#include "modes/region/kernels/rgrow_flood.h"
#include "modes/region/kernels/rgrow_threshold.h"
#include "modes/region/kernels/seeded_growing.h"
#include "modes/vis/organ_sections.h"
#include "tests/support/no_new_threads.h"
#include "platform/Worker.h"
#include "volume/volume_filters.h"

namespace {
std::atomic<bool> g_refuse{false};
std::atomic<int> g_refused{0};
// Threads that may stand besides those made before it was set; -1: no limit.
std::atomic<int> g_room{-1};

struct Start {
  void* (*fn)(void*);
  void* arg;
};
void* startCounted(void* p) {
  const Start s = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  void* r = s.fn(s.arg);
  g_room.fetch_add(1);
  return r;
}
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*fn)(void*),
                              void* arg) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (g_refuse.load()) {
    g_refused.fetch_add(1);
    return EAGAIN;
  }
  int room = g_room.load();
  if (room < 0) return real(thread, attr, fn, arg);
  do {
    if (room == 0) return EAGAIN;
  } while (!g_room.compare_exchange_weak(room, room - 1));
  const int rc = real(thread, attr, startCounted, new Start{fn, arg});
  if (rc != 0) g_room.fetch_add(1);
  return rc;
}

namespace {

struct Size {
  int W, H, D;
};

// A volume with a few bright blobs: the gradient has basins for the watershed, the thresholds and
// floods take part of it.
struct Volume {
  Size s;
  double extent[3];
  std::vector<float> values, gradient;
  explicit Volume(Size size) : s(size), extent{double(size.W), double(size.H), double(size.D)} {
    const std::size_t n = std::size_t(s.W) * s.H * s.D;
    values.resize(n);
    gradient.resize(n);
    for (int z = 0; z < s.D; ++z)
      for (int y = 0; y < s.H; ++y)
        for (int x = 0; x < s.W; ++x) {
          const std::size_t i = x + std::size_t(s.W) * (y + std::size_t(s.H) * z);
          values[i] = float(100 + 50 * std::sin(x * 0.3) * std::cos(y * 0.25) + 10 * (z % 3));
          gradient[i] = float(((x / 5 + y / 7 + z) % 9) * 0.002);
        }
  }
  TRgrowVolume view() const {
    TRgrowVolume v;
    v.W = s.W, v.H = s.H, v.D = s.D;
    v.ch[0] = values.data();
    v.gradient = gradient.data();
    return v;
  }
};

// A line on standard error for what did not complete; the number of such lines.
struct Failures {
  const Volume& v;
  int count = 0;
  void check(bool ok, const char* what) {
    if (ok) return;
    ++count;
    std::fprintf(stderr, "%s failed on %d x %d x %d\n", what, v.s.W, v.s.H, v.s.D);
  }
};

// The kernels with OpenMP regions that the workers run: the graph cut's pre-computation, seeded
// growing's surfaces, the organ distance map and the implicit fields' outside flood.
int runParallelRegions(const Volume& v) {
  Failures f{v};
  const std::size_t n = v.values.size();
  TGCutPrecomputeInput in;
  in.W = v.s.W, in.H = v.s.H, in.D = v.s.D;
  in.gradient = v.gradient;
  in.c1 = v.values;
  TGCutPrecomp pre;
  f.check(t_precomputeGCut(in, pre) == TWatershedStatus::Ok && pre.labels.size() == n, "graph cut pre-computation");

  std::vector<std::uint8_t> object(n);
  for (std::size_t i = 0; i < n; ++i) object[i] = v.values[i] > 130 ? 255 : 0;
  const int from[3] = {0, 0, 0}, to[3] = {v.s.W, v.s.H, v.s.D};
  t_dilate3D(object.data(), v.s.W, v.s.H, v.s.D, from, to);
  TTriangleMesh mesh;
  t_marchingCubesByte(v.s.W, v.s.H, v.s.D, object.data(), v.extent, mesh, nullptr, nullptr);
  mesh.smoothUmbrella(1);
  mesh.smoothLM(2);
  mesh.updateNormals();
  f.check(mesh.vertexCount > 0, "a group's surface");

  const double pitch[3] = {1.0, 1.0, 2.0};
  f.check(t_squaredDistanceMm(v.s.W, v.s.H, v.s.D, object.data(), pitch).size() == n, "organ distance map");

  const kimplicit::VoxelGrid g(v.s.W, v.s.H, v.s.D, v.extent);
  std::vector<std::uint8_t> field(n, 0);
  for (std::size_t i = 0; i < n; ++i) field[i] = object[i] ? 2 : 0;
  const int lo[3] = {0, 0, 0}, hi[3] = {v.s.W - 1, v.s.H - 1, v.s.D - 1};
  kimplicit::t_floodOutside(field.data(), g, lo, hi, {});
  return f.count;
}

// The region-growing kernels run their loops on threads of their own, made for the loop, and on
// fewer when the system gives fewer: what each leaves, in order.
std::vector<std::vector<std::uint8_t>> runThreadLoops(const Volume& v) {
  std::vector<std::vector<std::uint8_t>> out;
  const std::size_t n = v.values.size();
  const TRgrowVolume rv = v.view();
  TRgrowThresholds t;
  t.minv[0] = 120, t.maxv[0] = 200, t.gMin = 0, t.gMax = 1;
  std::vector<std::uint8_t> flags(n, 1);
  t_runThreshold(rv, flags.data(), t);
  out.push_back(flags);
  t_fillHoleFlags(flags.data(), v.s.W, v.s.H, v.s.D);
  t_erodeFlags(flags.data(), v.s.W, v.s.H, v.s.D);
  t_dilateFlags(flags.data(), v.s.W, v.s.H, v.s.D);
  out.push_back(flags);
  const TPoints seeds{TVec3(v.s.W * 0.5, v.s.H * 0.5, v.s.D * 0.5)};
  std::fill(flags.begin(), flags.end(), 1);
  t_regionGrowFromSeeds(rv, flags.data(), seeds, v.extent, 40.0f, false);
  out.push_back(flags);
  std::fill(flags.begin(), flags.end(), 1);
  t.minv[0] = 0, t.maxv[0] = 1000;
  t_regionGrowListFromSeeds(rv, flags.data(), seeds, v.extent, t, true);
  out.push_back(flags);
  std::vector<TSrgGroup> groups(2);
  groups[0].seeds = {TVec3(0.5, 0.5, 0.5)};
  groups[1].seeds = seeds;
  std::vector<std::uint8_t> labels;
  t_seededRegionGrowing(v.values.data(), TVoxelBox(v.s.W, v.s.H, v.s.D, v.extent), groups, labels);
  out.push_back(labels);
  return out;
}

// The child's whole run, with its exit status: 0 when all went well (libgomp's own end is 1).
int childRun() {
  t_startThreads(2);
  if (omp_get_max_threads() != 8) {
    std::fprintf(stderr, "OMP_NUM_THREADS is not 8 here\n");
    return 100;
  }
  // Volumes with fewer watershed slabs than threads (2 and 5; a 256 x 256 slice floods 32 slices a
  // slab, a 512 x 512 one 8), and with one slab only.
  const std::vector<Size> sizes{{256, 256, 64}, {512, 512, 40}, {40, 36, 5}, {7, 5, 3}};
  std::vector<Volume> volumes;
  std::vector<std::vector<std::vector<std::uint8_t>>> withThreads;
  for (const Size& s : sizes) {
    volumes.emplace_back(s);
    withThreads.push_back(runThreadLoops(volumes.back()));
  }
  g_refuse = true;
  int failures = 0;
  TWorker worker;
  for (std::size_t k = 0; k < volumes.size(); ++k) {
    const Volume& v = volumes[k];
    failures += runParallelRegions(v);  // the interface thread
    int onWorker = 0;
    if (!worker.start([&] { onWorker = runParallelRegions(v); })) {
      std::fprintf(stderr, "the worker got no start-up thread\n");
      return 101;
    }
    worker.join();
    failures += onWorker;
    if (g_refused.load() > 0) {
      std::fprintf(stderr, "%d threads were asked for after start-up\n", g_refused.load());
      return 102;
    }
    // Refused the threads they ask for, the loops run on the calling thread, to the same result.
    std::vector<std::vector<std::uint8_t>> alone;
    if (!worker.start([&] { alone = runThreadLoops(v); })) return 101;
    worker.join();
    if (alone != withThreads[k]) {
      std::fprintf(stderr, "the region-growing kernels differ without threads on %d x %d x %d\n", v.s.W, v.s.H,
                   v.s.D);
      return 103;
    }
    g_refused = 0;
  }
  g_refuse = false;
  return failures == 0 ? 0 : 104;
}

// Start-up where the system gives five threads: teams of two (the interface thread's and the two
// worker threads' each), and nothing after start-up makes a thread.  Where it gives one, fewer
// than the worker threads: t_startThreads says so and makes nothing.
int childStartsWithFewThreads() {
  g_room = 5;
  if (!t_startThreads(2)) return 110;
  if (t_teamSize() != 2) return 111;
  g_refuse = true;
  TWorker worker;
  int team = 0;
  const Volume v({256, 256, 64});
  if (!worker.start([&] { team = t_teamSize() + 10 * runParallelRegions(v); })) return 112;
  worker.join();
  if (team != 2) return 113;
  if (t_teamSize() != 2 || g_refused.load() != 0) return 114;
  return 0;
}

int childStartsWithOneThread() {
  g_room = 1;
  if (t_startThreads(2)) return 120;
  return 0;
}

// Runs `run` in a child process; its exit status.
int inChild(int (*run)()) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(run());
  int status = 0;
  if (child == -1 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

}  // namespace

// Exit statuses: 1 libgomp ended the program (a thread it could not make); 100 and up: see the
// child's lines and the code above.
TEST(WorkersAfterStartUp, RunOnTheStartUpThreadsAndMakeNone) { EXPECT_EQ(inChild(childRun), 0); }

TEST(WorkersAfterStartUp, StartUpSizesTheTeamsToTheThreadsThereAre) {
  EXPECT_EQ(inChild(childStartsWithFewThreads), 0);
  EXPECT_EQ(inChild(childStartsWithOneThread), 0);
}
