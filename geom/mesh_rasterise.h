// Voxelisation of a closed triangle mesh into a byte volume.
#pragma once

#include <cstdint>

class TTriangleMesh;

// Fills out (W*H*D bytes, x fastest) with 1 at the voxel centres inside the closed mesh
// (where its winding number is not 0, so that a cavity's surface or two sheets lying on each
// other with opposite faces enclose what they enclose; the mesh's faces must agree in their
// orientation) and 0 elsewhere; voxel (x, y, z) has its centre at ((x + 0.5) px, (y + 0.5) py,
// (z + 0.5) pz) with p = extent / (W, H, D).  The mesh's polygon normals are recomputed.
// Returns whether any voxel is inside.  Throws std::bad_alloc when its working lists find no
// memory (out is then incomplete).
bool t_rasterizeMeshToVolume(int W, int H, int D, TTriangleMesh& mesh, const double extent[3], uint8_t* out);
// The same inside test, setting bit (not 0) in the voxels inside and leaving every other bit and
// voxel as it is, so that several surfaces share one byte a voxel.
bool t_rasterizeMeshBits(int W, int H, int D, TTriangleMesh& mesh, const double extent[3], uint8_t* out, uint8_t bit);
