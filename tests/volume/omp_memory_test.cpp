// The parallel kernels of the volume libraries with each large allocation made to fail in turn:
// the holder's z flip, histogram and gradient, the smoothing, labelling and row flips, and the
// readers of picture stacks and DICOM series.  A failure comes out of the call as std::bad_alloc
// or as the reader's refusal (an exception inside a parallel region would end the program) and
// leaves what the call must keep; a run that completes gives the result of a run with all the
// memory it wants.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files_test_util.h"
#include "holder_test_util.h"
#include "platform/MemoryFloor.h"
#include "platform/ScriptedPrompts.h"
#include "tests/support/allocation_sweep.h"
#include "volume/TOGL2DImage.h"
#include "volume/TextureManager.h"
#include "volume/dicom_medcon.h"
#include "volume/io/exports.h"
#include "volume/volume_filters.h"
#include "volume/volume_readers.h"
#include "volume/volume_values.h"

namespace {

const int W = 40, H = 36, D = 30;
const size_t N = size_t(W) * H * D;

std::vector<float> values(int seed) {
  std::vector<float> v(N);
  for (size_t i = 0; i < N; ++i) v[i] = float((i * 2654435761u + size_t(seed) * 97) % 1000) + 0.25f * float(i % 7);
  return v;
}

template <class T>
std::vector<T> copyOf(const T* p, size_t n) {
  return std::vector<T>(p, p + n);
}

// What the holder keeps of a volume.
struct HolderState {
  std::vector<float> v1, v2, grad;
  std::vector<uint8_t> t1, t2, g, flag, mask;
  std::vector<double> hist, joint;
  explicit HolderState(const TextureManager& tm)
      : v1(copyOf(tm.val1, N)), v2(copyOf(tm.val2, N)), grad(copyOf(tm.valGrad, N)),
        t1(copyOf(tm.vol1.data, N)), t2(copyOf(tm.vol2.data, N)), g(copyOf(tm.volGrad.data, N)),
        flag(copyOf(tm.volFlag.data, N)), mask(copyOf(tm.volMask.data, N)),
        hist(&tm.hist[0][0], &tm.hist[0][0] + 5 * 256), joint(tm.histJoint) {}
  bool operator==(const HolderState& o) const {
    return v1 == o.v1 && v2 == o.v2 && grad == o.grad && t1 == o.t1 && t2 == o.t2 && g == o.g && flag == o.flag &&
           mask == o.mask && hist == o.hist && joint == o.joint;
  }
};

void putBack(TextureManager& tm, const HolderState& s) {
  std::memcpy(tm.val1, s.v1.data(), N * sizeof(float));
  std::memcpy(tm.val2, s.v2.data(), N * sizeof(float));
  std::memcpy(tm.valGrad, s.grad.data(), N * sizeof(float));
  std::memcpy(tm.vol1.data, s.t1.data(), N);
  std::memcpy(tm.vol2.data, s.t2.data(), N);
  std::memcpy(tm.volGrad.data, s.g.data(), N);
  std::memcpy(tm.volFlag.data, s.flag.data(), N);
  std::memcpy(tm.volMask.data, s.mask.data(), N);
  std::memcpy(&tm.hist[0][0], s.hist.data(), s.hist.size() * sizeof(double));
  tm.histJoint = s.joint;
}

}  // namespace

// The z flip of every volume the holder keeps (run by a save or export with the stack flipped),
// its histogram and its gradient.
TEST(VolumeOutOfMemory, HolderFlipHistogramAndGradientKeepTheVolumeOrComplete) {
  TextureManager& tm = TextureManager::getInst();
  installVolume(tm, W, H, D, {values(1), values(2)});
  for (size_t i = 0; i < N; ++i) {
    tm.volFlag.data[i] = uint8_t(i % 3);
    tm.volMask.data[i] = uint8_t((i / 97) % 5);
  }
  const HolderState entry(tm);

  tm.flipZ();
  const HolderState flipped(tm);
  ASSERT_FALSE(flipped == entry);
  putBack(tm, entry);
  t_allocationSweep(
      64, [&] { putBack(tm, entry); }, [&] { tm.flipZ(); },
      [&](bool failed, long long k) { EXPECT_TRUE(HolderState(tm) == (failed ? entry : flipped)) << "failure point " << k; });

  // The histogram of other textures than the ones it was made of.
  for (size_t i = 0; i < N; ++i) tm.vol1.data[i] = uint8_t(i % 251);
  const HolderState changed(tm);
  tm.updateHistogram();
  const HolderState counted(tm);
  ASSERT_FALSE(counted == changed);
  const int histogramThrew = t_allocationSweep(
      64, [&] { putBack(tm, changed); }, [&] { tm.updateHistogram(); },
      [&](bool failed, long long k) { EXPECT_TRUE(HolderState(tm) == (failed ? changed : counted)) << "failure point " << k; });
  EXPECT_GT(histogramThrew, 0);

  // The gradient reads the channel values, which stay; a completed one is the full one.
  putBack(tm, entry);
  const std::vector<float> grad = entry.grad;
  const int gradientThrew = t_allocationSweep(
      64, [&] { putBack(tm, entry); }, [&] { tm.computeGradientVolume(W, H, D, 2); },
      [&](bool failed, long long k) {
        EXPECT_EQ(copyOf(tm.val1, N), entry.v1) << "failure point " << k;
        EXPECT_EQ(copyOf(tm.val2, N), entry.v2) << "failure point " << k;
        if (failed) {
          tm.computeGradientVolume(W, H, D, 2);  // the holder's gradient may be gone: rebuilt for the next run
        } else {
          EXPECT_EQ(copyOf(tm.valGrad, N), grad) << "failure point " << k;
        }
      });
  EXPECT_GT(gradientThrew, 0);
}

