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

// The record of the entry, one byte per voxel.  kRefEntryRegion: the voxel was inside the region
// at entry (the history every label keeps).  The relabelling keeps each voxel to a base: the
// inside test of a base surface (kRefEntrySurface) and whether the voxel is inside
// (kRefBaseInside).  At entry the base surface is the surface built then and the base inside the
// region.  The base surface is always the region surface with every vertex at its place at entry
// (a patch's vertex: where it was made), and the base inside agrees with it except at the thin
// parts, cavities and grooves of the region at entry that the entry surface smoothed away: so
// wherever the surface now and the base surface disagree, the surface moved through the voxel
// since then.  An erase of a fiber changes the surface's triangles: it takes the change into
// the record once, when it happens (see t_refEraseMarks).
constexpr uint8_t kRefEntrySurface = 1;
constexpr uint8_t kRefEntryRegion = 2;
constexpr uint8_t kRefBaseInside = 4;

// How a relabelling ended.
enum class TRelabelOutcome {
  Done,
  Stale,      // a newer request overtook it
  NoSurface,  // no closed surface: nothing could be told inside
  Mismatch,   // the job does not fit the volume (its size or its record of the entry)
  NoMemory,   // not enough memory for its raster
  Failed,     // anything else went wrong
};

// One erase of a fiber as the record takes it in: the region surface just before the erase, the
// surface just after it with where its vertices stood at entry (a vertex made by a patch: where
// it was made) and before the erase smoothed around its cut, and the box (world) of what the
// erase changed: every triangle it took out, added or moved, where it stood just before the
// erase, just after it and at entry.
struct TRefEraseSurfaces {
  const TTriangleMesh* before = nullptr;
  const TTriangleMesh* after = nullptr;
  const TPoints* afterAtEntry = nullptr;
  const TPoints* afterUnsmoothed = nullptr;
  double lo[3] = {0, 0, 0}, hi[3] = {-1, -1, -1};
};

// What one erase fixes in the record, voxel by voxel in a box [lo, hi] (voxels).
struct TRefEraseMarks {
  int lo[3] = {0, 0, 0}, hi[3] = {-1, -1, -1};
  // One per voxel of the box, x fastest: kRebase with the new kRefEntrySurface and
  // kRefBaseInside, or 0 where the record stays.
  std::vector<uint8_t> bits;
  static constexpr uint8_t kRebase = 0x80;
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
  TRelabelOutcome outcome = TRelabelOutcome::Stale;
};

// The record of the entry (kRefEntrySurface, kRefEntryRegion) into out (resized to W*H*D): the
// inside test of the surface built at entry and, from the working labels at entry (W*H*D bytes),
// the region.
// That surface does not reproduce everything of the region it was built from (thin parts,
// cavities and sharp edges are smoothed away); the relabelling compares every later surface with
// it rather than with the region.
void t_refEntryRaster(int W, int H, int D, const double extent[3], const TTriangleMesh& mesh,
                      const uint8_t* entryLabels, std::vector<uint8_t>& out);

// Every triangle of the surface with a corner that moved by half a voxel or more (measured in
// voxels of each axis) from its position at entry: its three corners at entry, then the same
// three now.
std::vector<TVec3> t_refMovedPoints(const TTriangleMesh& mesh, const TPoints& initialPositions,
                                    const double voxelSize[3]);

// Rasterises the job's mesh into job.labels.  Without an entry record every voxel follows the
// surface.  With one, the labels are those of the record and the surface now alone, whatever
// edits led there.  A voxel keeps its base (inside or not, see kRefBaseInside) unless it lies in
// the zone of an edit: within a voxel of the path, from its place at entry to its place now, of a
// point of the surface that moved by half a voxel or more (a corner of job.moved's triangles or a
// point between them, which moves as the corners' weights say).  In the zone, a voxel the surface
// crossed (the base surface and the surface now disagree) follows the surface; so does a voxel
// there next to such a crossed one (one of its 26 neighbours, in the zone) and on the same side
// of the surface now, where the base surface contradicted the base inside: what the region had
// beyond the entry surface on the side the surface left, which would otherwise be left behind.
// Elsewhere in the zone, where the base surface and the surface now agree, the voxel keeps its
// base: a thin part, a cavity or a groove just beyond the surface's new place stays, as do thin
// parts, cavities and edges the entry surface smoothed away elsewhere and wherever the surface
// only shifted by a fraction of a voxel.  Erases live in the record: the relabelling's cost does
// not grow with their number.  The walk of a path costs in proportion to its length.
// Returns whether it ran to the end (job.outcome says why not), leaving the labels as they were
// otherwise: when the mesh is not a closed surface, when the job does not fit its volume, when
// the memory for the raster is not there (also when the system reports less available than the
// raster takes), or when newest is given and holds a later generation than the job's (checked
// before the work, during the walk and before the labels are written).  Never throws.
bool t_relabelByRoiMesh(TRelabelJob& job, const std::atomic<uint64_t>* newest = nullptr);

// What an erase fixes in the record (W*H*D bytes), computed in the box of what it changed, four
// voxels wider.  The base surface becomes the surface after the erase at its vertices' places at
// entry: every voxel where the two disagree is rebased to it, inside exactly where it says (the
// part the erase dropped leaves the region; what the patch over the cut holds stays in it).
// The dropped part also takes the thin parts of the region there that lie beyond the base
// surface: those inside the surface just before the erase and outside the surface after, as the
// cut closed it and before the smoothing round it; and those outside every surface of the erase
// that lie nearer (within three voxels) to the dropped part than to the inside of the surface
// after.  Everything else keeps its base, so that the smoothing round the cut moves the region
// as a drag does: where it moved the surface, the relabelling of the surface after lets the
// region follow it.  Throws std::bad_alloc when the memory for the box (one byte a voxel) is not
// there; the record is only read.
TRefEraseMarks t_refEraseMarks(int W, int H, int D, const double extent[3], const std::vector<uint8_t>& record,
                               const TRefEraseSurfaces& erase);
// Takes the marks into the record.  Allocates nothing.
void t_refApplyEraseMarks(const TRefEraseMarks& marks, int W, int H, std::vector<uint8_t>& record) noexcept;

// Flags of the voxel-level graph cut from n labels: 1 (eligible, outside the extraction) for
// labels 0 and 2, 255 for every other label.
void t_refLabelsToCutFlags(const uint8_t* labels, size_t n, uint8_t* flags);
// Relabels n labels from the cut's result: inside where the flag is 255.
void t_refLabelsFromCutFlags(const uint8_t* flags, size_t n, uint8_t* labels);

// The commit of n labels: label 2 clears the mask to 0, labels 4 and 6 give it targetId, others
// keep it.  Sets touched[id] for every other region ID that lost voxels to the commit (their
// surfaces need rebuilding).  Allocates nothing.
void t_commitRefLabels(const uint8_t* labels, size_t n, uint8_t* mask, int targetId, bool touched[256]);
