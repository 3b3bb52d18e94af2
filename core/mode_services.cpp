// Registration points of the services the modes use (view host, region data, id chooser).
#include <atomic>

#include "core/MaskIdChooser.h"
#include "core/ModeRegionData.h"
#include "core/ModeViewHost.h"
#include "platform/MemoryFloor.h"
#include "platform/Prompt.h"

namespace {
// The services sit in atomics, so a reader on any thread gets either nullptr or a whole pointer;
// each setter replaces the earlier registration, and nullptr unregisters.
std::atomic<TModeViewHost*> g_viewHost{nullptr};
std::atomic<TModeRegionData*> g_regionData{nullptr};
std::atomic<TMaskIdChooser*> g_chooser{nullptr};
}  // namespace

void t_setModeViewHost(TModeViewHost* host) { g_viewHost = host; }
TModeViewHost* t_modeViewHost() { return g_viewHost.load(); }

void t_setModeRegionData(TModeRegionData* data) { g_regionData = data; }
TModeRegionData* t_modeRegionData() { return g_regionData.load(); }

void t_setMaskIdChooser(TMaskIdChooser* chooser) { g_chooser = chooser; }
TMaskIdChooser* t_maskIdChooser() { return g_chooser.load(); }

const char* const TSurfaceRebuilds::kNoMemoryMessage =
    "The regions have been written into the mask, but there was not enough memory to build their "
    "surfaces again: the 3-D view may show a region's old surface.  The mask can be saved (File > "
    "Save Mask data).";

const char* const TSurfaceRebuilds::kWrittenNotice =
    "The result has been written into the mask, but there was not enough memory for what comes after "
    "it (the way back to the mask view, or the display): a view or a panel may show less than it "
    "should.\nYou can go on working (choose a mode under File > Mode Switch), or save the mask (File > Save "
    "Mask data).";

TSurfaceRebuilds::TSurfaceRebuilds() { t_handlerWrote(kWrittenNotice); }

void TSurfaceRebuilds::rebuildOthers(TModeRegionData& d, int id, const bool touched[256],
                                     const std::size_t kept[256]) {
  // Id 0 is never visited; an id counts only if it lost voxels, is not the new id and is still in
  // use. For example, touched[4] with kept[4] == 0 releases region 4, while kept[4] == 7 rebuilds
  // its surface.
  for (int k = 1; k < 256; ++k) {
    if (!touched[k] || k == id || !d.isIdUsed(k)) continue;
    if (kept[k] > 0)
      rebuild([&] { d.rebuildRegionSurface(k); });
    else
      d.releaseRegion(k);
  }
}

void TSurfaceRebuilds::tellShortfall() {
  // The shortfall is told at most once and then cleared, so a second call with no new shortfall
  // stays silent.
  if (m_shortOfMemory) t_warn(kNoMemoryMessage);
  m_shortOfMemory = false;
}

bool t_pickManyIds(const std::string& title, std::vector<unsigned char>& selection) {
  // With no chooser registered this returns false, as a cancel does, and selection is left
  // untouched.
  TMaskIdChooser* c = g_chooser.load();
  return c && c->pickMany(title, selection);
}

bool t_pickOneId(const std::string& title, int& id) {
  TMaskIdChooser* c = g_chooser.load();
  return c && c->pickOne(title, id);
}

void t_fillFlags(std::uint8_t value) {
  TModeRegionData* d = g_regionData.load();
  if (!d) return;
  // The length comes from maskVoxelCount, so the flag volume must hold at least as many voxels as
  // the mask. The texture is dropped even when there is no flag volume.
  const long long n = static_cast<long long>(d->maskVoxelCount());
  std::uint8_t* flag = d->flagVoxels();
  if (flag) {
#pragma omp parallel for schedule(static)
    for (long long i = 0; i < n; ++i) flag[i] = value;
  }
  d->dropFlagTexture();
}

void t_flagsFromMaskId(int id, std::uint8_t inside, std::uint8_t outside) {
  TModeRegionData* d = g_regionData.load();
  if (!d) return;
  const long long n = static_cast<long long>(d->maskVoxelCount());
  std::uint8_t* flag = d->flagVoxels();
  const std::uint8_t* mask = d->maskVoxels();
  if (flag && mask) {
#pragma omp parallel for schedule(static)
    // mask[i] is promoted to int before the comparison, so an id outside 0..255 never matches. For
    // example, id 300 sets every voxel to outside.
    for (long long i = 0; i < n; ++i) flag[i] = mask[i] == id ? inside : outside;
  }
  d->dropFlagTexture();
}
