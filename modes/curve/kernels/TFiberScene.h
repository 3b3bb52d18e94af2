#pragma once
// TFiberScene: the plain state of a contour refinement and every operation on it that needs no
// window: the region surface and its initial vertex positions, the new fibers of the last cut,
// the stored fibers, the cross points, the ROI mesh with its two vertex maps and the last cut's
// stroke surface.  The mode owns one, fills a TFiberView from its main view and the volume facts
// from the loaded volume, shows the returned messages and starts the relabelling after the
// edits that report a deformation.
#include <string>
#include <vector>

#include "geom/TTriangleMesh.h"
#include "modes/curve/kernels/TFiberStroke.h"
#include "modes/curve/kernels/TFiberView.h"
#include "modes/curve/kernels/TRoiMesh.h"
#include "modes/curve/kernels/cntrs_file.h"
#include "modes/curve/kernels/fiber_cut.h"
#include "modes/curve/kernels/fiber_edit.h"

class TFiberScene {
 public:
  int targetId = -1;
  TTriangleMesh regionMesh;
  TPoints initialPositions;  // one per region-mesh vertex: where it was when the mesh was built
  std::vector<TFiberStroke> newFibers;
  std::vector<TFiberStroke> storedFibers;
  std::vector<TCrossPoint> crossPoints;
  TRoiMesh roiMesh;
  std::vector<int> roiToRegion;
  std::vector<int> regionToRoi;
  double lastCutEye[3] = {0, 0, 0};
  TPoints lastCutStroke;       // the 3-D stroke of the last cut
  int selectedCrossPoint = -1; // the cross point a drag started on

  // What an edit changes, kept aside while it runs: an edit that fails for want of memory puts
  // it back with restore(), which allocates nothing, so that the scene is as it was before the
  // edit.  Taking it may throw std::bad_alloc, before anything has changed.
  class Undo {
   public:
    enum Part : unsigned {
      Fibers = 1,   // the new and stored fibers, the cross points, the last cut's eye and stroke
      Shape = 2,    // what a deformation moves: the ROI patch's positions, normals and weights, its
                    // constraints' targets, and the region surface's vertices in the ROI
      Roi = 4,      // the ROI mesh and its maps, taken out whole (the edit builds new ones)
      Surface = 8,  // the region surface and its initial positions
    };
    Undo(TFiberScene& scene, unsigned parts);
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;
    void restore() noexcept;

   private:
    TFiberScene& m_scene;
    unsigned m_parts;
    std::vector<TFiberStroke> m_newFibers, m_storedFibers;
    std::vector<TCrossPoint> m_crossPoints;
    double m_lastCutEye[3] = {0, 0, 0};
    TPoints m_lastCutStroke;
    std::vector<TRoiConstraint> m_targets;
    TPoints m_roiVerts, m_roiNormals, m_roiPolyNormals;
    std::vector<double> m_blend;
    std::vector<int> m_shapeMap;  // the region vertex of each saved ROI vertex
    TPoints m_regionVerts;
    TRoiMesh m_roi;
    std::vector<int> m_roiToRegion, m_regionToRoi;
    TTriangleMesh m_regionMesh;
    TPoints m_initialPositions;
  };

  // Takes a new region surface; its positions become the initial positions.
  void setRegionMesh(const TTriangleMesh& mesh);
  // Drops every fiber and cross point (entry of the mode, erase of all fibers).
  void clearAllFibers();
  // Gives back everything the scene holds (the mode is left): the region surface, the fibers,
  // the ROI mesh, the last cut; no target.
  void release() noexcept;

  // ---- fibers from a cut ----
  void clearNewFibers();
  void remesh(double ratio);
  // The cut pipeline on the window points of a stroke (x, y from the top): fibers, cross points,
  // the ROI mesh with ringCount rings and its constraints, the tree.  False on any failure (no
  // new fiber is left; the progress shows "Failed generation").
  bool createFibersAndRoiMesh(const TPoints& windowStroke, const TFiberView& view, int ringCount);

  // ---- fibers and the ROI mesh ----
  bool createRoiMesh(int ringCount);
  void addFiberConstraintsForRoiMesh();
  // Mode 1 fiber deformation, 2 Laplacian preserving, other: FiberMesh.  voxelSize is
  // extent / voxel count per axis.  False when the ROI solve failed (the surface is unchanged).
  bool updateRoiMeshByNewFiberShape(int mode, const double voxelSize[3]);

  // ---- editing; each true result means the surface was deformed and wants a relabelling ----
  // Drag of a new-fiber point: start (false: nothing picked), move, end.
  bool startDrag(const TFiberView& view, double x, double y, double cursorCircleSize);
  void moveDrag(const TFiberView& view, double x, double y, const TTriangleMesh* cutSurface);
  bool endDrag(const double voxelSize[3]);
  bool dragging() const { return m_drag.fiber >= 0; }
  // The last drag took its point along the surface (by more than a voxel) but not across it (by
  // less than half a voxel): the fiber slid on the surface, as a fiber on the flat face of a thin
  // region does when dragged along the face.  Such a drag is undone: the fibers go back to where
  // they were, the surface is not deformed, and endDrag returns false.
  bool lastDragAlongSurface() const { return m_dragAlongSurface; }
  // The last deformation (updateRoiMeshByNewFiberShape) could not move the surface: a solve
  // failed or the patch ran away.  Cleared by forgetDeformFailure.
  bool lastDeformFailed() const { return m_deformFailed; }
  void forgetDeformFailure() { m_deformFailed = false; }

  // Replaces a stretch of the nearest new fiber by the stroke (picked on the cut surface).
  // False without a message when nothing changes, with one when the stroke is too far.
  bool overDrawFiber(TPoints stroke, const double voxelSize[3], std::string* message);
  // One rub at the cursor: passes of smoothing or of the snake step.  False when no point is
  // under the cursor.
  bool rubFiber(const TFiberView& view, double x, double y, int passes, bool snakes, const TFiberVolume& vol);
  // The release of a rub: constraint positions follow the fibers, then the deformation.
  bool endRub(const double voxelSize[3]);

  // Erase of new fiber i, cutting the surface along it: prepareErase builds the scene after it
  // beside this one (false with the refusal's message: nothing to put in place; may throw
  // std::bad_alloc, the scene is only read), with the constraints of the new ROI and the fiber
  // tree; commitErase puts it in place and allocates nothing.
  bool prepareErase(int fiberIndex, int ringCount, TFiberErase& out, std::string* message) const;
  void commitErase(TFiberErase& erase) noexcept;
  // Both: true when erased to the end; false with the refusal's message, or without one when the
  // surface was cut but a cross point named the fiber (there is no ROI then).
  bool eraseNewFiber(int fiberIndex, int ringCount, std::string* message);
  // Erase of stored fiber s; the surface is not cut.
  void eraseStoredFiber(int s, int ringCount);

  // Moves the new fibers and their first cross-point pairs into the stored lists and writes the
  // contour file at path.
  TContoursWrite storeFiber(const std::string& path);
  TContoursWrite writeContours(const std::string& path);

 private:
  // Forgets a drag under way (the fibers stay as they are).
  void cancelDrag();

  TFiberPick m_drag;
  double m_dragNormal[3] = {0, 0, 0};  // the surface normal at the picked point (0 when unknown)
  bool m_dragAlongSurface = false;
  bool m_deformFailed = false;
  // The fibers as the drag found them.
  std::vector<TFiberStroke> m_dragNewFibers, m_dragStoredFibers;
};
