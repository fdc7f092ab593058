/*
 * Reads animated vertex positions from .pc2, .mdd, .mcx and Alembic files and hands them out by
 * scene frame. Opening a file maps it into memory, and a parser for its extension checks the
 * layout and records one pointer per frame into the mapping; nothing is converted until a fetch
 * swaps bytes, remaps vertices, turns axes and scales. Alembic files go to a reader of their own
 * instead. The shared list keeps one reader per path, failed ones included, and from time to time
 * drops those that no mesh names.
 */
#include "engine/interchange/vertex_cache.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/os/clock.h"
#include "core/os/mapped_file.h"
#include "engine/interchange/alembic_vertex_cache.h"
#include "scene/db/scene.h"
#include "scene/items/attributes/mesh.h"

namespace {

constexpr double kPruneSeconds = 30;
// Eleven characters and the terminating NUL fill the 12 bytes, so the comparison covers the NUL in
// the file too.
constexpr char kPc2Signature[12] = "POINTCACHE2";

// Copied rather than dereferenced, so `at` needs no alignment. The caller must make sure that four
// bytes are there.
uint32_t LoadU32(const uint8_t* at, bool bigEndian) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return bigEndian ? __builtin_bswap32(value) : value;
}

int32_t LoadI32(const uint8_t* at, bool bigEndian) { return int32_t(LoadU32(at, bigEndian)); }

float LoadF32(const uint8_t* at, bool bigEndian) { return std::bit_cast<float>(LoadU32(at, bigEndian)); }

/// Nearest integer, ties to even, of a value that fits an int; 0 for what doesn't.
int RoundEven(float value) {
  // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. The limit of 2e9 keeps the cast
  // within int, and NaN or infinity gives 0.
  const float rounded = std::nearbyint(value);
  return std::isfinite(rounded) && std::abs(rounded) < 2e9f ? int(rounded) : 0;
}

/// The `.mcx` stream: a wanted byte past the end reads as 0xFF, and a skip stops at the end.
class IffStream {
 public:
  explicit IffStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t Position() const { return position_; }
  size_t Size() const { return bytes_.size(); }
  bool AtEnd() const { return position_ >= bytes_.size(); }
  // Clamped because Byte() goes on counting past the end, so the position can exceed the size.
  const uint8_t* Address() const { return bytes_.data() + std::min(position_, bytes_.size()); }

  uint8_t Byte() { return position_ < bytes_.size() ? bytes_[position_++] : (position_++, 0xFF); }
  /// A count of a corrupt size, however large, stops at the end rather than wrapping back into the data.
  void Skip(uint64_t count) {
    const size_t left = bytes_.size() - std::min(position_, bytes_.size());
    position_ = count >= left ? bytes_.size() : position_ + size_t(count);
  }

  /// Four ASCII bytes and four of padding.
  std::string Tag() {
    std::string tag;
    for (int i = 0; i < 4; ++i) tag += char(Byte());
    Skip(4);
    return tag;
  }
  /// Eight ASCII bytes and four of padding.
  std::string LongTag() {
    std::string tag;
    for (int i = 0; i < 8; ++i) tag += char(Byte());
    Skip(4);
    return tag;
  }
  // Big-endian. A size cut off by the end of the file fills up with 0xFF and becomes huge, which
  // Skip and EndAfter both bound.
  uint64_t Size64() {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | Byte();
    return value;
  }
  int32_t Value() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
    Skip(4);
    return int32_t(value);
  }
  /// Bytes up to and including a NUL, padded to a multiple of 8.
  std::string String() {
    const size_t start = position_;
    std::string text;
    while (!AtEnd()) {
      const uint8_t c = Byte();
      if (c == 0) break;
      text += char(c);
    }
    const size_t used = position_ - start;
    // The outer remainder keeps an already full block from gaining eight more bytes: "0.1" with
    // its NUL uses 4 and skips 4, while 8 used bytes skip none.
    Skip((8 - used % 8) % 8);
    return text;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

/// Where a group or chunk ends, as an offset that a corrupt size can't push past the data.
size_t EndAfter(const IffStream& stream, uint64_t size) {
  // The size is capped before the addition, so the sum can't wrap. In 1000 bytes at position 40, a
  // size of 2^64-1 becomes 1000, the sum 1040 and the result 1000.
  return size_t(std::min<uint64_t>(stream.Size(), stream.Position() + std::min<uint64_t>(size, stream.Size())));
}

}  // namespace

