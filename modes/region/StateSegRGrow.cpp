/*
 * Region-growing mode: the user places seed control points in the main view, and the panel's
 * commands (thresholds, seed floods, hole filling, erosion, dilation) rewrite the working flag
 * volume. Each command goes through runFlagJob, which copies only what its kernel reads, runs the
 * kernel on the worker thread and posts the result back to the interface thread. There,
 * applyFlagJob or failFlagJob takes the result only when its generation is still the newest.
 * m_busy holds off every other command from the start of a job until that hand-back. finish stores
 * the flags under a region id and cancel drops them, and both then switch to mode 3.
 */
#include "modes/region/StateSegRGrow.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "core/ModeRegionData.h"
#include "core/ModeViewHost.h"
#include "core/TCore.h"
#include "core/mode_helpers.h"
#include "geom/marching_cubes.h"
#include "modes/region/kernels/ctrl_point_file.h"
#include "modes/region/kernels/region_tools.h"
#include "modes/region/kernels/rgrow_flood.h"
#include "modes/region/kernels/rgrow_threshold.h"
#include "modes/region/kernels/voxel_readout.h"
#include "platform/LargeMemory.h"
#include "platform/Progress.h"
#include "platform/Prompt.h"

const char* const StateSegRGrow::kBusyMessage =
    "Region growing is still computing: please wait until it has finished.";
// Shown when the control-point count is above kRgrowMaxSeeds, either by refuseTooManySeeds before
// a flood starts or by applyFlagJob when a kernel reports TooManySeeds.
const char* const StateSegRGrow::kTooManySeedsMessage =
    "Seedが100こ以上あるのでRegion Growingは出来ません(時間があれだから)";

namespace {

// A function-local static, so the hook exists whatever order the files' statics are built in. It
// stays empty until setDrawHook is called, and until then OnDraw draws nothing.
std::function<void(StateSegRGrow&)>& drawHook() {
  static std::function<void(StateSegRGrow&)> hook;
  return hook;
}

// The voxels stay unchanged because every job works on copies, and only applyFlagJob writes them
// back, on success.
constexpr const char* kNoMemoryMessage =
    "Not enough memory for this operation: the extracted voxels are unchanged.";
constexpr const char* kFailedMessage = "This operation stopped on an error: the extracted voxels are unchanged.";
constexpr const char* kNoVolumeMessage = "No volume is loaded.";

// Packs the panel's eight bounds into the kernels' struct: one min/max pair for each channel slot
// 0 to 2, then the gradient bounds. The HSV path puts hue, saturation and value into the same
// three slots.
TRgrowThresholds thresholds(double min1, double max1, double min2, double max2, double min3,
                            double max3, double gMin, double gMax) {
  TRgrowThresholds t;
  t.minv[0] = min1, t.maxv[0] = max1;
  t.minv[1] = min2, t.maxv[1] = max2;
  t.minv[2] = min3, t.maxv[2] = max3;
  t.gMin = gMin, t.gMax = gMax;
  return t;
}

// Starts from a unit box of one voxel, so callers get a usable frame even when no view host
// exists. When a host exists, it overwrites both arrays with the loaded volume's extent and size.
void boxFrame(double extent[3], int dims[3]) {
  extent[0] = extent[1] = extent[2] = 1;
  dims[0] = dims[1] = dims[2] = 1;
  if (TModeViewHost* h = t_modeViewHost()) {
    h->volumeExtent(extent);
    h->volumeSize(dims[0], dims[1], dims[2]);
  }
}

}  // namespace

// The one mode object, built on first call; C++ makes the initialisation of a function-local
// static thread-safe.
StateSegRGrow* StateSegRGrow::getInst() {
  static StateSegRGrow mode;
  return &mode;
}

// Shift + left moves or adds a point; Alt with either button erases; Ctrl + left cuts.
StateSegRGrow::StateSegRGrow()
    : TPointEditMode({TPointEditInput::KeyUse::MoveOrAdd, TPointEditInput::KeyUse::Erase, true},
                     {TPointEditInput::KeyUse::None, TPointEditInput::KeyUse::Erase, false}) {
  t_traceModeBanner("StateSegRGrow", true);
  t_traceModeBanner("StateSegRGrow", false);
}

