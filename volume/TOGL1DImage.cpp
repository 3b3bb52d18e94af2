/*
 * Keeps a TOGL1DImage's heap copy of its RGBA entries and its GL texture name in step. Every call
 * here that replaces or frees the entries first drops the texture through t_deleteTexture, so the
 * next bindTexture uploads the entries again.
 */
#include "volume/TOGL1DImage.h"

#include <cstring>
#include <utility>

#include "volume/TOGL3DImage.h"

TOGL1DImage::~TOGL1DImage() {
  t_deleteTexture(texName, nullptr);
  delete[] data;
}

TOGL1DImage::TOGL1DImage(const TOGL1DImage& src) : N(src.N), linear(src.linear) {
  if (src.data) {
    data = new uint8_t[size_t(src.N) * 4];
    std::memcpy(data, src.data, size_t(src.N) * 4);
  }
}

TOGL1DImage& TOGL1DImage::operator=(const TOGL1DImage& src) {
  // Self-assignment returns early, because clear() would free the entries before they could be
  // copied.
  if (this == &src) return *this;
  clear();
  if (src.data) {
    data = new uint8_t[size_t(src.N) * 4];
    std::memcpy(data, src.data, size_t(src.N) * 4);
    N = src.N;
  }
  linear = src.linear;
  return *this;
}

void TOGL1DImage::clear(TGLContextHost* context) {
  unbind(context);
  delete[] data;
  data = nullptr;
  N = 0;
}

void TOGL1DImage::unbind(TGLContextHost* context) {
  t_deleteTexture(texName, context);
  texName = kNoTexture;
}

void TOGL1DImage::swapEntries(TOGL1DImage& other, TGLContextHost* context) {
  unbind(context);
  std::swap(data, other.data);
  std::swap(N, other.N);
  std::swap(linear, other.linear);
}

void TOGL1DImage::allocate(int n, TGLContextHost* context) {
  clear(context);
  if (n <= 0) return;
  N = n;
  data = new uint8_t[size_t(n) * 4]();
}