VertexCache::VertexCache() = default;
VertexCache::~VertexCache() { Release(); }

bool VertexCache::Open(std::string_view path) {
  frameCount_ = 0;
  path_ = std::string(path);
  if (path_.empty() || !MapFile()) return false;
  const std::string extension = ToLower(GetExtension(path_, true));
  if (extension == ".pc2") {
    ReadPC2();
  } else if (extension == ".mcx") {
    ReadMCX();
  } else if (extension == ".mdd") {
    ReadMDD();
  } else if (extension == ".abc") {
    // Alembic has its own reader, so the mapping is given up before it opens the file.
    mapping_.reset();
    bytes_ = {};
    AbcVtxCacheOpen(*this, alembic_);
    // These are markers rather than real sizes: both getters turn to `alembic_` before they would
    // look at `samples_`.
    if (alembic_) frameCount_ = vertexCount_ = 1;
  }
  if (Usable()) return true;
  // Release clears the path, but a failed reader must keep it: VertexCacheList finds it by path
  // and so doesn't open the bad file again on each request.
  const std::string kept = path_;
  Release();
  path_ = kept;
  return false;
}

bool VertexCache::MapFile() {
  const int64_t length = FileLength(path_);
  // At least 8 bytes are needed because ReadMDD loads its two leading counts without a check of
  // its own.
  if (length <= 7) {
    LogInfof("vtxcache: GetFileLength of '%s' failed", path_.c_str());
    return false;
  }
  auto mapping = std::make_unique<MappedFile>();
  if (!mapping->Open(path_, MappedFile::Access::Read)) {
    const bool opened = std::string_view(mapping->FailedStep()) != "open";
    LogInfof(opened ? "vtxcache: mmap of '%s' failed: %s" : "vtxcache: open of '%s' failed: %s", path_.c_str(),
             mapping->Error().c_str());
    return false;
  }
  mapping_ = std::move(mapping);
  // `bytes_` and later the pointers in `samples_` look into this mapping, so they are valid only
  // as long as `mapping_` holds it.
  bytes_ = mapping_->Bytes();
  return true;
}

void VertexCache::Release() {
  alembic_.reset();
  mapping_.reset();
  bytes_ = {};
  samples_.clear();
  path_.clear();
  firstFrame_ = frameCount_ = vertexCount_ = 0;
  bigEndian_ = false;
}

// Little-endian: a 32-byte header with the version at 12, the vertex count at 16, the first frame
// as a float at 20 and the sample count at 28, then 12 bytes a point. `frameCount_` is set last,
// so every early return leaves it 0.
void VertexCache::ReadPC2() {
  bigEndian_ = false;
  frameCount_ = 0;
  // The size test comes first, as it keeps all the header loads within the data.
  if (bytes_.size() < 32 || std::memcmp(bytes_.data(), kPc2Signature, sizeof kPc2Signature) != 0 ||
      LoadI32(&bytes_[12], false) != 1)
    return;
  const int32_t vertices = LoadI32(&bytes_[16], false), samples = LoadI32(&bytes_[28], false);
  if (vertices <= 0 || samples <= 0) return;
  // The points must fill the rest exactly. Compared by division: the product of the two counts can pass 64 bits.
  const uint64_t points = uint64_t(bytes_.size()) - 32;
  // With 10 vertices and 3 samples, 360 bytes must follow the header: 360 / 12 = 30 points, 30 %
  // 10 = 0 and 30 / 10 = 3.
  if (points % 12 != 0 || points / 12 % uint64_t(vertices) != 0 ||
      points / 12 / uint64_t(vertices) != uint64_t(samples))
    return;
  vertexCount_ = vertices;
  firstFrame_ = RoundEven(LoadF32(&bytes_[20], false));
  samples_.resize(samples);
  for (int k = 0; k < samples; ++k) samples_[k] = bytes_.data() + 32 + 12 * size_t(vertices) * k;
  frameCount_ = samples;
}