// stopAndJoin runs in the destructor body, before any member is destroyed, so the worker thread
// has ended before the members it reaches through this go away.
StateSegRGrow::~StateSegRGrow() { m_worker.stopAndJoin(); }

void StateSegRGrow::setDrawHook(std::function<void(StateSegRGrow&)> hook) { drawHook() = std::move(hook); }

void StateSegRGrow::OnDraw() {
  if (drawHook()) drawHook()(*this);
}

// ---- entry ----------------------------------------------------------------------------------------

void StateSegRGrow::OnSwitched(int) {
  // A switch can come in the middle of a drag. Clearing the held buttons and the edit input keeps
  // a drag from another mode from carrying into this one.
  lBtnHeld = rBtnHeld = mBtnHeld = false;
  m_input.reset();
  m_ctrlPoints.clear();  // the cut stroke and the iso-surface stay
  // If the target regions are not selected, the mode hands straight back to mode 3 and none of the
  // setup below runs.
  if (!selectTargetRegions(0, 1)) {
    TCore::getInst().setMode(3);
    return;
  }
  TModeViewHost* h = t_modeViewHost();
  if (h) {
    const double s[3] = {0.2, 0.2, 0.2};
    h->setSlicePositions(s);
    h->updateSlices();
  }
  t_modeHideSlicePanes();
  if (h) h->setRenderingPanelMode(3, true, true, true, false, false);
  if (m_panel) {
    TModeRegionData::VolumeValues v;
    TModeRegionData* d = t_modeRegionData();
    // Without volume values the panel is still updated, as for one channel, with the ranges a
    // default VolumeValues holds.
    if (!d || !d->volumeValues(v)) v.channels = 1;
    m_panel->updateControls(v.channels, v.rangeLo, v.rangeHi);
  }
  // The pick radius follows the voxel size. For example, a voxel size sum of 3 gives a radius of
  // 0.666666 × 3 ≈ 2.
  m_ctrlPointRadius = 0.666666 * t_modeVoxelSizeSum();
  if (TModeRegionData* d = t_modeRegionData()) d->dropFlagTexture();
  t_modeRedrawAll();
}

// Only the iso-surface and the stroke go with a load. The control points are cleared on the next
// switch into the mode instead.
void StateSegRGrow::releaseForLoad() {
  m_isoMesh.clear();
  m_input.reset();
  m_input.clearStroke();
}

// ---- control points -----------------------------------------------------------------------------

bool StateSegRGrow::pickCtrlPoint(const TPoint2i& p, int& index) {
  // Set first so that every false return, including one with no host or no cursor ray, leaves
  // index at -1.
  index = -1;
  TModeViewHost* h = t_modeViewHost();
  TModeRay ray;
  if (!h || !h->mainCursorRay(p, ray)) return false;
  index = t_modePickNearRay(ray, static_cast<int>(m_ctrlPoints.size()), m_ctrlPointRadius,
                            [this](int i) { return m_ctrlPoints[i].data(); });
  return index >= 0;
}

// An index out of range does nothing. For example, with the moving point at 4, erasing 2 moves it
// to 3, and erasing 4 itself leaves no moving point.
void StateSegRGrow::eraseCtrlPoint(int index) {
  if (index < 0 || index >= static_cast<int>(m_ctrlPoints.size())) return;
  m_ctrlPoints.erase(m_ctrlPoints.begin() + index);
  // The point being moved keeps its place in the shorter list.
  if (m_movingIdx == index)
    m_movingIdx = -1;
  else if (m_movingIdx > index)
    --m_movingIdx;
}

// After the points go, regionGrow runs with no seeds, which only resets the flags (see
// runSeedFlood), so the grown region goes with its seeds. While busy, the points are kept.
void StateSegRGrow::clearAllCtrlPoints() {
  if (refuseWhileBusy()) return;
  m_ctrlPoints.clear();
  m_movingIdx = -1;
  regionGrow(0.0f, false);
}

// ---- mouse ----------------------------------------------------------------------------------------

int StateSegRGrow::pickPoint(const TPoint2i& p) {
  int idx = -1;
  return pickCtrlPoint(p, idx) ? idx : -1;
}

