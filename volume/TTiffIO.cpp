/*
 * Reads uncompressed, strip-organised classic TIFF stacks as volumes, one page per slice.
 * inspect() walks the directory chain, checks every page's tags into a Layout and requires all
 * pages to share size and sample kind. readGray and readColor call it, and the float readers need
 * an earlier call. readVolume then reads the pages in parallel with pread, joining strips that lie
 * back to back into single reads and converting each row through decodeSamples. Failures leave a
 * message in m_error, and m_outOfMemory tells memory shortages apart.
 */
#include "volume/TTiffIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>
#include <set>

#include "platform/LargeMemory.h"
#include "volume/Image3D.h"

// Checked layout of one page: everything the bulk read needs, so that the pixel loop never looks
// at a tag again.
struct TTiffIO::Layout {
  int W = 0;
  int H = 0;
  int spp = 1;            // samples per pixel
  int bytes = 1;          // bytes per sample
  int format = 1;         // 1 unsigned, 2 signed, 3 float
  bool color = false;     // photometric RGB
  bool planar = false;    // one plane per sample
  bool minIsWhite = false;
  bool bigEndian = false;
  // Rows per strip after clamping to 1..H; the last strip of a plane may hold fewer.
  uint32_t rowsPerStrip = 0;
  // Strips per plane, ceil(H / rowsPerStrip): for example H = 100 and rowsPerStrip = 16 give 7.
  uint32_t stripsPerPlane = 0;
  std::vector<uint64_t> offsets;  // strip offsets, plane by plane
  bool hasPitch = false;
  // Per-axis spacing from the pitch tags, 1.0 where a tag is absent or invalid.
  double pitch[3] = {1.0, 1.0, 1.0};

  // Bytes of one stored row: interleaved pages hold all samples of a pixel together, planar pages
  // one sample per plane row. For example W = 512 with 16-bit interleaved RGB gives 512 * 3 * 2 =
  // 3072.
  uint64_t rowBytes() const { return uint64_t(W) * (planar ? 1 : spp) * bytes; }
};