// Big-endian: the frame and vertex counts, then all the frame times together, then all the points.
// Two frames are the minimum, as the frame step comes from the first two times.
void VertexCache::ReadMDD() {
  bigEndian_ = true;
  frameCount_ = 0;
  const int32_t frames = LoadI32(&bytes_[0], true), vertices = LoadI32(&bytes_[4], true);
  if (frames < 2 || vertices <= 0) return;
  // Each frame is its time and its points, filling the rest exactly; compared by division, as the product can pass
  // 64 bits.
  const uint64_t frameBytes = 4 + 12 * uint64_t(vertices), rest = uint64_t(bytes_.size()) - 8;
  // With 3 vertices a frame takes 4 + 36 = 40 bytes, so 2 frames need 80 after the counts. Passing
  // this also proves that both times read below exist.
  if (rest % frameBytes != 0 || rest / frameBytes != uint64_t(frames)) return;
  const float t0 = LoadF32(&bytes_[8], true), t1 = LoadF32(&bytes_[12], true);
  // Equal first times give no frame step: such a file is refused rather than divided by zero.
  const float step = t1 - t0;
  // A NaN step gets past the first test, but the quotient is then not finite and the file is
  // refused.
  if (!(step != 0) || !std::isfinite(t0 / step)) return;
  vertexCount_ = vertices;
  // Times become frame numbers by the step: 2.0 and 2.5 give a step of 0.5 and a first frame of 4.
  firstFrame_ = RoundEven(t0 / step);
  samples_.resize(frames);
  const size_t data = 8 + 4 * size_t(frames);
  for (int k = 0; k < frames; ++k) samples_[k] = bytes_.data() + data + 12 * size_t(vertices) * k;
  frameCount_ = frames;
}

// One header group, then one group a frame with its time and its chunks. Any failure logs its
// reason, zeroes `vertexCount_` and leaves `frameCount_` at 0, since that is set only after the
// last group.
void VertexCache::ReadMCX() {
  firstFrame_ = vertexCount_ = 0;
  frameCount_ = 0;
  samples_.clear();
  IffStream in(bytes_);
  std::vector<int32_t> times;
  const auto fail = [&](const std::string& message) {
    LogError("vtxcache: " + path_ + ": " + message);
    vertexCount_ = 0;
  };
  if (in.Tag() != "FOR8") return fail("didn't start with FOR8 tag");
  const uint64_t headerSize = in.Size64();
  const size_t headerEnd = EndAfter(in, headerSize);
  if (in.LongTag() != "CACHVRSN") return fail("didn't see CACHVRSN tag");
  in.Skip(8);
  if (in.String() != "0.1") return fail("bad version string");
  // A chunk starts with 16 bytes, an 8-byte padded tag and an 8-byte size, so less than that left
  // is no chunk.
  while (in.Position() + 16 < headerEnd) {
    const std::string tag = in.Tag();
    const uint64_t size = in.Size64();
    if ((tag == "STIM" || tag == "ETIM") && size == 4) {
      // The stated size is 4, but the value is padded to 8 bytes; skipping only 4 would misread
      // every later tag.
      in.Skip(8);
    } else {
      in.Skip(size);
    }
  }
  while (!in.AtEnd()) {
    if (in.Tag() != "FOR8") return fail("didn't see second FOR8 tag");
    const uint64_t groupSize = in.Size64();
    const size_t groupEnd = EndAfter(in, groupSize);
    if (in.LongTag() != "MYCHTIME") return fail("didn't see MYCHTIME tag");
    if (in.Size64() != 4) return fail("MYCHTIME value not an int");
    times.push_back(in.Value());
    // Reset for each group, so every frame must bring its own points. `vertexCount_` is not reset:
    // a group without SIZE uses the count of an earlier one.
    uint64_t vertexBytes = 0;
    if (in.Position() + 16 > groupEnd)
      return fail(vertexCount_ == 0 ? "no mesh vertex count present" : "no vertex data present");
    while (in.Position() + 16 <= groupEnd) {
      const std::string tag = in.Tag();
      const uint64_t size = in.Size64();
      if (tag == "CHNM") {
        // Read only to move past it; String finds the NUL and the padding itself, so `size` isn't
        // needed.
        in.String();
      } else if (tag == "SIZE" && size == 4) {
        vertexCount_ = in.Value();
      } else if (tag == "FVCA") {
        if (in.Position() % 4 != 0) return fail("vtx data isn't aligned");
        // Vertex data that would run past the end of the file is never accepted.
        if (size > in.Size() - std::min(in.Size(), in.Position()))
          return fail("vertex data runs past the end of the file");
        // The address must be taken before the skip, which moves the stream past the points.
        samples_.push_back(in.Address());
        in.Skip(size);
        vertexBytes = size;
      } else {
        in.Skip(size);
      }
    }
    // Checked after the whole group, so SIZE may come before or after the points it describes.
    if (vertexCount_ <= 0) return fail("no mesh vertex count present");
    if (vertexBytes == 0) return fail("no vertex data present");
    if (vertexBytes != 12 * uint64_t(vertexCount_)) return fail("inexact amount of vertex data");
    in.Skip(groupEnd > in.Position() ? groupEnd - in.Position() : 0);
  }
  // Each group adds one time, so a second FVCA chunk in a group makes the lists differ in length.
  // Accepting that would shift all later frames.
  if (samples_.size() != times.size())
    return fail(StringPrintf("missing vector data for some frames, %d vs %d", int(times.size()), int(samples_.size())));
  frameCount_ = int(times.size());
  // One time gives no step to divide by. Unlike the other refusals this one logs nothing.
  if (times.size() < 2) {
    vertexCount_ = 0;
    return;
  }
  // Equal first times give no frame step: such a file is refused rather than divided by zero.
  const int64_t step = int64_t(times[1]) - times[0];
  if (step == 0) return fail("the first two frames have the same time");
  // Whole division: times 6000 and 6250 give a step of 250 and a first frame of 24.
  firstFrame_ = int(int64_t(times[0]) / step);
  bigEndian_ = true;
}