// The new point becomes the moving one, so the same drag carries it, and its voxel values appear
// in the panel at once.
bool StateSegRGrow::placePoint(const double pos[3]) {
  m_ctrlPoints.emplace_back(pos[0], pos[1], pos[2]);
  m_movingIdx = static_cast<int>(m_ctrlPoints.size()) - 1;
  showVoxelValue(m_ctrlPoints.back());
  return true;
}

// When pos is null or the moving index is stale, nothing moves and the read-out is refreshed for
// the origin (0, 0, 0).
void StateSegRGrow::moveGrabbedPoint(const double* pos) {
  TVec3 shown(0, 0, 0);
  if (pos && m_movingIdx >= 0 && m_movingIdx < static_cast<int>(m_ctrlPoints.size())) {
    m_ctrlPoints[m_movingIdx] = TVec3(pos[0], pos[1], pos[2]);
    shown = m_ctrlPoints[m_movingIdx];
  }
  showVoxelValue(shown);
}

// Key '1' only. It builds an iso-surface from channel 1 of the live volume on the interface
// thread, without the busy check. The level is the panel's Ch1 min spin position × 0.1, for
// example 250 gives 25.0, and 0 with no panel. The mesh is then smoothed.
void StateSegRGrow::OnKeyDown(int key, int, unsigned) {
  if (key != '1') return;
  t_info("論文書きのための実装, Threshold min値を使ってiso surfaceを取り出しますね！");
  TRgrowVolume vol;
  if (!kernelVolume(vol)) return;
  double extent[3];
  int dims[3];
  boxFrame(extent, dims);
  const float iso = static_cast<float>(m_panel ? m_panel->spinPosition(TDlgSegRGrowIf::kCh1Min) * 0.1 : 0.0);
  t_marchingCubesFloat(static_cast<uint32_t>(vol.W), static_cast<uint32_t>(vol.H), static_cast<uint32_t>(vol.D),
                       vol.ch[0], iso, extent, m_isoMesh, nullptr, nullptr);
  m_isoMesh.smoothUmbrella(2);
  m_isoMesh.smoothTangential(1);
  t_modeRedrawAll();
}

// ---- computations -------------------------------------------------------------------------------

bool StateSegRGrow::refuseWhileBusy() const {
  if (!m_busy) return false;
  t_info(kBusyMessage);
  return true;
}

// The count may equal kRgrowMaxSeeds; only a count above it is refused.
bool StateSegRGrow::refuseTooManySeeds() const {
  if (static_cast<int>(m_ctrlPoints.size()) <= kRgrowMaxSeeds) return false;
  t_info(kTooManySeedsMessage);
  return true;
}

// Fills vol with pointers into the live volume, without copying; ranges is filled only when asked
// for. Checks run in order: missing data, then the voxel limit, then vol.valid(). An oversized
// volume is reported with the limit text even if it is also invalid.
bool StateSegRGrow::kernelVolume(TRgrowVolume& vol, TRgrowChannelRanges* ranges) {
  TModeRegionData* d = t_modeRegionData();
  TModeRegionData::VolumeValues v;
  if (!d || !d->volumeValues(v)) {
    t_warn(kNoVolumeMessage);
    return false;
  }
  // Reset first so that every field not copied below keeps its default.
  vol = TRgrowVolume();
  vol.W = v.W, vol.H = v.H, vol.D = v.D;
  vol.channels = v.channels;
  for (int k = 0; k < 3; ++k) vol.ch[k] = v.ch[k];
  vol.gradient = v.gradient;
  if (ranges) {
    for (int k = 0; k < 3; ++k) ranges->lo[k] = v.rangeLo[k], ranges->hi[k] = v.rangeHi[k];
  }
  if (static_cast<long long>(vol.voxelCount()) > kRgrowMaxVoxels) {
    t_warn(t_modeVoxelLimitText("Region growing", kRgrowMaxVoxels, vol.W, vol.H, vol.D));
    return false;
  }
  if (!vol.valid()) {
    t_warn(kNoVolumeMessage);
    return false;
  }
  return true;
}

namespace {

// A job's own copy of the volume arrays it reads, and the kernels' view of it.
struct TOwnVolume {
  std::vector<float> ch[3];
  std::vector<float> gradient;
  TRgrowVolume view;
};

}  // namespace