namespace {

// rd16 and rd32 assemble 16- and 32-bit fields in the file's byte order, byte by byte, so they
// need no alignment.
uint16_t rd16(const uint8_t* p, bool big) {
  return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

uint32_t rd32(const uint8_t* p, bool big) {
  return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
             : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf-style formatting into a 512-byte buffer; vsnprintf cuts longer messages off.
std::string fmt(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// Single value of an inline tag. readIfdEntries keeps the first value in the low bytes, so
// BYTE-sized types keep 8 bits, SHORT-sized types 16, and the rest the whole field.
uint32_t scalarOf(const TTiffTag& t) {
  switch (t.type) {
    case 1: case 2: case 6: case 7: return t.value & 0xFFu;
    case 3: case 8: return t.value & 0xFFFFu;
    default: return t.value;
  }
}

// pread at explicit offsets lets the reader threads share one descriptor without a file position.
// Each call asks for at most 1 GiB and is retried when interrupted. The read fails on an error, or
// on end of file before n bytes arrive.
bool readFully(int fd, uint8_t* dst, uint64_t n, uint64_t offset) {
  while (n > 0) {
    size_t chunk = size_t(std::min<uint64_t>(n, uint64_t(1) << 30));
    ssize_t got = pread(fd, dst, chunk, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    dst += got;
    offset += uint64_t(got);
    n -= uint64_t(got);
  }
  return true;
}

// Sample conversion, one row at a time: no per-sample calls or branches on the format.
template <class S>
inline S loadSample(const uint8_t* p) {
  // memcpy loads from unaligned addresses inside the strip buffer without undefined behaviour.
  S v;
  std::memcpy(&v, p, sizeof(S));
  return v;
}

template <class U>
inline U byteSwapped(U v);
template <>
inline uint8_t byteSwapped(uint8_t v) { return v; }
template <>
inline uint16_t byteSwapped(uint16_t v) { return __builtin_bswap16(v); }
template <>
inline uint32_t byteSwapped(uint32_t v) { return __builtin_bswap32(v); }
template <>
inline uint64_t byteSwapped(uint64_t v) { return __builtin_bswap64(v); }

// Maps each sample type to the unsigned integer of its width, so byte swapping works on integers
// and the bits are then reinterpreted as the sample type.
template <class S> struct UnsignedOf;
template <> struct UnsignedOf<uint8_t> { using T = uint8_t; };
template <> struct UnsignedOf<int8_t> { using T = uint8_t; };
template <> struct UnsignedOf<uint16_t> { using T = uint16_t; };
template <> struct UnsignedOf<int16_t> { using T = uint16_t; };
template <> struct UnsignedOf<uint32_t> { using T = uint32_t; };
template <> struct UnsignedOf<int32_t> { using T = uint32_t; };
template <> struct UnsignedOf<uint64_t> { using T = uint64_t; };
template <> struct UnsignedOf<int64_t> { using T = uint64_t; };
template <> struct UnsignedOf<float> { using T = uint32_t; };
template <> struct UnsignedOf<double> { using T = uint64_t; };

// Converts n samples of type S, stride samples apart, to Out. Swap is a template argument, so the
// non-swapping instantiation has no swap in its loop.
template <class S, bool Swap, class Out>
void convertRow(const uint8_t* src, int stride, int n, Out* dst) {
  using U = typename UnsignedOf<S>::T;
  if (stride == 1) {
    // Contiguous samples (grey pages, planes): a loop the compiler vectorises.
    for (int i = 0; i < n; ++i) {
      U u = loadSample<U>(src + size_t(i) * sizeof(S));
      if (Swap) u = byteSwapped(u);
      S v;
      std::memcpy(&v, &u, sizeof(S));
      dst[i] = Out(v);
    }
    return;
  }
  // Interleaved samples: step is the byte distance from one pixel's sample to the same sample of
  // the next pixel.
  const size_t step = size_t(stride) * sizeof(S);
  for (int i = 0; i < n; ++i) {
    U u = loadSample<U>(src + size_t(i) * step);
    if (Swap) u = byteSwapped(u);
    S v;
    std::memcpy(&v, &u, sizeof(S));
    dst[i] = Out(v);
  }
}

// Turns the runtime byte-order flag into the template argument, once per row.
template <class S, class Out>
void convertRowOrder(const uint8_t* src, int stride, int n, bool swap, Out* dst) {
  if (swap)
    convertRow<S, true>(src, stride, n, dst);
  else
    convertRow<S, false>(src, stride, n, dst);
}

// n samples, stride samples apart, starting at src, into dst.  False for an unknown kind.
template <class Out>
bool decodeSamples(const uint8_t* src, int stride, int n, int format, int bytes, bool swap,
                   bool minIsWhite, Out* dst) {
  // Floating-point samples come in 4 or 8 bytes only; the signed/unsigned choice applies to
  // integers alone.
  if (format == 3) {
    if (bytes == 4)
      convertRowOrder<float>(src, stride, n, swap, dst);
    else if (bytes == 8)
      convertRowOrder<double>(src, stride, n, swap, dst);
    else
      return false;
    return true;
  }
  // Format 2 selects signed integers; any other format reaching here is read as unsigned.
  const bool sgn = format == 2;
  switch (bytes) {
    case 1: sgn ? convertRowOrder<int8_t>(src, stride, n, swap, dst)
                : convertRowOrder<uint8_t>(src, stride, n, swap, dst); break;
    case 2: sgn ? convertRowOrder<int16_t>(src, stride, n, swap, dst)
                : convertRowOrder<uint16_t>(src, stride, n, swap, dst); break;
    case 4: sgn ? convertRowOrder<int32_t>(src, stride, n, swap, dst)
                : convertRowOrder<uint32_t>(src, stride, n, swap, dst); break;
    case 8: sgn ? convertRowOrder<int64_t>(src, stride, n, swap, dst)
                : convertRowOrder<uint64_t>(src, stride, n, swap, dst); break;
    default: return false;
  }
  if (minIsWhite) {
    // Only unsigned samples are read min-is-white (checked by describePage).
    const Out top = Out(bytes == 8 ? 18446744073709551615.0 : double((uint64_t(1) << (8 * bytes)) - 1));
    // Inverts against the largest value of the sample width: for example, an 8-bit sample of 10
    // becomes 255 - 10 = 245.
    for (int i = 0; i < n; ++i) dst[i] = top - dst[i];
  }
  return true;
}

// Keeps the per-sample maximum; grey reads of colour pages fold the red, green and blue rows into
// one this way.
template <class Out>
void maxInto(Out* dst, const Out* src, int n) {
  for (int i = 0; i < n; ++i)
    if (src[i] > dst[i]) dst[i] = src[i];
}

// Bulk reads stop at this many bytes per read call; pages with bigger strips are read in pieces.
constexpr uint64_t kReadChunk = uint64_t(8) << 20;

}  // namespace

// A null path becomes empty, which openChecked then rejects.
TTiffIO::TTiffIO(const char* path) : m_path(path ? path : "") {}
TTiffIO::TTiffIO(const std::string& path) : m_path(path) {}
TTiffIO::~TTiffIO() = default;

// Byte size of one value of a TIFF field type, or 0 for an unknown type.
int TTiffIO::typeSize(int type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// Reverses each of count elements of elemSize bytes in place.
void TTiffIO::swapBytes(void* buffer, int elemSize, size_t count) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < count; ++i, p += elemSize) std::reverse(p, p + elemSize);
}

// Records the message, clears the memory flag and returns false, so callers can write return
// fail(...).
bool TTiffIO::fail(const std::string& message) {
  m_error = message;
  m_outOfMemory = false;
  return false;
}

// Works as fail, but leaves m_outOfMemory set so callers can tell a memory shortage from a bad
// file.
bool TTiffIO::failForMemory(const std::string& message) {
  fail(message);
  m_outOfMemory = true;
  return false;
}

// An absent tag is inserted as a default entry carrying only its id, so lookups never fail;
// callers test count to see whether the file gave the tag.
TTiffTag& TTiffIO::tag(const std::string& name) {
  uint16_t id = tagIdByName(name);
  auto it = tags.find(id);
  if (it == tags.end()) {
    TTiffTag t;
    t.tag = id;
    it = tags.emplace(id, t).first;
  }
  return it->second;
}

// Opens the path and rejects anything but a regular file. The size kept in m_fileSize bounds every
// later offset check.
bool TTiffIO::openChecked(FILE** fp) {
  *fp = nullptr;
  if (m_path.empty()) return fail("No TIFF file name was given.");
  FILE* f = std::fopen(m_path.c_str(), "rb");
  if (!f) return fail(fmt("The TIFF file cannot be opened: %s (%s)", m_path.c_str(), std::strerror(errno)));
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return fail(fmt("This is not a readable file: %s", m_path.c_str()));
  }
  m_fileSize = uint64_t(st.st_size);
  *fp = f;
  return true;
}

// Header and page-directory chain.  Fills pages; sets m_chainDamaged when the chain loops, points
// past the end of the file or a directory does not fit in the file.
int TTiffIO::scanChain(FILE* fp) {
  pages.clear();
  m_chainDamaged = false;
  uint8_t head[8];
  if (std::fseek(fp, 0, SEEK_SET) != 0 || std::fread(head, 1, 8, fp) < 4) {
    m_error = "The file is not a TIFF file (it is too short).";
    return 0;
  }
  // II or MM followed by the classic TIFF marker sets byteOrder to 0 (little-endian) or 1
  // (big-endian). The BigTIFF marker is recognised only to give a clearer message.
  if (head[0] == 0x49 && head[1] == 0x49 && head[2] == 0x2A && head[3] == 0x00) {
    byteOrder = 0;
  } else if (head[0] == 0x4D && head[1] == 0x4D && head[2] == 0x00 && head[3] == 0x2A) {
    byteOrder = 1;
  } else if ((head[0] == 0x49 && head[1] == 0x49 && head[2] == 0x2B) ||
             (head[0] == 0x4D && head[1] == 0x4D && head[3] == 0x2B)) {
    m_error = "This is a BigTIFF file, which cannot be read; save the volume as a classic TIFF.";
    return 0;
  } else {
    m_error = "The file is not a TIFF file.";
    return 0;
  }
  const bool big = byteOrder == 1;
  std::set<uint32_t> seen;
  // pos is where the next directory offset lies: 4 in the header, then just past each directory's
  // entries.
  uint64_t pos = 4;  // where the next offset is
  for (;;) {
    uint8_t b[4];
    if (pos + 4 > m_fileSize || std::fseek(fp, long(pos), SEEK_SET) != 0 || std::fread(b, 1, 4, fp) != 4) {
      // A file that ends before its first offset is empty rather than damaged; a short read later
      // in the chain counts as damage.
      m_chainDamaged = !pages.empty() || pos != 4;
      break;
    }
    uint32_t off = rd32(b, big);
    // A zero offset ends the chain normally.
    if (off == 0) break;
    if (off >= m_fileSize) {
      // A first directory at the end of the file is an empty volume; later ones are damage.
      if (!pages.empty()) m_chainDamaged = true;
      break;
    }
    // An offset seen before means a loop; stopping here keeps the walk finite.
    if (!seen.insert(off).second) {
      m_chainDamaged = true;
      break;
    }
    uint8_t c[2];
    if (std::fseek(fp, long(off), SEEK_SET) != 0 || std::fread(c, 1, 2, fp) != 2) {
      m_chainDamaged = true;
      break;
    }
    uint64_t n = rd16(c, big);
    // Each directory is a 2-byte count, 12 bytes per entry and a 4-byte next offset, all of which
    // must lie inside the file. For example, 15 entries need 2 + 180 + 4 = 186 bytes.
    if (uint64_t(off) + 2 + 12 * n + 4 > m_fileSize) {
      m_chainDamaged = true;
      break;
    }
    pages.push_back(off);
    pos = uint64_t(off) + 2 + 12 * n;
  }
  // pages holds the directories found before any damage, so the count can be non-zero while
  // m_chainDamaged is set.
  return int(pages.size());
}

int TTiffIO::countPages() {
  FILE* fp = nullptr;
  if (!openChecked(&fp)) return 0;
  int n = scanChain(fp);
  std::fclose(fp);
  return n;
}

// Reads the directory at fp's position into tags, keyed by tag id, replacing the previous page's
// tags; it also fills bitsPerSample.
bool TTiffIO::readIfdEntries(FILE* fp) {
  tags.clear();
  bitsPerSample = 0;
  const bool big = byteOrder == 1;
  uint8_t c[2];
  if (std::fread(c, 1, 2, fp) != 2) return false;
  const int n = rd16(c, big);
  for (int i = 0; i < n; ++i) {
    uint8_t e[12];
    if (std::fread(e, 1, 12, fp) != 12) {
      // A directory that ends early would leave the page without its later tags.
      std::fprintf(stderr, "TIFF directory read stopped at entry %d of %d\n", i, n);
      return false;
    }
    TTiffTag t;
    t.tag = rd16(e, big);
    t.type = rd16(e + 2, big);
    t.count = rd32(e + 4, big);
    // raw keeps the four value bytes as stored, for readTagArray; value holds them normalised.
    std::memcpy(t.raw, e + 8, 4);
    uint8_t v[4];
    std::memcpy(v, e + 8, 4);
    // Big-endian fields are turned so that the little-endian assembly below yields the number.
    // Values shorter than the field are swapped one by one in place; anything else is swapped as
    // one 32-bit word. For example, one SHORT stored as 01 02 00 00 becomes 02 01 00 00, giving
    // value 0x0102.
    if (big) {
      const int ts = typeSize(t.type);
      if (ts > 0 && uint64_t(ts) * t.count < 4)
        swapBytes(v, ts, t.count);  // each short value keeps its place in the field
      else
        swapBytes(v, 4, 1);
    }
    t.value = uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
    tags[t.tag] = t;
  }
  long after = std::ftell(fp);
  const TTiffTag& bps = tag("BITSPERSAMPLE");
  // Up to two widths fit in the field. From three on, the field is an offset: the first width is
  // read there, and the position is then put back just past the entries.
  if (bps.count < 3) {
    bitsPerSample = uint16_t(bps.value & 0xFFFFu);
  } else {
    uint8_t b[2];
    if (std::fseek(fp, long(bps.value), SEEK_SET) == 0 && std::fread(b, 1, 2, fp) == 2)
      bitsPerSample = rd16(b, big);
    std::fseek(fp, after, SEEK_SET);
  }
  return true;
}

// Checks n against the scanned chain before seeking to that page's directory.
bool TTiffIO::readIfdAt(FILE* fp, int n) {
  if (n < 0 || n >= int(pages.size())) return false;
  if (std::fseek(fp, long(pages[size_t(n)]), SEEK_SET) != 0) return false;
  return readIfdEntries(fp);
}

// Opens the file itself, and scans the chain only when pages is still empty.
bool TTiffIO::readIfd(int n) {
  FILE* fp = nullptr;
  if (!openChecked(&fp)) return false;
  if (pages.empty()) scanChain(fp);
  bool ok = readIfdAt(fp, n);
  std::fclose(fp);
  if (!ok) return false;
  // Colour means RGB: three or more samples with an RGB interpretation (or none given).  A grey
  // page with an alpha sample is not colour.
  const uint32_t spp = tag("SAMPLESPERPIXEL").count ? scalarOf(tag("SAMPLESPERPIXEL")) : 1;
  const TTiffTag& ph = tag("PHOTOMETRIC");
  const uint32_t photometric = ph.count ? scalarOf(ph) : (spp >= 3 ? 2 : 1);
  return spp >= 3 && photometric == 2;
}

// Reads a BYTE, SHORT or LONG array tag into out. Up to 4 bytes come from the inline field; longer
// arrays are read at the offset in value, after checking that they lie in the file. For example,
// three SHORT values take 6 bytes and are read at the offset. A zero count gives an empty out and
// true; any other type gives false.
bool TTiffIO::readTagArray(FILE* fp, const TTiffTag& t, std::vector<uint64_t>* out) {
  out->clear();
  const int ts = typeSize(t.type);
  if (t.count == 0) return true;
  if (t.type != 1 && t.type != 3 && t.type != 4) return false;
  const uint64_t size = uint64_t(ts) * t.count;
  const bool big = byteOrder == 1;
  std::vector<uint8_t> buf;
  const uint8_t* p = t.raw;
  if (size > 4) {
    if (uint64_t(t.value) + size > m_fileSize) return false;
    buf.resize(size_t(size));
    if (std::fseek(fp, long(t.value), SEEK_SET) != 0 || std::fread(buf.data(), 1, buf.size(), fp) != buf.size())
      return false;
    p = buf.data();
  }
  out->resize(t.count);
  for (uint32_t i = 0; i < t.count; ++i) {
    if (ts == 1) (*out)[i] = p[i];
    else if (ts == 2) (*out)[i] = rd16(p + 2 * size_t(i), big);
    else (*out)[i] = rd32(p + 4 * size_t(i), big);
  }
  return true;
}

// Checks the page's tags, already loaded by readIfdAt, and fills L with everything readVolume
// needs. Any unsupported or inconsistent tag fails with a message naming the 1-based page.
bool TTiffIO::describePage(FILE* fp, int n, Layout* L) {
  const int pageNo = n + 1;
  L->bigEndian = byteOrder == 1;
  const uint32_t w = scalarOf(tag("IMAGEWIDTH"));
  const uint32_t h = scalarOf(tag("IMAGELENGTH"));
  if (w == 0 || h == 0 || w > uint32_t(INT_MAX) || h > uint32_t(INT_MAX))
    return fail(fmt("The TIFF file is damaged: page %d has the size %u x %u.", pageNo, w, h));
  L->W = int(w);
  L->H = int(h);

  // An absent COMPRESSION tag means uncompressed (1).
  const uint32_t compression = tag("COMPRESSION").count ? scalarOf(tag("COMPRESSION")) : 1;
  if (compression > 1)
    return fail(fmt("Page %d of the TIFF file is compressed (compression %u); only uncompressed "
                    "TIFF files can be read.  Save it uncompressed (for example: tiffcp -c none).",
                    pageNo, compression));
  if (tag("TILEWIDTH").count || tag("TILELENGTH").count || tag("TILEOFFSETS").count)
    return fail(fmt("Page %d of the TIFF file is stored in tiles; only TIFF files stored in strips "
                    "can be read.", pageNo));

  const uint32_t spp = tag("SAMPLESPERPIXEL").count ? scalarOf(tag("SAMPLESPERPIXEL")) : 1;
  if (spp < 1 || spp > 16)
    return fail(fmt("Page %d of the TIFF file has %u samples per pixel, which cannot be read.", pageNo, spp));
  L->spp = int(spp);

  std::vector<uint64_t> bits, formats;
  if (!readTagArray(fp, tag("BITSPERSAMPLE"), &bits) || !readTagArray(fp, tag("SAMPLEFORMAT"), &formats))
    return fail(fmt("The TIFF file is damaged: the sample description of page %d cannot be read.", pageNo));
  if (bits.empty()) bits.push_back(1);  // the format's default
  if (formats.empty()) formats.push_back(1);
  // Every sample must share one width and one format, because rows are decoded with a single width
  // and format.
  for (uint64_t b : bits)
    if (b != bits[0])
      return fail(fmt("Page %d of the TIFF file has samples of different widths, which cannot be read.", pageNo));
  for (uint64_t f : formats)
    if (f != formats[0])
      return fail(fmt("Page %d of the TIFF file has samples of different formats, which cannot be read.", pageNo));
  uint64_t format = formats[0];
  if (format == 4) format = 1;  // "undefined" data: read as unsigned
  const uint64_t b = bits[0];
  if (format == 3) {
    if (b != 32 && b != 64)
      return fail(fmt("Page %d of the TIFF file holds %u-bit floating-point samples; only 32 and "
                      "64-bit floating-point samples can be read.", pageNo, unsigned(b)));
  } else if (format == 1 || format == 2) {
    if (b != 8 && b != 16 && b != 32 && b != 64)
      return fail(fmt("Page %d of the TIFF file has %u bits per sample; only 8, 16, 32 and 64-bit "
                      "samples can be read.", pageNo, unsigned(b)));
  } else {
    return fail(fmt("Page %d of the TIFF file has sample format %u, which cannot be read.", pageNo, unsigned(format)));
  }
  L->format = int(format);
  L->bytes = int(b / 8);

  // With no PHOTOMETRIC tag, three or more samples count as RGB and fewer as black-is-zero grey.
  const uint32_t photometric =
      tag("PHOTOMETRIC").count ? scalarOf(tag("PHOTOMETRIC")) : (spp >= 3 ? 2u : 1u);
  switch (photometric) {
    case 0:
      if (format != 1)
        return fail(fmt("Page %d of the TIFF file is min-is-white with signed or floating-point "
                        "samples, which cannot be read.", pageNo));
      L->minIsWhite = true;
      break;
    case 1: break;
    case 2:
      if (spp < 3)
        return fail(fmt("The TIFF file is damaged: page %d is RGB with %u samples per pixel.", pageNo, spp));
      L->color = true;
      break;
    case 3:
      return fail(fmt("Page %d of the TIFF file is a palette (indexed colour) image, which cannot be "
                      "read; convert it to grey or RGB.", pageNo));
    default:
      return fail(fmt("Page %d of the TIFF file has photometric interpretation %u (not grey or RGB), "
                      "which cannot be read.", pageNo, photometric));
  }
  // Planar only with more than one sample and PLANARCONFIG 2; otherwise the samples are
  // interleaved.
  L->planar = spp > 1 && tag("PLANARCONFIG").count && scalarOf(tag("PLANARCONFIG")) == 2;

  // Without ROWSPERSTRIP the whole page is one strip.
  uint32_t rps = tag("ROWSPERSTRIP").count ? tag("ROWSPERSTRIP").value : 0;
  // A SHORT ROWSPERSTRIP keeps only its low 16 bits, where readIfdEntries put the value.
  if (tag("ROWSPERSTRIP").type == 3) rps &= 0xFFFFu;
  // Zero, or more rows than the page has, means one strip: for example rps = 5000 with h = 100
  // becomes 100.
  if (rps == 0 || rps > h) rps = h;
  L->rowsPerStrip = rps;
  L->stripsPerPlane = uint32_t((uint64_t(h) + rps - 1) / rps);
  // Planar pages keep one strip table per sample, so the table needs stripsPerPlane * spp entries.
  const uint64_t strips = uint64_t(L->stripsPerPlane) * (L->planar ? spp : 1);

  std::vector<uint64_t> counts;
  if (!readTagArray(fp, tag("STRIPOFFSETS"), &L->offsets) || !readTagArray(fp, tag("STRIPBYTECOUNTS"), &counts))
    return fail(fmt("The TIFF file is damaged: the strip table of page %d cannot be read.", pageNo));
  if (L->offsets.empty())
    return fail(fmt("The TIFF file is damaged: page %d has no image data.", pageNo));
  // STRIPBYTECOUNTS may be missing; when present, it must match the offsets in length.
  if (L->offsets.size() != strips || (!counts.empty() && counts.size() != strips))
    return fail(fmt("The TIFF file is damaged: page %d has %u strips where %u are needed.", pageNo,
                    unsigned(L->offsets.size()), unsigned(strips)));
  const uint64_t rowBytes = L->rowBytes();
  for (uint64_t s = 0; s < strips; ++s) {
    // First row of strip s within its plane, and its row count; the last strip takes whatever rows
    // are left.
    const uint64_t first = (s % L->stripsPerPlane) * rps;
    const uint64_t rows = std::min<uint64_t>(rps, h - first);
    // Checked without a product or sum that can wrap: rows that cannot fit in the file at all
    // lie beyond its end whatever the offset.
    const bool fits = rowBytes != 0 && rows <= m_fileSize / rowBytes;
    const uint64_t need = fits ? rows * rowBytes : 0;
    if (fits && !counts.empty() && counts[s] < need)
      return fail(fmt("The TIFF file is damaged: a strip of page %d is shorter than its rows.", pageNo));
    // need is at most m_fileSize here, so the subtraction cannot wrap. For example, a 1000-byte
    // file with need 600 accepts offsets up to 400.
    if (!fits || L->offsets[s] > m_fileSize - need)
      return fail(fmt("The TIFF file is truncated or damaged: the image data of page %d lie beyond "
                      "the end of the file.", pageNo));
  }

  // Our private pitch tags: FLOAT, one value inline.  Zero, negative or non-finite mean none.
  const char* names[3] = {"B_PITCHX", "B_PITCHY", "B_PITCHZ"};
  for (int i = 0; i < 3; ++i) {
    const TTiffTag& t = tag(names[i]);
    // Only a single inline FLOAT counts; any other shape of the tag is ignored.
    if (t.type != 11 || t.count != 1) continue;
    L->hasPitch = true;
    float f;
    std::memcpy(&f, &t.value, 4);
    L->pitch[i] = (std::isfinite(f) && f > 0.0f) ? double(f) : 1.0;
  }
  return true;
}

// Resets the state, walks the chain and describes every page into m_layouts. On success m_info
// holds the volume as page 1 describes it, with D the page count, and m_inspected lets readVolume
// run.
bool TTiffIO::inspect(TTiffVolumeInfo* info) {
  m_inspected = false;
  m_error.clear();
  m_outOfMemory = false;
  m_layouts.clear();
  FILE* fp = nullptr;
  if (!openChecked(&fp)) return false;
  const int n = scanChain(fp);
  if (n == 0) {
    std::fclose(fp);
    if (m_error.empty())
      m_error = m_chainDamaged ? "The TIFF file is damaged: its first page cannot be found."
                               : "The TIFF file holds no pages.";
    return false;
  }
  // A damaged chain fails even though earlier pages were found, so a truncated stack is never read
  // as a shorter volume.
  if (m_chainDamaged) {
    std::fclose(fp);
    return fail(fmt("The TIFF file is truncated or damaged: the directory after page %d lies outside "
                    "the file or repeats an earlier one.", n));
  }
  try {
    // One Layout per page; a huge page count can fail here and is reported as a memory failure.
    m_layouts.resize(size_t(n));
  } catch (const std::bad_alloc&) {
    std::fclose(fp);
    return failForMemory("Not enough memory to read the TIFF file's page table.");
  }
  for (int z = 0; z < n; ++z) {
    Layout& L = m_layouts[size_t(z)];
    if (!readIfdAt(fp, z) || !describePage(fp, z, &L)) {
      std::fclose(fp);
      // readIfdAt fails without a message, so one is supplied here; describePage failures keep
      // their own message.
      if (m_error.empty()) m_error = fmt("The TIFF file is damaged: page %d cannot be read.", z + 1);
      m_layouts.clear();
      return false;
    }
    const Layout& F = m_layouts[0];
    // Every page is compared with page 1, since a volume needs one size and one sample layout
    // throughout.
    if (z > 0 && (L.W != F.W || L.H != F.H)) {
      std::fclose(fp);
      m_layouts.clear();
      return fail(fmt("Page %d of the TIFF file has the size %d x %d but page 1 has %d x %d; a volume "
                      "needs pages of one size.", z + 1, L.W, L.H, F.W, F.H));
    }
    if (z > 0 && (L.spp != F.spp || L.bytes != F.bytes || L.format != F.format || L.color != F.color)) {
      std::fclose(fp);
      m_layouts.clear();
      return fail(fmt("Page %d of the TIFF file stores its samples differently from page 1; a volume "
                      "needs pages of one kind.", z + 1));
    }
  }
  std::fclose(fp);
  // Leave page 0 current, as the reader's callers expect.
  const Layout& F = m_layouts[0];
  m_info = TTiffVolumeInfo();
  m_info.W = F.W;
  m_info.H = F.H;
  m_info.D = n;
  m_info.samplesPerPixel = F.spp;
  m_info.bitsPerSample = F.bytes * 8;
  m_info.sampleFormat = F.format;
  m_info.color = F.color;
  m_info.hasPitch = F.hasPitch;
  for (int i = 0; i < 3; ++i) m_info.pitch[i] = F.pitch[i];
  if (info) *info = m_info;
  m_inspected = true;
  return true;
}

// Reads every inspected page into rows handed out by row(channel, page, y). Mode 0 gives one
// channel, with colour pages folded to their per-sample maximum; mode 1 gives red, green and blue
// separately. Pages go to threads one at a time, each thread with its own buffers, and the first
// failure makes all remaining pages skip.
template <class Out>
bool TTiffIO::readVolume(int mode, const std::function<Out*(int, int, int)>& row) {
  if (!m_inspected) return fail("The TIFF file was not inspected before reading.");
  // A raw descriptor for pread, so the threads can share it without a file position.
  const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt("The TIFF file cannot be opened: %s (%s)", m_path.c_str(), std::strerror(errno)));
  std::atomic<bool> failed{false};
  std::atomic<bool> noMemory{false};
  const int D = int(m_layouts.size());

#pragma omp parallel
  {
    std::vector<uint8_t> buf;
    std::vector<Out> tmp;
#pragma omp for schedule(dynamic, 1)
    for (int z = 0; z < D; ++z) {
      // An OpenMP loop cannot break, so once any thread has failed the later pages are skipped.
      if (failed.load(std::memory_order_relaxed)) continue;
      const Layout& L = m_layouts[size_t(z)];
      const uint64_t rowBytes = L.rowBytes();
      // Only multi-byte samples of a big-endian file need swapping.
      const bool swap = L.bigEndian && L.bytes > 1;
      // Planar grey pages read only their first plane; planar colour pages read three.
      const int planes = L.planar ? (L.color ? 3 : 1) : 1;
      // Rows per read call under the 8 MiB limit, at least one: for example rowBytes 2048 gives
      // 4096 rows.
      const uint64_t maxRows = std::max<uint64_t>(1, kReadChunk / rowBytes);
      try {
        if (tmp.size() < size_t(L.W)) tmp.resize(size_t(L.W));
        // A run joins strips up to maxRows rows, never more than a page's rows.
        const uint64_t runBytes = std::min<uint64_t>(maxRows, uint64_t(L.H)) * rowBytes;
        if (buf.size() < runBytes) buf.resize(size_t(runBytes));
      } catch (const std::bad_alloc&) {
        // A memory shortage is flagged separately so the caller gets failForMemory.
        noMemory = true;
        failed = true;
        continue;
      }
      // Walk the strips in file-table order and read runs of rows that lie back to back in the
      // file with one call each.
      for (int p = 0; p < planes && !failed; ++p) {
        uint64_t runOff = 0, runRows = 0;
        int runY = 0;
        // Reads the pending run with one call and decodes each of its rows into its destination;
        // an empty run does nothing.
        auto flush = [&]() {
          if (runRows == 0) return true;
          if (!readFully(fd, buf.data(), runRows * rowBytes, runOff)) return false;
          for (uint64_t r = 0; r < runRows; ++r) {
            const uint8_t* src = buf.data() + r * rowBytes;
            const int y = runY + int(r);
            if (!L.planar) {
              // Interleaved colour into three channels: each channel starts c samples into the
              // pixel and steps spp samples.
              if (mode == 1) {
                for (int c = 0; c < 3; ++c)
                  decodeSamples(src + size_t(c) * L.bytes, L.spp, L.W, L.format, L.bytes, swap, L.minIsWhite, row(c, z, y));
              } else {
                Out* dst = row(0, z, y);
                decodeSamples(src, L.spp, L.W, L.format, L.bytes, swap, L.minIsWhite, dst);
                // Grey output from colour: red is written directly, then green and blue go through
                // tmp and are kept only where larger.
                if (L.color) {
                  for (int c = 1; c < 3; ++c) {
                    decodeSamples(src + size_t(c) * L.bytes, L.spp, L.W, L.format, L.bytes, swap, false, tmp.data());
                    maxInto(dst, tmp.data(), L.W);
                  }
                }
              }
            } else if (mode == 1) {
              decodeSamples(src, 1, L.W, L.format, L.bytes, swap, false, row(p, z, y));
            } else if (p == 0) {
              decodeSamples(src, 1, L.W, L.format, L.bytes, swap, L.minIsWhite, row(0, z, y));
            } else {
              decodeSamples(src, 1, L.W, L.format, L.bytes, swap, false, tmp.data());
              maxInto(row(0, z, y), tmp.data(), L.W);
            }
          }
          runRows = 0;
          return true;
        };
        for (uint32_t s = 0; s < L.stripsPerPlane && !failed; ++s) {
          // Plane p's strips follow those of the earlier planes in the offset table.
          const uint64_t off = L.offsets[size_t(p) * L.stripsPerPlane + s];
          const int first = int(uint64_t(s) * L.rowsPerStrip);
          const uint64_t rows = std::min<uint64_t>(L.rowsPerStrip, uint64_t(L.H - first));
          for (uint64_t k = 0; k < rows;) {
            const uint64_t take = std::min(rows - k, maxRows);
            const uint64_t o = off + k * rowBytes;
            // A piece joins the run only when it continues the run both in the file and in row
            // order, and the run stays within maxRows. Otherwise the run is flushed and a new one
            // starts here.
            const bool joins = runRows > 0 && runOff + runRows * rowBytes == o &&
                               runY + int(runRows) == first + int(k) && runRows + take <= maxRows;
            if (!joins) {
              if (!flush()) { failed = true; break; }
              runOff = o;
              runY = first + int(k);
            }
            runRows += take;
            k += take;
          }
        }
        // The last run of each plane is flushed after that plane's strips.
        if (!failed && !flush()) failed = true;
      }
    }
  }
  ::close(fd);
  // A memory failure takes precedence over the general failure flag it also set.
  if (noMemory) return failForMemory("Not enough memory to read the TIFF file.");
  if (failed) return fail("Reading the TIFF file failed: the file changed or was truncated while it was read.");
  return true;
}

// Inspects the file, rejects colour pages, sets up the volume and its pitch, then reads in mode 0
// as doubles.
bool TTiffIO::readGray(Image3D* image) {
  if (!image) return fail("No image to read into.");
  TTiffVolumeInfo info;
  if (!inspect(&info)) return false;
  if (info.color) return fail("The TIFF file holds colour pages; read it as a colour volume.");
  try {
    image->allocate(info.W, info.H, info.D);
  } catch (const std::bad_alloc&) {
    return failForMemory(fmt("Not enough memory for a volume of %d x %d x %d voxels.", info.W, info.H, info.D));
  }
  image->pitchX = info.pitch[0];
  image->pitchY = info.pitch[1];
  image->pitchZ = info.pitch[2];
  // voxels[z][y] serves as the destination row for page z, row y.
  return readVolume<double>(0, [image](int, int z, int y) { return image->voxels[z][y]; });
}

// Inspects the file, rejects grey pages, sets up three volumes with the file's pitch, then reads
// each channel into its own volume.
bool TTiffIO::readColor(Image3D* r, Image3D* g, Image3D* b) {
  if (!r || !g || !b) return fail("No images to read into.");
  TTiffVolumeInfo info;
  if (!inspect(&info)) return false;
  if (!info.color) return fail("The TIFF file holds grey pages, not colour ones.");
  Image3D* im[3] = {r, g, b};
  try {
    for (Image3D* p : im) {
      p->allocate(info.W, info.H, info.D);
      p->pitchX = info.pitch[0];
      p->pitchY = info.pitch[1];
      p->pitchZ = info.pitch[2];
    }
  } catch (const std::bad_alloc&) {
    return failForMemory(fmt("Not enough memory for a volume of %d x %d x %d voxels.", info.W, info.H, info.D));
  }
  return readVolume<double>(1, [&im](int c, int z, int y) { return im[c]->voxels[z][y]; });
}

// Reads into one caller-owned buffer laid out page by page and row by row: row y of page z starts
// at (z * H + y) * W. It uses the sizes of an earlier inspect; without one, readVolume fails.
bool TTiffIO::readGrayFloat(float* values) {
  if (!values) return fail("No volume to read into.");
  const size_t W = size_t(m_info.W), H = size_t(m_info.H);
  // The huge-page hint covers W * H * D floats and is given only when m_info holds real sizes.
  if (m_inspected) t_adviseHugePages(values, W * H * size_t(m_info.D) * sizeof(float));
  return readVolume<float>(0, [=](int, int z, int y) { return values + (size_t(z) * H + size_t(y)) * W; });
}

bool TTiffIO::readColorFloat(float* red, float* green, float* blue) {
  if (!red || !green || !blue) return fail("No volumes to read into.");
  // Colour is checked only after an inspect; without one, readVolume fails before reading.
  if (m_inspected && !m_info.color) return fail("The TIFF file holds grey pages, not colour ones.");
  float* ch[3] = {red, green, blue};
  const size_t W = size_t(m_info.W), H = size_t(m_info.H);
  if (m_inspected)
    for (float* c : ch) t_adviseHugePages(c, W * H * size_t(m_info.D) * sizeof(float));
  return readVolume<float>(1, [=](int c, int z, int y) { return ch[c] + (size_t(z) * H + size_t(y)) * W; });
}

// Decodes one row of the current page at fp's position into out, using the loaded tags and
// bitsPerSample; the row holds w * spp samples. Formats other than 2 and 3 are read as unsigned.
// Returns false on an unsupported width or a short read.
bool TTiffIO::readRow(FILE* fp, double* out) {
  const uint32_t w = scalarOf(tag("IMAGEWIDTH"));
  const uint32_t spp = tag("SAMPLESPERPIXEL").count ? scalarOf(tag("SAMPLESPERPIXEL")) : 1;
  const int bytes = bitsPerSample / 8;
  if (w == 0 || bitsPerSample % 8 != 0 || (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8)) return false;
  uint32_t format = tag("SAMPLEFORMAT").count ? scalarOf(tag("SAMPLEFORMAT")) : 1;
  if (format != 2 && format != 3) format = 1;
  const size_t n = size_t(w) * std::max<uint32_t>(spp, 1);
  std::vector<uint8_t> buf(n * size_t(bytes));
  if (std::fread(buf.data(), 1, buf.size(), fp) != buf.size()) return false;
  return decodeSamples(buf.data(), 1, int(n), int(format), bytes, byteOrder == 1 && bytes > 1, false, out);
}

// True only when page 1 can be read and is RGB; any failure gives false.
bool t_isTiffColor(const std::string& path) {
  TTiffIO io(path);
  return io.readIfd(0);
}
