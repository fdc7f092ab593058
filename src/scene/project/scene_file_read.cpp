/*
 * Reads a scene file into a tree of nodes, whether it is gzip or bare records and in either byte
 * order. ByteSource delivers the uncompressed bytes, and TreeReader consumes them strictly in
 * sequence, building tables, lists and values; Widen and ReverseFields bring each value to its
 * present length and the machine's byte order. ReadSceneFile calls ExpectEnd after the tree is
 * complete, because only then has the checksum been reached. LoadSceneFile gives the scene its new
 * root only after all of this has succeeded, so a failed load leaves the old one in place.
 */
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/image/kernels.h"
#include "core/os/clock.h"
#include "scene/db/node.h"
#include "scene/db/scene.h"
#include "scene/project/scene_file.h"

using scene::MVIReaderError;

namespace {

using Bytes = std::vector<std::byte>;

// Serves as the size of the input buffer, the first step in ReadBytes and the size of a batch of
// list elements.
constexpr size_t kBlockSize = 1 << 18;
// Small values are inflated a few at a time into a block of this size; larger pieces straight to where they go.
constexpr size_t kOutputSize = 1 << 12;
constexpr size_t kDirectSize = 1 << 10;
// Tables are read recursively, so this bounds the stack that a file can demand. The root is at
// depth 0.
constexpr int kMaxNesting = 32;

// The uncompressed bytes of a file. This inflates by itself because zlib's file functions can't tell a recovery
// copy, which ends just before the trailer, from a stream that is cut anywhere else.
class ByteSource {
 public:
  explicit ByteSource(FilePtr file) : file_(std::move(file)), input_(kBlockSize), output_(kOutputSize) {
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer, and check the
    // trailer itself.
    if (inflateInit2(&stream_, MAX_WBITS + 16) != Z_OK) throw std::bad_alloc();
    FillInput();
    // Needs the first block in memory. Without the two gzip signature bytes, the stream is left
    // unused and the input is passed on as it is.
    gzip_ = stream_.avail_in >= 2 && input_[0] == 0x1f && input_[1] == 0x8b;
  }
  // A copy would share the inflate state, and its pointers would lead into the other object's
  // buffers.
  ByteSource(const ByteSource&) = delete;
  ~ByteSource() { inflateEnd(&stream_); }

  // Delivers exactly `size` bytes or throws; it never returns with less.
  void Read(void* destination, size_t size) {
    for (auto* out = static_cast<Bytef*>(destination); size > 0;) {
      // A large piece is inflated where it goes, without passing through the block.
      if (ready_.empty() && gzip_ && size >= kDirectSize && !ended_) {
        // May bring fewer bytes than asked for, even none, when inflate stops at a block boundary
        // or runs out of input; the loop then goes round again. This path requires an empty
        // ready_, or bytes would be delivered out of order.
        const size_t produced = InflateInto(out, size);
        position_ += produced;
        out += produced;
        size -= produced;
        continue;
      }
      if (ready_.empty() && !Refill()) throw MVIReaderError("unexpected end of file");
      const size_t piece = std::min(size, ready_.size());
      std::memcpy(out, ready_.data(), piece);
      ready_ = ready_.subspan(piece);
      position_ += piece;
      out += piece;
      size -= piece;
    }
  }

  // Reads on to the checksum.
  void ExpectEnd() {
    // Has to be noted first, since Refill discards what is still in ready_.
    bool surplus = !ready_.empty();
    while (Refill()) surplus = true;
    if (surplus) throw MVIReaderError("unexpected data after the scene");
    // A stream without its end is accepted only if the input stops exactly where the last deflate
    // block does. With the whole 8-byte trailer missing the two positions agree; with half of it
    // present, total_in is 4 ahead and the file is refused.
    if (gzip_ && !ended_ && lastBlockEnd_ != stream_.total_in) throw MVIReaderError("unexpected end of file");
  }

  size_t Position() const { return position_; }