// Returns false only when the job is refused (busy, no flags, size mismatch, too little memory or
// a failed copy). Otherwise it returns true, once the job has started, run inline or been handed
// back as OutOfMemory. With Reads::FlagsOnly the volume's size need not match the mask count n.
// scratch estimates the kernel's extra bytes for the memory check.
bool StateSegRGrow::runFlagJob(const TRgrowVolume& vol, Reads reads, ScratchBytes scratch, FlagJob job) {
  if (refuseWhileBusy()) return false;
  TModeRegionData* d = t_modeRegionData();
  const std::size_t n = d ? d->maskVoxelCount() : 0;
  const std::uint8_t* flags = d ? d->flagVoxels() : nullptr;
  if (n == 0 || !flags || (reads != Reads::FlagsOnly && vol.voxelCount() != n)) {
    t_warn(kNoVolumeMessage);
    return false;
  }
  // The computation works on its own copies: the view keeps drawing the flags meanwhile, a
  // computation that fails half-way leaves them as they were, and the live volume may be
  // rewritten (flipped, smoothed) without the worker reading it.  Only what the job reads is
  // copied, and nothing is when the copies and the kernel's own scratch would not fit in the
  // memory there is.
  std::int64_t need = static_cast<std::int64_t>(n);
  // Worked example: 1,000,000 voxels with three channels and a gradient need 1e6 flag bytes plus 4
  // × 4e6 float bytes (with 4-byte floats), so 17e6 bytes plus the scratch, all before anything is
  // copied.
  if (reads != Reads::FlagsOnly)
    for (int k = 0; k < vol.channels && k < 3; ++k)
      if (vol.ch[k]) need += static_cast<std::int64_t>(n * sizeof(float));
  if (reads == Reads::ChannelsAndGradient && vol.gradient) need += static_cast<std::int64_t>(n * sizeof(float));
  if (scratch) need += static_cast<std::int64_t>(scratch(vol.W, vol.H, vol.D));
  const std::int64_t avail = t_availableMemoryBytes();
  if (avail > 0 && need > avail) {  // 0: the system does not say, the allocations will tell
    t_warn(kNoMemoryMessage);
    return false;
  }
  // Held by shared_ptr because both the worker closure and the posted hand-back closure use them
  // after this call returns.
  auto copy = std::make_shared<std::vector<std::uint8_t>>();
  auto own = std::make_shared<TOwnVolume>();
  own->view.W = vol.W, own->view.H = vol.H, own->view.D = vol.D;
  own->view.channels = vol.channels;
  try {
    copy->assign(flags, flags + n);
    if (reads != Reads::FlagsOnly)
      for (int k = 0; k < vol.channels && k < 3; ++k)
        if (vol.ch[k]) {
          own->ch[k].assign(vol.ch[k], vol.ch[k] + n);
          own->view.ch[k] = own->ch[k].data();
        }
    if (reads == Reads::ChannelsAndGradient && vol.gradient) {
      own->gradient.assign(vol.gradient, vol.gradient + n);
      own->view.gradient = own->gradient.data();
    }
  } catch (const std::bad_alloc&) {
    t_warn(kNoMemoryMessage);
    return false;
  }

  // The generation is bumped before the job starts. Hand-backs carrying an older number are
  // dropped by applyFlagJob and failFlagJob.
  const unsigned gen = ++m_generation;
  m_busy = true;
  if (m_panel) m_panel->setBusy(true);
  t_progressStart(kProgressCaption, 0);

  TModeViewHost* host = t_modeViewHost();
  // Forwards progress only when the whole percent changes. For example, 0.503 and then 0.507 both
  // give 50, so the second is dropped. last starts at -1, so 0% is forwarded.
  auto progress = [last = -1](double f) mutable {
    const int percent = static_cast<int>(f * 100);
    if (percent == last) return;
    last = percent;
    t_progressToMainFrame(f);
  };
  auto status = std::make_shared<TRgrowStatus>(TRgrowStatus::Ok);
  // Only bad_alloc is turned into a status here; other exceptions leave run. Freeing the volume
  // copy right after the job releases the largest buffers early, while the flags copy stays for
  // the hand-back.
  auto run = [job, copy, own, status, progress]() mutable {
    try {
      *status = job(own->view, *copy, progress);
    } catch (const std::bad_alloc&) {
      *status = TRgrowStatus::OutOfMemory;
    }
    own.reset();  // the volume copy goes as soon as the job is done
  };

  // Without an interface thread to hand the result back to, the work is done here and now.
  if (!host || !host->postToInterface([] {})) {
    run();
    applyFlagJob(gen, *status, *copy);
    return true;
  }
  m_worker.join();  // the previous run has handed its result over and is ending
  // The lambda captures gen, so a result that arrives after a newer job has started is ignored.
  // Any throw from the job or from posting turns into an outcome that is reported through
  // failFlagJob. t_postFromWorker also gets the worker's stop-requested check.
  const bool started = m_worker.start([this, run, host, gen, copy, status]() mutable {
    // Whatever the job or the hand-over of its result throws ends here and is reported.
    const TWorkerOutcome outcome = t_runCatching([&] {
      run();
      host->postToInterface([this, gen, copy, status] { applyFlagJob(gen, *status, *copy); });
    });
    if (!outcome.done())
      t_postFromWorker(*host, [this, gen, outcome] { failFlagJob(gen, outcome); },
                       [this] { return m_worker.stopRequested(); });
  });
  // No thread for the run: handed back as a run that ran out of memory, with the flags as they are.
  if (!started) applyFlagJob(gen, TRgrowStatus::OutOfMemory, *copy);
  return true;
}

