#pragma once
// Labels of a contour refinement in the working flag volume, and their computation from the
// refined surface.  Every label keeps whether the voxel was inside the region at entry and says
// whether it is inside now:
//   0 outside at entry, outside now      2 inside at entry, outside now (removed)
//   4 outside at entry, inside now (added)  6 inside at entry, inside now
// Any other value counts as inside at entry.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "geom/TTriangleMesh.h"

inline bool t_refWasInside(uint8_t label) { return label != 0 && label != 4; }
inline uint8_t t_refLabel(uint8_t old, bool insideNow) {
  return t_refWasInside(old) ? (insideNow ? 6 : 2) : (insideNow ? 4 : 0);
}

// The record of the entry, one byte per voxel: the inside test of the surface built at entry
// (kRefEntrySurface), the region at entry (kRefEntryRegion, the history every label keeps), the
// voxels of another region at entry (kRefOtherRegion), the voxels whose centres lie on the surface
// built at entry (kRefOnEntrySurface: its inside test there is a matter of rounding), and the
// parts erases dropped (kRefDropped, the one thing an edit adds to it).  A relabelling reads the
// record and the surface now, nothing of the order of the edits that led there.
constexpr uint8_t kRefEntrySurface = 1;
constexpr uint8_t kRefEntryRegion = 2;
constexpr uint8_t kRefDropped = 4;
constexpr uint8_t kRefOtherRegion = 8;
constexpr uint8_t kRefOnEntrySurface = 16;

// How a relabelling ended.
enum class TRelabelOutcome {
  Done,
  Stale,      // a newer request overtook it
  NoSurface,  // no closed surface: nothing could be told inside
  Mismatch,   // the job does not fit the volume (its size or its record of the entry)
  NoMemory,   // not enough memory for its raster
  Failed,     // anything else went wrong
};

// The part one erase dropped, voxel by voxel in a box [lo, hi] (voxels).
struct TRefEraseMarks {
  int lo[3] = {0, 0, 0}, hi[3] = {-1, -1, -1};
  std::vector<uint8_t> bits;  // one per voxel of the box, x fastest: 1 in the dropped part
  // The voxels, ascending, that were out of the region just before the erase, in it at entry and
  // outside the surface after, and that it did not drop: the relabelling after the erase must not
  // bring one of them into the region while outside the surface (see TRelabelJob::keepOut).
  std::vector<size_t> keepOut;
};

// One relabelling, with its own copies of what it reads: a worker runs it while the interface
// thread goes on editing.  generation orders the requests; only the newest result is applied.
struct TRelabelJob {
  uint64_t generation = 0;
  int W = 0, H = 0, D = 0;
  double extent[3] = {0, 0, 0};
  TTriangleMesh mesh;           // a copy of the region surface after the edit
  // The result.  Without an entry record it must come in as a copy of the working labels, which
  // are relabelled in place; with one it may come in empty.
  std::vector<uint8_t> labels;
  // The record of the entry (t_refEntryRaster), W*H*D bytes; may be null, and then every voxel
  // follows the surface.
  std::shared_ptr<const std::vector<uint8_t>> entry;
  // Where the surface moved by half a voxel or more since entry: every triangle with a corner
  // that did, six points each, its corners at entry and then now (t_refMovedPoints).
  std::vector<TVec3> moved;
  // After an erase (TRefEraseMarks::keepOut; may be null): those of these voxels that the
  // relabelling would bring into the region outside the surface stay out, and are listed in
  // keptOut (ascending) for the record to take in as dropped (t_refMarkDropped): an erase only
  // takes away.
  std::shared_ptr<const std::vector<size_t>> keepOut;
  std::vector<size_t> keptOut;
  TRelabelOutcome outcome = TRelabelOutcome::Stale;
};

// The record of the entry into out (resized to W*H*D): the inside test of the surface built at
// entry, the voxels whose centres lie on it (within 1e-5 voxel), the region from the
// working labels at entry (W*H*D bytes) and, where mask (W*H*D bytes, may be null) holds another
// id than targetId and not 0, another region.
// That surface does not reproduce everything of the region it was built from (thin parts,
// cavities and sharp edges are smoothed away); the relabelling compares every later surface with
// it rather than with the region.
void t_refEntryRaster(int W, int H, int D, const double extent[3], const TTriangleMesh& mesh,
                      const uint8_t* entryLabels, std::vector<uint8_t>& out, const uint8_t* mask = nullptr,
                      int targetId = 0);