 private:
  // Reads only when the previous input is used up, since it overwrites the buffer. False means the
  // end of the file or an error, which readError_ tells apart.
  bool FillInput() {
    if (stream_.avail_in > 0) return true;
    stream_.next_in = input_.data();
    stream_.avail_in = static_cast<uInt>(std::fread(input_.data(), 1, input_.size(), file_.get()));
    readError_ = std::ferror(file_.get()) ? errno : 0;
    return stream_.avail_in > 0;
  }

  // Repeats because inflate may take in input, such as the gzip header, without giving any output.
  // False means that nothing more will come.
  bool Refill() {
    ready_ = {};
    while (ready_.empty() && !ended_) {
      const bool hasInput = FillInput();
      if (readError_) throw MVIReaderError(std::string("Error reading from MVI file: ") + std::strerror(readError_));
      if (gzip_) {
        Inflate();
      } else {
        // Bare records are handed out directly from the input buffer. Zeroing avail_in marks them
        // as taken, so the next FillInput reads on.
        ready_ = {stream_.next_in, std::exchange(stream_.avail_in, 0u)};
      }
      // The check comes after the inflate call because zlib may still hold output when the file
      // has no more input.
      if (!hasInput) break;
    }
    return !ready_.empty();
  }

  // Inflates at most `size` bytes into `out`, and returns how many came. Fails at the end of the file.
  size_t InflateInto(Bytef* out, size_t size) {
    const bool hasInput = FillInput();
    if (readError_) throw MVIReaderError(std::string("Error reading from MVI file: ") + std::strerror(readError_));
    // zlib counts output space in 32 bits, so a larger request is met in several rounds.
    const size_t produced = Inflate(out, std::min<size_t>(size, UINT32_MAX));
    // No output is a failure only when no input is left or the stream has ended; otherwise the
    // caller just tries again.
    if (produced == 0 && (!hasInput || ended_)) throw MVIReaderError("unexpected end of file");
    return produced;
  }

  void Inflate() { ready_ = {output_.data(), Inflate(output_.data(), output_.size())}; }

  size_t Inflate(Bytef* out, size_t size) {
    constexpr int kAtEndOfLastBlock = 64 | 128;
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(size);
    // Z_BLOCK makes inflate return at every block boundary, which is what lets the end of the last
    // block be noticed before the trailer is touched.
    const int result = inflate(&stream_, Z_BLOCK);
    // zlib reports damaged compressed data and a trailer that doesn't match by this same code.
    if (result == Z_DATA_ERROR) throw scene::CRCError("CRC error reading from MVI file");
    // Z_BUF_ERROR only says that no progress was possible this time; the callers decide whether
    // that is the end.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      throw MVIReaderError(std::string("Error reading from MVI file: ") +
                           (stream_.msg ? stream_.msg : "unknown error"));
    }
    if ((stream_.data_type & kAtEndOfLastBlock) == kAtEndOfLastBlock) lastBlockEnd_ = stream_.total_in;
    ended_ = result == Z_STREAM_END;
    return size - stream_.avail_out;
  }

  FilePtr file_;
  std::vector<Bytef> input_, output_;
  // The bytes not yet delivered. They lie in output_, or in input_ for bare records, and are valid
  // only until that buffer is filled again.
  std::span<const Bytef> ready_;
  // Zeroed because inflateInit2 reads the allocator fields, where null selects zlib's own.
  z_stream stream_{};
  bool gzip_ = false, ended_ = false;
  int readError_ = 0;
  // Counts compressed bytes, unlike position_, which counts the uncompressed ones delivered and
  // appears in the log.
  uLong lastBlockEnd_ = 0;
  size_t position_ = 0;
};