// Ends a job that threw: the panel and progress are released and the user is told why, while the
// live flags stay as they were.
void StateSegRGrow::failFlagJob(unsigned generation, const TWorkerOutcome& outcome) {
  if (generation != m_generation) return;  // a newer computation replaced this one
  m_busy = false;
  if (m_panel) m_panel->setBusy(false);
  t_progressEnd();
  t_warn(t_workerOutcomeText(outcome, kNoMemoryMessage, kFailedMessage));
}

// Busy is cleared before the status check, so the panel is freed whatever the status. Only Ok
// writes the flags, copying the whole result over the live mask and then redrawing.
void StateSegRGrow::applyFlagJob(unsigned generation, TRgrowStatus status, std::vector<std::uint8_t>& result) {
  if (generation != m_generation) return;  // a newer computation replaced this one
  m_busy = false;
  if (m_panel) m_panel->setBusy(false);
  t_progressEnd();
  TModeRegionData* d = t_modeRegionData();
  switch (status) {
    case TRgrowStatus::Ok:
      break;
    case TRgrowStatus::OutOfMemory:
      t_warn(kNoMemoryMessage);
      return;
    case TRgrowStatus::TooManySeeds:
      t_info(kTooManySeedsMessage);
      return;
    case TRgrowStatus::BadInput:
      t_warn(kNoVolumeMessage);
      return;
  }
  std::uint8_t* flags = d ? d->flagVoxels() : nullptr;
  if (!flags || d->maskVoxelCount() != result.size()) return;  // the volume went meanwhile
  std::memcpy(flags, result.data(), result.size());
  d->dropFlagTexture();
  t_modeRedrawAll();
}

// Reads the channels and the gradient and needs no scratch. The kernel sets the flags on the copy
// using the eight bounds.
void StateSegRGrow::runThreshold(double min1, double max1, double min2, double max2, double min3,
                                 double max3, double gMin, double gMax) {
  if (refuseWhileBusy()) return;
  TRgrowVolume vol;
  if (!kernelVolume(vol)) return;
  const TRgrowThresholds t = thresholds(min1, max1, min2, max2, min3, max3, gMin, gMax);
  runFlagJob(vol, Reads::ChannelsAndGradient, nullptr,
             [t](const TRgrowVolume& own, std::vector<std::uint8_t>& flags, const TRgrowProgress& progress) {
               return t_runThreshold(own, flags.data(), t, progress);
             });
}