// Every triangle of the surface with a corner that moved by half a voxel or more (measured in
// voxels of each axis) from its position at entry: its three corners at entry, then the same
// three now.
std::vector<TVec3> t_refMovedPoints(const TTriangleMesh& mesh, const TPoints& initialPositions,
                                    const double voxelSize[3]);

// Rasterises the job's mesh into job.labels.  Without an entry record every voxel follows the
// surface.  With one, the labels are those of the record and the surface now alone, whatever
// edits led there.  A voxel a dropped part holds is out of the region while the surface leaves it
// outside.  Else a voxel follows the surface (in the region exactly when inside it) where the
// surface and the entry surface disagree on it, and keeps the region at entry where they agree:
// a thin part, a cavity or a groove the entry surface smoothed away stays as it was.  Near an edit
// (within a voxel of the path, from its place at entry to its place now, of a point of the
// surface that moved by half a voxel or more: a corner of job.moved's triangles or a point
// between them) so does a voxel next to one the surface crossed, on the same side of the surface
// now, where the entry surface contradicted the region: what the region had beyond the entry
// surface on the side the surface left, which would otherwise be left behind.  Away from every
// such path, where the two surfaces disagree on a voxel only because the surface shifted by a
// fraction of a voxel (a face of it passes between the voxel and one of its six neighbours), the
// voxel keeps the region at entry; so does a voxel of another region that the surface now encloses
// there (a change of the surface's triangles, as an erase's patch, not a drag, put it inside).
// A voxel on the entry surface more than a voxel from the surface now follows it (but a voxel of
// another region it now encloses): which side of the entry surface it was on is a matter of
// rounding.  The walk of a path costs in proportion to its length.
// Returns whether it ran to the end (job.outcome says why not), leaving the labels as they were
// otherwise: when the mesh is not a closed surface, when the job does not fit its volume, when
// the memory for the raster is not there (also when the system reports less available than the
// raster takes), or when newest is given and holds a later generation than the job's (checked
// before the work, during the walk and before the labels are written).  Never throws.
bool t_relabelByRoiMesh(TRelabelJob& job, const std::atomic<uint64_t>* newest = nullptr);

// The part an erase dropped: the voxels inside the surface before it and outside the surface
// after it, and every voxel of the region, as it is now (labels 4 and 6 of the W*H*D working
// labels) or as it was at entry (the record, W*H*D bytes), reached from them through such voxels
// outside the surface after, 26-connected and at any distance (the thin parts and fins of the part
// cut off, those an earlier edit took out of the region too), except those nearer, in such steps,
// to the inside of the surface after than to the dropped voxels (a thin part along the side that
// stays); and the voxels the erase must not bring back (keepOut).  Both surfaces must be closed.
// Throws std::bad_alloc when the memory for its raster (a byte a voxel) and lists is not there;
// nothing else is changed.
TRefEraseMarks t_refEraseDropped(int W, int H, int D, const double extent[3], const TTriangleMesh& before,
                                 const TTriangleMesh& after, const uint8_t* labels, const std::vector<uint8_t>& record);
// Takes the part into the record (kRefDropped).  Allocates nothing.
void t_refApplyEraseMarks(const TRefEraseMarks& marks, int W, int H, std::vector<uint8_t>& record) noexcept;
// Marks the voxels (indices into the record) dropped; those beyond the record are left.
void t_refMarkDropped(const std::vector<size_t>& voxels, std::vector<uint8_t>& record) noexcept;

// Flags of the voxel-level graph cut from n labels: 1 (eligible, outside the extraction) for
// labels 0 and 2, 255 for every other label.
void t_refLabelsToCutFlags(const uint8_t* labels, size_t n, uint8_t* flags);
// Relabels n labels from the cut's result: inside where the flag is 255.
void t_refLabelsFromCutFlags(const uint8_t* flags, size_t n, uint8_t* labels);

// The commit of n labels: label 2 clears the mask to 0, labels 4 and 6 give it targetId, others
// keep it.  Sets touched[id] for every other region ID that lost voxels to the commit (their
// surfaces need rebuilding).  Allocates nothing.
void t_commitRefLabels(const uint8_t* labels, size_t n, uint8_t* mask, int targetId, bool touched[256]);
