#pragma once
// Sequences of contour-refinement edits driven through the mode's own handlers without a window:
// Ctrl strokes of one to three arms that cut the surface into fibers, Shift drags of a fiber's end
// out, in, and out and back, and erases of a fiber, on regions with fins, spurs, sheets, cavities,
// a torus, a rod and other regions beside them.  The edits come in the patterns that meet each
// other: a drag then an erase of the same fiber or of its neighbour, two erases in turn, an erase
// then a drag of the fiber nearest the erased loop, both ends of a fiber dragged then its
// neighbour erased.  A random sequence is made from its seed alone, so that a failing one can be
// run again.  After every edit (once its relabelling is taken in) and on the mask "Finish" writes,
// the region is held to the refinement's rule (TRefLabelRule), and what the edit added outside the
// surface is counted.  The mode's tests run a few dozen sequences; bench/curve_refine's soak runs
// thousands.
#include <cstdint>
#include <string>
#include <vector>

#include "geom/TTriangleMesh.h"

// The rule of the refinement's labels, judged on every voxel farther than a voxel (in voxels of
// each axis) from the surface shown:
//  - a voxel of the region outside the surface was in the region at entry and outside the surface
//    built at entry (a thin part or an edge that surface smoothed away), and lies in no part an
//    erase dropped;
//  - a voxel out of the region inside the surface was out of the region at entry and inside the
//    surface built at entry (a cavity or a groove), or belongs to another region.
//  - a voxel whose centre lies on the surface built at entry (within 1e-6 voxel) is neither a thin
//    part nor a cavity: in the region exactly when inside the surface shown (or of another region).
// Inside is this checker's own: the surface's winding number at the voxel centre counted along
// rays in +x and in +y (each moved off the grid by a hair, so that it meets no edge or vertex), the
// two agreeing; a voxel judged against the rule is confirmed by the generalised winding number
// (solid angles summed over the triangles).  Where these disagree the surface passes through
// itself there: such a voxel is not judged, only counted.
//
// The part an erase dropped: the voxels inside the surface just before it and outside the surface
// after it, and every voxel of the region, as it was at entry or as labelled just before the erase,
// reached from them through such voxels outside the surface after, 26-connected and at any
// distance, except those nearer (in steps through such voxels) to the inside of the surface after
// than to the dropped voxels.
//
// Besides the rule, what an edit adds: the voxels that joined the region and lie more than a voxel
// outside the surface shown after it.  An erase adds none.
class TRefLabelRule {
 public:
  // The entry: the volume, the surface the mode built and the mask with the refined region's id.
  TRefLabelRule(int W, int H, int D, const double extent[3], const TTriangleMesh& entrySurface,
                const std::vector<std::uint8_t>& entryMask, int id);

  // An erase changed the surface from `before` to `after`; inRegion (W*H*D) the region as labelled
  // just before it.
  void addErase(const TTriangleMesh& before, const TTriangleMesh& after, const std::vector<std::uint8_t>& inRegion);

  struct Breaks {
    int outside = 0;    // region voxels outside the surface against the rule
    int dropped = 0;    // ... of them in a part an erase dropped
    int inside = 0;     // voxels out of the region inside the surface against the rule
    int unsettled = 0;  // voxels not judged where the surface passes through itself
    long long first = -1;  // the first voxel against the rule
    int added = 0;         // given the region before an edit: voxels it added outside the surface
    double farthest = 0;   // ... the farthest of them from the surface, in voxels
    bool ok() const { return outside == 0 && inside == 0; }
  };
  // The working labels (4 and 6 in the region) with the mask for the other regions; given the
  // region before an edit (before, W*H*D, 1 in the region), also the voxels out of it then, in it
  // now and more than a voxel outside the surface shown.
  Breaks checkLabels(const TTriangleMesh& shown, const std::uint8_t* labels, const std::uint8_t* mask,
                     const std::vector<std::uint8_t>* before = nullptr) const;
  // The mask "Finish" wrote.
  Breaks checkMask(const TTriangleMesh& shown, const std::uint8_t* mask) const;
  // The distance from the centre of voxel v to the surface, in voxels of each axis.
  double distance(const TTriangleMesh& mesh, long long v) const;
  // "(x, y, z): in the region at entry, outside the entry surface, ..." for a report.
  std::string describe(long long voxel) const;
  // How many voxels erases dropped.
  long long droppedCount() const;

  // Inside of a closed surface at every voxel centre: 0 outside, 1 inside, 2 not settled (the two
  // rays disagree), 3 on the surface.
  std::vector<std::uint8_t> inside(const TTriangleMesh& mesh) const;
  // The generalised winding number of the surface at the centre of voxel v (1 inside a closed
  // surface facing out, 0 outside).
  double generalisedWinding(const TTriangleMesh& mesh, long long v) const;

