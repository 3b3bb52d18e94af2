/*
 * Small whole-volume routines: a chunked byte swap that the y flips build on, a parallel row flip,
 * a parallel min/max scan and the generator of a built-in test volume. None keeps state; each
 * works only on the buffer passed in.
 */
#include "volume/volume_values.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

void t_swapBytes(void* a, void* b, std::size_t n) {
  unsigned char* p = static_cast<unsigned char*>(a);
  unsigned char* q = static_cast<unsigned char*>(b);
  unsigned char buf[4096];
  while (n > 0) {
    // Example: n = 10000 moves chunks of 4096, 4096 and 1808 bytes.
    const std::size_t k = n < sizeof buf ? n : sizeof buf;
    std::memcpy(buf, p, k);
    std::memcpy(p, q, k);
    std::memcpy(q, buf, k);
    p += k;
    q += k;
    n -= k;
  }
}

void t_flipVolumeY32(int W, int H, int D, float* values) {
  if (!values || W <= 0 || H <= 0 || D <= 0) return;
  const int64_t slice = int64_t(W) * H;
#pragma omp parallel for schedule(static)
  for (int z = 0; z < D; ++z) {
    float* s = values + slice * z;
    for (int y = 0; y < H / 2; ++y) t_swapBytes(s + int64_t(y) * W, s + int64_t(H - 1 - y) * W, sizeof(float) * W);
  }
}

void t_getMinMax(int W, int H, int D, const float* values, double* minimum, double* maximum) {
  double mn = DBL_MAX, mx = -DBL_MAX;
  // A null pointer or a non-positive size gives n = 0, so the loop is skipped and the starting
  // sentinels are returned.
  const int64_t n = (values && W > 0 && H > 0 && D > 0) ? int64_t(W) * H * D : 0;
#pragma omp parallel for reduction(min : mn) reduction(max : mx) schedule(static)
  for (int64_t i = 0; i < n; ++i) {
    const double v = values[i];
    if (v < mn) mn = v;
    if (v > mx) mx = v;
  }
  *minimum = mn;
  *maximum = mx;
}

bool t_makeDefaultVolume(int* W, int* H, int* D, float** values) {
  const int n = 64;
  *W = *H = *D = n;
  float* v = new float[size_t(n) * n * n];
#pragma omp parallel for schedule(static)
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // Index 0 maps to -5 and index 32 to 0, so the shell is centred on voxel (32, 32, 32).
        const double px = x * 10.0 / n - 5, py = y * 10.0 / n - 5, pz = z * 10.0 / n - 5;
        const double d = std::sqrt(px * px + py * py + pz * pz);
        const double e = (d - 3) * (d - 3) * (d - 3);
        // Example: at d = 4, e = 1 and the value is 790; at the centre, e = -27 and 800 - 7290
        // clamps to 0.
        double val = 800 - 10 * e * e;
        if (val < 0) val = 0;
        v[(size_t(n) * z + y) * n + x] = float(val);
      }
  *values = v;
  return true;
}
