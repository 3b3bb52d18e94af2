#pragma once
// Sequences of contour-refinement edits driven through the mode's own handlers without a window:
// Ctrl strokes that cut the surface into fibers, Shift drags of a fiber's end out, in, and out
// and back, and erases of a fiber, on regions with thin parts, cavities, a rod and another region
// beside them.  A random sequence is made from its seed alone, so that a failing one can be run
// again.  After every edit (once its relabelling is taken in) and on the mask "Finish" writes,
// the region is held to the refinement's rule (TRefLabelRule).  The mode's tests run a few dozen
// sequences; bench/curve_refine's soak runs hundreds.
#include <cstdint>
#include <string>
#include <vector>

#include "geom/TTriangleMesh.h"

// The rule of the refinement's labels, measured against a surface with a one-voxel band (a voxel
// is more than a voxel outside the surface when the mode's rasteriser puts it outside and its
// centre lies farther than a voxel, in voxels of each axis, from every triangle):
//  - a voxel of the region more than a voxel outside the surface was in the region at entry and
//    outside the surface built at entry (a thin part or an edge that surface smoothed away), and
//    lies in no part an erase dropped;
//  - a voxel out of the region more than a voxel inside the surface was out of the region at entry
//    and inside the surface built at entry (a cavity or a groove), or belongs to another region.
class TRefLabelRule {
 public:
  // The entry: the volume, the surface the mode built and the mask with the refined region's id.
  TRefLabelRule(int W, int H, int D, const double extent[3], const TTriangleMesh& entrySurface,
                const std::vector<std::uint8_t>& entryMask, int id);

  // An erase dropped what lies inside `before` (the surface just before it) and outside `closed`
  // (the surface the cut leaves, closed, before any smoothing round the cut).
  void addDropped(const TTriangleMesh& before, const TTriangleMesh& closed);

  // Where the surface passes through itself (a drag can fold it through another part), the
  // rasteriser's inside (which takes neighbouring crossings of one orientation as one) and the
  // surface's winding number can tell different things, and the inside of such a voxel is not
  // settled: it is not judged, only counted.
  struct Breaks {
    int outside = 0;   // region voxels more than a voxel outside the surface against the rule
    int dropped = 0;   // ... of them in a part an erase dropped
    int inside = 0;    // voxels out of the region more than a voxel inside it against the rule
    int unsettled = 0; // voxels not judged that would be against it
    long long first = -1;  // the first voxel against the rule
    bool ok() const { return outside == 0 && inside == 0; }
  };
  // The working labels (4 and 6 in the region) with the mask for the other regions.
  Breaks checkLabels(const TTriangleMesh& shown, const std::uint8_t* labels, const std::uint8_t* mask) const;
  // The mask "Finish" wrote.
  Breaks checkMask(const TTriangleMesh& shown, const std::uint8_t* mask) const;
  // "(x, y, z): in the region at entry, outside the entry surface, ..." for a report.
  std::string describe(long long voxel) const;

 private:
  Breaks check(const TTriangleMesh& shown, const std::vector<std::uint8_t>& in, const std::uint8_t* mask) const;
  std::vector<std::uint8_t> inside(const TTriangleMesh& mesh) const;
  // How many times the surface winds round each voxel centre (1 inside a simple closed surface).
  std::vector<int> winding(const TTriangleMesh& mesh) const;

  int m_W, m_H, m_D, m_id;
  double m_extent[3];
  std::vector<std::uint8_t> m_entryRegion, m_entrySurface, m_dropped;
};

// The regions: region 2 is refined, region 3 lies beside it.
enum class TRefShape {
  Ball,           // a ball of radius 0.3 n
  Rod,            // a ball of radius 0.2 n with a rod of radius 0.08 n standing out of it along +x, three
                  // one-voxel pockets of region 3 in the rod
  Features,       // a ball with a one-voxel sheet, a two-voxel sheet, a spur and a groove, a one-voxel
                  // and a 2x2x2 cavity, and a block of region 3 against its underside
  FeaturesAndRod  // the same with the rod of Rod
};

struct TRefEdit {
  enum Kind { Cut, DragOut, DragIn, DragOutAndBack, Erase };
  Kind kind = Cut;
  // Cut: the view (0 front, 1 side, 2 top, 3 diagonal), and a straight stroke (arms 1) or a U of two
  // arms (arms 2), across the view at `offset` (box widths from the middle, across the stroke),
  // tilted by `tilt` radians, the second arm `gap` box widths further on.
  int view = 0, arms = 1;
  double offset = 0, tilt = 0, gap = 0;
  // Drags and erases: the new fiber, by where it lies among them, from 0 (the farthest from the
  // middle of the box) towards 1 (the nearest); and the end of its stroke a drag takes (0 the upper,
  // 1 the lower on the screen).
  double fiber = 0;
  int end = 0;
  // Drags: how far, in pixels of the 400 x 400 view.
  int pixels = 0;
};

struct TRefSequence {
  std::uint32_t seed = 0;  // 0 for a fixed sequence
  TRefShape shape = TRefShape::Ball;
  int size = 48;           // the volume is size^3 voxels in a box of 10
  int step = 1;            // sampling step and smoothing passes of the surface dialog
  int smoothing = 1;
  double circle = 0.007;   // the cursor circle (the stretch of fiber a drag takes along)
  std::vector<TRefEdit> edits;
};

// Three to eight edits, the first a cut, on a shape with thin parts, cavities and another region
// (with or without the rod), at step 1 or 2.
TRefSequence t_refRandomSequence(std::uint32_t seed);
std::string t_refDescribe(const TRefSequence& s);

struct TRefSequenceRun {
  bool entered = false;
  int edits = 0;         // edits run
  int changed = 0;       // ... that changed the surface
  int erased = 0;        // erases that cut the surface
  int checks = 0;        // checks of the rule (after each edit and at "Finish")
  int broken = 0;        // checks that found the rule broken
  int unsettled = 0;     // checks that left voxels unjudged (the surface passed through itself)
  int regionChanged = 0; // voxels whose region "Finish" changed
  std::string failure;   // the first broken check, or what went wrong
  bool ok() const { return entered && broken == 0 && failure.empty(); }
};

// Enters the mode on the sequence's region, runs its edits through the mode's handlers, checking
// the rule after each, and "Finish", checking the mask.  Installs its own stand-ins for the panel,
// the views, the volume and the prompts, and removes them at the end.
TRefSequenceRun t_runRefSequence(const TRefSequence& s);