// Holds the end frames outside the cached range: with first frame 10 and 5 frames, frame 3 gives
// sample 0, 12 gives 2 and 99 gives 4. Needs at least one frame, or the clamp's bounds cross.
const uint8_t* VertexCache::Sample(int frame) const {
  const int64_t index = std::clamp<int64_t>(int64_t(frame) - firstFrame_, 0, frameCount_ - 1);
  return samples_[size_t(index)];
}

// Fills each output from the cached vertex that `vertexMap` names, or from the one with the same
// index when the map is empty. The byte order was settled by the parser, so one loop serves all
// the mapped formats.
template <class Out>
void VertexCache::Fetch(int frame, std::span<Out> out, std::span<const int> vertexMap, const Vector& scale,
                        bool swapAxes) const {
  const uint8_t* sample = Sample(frame);
  const bool unscaled = scale.x == 1 && scale.y == 1 && scale.z == 1;
  using Component = decltype(Out{}.x);
  // The float fetch scales in single precision, the double fetch in double.
  const Component sx = Component(scale.x), sy = Component(scale.y), sz = Component(scale.z);
  const bool mapped = !vertexMap.empty();
  // A straight copy works only when the file's bytes are already the answer: native order, no map,
  // turn or scale, and float output no longer than the sample.
  if (!mapped && !bigEndian_ && !swapAxes && unscaled && std::is_same_v<Out, Vector3f> &&
      out.size() <= size_t(vertexCount_)) {
    std::memcpy(static_cast<void*>(out.data()), sample, out.size() * 12);
    return;
  }
  for (size_t i = 0; i < out.size(); ++i) {
    // An output beyond the end of the map gets -1 and so, like an index outside the cache, becomes
    // zero instead of reading outside the sample.
    const int64_t j = mapped ? (i < vertexMap.size() ? vertexMap[i] : -1) : int64_t(i);
    if (j < 0 || j >= vertexCount_) {
      out[i] = {};
      continue;
    }
    const uint8_t* at = sample + 12 * size_t(j);
    Component x = LoadF32(at, bigEndian_), y = LoadF32(at + 4, bigEndian_), z = LoadF32(at + 8, bigEndian_);
    // Turns Y-up into Z-up: (1, 2, 3) becomes (1, -3, 2). The scale comes after it, so `scale.z`
    // acts on the new up axis.
    if (swapAxes) {
      const Component up = y;
      y = -z;
      z = up;
    }
    out[i] = unscaled ? Out{x, y, z} : Out{x * sx, y * sy, z * sz};
  }
}