// The channel ranges travel with the thresholds, so the HSV kernel sees each channel's lo and hi.
void StateSegRGrow::runThresholdHsv(double hMin, double hMax, double sMin, double sMax, double vMin,
                                    double vMax, double gMin, double gMax) {
  if (refuseWhileBusy()) return;
  TRgrowVolume vol;
  TRgrowChannelRanges ranges;
  if (!kernelVolume(vol, &ranges)) return;
  if (vol.channels != 3) return;  // HSV needs three channels: nothing happens
  const TRgrowThresholds t = thresholds(hMin, hMax, sMin, sMax, vMin, vMax, gMin, gMax);
  runFlagJob(vol, Reads::ChannelsAndGradient, nullptr,
             [t, ranges](const TRgrowVolume& own, std::vector<std::uint8_t>& flags, const TRgrowProgress& progress) {
               return t_runThresholdHsv(own, flags.data(), t, ranges, progress);
             });
}

// Checks busy and the seed count before touching the volume. The seeds and extent are copied into
// the closure, so moving points during the run does not change it. Without seeds the scratch
// estimate is skipped.
void StateSegRGrow::runSeedFlood(bool readsGradient, ScratchBytes scratch, SeedFlood flood) {
  if (refuseWhileBusy() || refuseTooManySeeds()) return;
  TRgrowVolume vol;
  if (!kernelVolume(vol)) return;
  std::array<double, 3> extent;
  int dims[3];
  boxFrame(extent.data(), dims);
  const TPoints seeds = m_ctrlPoints;
  // Without seeds the kernels only reset the flags, in place.
  runFlagJob(vol, readsGradient ? Reads::ChannelsAndGradient : Reads::Channels, seeds.empty() ? nullptr : scratch,
             [seeds, extent, flood = std::move(flood)](const TRgrowVolume& own, std::vector<std::uint8_t>& flags,
                                                       const TRgrowProgress& progress) {
               return flood(own, flags.data(), seeds, extent.data(), progress);
             });
}

// Reads the channels without the gradient; r and faceOnly go unchanged to the seed-flood kernel.
void StateSegRGrow::regionGrow(float r, bool faceOnly) {
  runSeedFlood(false, t_rgrowSeedFloodScratchBytes,
               [r, faceOnly](const TRgrowVolume& vol, std::uint8_t* flags, const TPoints& seeds, const double* extent,
                             const TRgrowProgress& progress) {
                 return t_regionGrowFromSeeds(vol, flags, seeds, extent, r, faceOnly, progress);
               });
}

void StateSegRGrow::regionGrowShape(float r, int coefficient) {
  runSeedFlood(false, t_rgrowShapeScratchBytes,
               [r, coefficient](const TRgrowVolume& vol, std::uint8_t* flags, const TPoints& seeds,
                                const double* extent, const TRgrowProgress& progress) {
                 return t_regionGrowShapeFromSeeds(vol, flags, seeds, extent, r, coefficient, progress);
               });
}

// Reads the gradient too. regionGrow27 and regionGrow6 differ only in the bool passed to
// t_regionGrowListFromSeeds, false here and true there.
void StateSegRGrow::regionGrow27(double min1, double max1, double min2, double max2, double min3,
                                 double max3, double gMin, double gMax) {
  const TRgrowThresholds t = thresholds(min1, max1, min2, max2, min3, max3, gMin, gMax);
  runSeedFlood(true, t_rgrowSeedFloodScratchBytes,
               [t](const TRgrowVolume& vol, std::uint8_t* flags, const TPoints& seeds, const double* extent,
                   const TRgrowProgress& progress) {
                 return t_regionGrowListFromSeeds(vol, flags, seeds, extent, t, false, progress);
               });
}

void StateSegRGrow::regionGrow6(double min1, double max1, double min2, double max2, double min3,
                                double max3, double gMin, double gMax) {
  const TRgrowThresholds t = thresholds(min1, max1, min2, max2, min3, max3, gMin, gMax);
  runSeedFlood(true, t_rgrowSeedFloodScratchBytes,
               [t](const TRgrowVolume& vol, std::uint8_t* flags, const TPoints& seeds, const double* extent,
                   const TRgrowProgress& progress) {
                 return t_regionGrowListFromSeeds(vol, flags, seeds, extent, t, true, progress);
               });
}

