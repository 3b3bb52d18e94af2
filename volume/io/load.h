#pragma once
// Loading a volume into the holder by file type, and adding a second or third channel.
#include <string>
#include <vector>

class TextureManager;

// Type codes: 1 ".sph", 2 TIFF, 3 BMP stack, 4 DICOM stack, 5 16-bit raw stack, 6 ".traw3D_ss",
// 7 ".muxa"; anything else reads nothing.  Never leaves the holder without a volume: a failed
// read installs the default volume.  Returns true when the file's volume was installed, false
// when the default one was.  colourTable receives the 1024-byte region colour table of a ".muxa"
// file (zeros otherwise).  The volume open before is freed first, to make room; when memory runs
// out after that (std::bad_alloc to the caller) each image of the holder has its voxels or no
// size, and a call without files installs the default volume.
bool t_loadVolume(TextureManager& tm, const std::vector<std::string>& fileNames, int& type,
                  double pitch[3], double minimum[3], double maximum[3],
                  std::vector<unsigned char>& colourTable);
// Adds channel 2 or 3 of the same size (type 1 to 4); the channel that was there stays as it was
// when the file cannot be used.  The new channel's texture, the gradient and the histograms are
// made aside and put in place together: running out of memory (std::bad_alloc to the caller)
// leaves the holder as it was.
bool t_loadChannel(TextureManager& tm, int channel, const std::vector<std::string>& fileNames,
                   int type, double* minimum, double* maximum);