// The length that a value must have; 0 for any.
int FixedLength(DataType type, bool swapped) {
  // Types that return 0 pass through Widen at whatever length they have. Two types are held to
  // their length only in a swapped file.
  switch (type) {
    case DT_VEC: return sizeof(Vector);
    case DT_XFM: return sizeof(Transform);
    case DT_SN_KEY: return sizeof(TrackerKey);
    case DT_SN_HIST: return sizeof(TrackerHist);
    case DT_XFKEY: return sizeof(OldTransformKey);
    case DT_FOVKEY: return sizeof(FOVKey);
    case DT_FACE: return sizeof(Face);
    case DT_PNT: return sizeof(MvPoint);
    case DT_BLIP: return sizeof(Blip);
    case DT_MOTEST: return sizeof(CoarseCoef);
    case DT_ROTO_KEY: return sizeof(RotoKey);
    case DT_ENAKEY: return sizeof(EnableKey);
    case DT_INDIV: return sizeof(IndividKey);
    case DT_LEVKEY: return sizeof(PreLevelKey);
    case DT_ROIKEY: return sizeof(PreROIKey);
    case DT_AREALMAP: return sizeof(ArealMap);
    case DT_GENKEY: return sizeof(GenKey);
    case DT_FVEC: return sizeof(Vector3f);
    case DT_FLT: return swapped ? sizeof(float) : 0;
    case DT_HEXKEY: return swapped ? sizeof(HexKey) : 0;
    default: return 0;
  }
}

// Brings a value to its type's present length. Three types were once four bytes shorter.
void Widen(DataType type, bool swapped, Bytes& value) {
  const size_t length = FixedLength(type, swapped);
  if (length == 0 || value.size() == length) return;
  // For XFKEY and FOVKEY the missing four bytes are added as zeros at the end. For MOTEST they go
  // in after the first four, which moves the rest to offset 8.
  const bool oldLength = value.size() + 4 == length;
  if (type == DT_MOTEST && oldLength) {
    value.insert(value.begin() + 4, 4, std::byte{});
  } else if (type == DT_MOTEST) {
    // A MOTEST value of any other length is replaced by zeros, where the remaining types make the
    // whole file unreadable.
    value.assign(length, std::byte{});
  } else if ((type == DT_XFKEY || type == DT_FOVKEY) && oldLength) {
    value.resize(length);
  } else {
    throw MVIReaderError(StringPrintf("%s value of %zu bytes", DtTypeName(type), value.size()));
  }
}

// Works in place and expects Widen to have run, as the field layouts below fit only the present
// lengths.
void ReverseFields(DataType type, std::span<std::byte> value) {
  constexpr size_t kRest = SIZE_MAX;
  // `count` fields of `width` bytes, as many as there are, from the front.
  const auto reverse = [&](size_t count, size_t width) {
    // Counting whole fields keeps a short or uneven value from being overrun; leftover bytes stay
    // as they are.
    const size_t n = std::min(count, value.size() / width);
    // No type holds an array of 2-byte values, only lone fields (those of a blip).
    for (size_t k = 0; width == 2 && k < n; ++k) {
      uint16_t field;
      std::memcpy(&field, value.data() + 2 * k, sizeof field);
      ByteSwap16(field);
      std::memcpy(value.data() + 2 * k, &field, sizeof field);
    }
    if (width == 4) ByteSwap32Array(value.data(), n);
    if (width == 8) ByteSwap64Array(value.data(), n);
    // Moves past the fields just done, so successive calls walk through a mixed record.
    value = value.subspan(n * width);
  };
  switch (type) {
    case DT_INT:
    case DT_ENAKEY:
    case DT_FLT:
    case DT_FVEC:
    case DT_SN_KEY:
    case DT_SN_HIST:
    case DT_ROTO_KEY:
    case DT_INDIV:
    case DT_FACE:
    case DT_KEYSEL:
    case DT_INTARR:
    case DT_ALPHAS:
    case DT_MTLINK:
    case DT_STROKEHDR:
    case DT_TRILINK: return reverse(kRest, 4);
    case DT_DBL:
    case DT_RUID:
    case DT_VEC:
    case DT_XFM:
    case DT_PNT: return reverse(kRest, 8);
    case DT_XFKEY:
    case DT_FOVKEY:
    case DT_GENKEY:
    // All 8-byte fields come first and a pair of 4-byte ones last: 56 bytes give 56 / 8 - 1 = 6 of
    // the former, then the pair. The checked length keeps the subtraction from going below zero.
    case DT_HEXKEY: reverse(value.size() / 8 - 1, 8); return reverse(2, 4);
    case DT_MOTEST:
    case DT_LEVKEY:
    case DT_ROIKEY: reverse(2, 4); return reverse(kRest, 8);
    case DT_BLIP:
      reverse(1, 8);
      reverse(4, 4);
      // The three calls cover 8, 16 and 8 bytes.
      return reverse(4, 2);
    // The header and fifty cells: all that a map held when such files were written.
    case DT_AREALMAP: return reverse(109, 4);
    default: return;
  }
}