void VertexCache::GetVertices(int frame, std::string_view objectName, std::span<Vector3f> out,
                              std::span<const int> vertexMap, const Vector& scale, bool swapAxes) const {
  if (alembic_) return AbcVtxCacheGetPositions(*alembic_, frame, objectName, out, vertexMap, scale, swapAxes);
  // An unusable reader leaves `out` as the caller passed it.
  if (Usable()) Fetch(frame, out, vertexMap, scale, swapAxes);
}

void VertexCache::GetVerticesDouble(int frame, std::string_view objectName, std::span<Vector> out,
                                    std::span<const int> vertexMap, const Vector& scale, bool swapAxes) const {
  if (alembic_) return AbcVtxCacheGetPositionsD(*alembic_, frame, objectName, out, vertexMap, scale, swapAxes);
  if (Usable()) Fetch(frame, out, vertexMap, scale, swapAxes);
}

VertexCacheList::VertexCacheList() {
  int64_t frequency = 0;
  QueryPerformanceFrequency(&frequency);
  // Without a clock frequency the elapsed time always comes out as 0, so Get never prunes.
  secondsPerTick_ = frequency > 0 ? 1.0 / double(frequency) : 0;
  QueryPerformanceCounter(&lastPrune_);
}

VertexCacheList& VertexCacheList::Instance() {
  static VertexCacheList list;
  return list;
}

// The list owns the reader. The pointer lasts until Clear or a prune removes it, and a later call
// to Get can prune, so callers should ask again rather than keep it.
VertexCache* VertexCacheList::Get(const Scene& scene, std::string_view path) {
  if (path.empty()) return nullptr;
  int64_t now = 0;
  QueryPerformanceCounter(&now);
  if (double(now - lastPrune_) * secondsPerTick_ > kPruneSeconds) {
    Prune(scene);
    lastPrune_ = now;
  }
  for (const auto& reader : readers_) {
    if (reader->Path() == path) return reader->Usable() ? reader.get() : nullptr;
  }
  auto reader = std::make_unique<VertexCache>();
  const bool opened = reader->Open(path);
  // Stored even when opening failed, so the next request for the path returns null at once, until
  // the entry is pruned or cleared.
  readers_.push_back(std::move(reader));
  return opened ? readers_.back().get() : nullptr;
}

void VertexCacheList::Prune(const Scene& scene) {
  std::vector<bool> needed(readers_.size(), false);
  for (int mesh = 0; mesh < scene.CountOrZero(MESH); ++mesh) {
    if (scene.Count(MESH, mesh) == 0) continue;
    const std::string_view path = scene.TextAt({MESH, mesh, MESH_VTXCACHE_FILE});
    if (path.empty()) continue;
    for (size_t k = 0; k < readers_.size(); ++k) {
      if (readers_[k]->Path() == path) {
        needed[k] = true;
        // Get keeps a single reader per path, so the first match is the only one.
        break;
      }
    }
  }
  // Runs backwards so that an erase doesn't shift the entries still to be tested away from their
  // `needed` flags.
  for (size_t k = readers_.size(); k-- > 0;) {
    if (!needed[k]) readers_.erase(readers_.begin() + ptrdiff_t(k));
  }
}

// Forgets failed readers too, so every path is opened afresh on its next request.
void VertexCacheList::Clear() { readers_.clear(); }

int InitialVertexCacheAxisMode(int preference, std::string_view path) {
  if (preference >= 0) return preference;
  return ToLower(GetExtension(path, true)) == ".pc2" ? 0 : 1;
}

int InitialVertexCacheOffset(int cacheFirst, int cacheFrames, int mediaFrames, int shotFirst, int shotLast) {
  if (mediaFrames == cacheFrames) return cacheFirst;
  // A cache that fits in the shot is set relative to the shot's first frame: 50 frames from 1 in a
  // shot of 101 to 160 give 1 - 101 = -100. Both ends of the shot count, hence the + 1.
  if (cacheFrames <= shotLast - shotFirst + 1) return cacheFirst - shotFirst;
  return cacheFirst;
}