// FlagsOnly: no channel data is copied, and the mask count alone sets the size.
void StateSegRGrow::fillHole() {
  if (refuseWhileBusy()) return;
  TRgrowVolume vol;
  if (!kernelVolume(vol)) return;
  runFlagJob(vol, Reads::FlagsOnly, t_fillHoleScratchBytes,
             [](const TRgrowVolume& own, std::vector<std::uint8_t>& flags, const TRgrowProgress& progress) {
               return t_fillHoleFlags(flags.data(), own.W, own.H, own.D, progress);
             });
}

// The erosion and dilation kernels take no progress callback, so their runs show no progress
// steps.
void StateSegRGrow::erosion() {
  if (refuseWhileBusy()) return;
  TRgrowVolume vol;
  if (!kernelVolume(vol)) return;
  runFlagJob(vol, Reads::FlagsOnly, t_morphologyScratchBytes,
             [](const TRgrowVolume& own, std::vector<std::uint8_t>& flags, const TRgrowProgress&) {
               return t_erodeFlags(flags.data(), own.W, own.H, own.D);
             });
}

void StateSegRGrow::dilation() {
  if (refuseWhileBusy()) return;
  TRgrowVolume vol;
  if (!kernelVolume(vol)) return;
  runFlagJob(vol, Reads::FlagsOnly, t_morphologyScratchBytes,
             [](const TRgrowVolume& own, std::vector<std::uint8_t>& flags, const TRgrowProgress&) {
               return t_dilateFlags(flags.data(), own.W, own.H, own.D);
             });
}

// ---- files and read-out ---------------------------------------------------------------------------

namespace {

// Used by both import and export, so a file is read back in the frame it was written in. pitch
// keeps its default when no volume values exist.
TCtrlPointFrame ctrlPointFrame() {
  TCtrlPointFrame f;
  boxFrame(f.extent, f.dims);
  TModeRegionData::VolumeValues v;
  if (TModeRegionData* d = t_modeRegionData())
    if (d->volumeValues(v))
      for (int k = 0; k < 3; ++k) f.pitch[k] = v.pitch[k];
  return f;
}

}  // namespace

bool StateSegRGrow::exportControlPoints(const std::string& path) {
  if (t_exportCtrlPoints(path, m_ctrlPoints, ctrlPointFrame())) return true;
  t_warn("The control points could not be written to\n" + path);
  return false;
}

// Redraws even on failure. A negative return from t_importCtrlPoints means failure; what
// m_ctrlPoints then holds is up to that function.
bool StateSegRGrow::importControlPoints(const std::string& path) {
  const int n = t_importCtrlPoints(path, ctrlPointFrame(), m_ctrlPoints);
  t_modeRedrawAll();
  if (n >= 0) return true;
  t_warn("The control point file could not be read:\n" + path);
  return false;
}

// Reads the live volume through pointers, without a copy. Without a panel or a volume it returns
// silently.
void StateSegRGrow::showVoxelValue(const TVec3& point) {
  if (!m_panel) return;
  TModeRegionData* d = t_modeRegionData();
  TModeRegionData::VolumeValues v;
  if (!d || !d->volumeValues(v)) return;
  TRgrowVolume vol;
  vol.W = v.W, vol.H = v.H, vol.D = v.D;
  vol.channels = v.channels;
  TRgrowChannelRanges ranges;
  for (int k = 0; k < 3; ++k) {
    vol.ch[k] = v.ch[k];
    ranges.lo[k] = v.rangeLo[k];
    ranges.hi[k] = v.rangeHi[k];
  }
  vol.gradient = v.gradient;
  double extent[3];
  int dims[3];
  boxFrame(extent, dims);
  const TVoxelReadout r = t_voxelReadout(vol, point, extent, m_panel->isRgbChecked(), ranges);
  m_panel->setReadout(r.text);
}

// ---- leaving --------------------------------------------------------------------------------------

void StateSegRGrow::finish() {
  if (refuseWhileBusy()) return;
  if (!selectIdForRegion()) return;
  TCore::getInst().setMode(3);
  t_modeRedrawAll();
}

// Only after the user confirms does the mode return to mode 3 without storing the region; the
// flags are left as they are.
void StateSegRGrow::cancel() {
  if (refuseWhileBusy()) return;
  if (!t_askOkCancel("抽出結果を適用せずに 修正作業を終了しますか？")) return;
  TCore::getInst().setMode(3);
  t_modeRedrawAll();
}