// No count or length is trusted: storage grows only as the bytes for it arrive.
class TreeReader {
 public:
  explicit TreeReader(ByteSource& source) : source_(source) {}

  std::unique_ptr<NodeTab> ReadRoot() {
    constexpr int kImplausibleRootCount = 0x10000;
    int count = Logged([&] { return ReadSize("item count"); }, [] { return std::string(kCountFailure); });
    // The byte order is told from the root count alone. A count of 5 written in the other order
    // reads as 0x05000000, far above the limit, and is turned back into 5; from then on ReadInt
    // reverses every number.
    swapped_ = count >= kImplausibleRootCount;
    if (swapped_) count = Reversed(count);
    if (count < 0 || count >= kImplausibleRootCount) throw MVIReaderError("not a scene file");
    return ReadTable(count, 0);
  }

 private:
  static constexpr const char* kCountFailure = "NodeTab: failed to read item count";

  // The native read says where it failed, the innermost level first; the other byte order stays silent.
  void LogFailure(const std::string& what) const {
    if (!swapped_) LogQuietf("[Position %zu]: %s", source_.Position(), what.c_str());
  }

  // Runs `read`, and on failure logs the description and throws on, so each enclosing level adds
  // its own line. A CRCError passes without a log line. `describe` is called only on failure.
  template <class Read, class Describe>
  auto Logged(Read read, Describe describe) -> decltype(read()) {
    try {
      return read();
    } catch (const MVIReaderError&) {
      LogFailure(describe());
      throw;
    }
  }

  static int32_t Reversed(int32_t value) {
    auto bits = static_cast<uint32_t>(value);
    ByteSwap32(bits);
    return static_cast<int32_t>(bits);
  }

  int32_t ReadInt() {
    int32_t value = 0;
    source_.Read(&value, sizeof value);
    return swapped_ ? Reversed(value) : value;
  }

  int ReadSize(const char* what) {
    const int size = ReadInt();
    if (size < 0) throw MVIReaderError(std::string("negative ") + what);
    return size;
  }

  // Fills buffer_ by doubling: one MiB arrives as 256 KiB, then 512, then the whole. A damaged
  // length thus runs into the end of the file before it can claim much memory.
  void ReadBytes(size_t size) {
    size_t done = std::min(size, kBlockSize);
    buffer_.resize(done);
    source_.Read(buffer_.data(), done);
    for (; done < size; done = buffer_.size()) {
      buffer_.resize(std::min(size, 2 * done));
      source_.Read(buffer_.data() + done, buffer_.size() - done);
    }
  }

  // The order matters: ReverseFields relies on the length that Widen has established. The result
  // stays in buffer_ until the next value is read.
  void ReadValue(DataType type, int length) {
    ReadBytes(length);
    Widen(type, swapped_, buffer_);
    if (swapped_) ReverseFields(type, buffer_);
  }

  std::unique_ptr<NodeTab> ReadTable(int count, int depth) {
    if (depth > kMaxNesting) throw MVIReaderError("tables nested too deeply");
    auto table = std::make_unique<NodeTab>();
    // Capped because the count comes from the file; a longer table grows as its slots are read.
    table->slots.reserve(std::min(count, 512));
    for (int i = 0; i < count; ++i) {
      const auto type = static_cast<DataType>(
          Logged([&] { return ReadInt(); },
                 [&] { return StringPrintf("NodeTab[i=%d/%d]: failed to read node type", i, count); }));
      Logged([&] { table->slots.push_back(ReadNode(type, depth)); },
             [&] {
               return StringPrintf("NodeTab[i=%d/%d]: failed to populate node (type %s)", i, count, DtTypeName(type));
             });
    }
    return table;
  }