// The smoothing of the channel values, the labelling of connected parts and the row flips of the
// loaders.
TEST(VolumeOutOfMemory, FiltersAndRowFlipsKeepTheirInputOrComplete) {
  const std::vector<float> entry = values(3);
  std::vector<float> smoothed = entry;
  t_smoothVolume(W, H, D, 2, smoothed.data());
  std::vector<float> v;
  const int smoothThrew = t_allocationSweep(
      64, [&] { v = entry; }, [&] { t_smoothVolume(W, H, D, 2, v.data()); },
      [&](bool failed, long long k) { EXPECT_EQ(v, failed ? entry : smoothed) << "failure point " << k; });
  EXPECT_GT(smoothThrew, 0);

  std::vector<uint8_t> vox(N, 0);
  for (size_t i = 0; i < N; ++i) vox[i] = (i % 11 < 5 && (i / (W * H)) % 4 != 1) ? 7 : 0;
  const std::vector<uint8_t> voxEntry = vox;
  std::vector<int> labels(N, -5);
  const int parts = t_labelConnectedRegions(W, H, D, vox.data(), 7, labels.data());
  ASSERT_GT(parts, 1);
  const std::vector<int> labelled = labels;
  int count = 0;
  t_allocationSweep(
      64, [&] { std::fill(labels.begin(), labels.end(), -5); },
      [&] { count = t_labelConnectedRegions(W, H, D, vox.data(), 7, labels.data()); },
      [&](bool failed, long long k) {
        EXPECT_EQ(vox, voxEntry) << "failure point " << k;
        if (!failed) {
          EXPECT_EQ(count, parts) << "failure point " << k;
          EXPECT_EQ(labels, labelled) << "failure point " << k;
        }
      });

  // Rows flipped within each slice: 8-bit and float.
  TOGL3DImage image;
  image.allocate(W, H, D);
  for (size_t i = 0; i < N; ++i) image.data[i] = uint8_t(i * 7);
  const std::vector<uint8_t> rows = copyOf(image.data, N);
  std::vector<uint8_t> rowsFlipped(N);
  std::vector<float> valuesFlipped(N);
  for (int z = 0; z < D; ++z)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const size_t to = (size_t(z) * H + y) * W + x, from = (size_t(z) * H + (H - 1 - y)) * W + x;
        rowsFlipped[to] = rows[from];
        valuesFlipped[to] = entry[from];
      }
  t_allocationSweep(
      64, [&] { std::memcpy(image.data, rows.data(), N); }, [&] { t_flipVolumeY(image); },
      [&](bool failed, long long k) { EXPECT_EQ(copyOf(image.data, N), failed ? rows : rowsFlipped) << "failure point " << k; });
  t_allocationSweep(
      64, [&] { v = entry; }, [&] { t_flipVolumeY32(W, H, D, v.data()); },
      [&](bool failed, long long k) { EXPECT_EQ(v, failed ? entry : valuesFlipped) << "failure point " << k; });
}

// Slice pictures exported over an earlier export: a slice without memory for its picture fails
// like a slice that cannot be written and the others go on, told in one message; a failure
// before the first slice writes nothing.  Every slice file is whole, the earlier one or the new.
TEST(VolumeOutOfMemory, SliceExportKeepsEverySliceFileWhole) {
  files_test::TempDir dir;
  TextureManager& tm = TextureManager::getInst();
  const int d = 6;
  const std::string prefix = dir / "slice";
  auto files = [&] {
    std::vector<std::vector<uint8_t>> f;
    for (int z = 0; z < d; ++z) f.push_back(files_test::readFile(prefix + std::to_string(z) + ".bmp"));
    return f;
  };
  std::vector<float> older(size_t(W) * H * d), newer(older.size());
  for (size_t i = 0; i < older.size(); ++i) older[i] = float(i % 97), newer[i] = float(96 - i % 97);
  installVolume(tm, W, H, d, {newer});
  ASSERT_TRUE(t_exportSlicesBmp(tm, prefix));
  const std::vector<std::vector<uint8_t>> after = files();
  installVolume(tm, W, H, d, {older});
  ASSERT_TRUE(t_exportSlicesBmp(tm, prefix));
  const std::vector<std::vector<uint8_t>> before = files();
  installVolume(tm, W, H, d, {newer});
  TScriptedPrompts prompts;
  TScriptedPrompts::Scope scope(prompts);
  bool ok = false;
  int partial = 0;
  t_allocationSweep(
      4096,
      [&] {
        installVolume(tm, W, H, d, {older});
        ASSERT_TRUE(t_exportSlicesBmp(tm, prefix));
        installVolume(tm, W, H, d, {newer});
        prompts.shown.clear();
      },
      [&] { ok = t_exportSlicesBmp(tm, prefix); },
      [&](bool failed, long long k) {
        const std::vector<std::vector<uint8_t>> now = files();
        if (failed) {
          EXPECT_EQ(now, before) << "failure point " << k;
          return;
        }
        if (ok) {
          EXPECT_EQ(now, after) << "failure point " << k;
          return;
        }
        ++partial;
        ASSERT_EQ(prompts.shown.size(), 1u) << "failure point " << k;
        EXPECT_NE(prompts.shown[0].text.find("slice files could not be written"), std::string::npos);
        for (int z = 0; z < d; ++z) EXPECT_TRUE(now[z] == before[z] || now[z] == after[z]) << "slice " << z << ", point " << k;
      });
  EXPECT_GT(partial, 0);
}