 private:
  Breaks check(const TTriangleMesh& shown, const std::vector<std::uint8_t>& in, const std::uint8_t* mask,
               const std::vector<std::uint8_t>* before) const;
  // Sets value at every voxel whose centre lies within r voxels (in voxels of each axis) of the
  // surface.
  void markNear(const TTriangleMesh& mesh, double r, std::vector<std::uint8_t>& out, std::uint8_t value) const;

  // How many times the surface winds round each voxel centre, counted along rays in +axis (0 x,
  // 1 y).
  std::vector<int> winding(const TTriangleMesh& mesh, int axis) const;

  int m_W, m_H, m_D, m_id;
  double m_extent[3];
  std::vector<std::uint8_t> m_entryRegion, m_entrySurface, m_dropped;
};

// The regions: region 2 is refined, region 3 lies beside it where there is one.
enum class TRefShape {
  Ball,            // a ball of radius 0.3 n
  Rod,             // a ball of radius 0.2 n with a rod of radius 0.08 n standing out of it along +x, three
                   // one-voxel pockets of region 3 in the rod
  Features,        // a ball with a one-voxel sheet, a two-voxel sheet, a spur of 12 voxels and a groove, a
                   // one-voxel and a 2x2x2 cavity, and a block of region 3 against its underside
  FeaturesAndRod,  // the same with the rod of Rod
  Torus,           // a torus round z with a one-voxel spoke across its hole
  TwoBalls,        // two touching balls, regions 2 and 3, region 2 with a one-voxel sheet and a 2x2 rod
  Plate,           // a thick plate with a ball cavity of radius 4, a 2x2x2 cavity, a groove and a one-voxel fin
  BallAndRods,     // a ball with a thick rod, a one-voxel sheet, a thin rod and a two-voxel sheet
  Ellipsoid,       // an ellipsoid along x with a thin spur, a one-voxel fin on top near its +x end and a
                   // block of region 3 beside it
};
constexpr int kRefShapeCount = 9;

struct TRefEdit {
  enum Kind { Cut, DragOut, DragIn, DragOutAndBack, Erase };
  // Which new fiber a drag or an erase takes: by where it lies among them (Rank), the one the edit
  // before took (Same), the one nearest that one (Neighbour), or the one nearest the loop the last
  // erase took away (NearErased).
  enum Target { Rank, Same, Neighbour, NearErased };
  Kind kind = Cut;
  // Cut: the view (0 front, 1 side, 2 top, 3 to 5 diagonals), and a stroke of `arms` straight arms
  // (1 to 3, a zigzag) across the view at `offset` (box widths from the middle, across the
  // stroke), tilted by `tilt` radians, each further arm `gap` box widths on.
  int view = 0, arms = 1;
  double offset = 0, tilt = 0, gap = 0;
  // Drags and erases: Rank's place from 0 (the farthest from the middle of the box) towards 1 (the
  // nearest), among the fibers an erase may take for an erase; and the end of its stroke a drag
  // takes (0 the upper, 1 the lower on the screen).
  Target target = Rank;
  double fiber = 0;
  int end = 0;
  // Drags: how far, in pixels of the 400 x 400 view, and how far off the way out along the arm
  // (radians).
  int pixels = 0;
  double angle = 0;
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

// Three to ten edits, the first a cut, in patterns, on any of the shapes, at step 1, 2 or 3 and
// size 40 or 48.
TRefSequence t_refRandomSequence(std::uint32_t seed);
std::string t_refDescribe(const TRefSequence& s);

struct TRefSequenceRun {
  bool entered = false;
  int edits = 0;         // edits run
  int changed = 0;       // ... that changed the surface
  int erased = 0;        // erases that cut the surface
  int checks = 0;        // checks of the rule (after each edit and at "Finish")
  int broken = 0;        // checks that found the rule broken
  int unsettled = 0;     // voxels left unjudged over all checks (the surface passed through itself)
  int addingErases = 0;  // erases that added voxels more than a voxel outside the surface shown
  int erasesAdded = 0;   // ... those voxels
  int addingDrags = 0;   // drags (out and back as one) that did, which may be right (a drag taken back)
  int dragsAdded = 0;    // ... those voxels
  double farthest = 0;   // the farthest of all those from the surface shown, in voxels
  int regionChanged = 0; // voxels whose region "Finish" changed
  long long dropped = 0; // voxels the erases dropped
  std::string failure;   // the first broken check, or what went wrong
  bool ok() const { return entered && broken == 0 && failure.empty(); }
};

// Enters the mode on the sequence's region, runs its edits through the mode's handlers, checking
// the rule after each, and "Finish", checking the mask.  Installs its own stand-ins for the panel,
// the views, the volume and the prompts, and removes them at the end.
TRefSequenceRun t_runRefSequence(const TRefSequence& s);