  std::unique_ptr<NodeHdr> ReadNode(DataType type, int depth) {
    // An empty slot has no record after its type, so nothing may be read here.
    if (type == DT_NUL) return nullptr;
    if (type == DT_NOD) {
      const int count = Logged([&] { return ReadSize("item count"); }, [] { return std::string(kCountFailure); });
      return ReadTable(count, depth + 1);
    }
    if (type == DT_LIS) return ReadList();
    ReadValue(type,
              Logged([&] { return ReadSize("length"); }, [] { return std::string("Datum: failed to read length"); }));
    // Ensures a terminating zero whatever the file holds, at the cost of the last byte if that
    // wasn't one.
    if (type == DT_STR && !buffer_.empty()) buffer_.back() = std::byte{};
    return std::make_unique<Datum>(type, buffer_.data(), static_cast<int>(buffer_.size()));
  }

  std::unique_ptr<ListHdr> ReadList() {
    auto type = static_cast<DataType>(ReadInt());
    const int length = ReadSize("element length");
    const int count = ReadSize("element count");
    // A zero length would also divide by zero in the batch size below.
    if (length == 0 || type == DT_NOD || type == DT_LIS) throw MVIReaderError("list of impossible elements");
    // Lists of points may carry the vector type; the length gives them away. This has to precede
    // ReadValue, where Widen would reject that length for a vector.
    if (type == DT_VEC && length == sizeof(MvPoint)) type = DT_PNT;

    // The default element is in the file even when the list has no elements.
    ReadValue(type, length);
    auto list = std::make_unique<ListHdr>(type, buffer_.data(), static_cast<int>(buffer_.size()));
    // The list's element length comes from the widened default, so a difference shows that each
    // element needs widening too. Elements that need no conversion go straight into the list's
    // storage, about 256 KiB at a time: for 24 bytes each, 10922 per batch.
    const bool converts = swapped_ || list->Elem_Len() != length;
    const int batch = converts ? 1 : std::max(static_cast<int>(kBlockSize) / length, 1);
    const size_t elementsStart = source_.Position();
    const auto shortList = [&] {
      return StringPrintf("ListHdr[size=%d, type=%s]: expected %lld bytes; read %zu", count, DtTypeName(type),
                          static_cast<long long>(count) * length, source_.Position() - elementsStart);
    };
    while (list->Count() < count) {
      const int piece = std::min(batch, count - list->Count());
      if (converts) {
        ReadValue(type, length);
        list->Append(buffer_.data(), 1);
      } else {
        const std::span<std::byte> elements = list->AppendUnfilled(piece);
        Logged([&] { source_.Read(elements.data(), elements.size()); }, shortList);
      }
    }
    return list;
  }

  ByteSource& source_;
  bool swapped_ = false;
  Bytes buffer_;
};

// Waits once, for 750 milliseconds, and throws if the second attempt fails as well.
FilePtr OpenPatiently(const std::string& path) {
  // A file server may still be handing the file over.
  constexpr int kRetryMilliseconds = 750;
  if (FilePtr file = OpenFile(path, "rb")) return file;
  Sleep(kRetryMilliseconds);
  if (FilePtr file = OpenFile(path, "rb")) return file;
  throw MVIReaderError("cannot open " + path);
}

}  // namespace

std::unique_ptr<NodeTab> ReadSceneFile(const std::string& path) {
  ByteSource source(OpenPatiently(path));
  auto root = TreeReader(source).ReadRoot();
  source.ExpectEnd();
  return root;
}

// `cause` is written only on failure.
Scene::LoadResult LoadSceneFile(Scene& scene, const std::string& path, std::string& cause) {
  std::unique_ptr<NodeTab> root;
  try {
    root = ReadSceneFile(path);
  } catch (const scene::CRCError& error) {
    LogInfof("Scene failed CRC check: %s", error.what());
    cause = error.what();
    return Scene::LoadResult::FailedCrc;
  } catch (const std::exception& error) {
    LogInfof("Scene load failed: %s", error.what());
    cause = error.what();
    return Scene::LoadResult::Failed;
  }
  // Reached only with a complete tree whose end has been checked.
  scene.ReplaceRoot(std::move(root));
  return Scene::LoadResult::Loaded;
}

// Drops the cause, which is then found only in the log.
Scene::LoadResult Scene::Load(const std::string& path) {
  std::string cause;
  return LoadSceneFile(*this, path, cause);
}