// A stack of pictures, each read on its own thread: a read without memory is the loader's
// failure, with nothing handed out.
TEST(VolumeOutOfMemory, PictureStackReadsOrRefusesWithNothingHandedOut) {
  files_test::TempDir dir;
  const int w = 24, h = 20, d = 12;
  std::vector<std::string> names;
  for (int z = 0; z < d; ++z) {
    TOGL2DImage pic;
    pic.allocate(w, h, nullptr);
    for (int i = 0; i < w * h; ++i) pic.data[4 * i] = uint8_t(i + 13 * z);
    names.push_back(dir / ("s" + std::to_string(100 + z) + ".bmp"));
    ASSERT_TRUE(pic.saveAsFile(names.back()));
  }
  TScriptedPrompts prompts;
  TScriptedPrompts::Scope scope(prompts);
  std::vector<std::string> list;
  int rw = 0, rh = 0, rd = 0;
  float* out = nullptr;
  bool ok = false;
  const int threw = t_allocationSweep(
      256,
      [&] {
        list = names;
        out = nullptr;
      },
      [&] { ok = t_loadVolBmpGray(list, &rw, &rh, &rd, &out); },
      [&](bool failed, long long k) {
        if (failed || !ok) {
          EXPECT_EQ(out, nullptr) << "failure point " << k;
          return;
        }
        ASSERT_EQ(rd, d);
        for (int z = 0; z < d; ++z) EXPECT_EQ(out[size_t(z) * w * h + 5], float(uint8_t(5 + 13 * z))) << k;
        delete[] out;
      });
  EXPECT_GT(threw, 0);
}

// A DICOM series, its slices converted by medcon on all threads, with each allocation of 64 bytes
// or more made to fail in turn: a failure is std::bad_alloc or the reader's own shortage, handed to
// the volume load that runs it (which tells it with what the shortage cost), never a message that
// the file cannot be read or reached; no volume is handed out.
TEST(VolumeOutOfMemory, DicomSeriesReadsOrFailsWithNothingHandedOut) {
  using namespace files_test;
  if (!havePython("pydicom, numpy") || !haveProgram("medcon"))
    GTEST_SKIP() << "medcon or /usr/bin/python3 with pydicom is not available";
  TempDir dir;
  ASSERT_EQ(run({"/usr/bin/python3", scriptPath("files_make_dicom.py"), dir.path()}, nullptr, false), 0);
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back(dir / ((i < 10 ? "shuffled/n0" : "shuffled/n") + std::to_string(i) + ".dcm"));
  TScriptedPrompts prompts;
  TScriptedPrompts::Scope scope(prompts);
  std::vector<std::string> list;
  int w = 0, h = 0, d = 0;
  float* out = nullptr;
  bool ok = false;
  list = names;
  ASSERT_TRUE(t_loadVolDcm(list, &w, &h, &d, &out));
  const std::vector<float> expect(out, out + size_t(w) * h * d);
  delete[] out;
  std::unique_ptr<TReaderShortage> shortage;
  const int threw = t_allocationSweep(
      64,
      [&] {
        list = names;
        out = nullptr;
        prompts.shown.clear();
        shortage.reset();
        shortage = std::make_unique<TReaderShortage>();
      },
      [&] { ok = t_loadVolDcm(list, &w, &h, &d, &out); },
      [&](bool failed, long long k) {
        EXPECT_TRUE(prompts.shown.empty()) << "failure point " << k << ": " << prompts.shown[0].text;
        if (failed || !ok) {
          EXPECT_EQ(out, nullptr) << "failure point " << k;
          EXPECT_TRUE(failed || shortage->ranShort()) << "failure point " << k;
          return;
        }
        EXPECT_EQ(std::vector<float>(out, out + expect.size()), expect) << "failure point " << k;
        delete[] out;
      });
  shortage.reset();
  EXPECT_GT(threw, 0);
}
