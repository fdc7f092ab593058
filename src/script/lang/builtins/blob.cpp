// Blobs: a growable byte buffer with a cursor and a byte order. Scripts count its positions from 1.

#include "script/lang/blob.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>

#include "core/base/files.h"
#include "core/os/allocation_retry.h"
#include "core/os/system_info.h"
#include "script/lang/builtins/builtins.h"
#include "script/lang/builtins/byte_codecs.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"

namespace {

using Call = const TslCall&;

constexpr char kOutOfMemory[] = "Blob: out of memory";
constexpr char kPastEnd[] = "Blob: read past end of data";
constexpr char kNeedsText[] = "Blob: string argument required";
constexpr char kNeedsFileName[] = "Blob: file name required";
constexpr char kOutOfBounds[] = "Blob index out of bounds";
/// The most bytes a blob may hold: the machine's physical memory. The system grants larger requests without having
/// the memory, and ends the program when they are used.
uint64_t LargestBlob() {
  // Asked of the system once and then kept. If the query leaves the total at zero, the limit is 8
  // GiB.
  static const uint64_t largest = [] {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatusEx(&status);
    return status.ullTotalPhys ? status.ullTotalPhys : uint64_t(8) << 30;
  }();
  return largest;
}

/// Far beyond any real blob, yet two of these add without overflow.
uint64_t ToSize(double number) { return uint64_t(std::min(number, 0x1p62)); }

// Converting a double outside the range of int64_t is undefined, so NaN and both ends are caught
// first. 2^63 itself is one more than INT64_MAX, hence the >= test.
int64_t Saturated(double number) {
  return std::isnan(number) ? 0 : number >= 0x1p63 ? INT64_MAX : number <= -0x1p63 ? INT64_MIN : int64_t(number);
}

// Keeps the low eight bits of the whole number: 300 stores 44 and -1 stores 255. A missing value
// counts as 0.
char ByteOf(const TslPtr& value) { return value ? char(Saturated(value->ToDouble())) : 0; }

bool IsScalar(const TslPtr& value) { return value.Is(KIND_NUMBER) || value.Is(KIND_STRING); }

/// An argument that is a count, or `fallback` when it isn't given. Nothing, after a report at `line` (where the blob
/// was made), when it is invalid.
std::optional<uint64_t> CountArg(Call call, int line, int i, std::optional<uint64_t> fallback = {}) {
  // With no fallback, a missing argument comes back as nothing and without a report; callers such
  // as ChangeSize and Fill then give their own message.
  if (!call.Has(i)) return fallback;
  // NaN fails the >= test too, and so is reported like a negative number.
  if (IsScalar(call[i]) && call.Number(i) >= 0) return ToSize(call.Number(i));
  call.interp.RunTimeError("Blob: offset/count must be a non-negative number", line);
  return std::nullopt;
}

/// Likewise for an offset, which comes back counted from 0.
std::optional<uint64_t> OffsetArg(Call call, int line, int i, std::optional<uint64_t> fallback = {}) {
  if (!call.Has(i)) return fallback;
  const std::optional<uint64_t> offset = CountArg(call, line, i);
  // An empty optional never equals 0, so a failure that CountArg has already reported isn't
  // reported again here.
  if (offset == 0) call.interp.RunTimeError("Blob: offsets are 1-based, must be >= 1", line);
  // An empty optional also compares as less than 0, so one test covers both failures. A script's
  // offset 1 becomes 0.
  return offset > 0 ? std::optional(*offset - 1) : std::nullopt;
}

// Counted from 0. RangeArg guarantees that start + count does not exceed the size it was given.
struct Range {
  uint64_t start, count;
};

/// An optional offset and count, shrunk to fit `size`.
std::optional<Range> RangeArg(Call call, int line, int i, uint64_t size) {
  // An offset beyond the end is no error here, unlike in the number and string reads. With size
  // 10, offset 8 and count 5 give start 7 and count 3; offset 20 gives start 10 and count 0.
  const std::optional<uint64_t> offset = OffsetArg(call, line, i, 0);
  const std::optional<uint64_t> count = offset ? CountArg(call, line, i + 1, size) : std::nullopt;
  if (!count) return std::nullopt;
  const uint64_t start = std::min(*offset, size);
  return Range{start, std::min(*count, size - start)};
}

// `width` is in bytes and at most 8, because each value travels through a uint64_t on its way in
// or out.
struct NumericType {
  std::string_view name;
  size_t width;
  enum Kind { Unsigned, Signed, Real } kind;
};

constexpr NumericType kNumericTypes[] = {
    {"Byte", 1, NumericType::Unsigned},   {"Char", 1, NumericType::Unsigned}, {"SByte", 1, NumericType::Signed},
    {"SChar", 1, NumericType::Signed},    {"Short", 2, NumericType::Signed},  {"UShort", 2, NumericType::Unsigned},
    {"Int", 4, NumericType::Signed},      {"UInt", 4, NumericType::Unsigned}, {"Int64", 8, NumericType::Signed},
    {"UInt64", 8, NumericType::Unsigned}, {"Float", 4, NumericType::Real},    {"Double", 8, NumericType::Real}};

/// 64-bit integers are text to a script, whose numbers can't hold them all.
TslPtr NumberFromBits(Call call, const NumericType& type, uint64_t bits) {
  if (type.kind == NumericType::Real) {
    return call.Result(type.width == 4 ? std::bit_cast<float>(uint32_t(bits)) : std::bit_cast<double>(bits));
  }
  if (type.kind == NumericType::Unsigned)
    return type.width == 8 ? call.Result(std::to_string(bits)) : call.Result(bits);
  // Moves the sign bit up to bit 63, so that the arithmetic shift back copies it downwards. For an
  // SByte holding 0xFF the shift is 56 and the value comes out as -1.
  const int spare = 64 - 8 * int(type.width);
  const int64_t value = int64_t(bits << spare) >> spare;
  return type.width == 8 ? call.Result(std::to_string(value)) : call.Result(value);
}

std::optional<uint64_t> BitsOfArg(Call call, const NumericType& type) {
  const double number = call.Number(0);
  if (type.kind == NumericType::Real) {
    return type.width == 4 ? std::bit_cast<uint32_t>(float(number)) : std::bit_cast<uint64_t>(number);
  }
  const bool isSigned = type.kind == NumericType::Signed;
  // Text is parsed directly, not by way of a double, which is exact only up to 2^53:
  // "9007199254740993" would lose its last unit.
  if (type.width == 8 && call[0].Is(KIND_STRING)) {
    const std::string text = call.Text(0);
    char* end = nullptr;
    const uint64_t bits =
        isSigned ? uint64_t(std::strtoll(text.c_str(), &end, 10)) : std::strtoull(text.c_str(), &end, 10);
    // At least one character must have been used and none may be left over, so an empty text or
    // "12x" is refused.
    if (end != text.c_str() && !*end) return bits;
    call.Error("Blob: bad 64-bit integer string");
    return std::nullopt;
  }
  // Saturated stops at INT64_MAX, which would cut off the upper half of the unsigned range, so
  // positive UInt64 values are converted here.
  if (type.width == 8 && !isSigned && number > 0) return number >= 0x1p64 ? UINT64_MAX : uint64_t(number);
  // Narrower types wrap, since WriteNumber stores just the low bytes: 70000 written as a UShort
  // becomes 4464.
  return Saturated(number);
}

std::optional<std::string> Decoded(Call call, bool hex) {
  std::optional<std::string> bytes = (hex ? HexToBytes : Base64ToBytes)(call.Text(0));
  if (!bytes) call.Error(hex ? "Blob: invalid hex string" : "Blob: invalid base-64 string");
  return bytes;
}

/// Every holder of a blob sees its changes; only its member Copy makes an independent one.
class TslBlob final : public TslRef {
 public:
  using TslRef::TslRef;
  // Pairs with the realloc in Reserve; a blob that never needed memory still has a null pointer,
  // which free accepts.
  ~TslBlob() override { std::free(data_); }

  std::string_view Bytes() const { return {data_, size_}; }

  /// Makes `count` bytes at `position` part of the blob, zeroing what it adds. False after a report.
  bool Claim(uint64_t position, uint64_t count) {
    const uint64_t end = position + count;
    if (!Reserve(end)) return false;
    // Covers any gap before `position` as well as the claimed bytes. Claiming 2 bytes at position
    // 10 of a 4-byte blob zeroes positions 4 to 11 and makes the size 12.
    if (end > size_) std::memset(data_ + size_, 0, end - size_);
    size_ = std::max(size_, end);
    return true;
  }

  // `bytes` must not point into this blob: Claim may move the buffer, which would leave the view
  // dangling before the copy.
  bool Put(uint64_t position, std::string_view bytes) {
    if (!Claim(position, bytes.size())) return false;
    std::ranges::copy(bytes, data_ + position);
    return true;
  }

  // A count of 0 still extends the blob as far as `position`, zeroing the gap.
  bool PutCopies(uint64_t position, uint64_t count, char byte) {
    if (!Claim(position, count)) return false;
    std::fill_n(data_ + position, count, byte);
    return true;
  }

  const char* TypeName() const override { return "Blob"; }
  TslKind ValueKind() const override { return KIND_LIST; }
  // The element count is an int, so a blob beyond INT_MAX bytes reports INT_MAX.
  int ElementCount() override { return int(std::min<uint64_t>(size_, INT_MAX)); }

  double Compare(TslRef& other) override {
    const std::optional<std::string_view> bytes = BlobBytes(&other);
    if (!bytes) return TslRef::Compare(other);
    // The first differing byte decides by its difference; an equal prefix makes the shorter blob smaller.
    const std::string_view mine = Bytes();
    const auto [at, theirs] = std::ranges::mismatch(mine, *bytes);
    // The casts make bytes compare as 0 to 255, so 0x80 ranks above 0x7F even where char is
    // signed.
    if (at != mine.end() && theirs != bytes->end()) return int(uint8_t(*at)) - int(uint8_t(*theirs));
    return mine.size() == bytes->size() ? 0 : mine.size() < bytes->size() ? -1 : 1;
  }

  TslPtr Element(int index, int atLine) override {
    if (index < 1 || uint64_t(index) > size_) return interp.RunTimeError(kOutOfBounds, atLine);
    return NewDoubleThing(interp, uint8_t(data_[index - 1]), atLine);
  }

  bool SetElement(int index, const TslPtr& value, TslRef&) override {
    // The index just past the end is allowed and appends: in a 4-byte blob, index 5 grows it by
    // one byte and index 6 is out of bounds.
    if (index >= 1 && uint64_t(index) <= size_ + 1) return PutCopies(index - 1, 1, ByteOf(value));
    interp.RunTimeError(kOutOfBounds, line);
    return false;
  }

  TslPtr GetAttribute(std::string_view name, int atLine) override {
    const TslCall reply{interp, {}, atLine};
    if (name == "size" || name == "length") return reply.Result(size_);
    if (name == "capacity") return reply.Result(capacity_);
    if (name == "offset") return reply.Result(cursor_ + 1);
    // The cursor may lie beyond the end. Without the minimum, a size of 4 and a cursor at 6 would
    // wrap round to a huge unsigned number instead of giving 0.
    if (name == "remaining") return reply.Result(size_ - std::min(cursor_, size_));
    if (name == "atEnd") return reply.Result(cursor_ >= size_);
    return name == "bigEndian" ? reply.Result(bigEndian_) : TslRef::GetAttribute(name, atLine);
  }

  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override {
    const double number = value ? value->ToDouble() : 0;
    if (name == "bigEndian") {
      bigEndian_ = number != 0;
      return true;
    }
    if (name == "offset") {
      // The cursor may be set beyond the end; the blob doesn't grow until something is written
      // there. The negated test on the next line also refuses NaN.
      if (number >= 1) cursor_ = ToSize(number) - 1;
      if (!(number >= 1)) interp.RunTimeError("Blob: offset is 1-based, must be >= 1", line);
      return number >= 1;
    }
    if (name != "size" && name != "length" && name != "capacity") return TslRef::SetAttribute(name, value, owner);
    // Setting `capacity` below its present value succeeds and changes nothing, while setting the
    // size can cut bytes off.
    if (number >= 0) return name == "capacity" ? Reserve(ToSize(number)) : Resize(ToSize(number));
    interp.RunTimeError("Blob: value must be non-negative", line);
    return false;
  }

  TslPtr FunEval(std::string_view name, Call call) override;

 private:
  bool Reserve(uint64_t needed) {
    // A need of 0 succeeds at once, so data_ can still be null after a successful call.
    if (needed <= capacity_) return true;
    // The roomy size is only tried; the size that is needed waits while memory is freed for it.
    const uint64_t roomy = std::max<uint64_t>({needed, capacity_ + capacity_ / 2, 64});
    // With a capacity of 100 and 101 bytes needed, 150 is tried first and then exactly 101.
    // Growing by half keeps repeated appends from reallocating every time.
    for (const uint64_t capacity : {roomy, needed}) {
      if (capacity > LargestBlob()) continue;
      // A realloc that fails leaves the old block alone, so the blob keeps its bytes when both
      // tries fail.
      const auto grow = [&] { return std::realloc(data_, capacity); };
      if (void* grown = capacity == needed ? AllocateWithRetry(grow) : grow()) {
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
        return true;
      }
    }
    interp.RunTimeError(kOutOfMemory, line);
    return false;
  }

  bool Resize(uint64_t size) {
    // Shrinking comes first, so Claim then has nothing to do for a smaller size, and zeroes from
    // the present end for a larger one. Going from 10 bytes to 4 and back to 10 gives six zeros,
    // not the old bytes. Neither capacity nor cursor changes.
    size_ = std::min(size_, size);
    return Claim(size, 0);
  }

  // The view points into the blob's own buffer, so it must be used up before anything can move or
  // change that buffer.
  std::optional<std::string_view> BytesArg(Call call, int i) const {
    const std::optional<Range> range = RangeArg(call, line, i, size_);
    return range ? std::optional(Bytes().substr(range->start, range->count)) : std::nullopt;
  }

  /// Stores at the end; or at the offset in argument `i`; or at the cursor, which then moves past the field.
  TslPtr Write(Call call, int i, bool append, std::string_view bytes, uint64_t padding = 0, char pad = 0) {
    const std::optional<uint64_t> position = append ? size_ : OffsetArg(call, line, i, cursor_);
    // The padding goes in first, although it lies after the bytes: that one claim makes room for
    // the whole field, so when memory runs out nothing has been written and the cursor stays put.
    if (position && PutCopies(*position + bytes.size(), padding, pad) && Put(*position, bytes) && !append &&
        !call.Has(i)) {
      cursor_ = *position + bytes.size() + padding;
    }
    return nullptr;
  }

  // The new blob inherits the byte order, but its cursor starts at the beginning.
  TslPtr Derived(Call call, std::string_view bytes) const {
    TslPtr blob = NewBlobThing(interp, bytes, call.line);
    if (blob) static_cast<TslBlob&>(*blob).bigEndian_ = bigEndian_;
    return blob;
  }

  TslPtr ReadNumber(Call call, const NumericType& type, bool peek) {
    // The Peek members take no offset; the Read members take at most one.
    if (call.Count() > (peek ? 0 : 1)) return call.Error("Blob: wrong number of arguments");
    const std::optional<uint64_t> position = OffsetArg(call, line, 0, cursor_);
    if (!position) return nullptr;
    if (*position + type.width > size_) return call.Error(kPastEnd);
    uint64_t bits = 0;
    for (size_t i = 0; i < type.width; ++i) {
      // Builds the value from its most significant byte down, which is the first one stored in
      // big-endian order and the last one otherwise. The bytes 1, 2 read as a UShort give 258 or
      // 513.
      bits = bits << 8 | uint8_t(data_[*position + (bigEndian_ ? i : type.width - 1 - i)]);
    }
    // Only a read at the cursor moves it; a read at a given offset leaves it where it was.
    if (!peek && !call.Has(0)) cursor_ += type.width;
    return NumberFromBits(call, type, bits);
  }

  TslPtr WriteNumber(Call call, const NumericType& type, bool append) {
    if (call.Count() < 1 || call.Count() > (append ? 1 : 2)) return call.Error("Blob: wrong number of arguments");
    if (!call.Has(0)) return call.Error("Blob: Write/Append need a value");
    const std::optional<uint64_t> bits = BitsOfArg(call, type);
    if (!bits) return nullptr;
    std::string bytes;
    // The mirror of the loop in ReadNumber: the shift picks the byte due at place i, and the cast
    // drops everything above its eight bits.
    for (size_t i = 0; i < type.width; ++i) bytes += char(*bits >> 8 * (bigEndian_ ? type.width - 1 - i : i));
    return Write(call, 1, append, bytes);
  }

  TslPtr ReadString(Call call) {
    // A length that is missing or 0 means to read up to a terminating NUL.
    const std::optional<uint64_t> length = CountArg(call, line, 0, 0);
    const std::optional<uint64_t> position = length ? OffsetArg(call, line, 1, cursor_) : std::nullopt;
    if (!position) return nullptr;
    // Needed even for a length of 0: substr throws when its position lies beyond the end.
    if (*position + *length > size_) return call.Error(kPastEnd);
    // The NUL is counted in, so the cursor lands after it and the text handed back contains it.
    // When there is none, npos + 1 wraps to 0, which the next line reports.
    const uint64_t taken = *length ? *length : Bytes().substr(*position).find('\0') + 1;
    if (!taken) return call.Error("Blob: unterminated string");
    if (!call.Has(1)) cursor_ += taken;
    return call.Result(std::string(Bytes().substr(*position, taken)));
  }

  template <bool kAppend>
  TslPtr WriteString(Call call) {
    if (!call.Has(0)) return call.Error(kNeedsText);
    const std::optional<uint64_t> length = CountArg(call, line, 1, 0);
    if (!length) return nullptr;
    // Without a length the whole text is stored with one NUL after it. With one, the field has
    // exactly that many bytes: "abc" in 5 gets two NULs, while in 2 it is cut to "ab" with no
    // terminator.
    const std::string text = call.Text(0).substr(0, *length ? *length : std::string::npos);
    return Write(call, 2, kAppend, text, *length ? *length - text.size() : 1);
  }

  template <bool kAppend>
  TslPtr WriteBlob(Call call) {
    const std::optional<std::string_view> bytes = BlobBytes(call[0]);
    // The copy lets a blob be written into itself.
    return bytes ? Write(call, 1, kAppend, std::string(*bytes)) : call.Error("Blob: argument must be a Blob");
  }

  template <bool kHex, bool kAppend>
  TslPtr WriteDecoded(Call call) {
    if (!call.Has(0)) return call.Error(kNeedsText);
    // Room for the new bytes comes first, so that a blob that can't have it keeps its old bytes.
    const std::optional<std::string> bytes = Decoded(call, kHex);
    // Setting needs room for the new bytes alone, as Clear then takes the size to 0; appending
    // needs it on top of the old ones.
    if (bytes && Reserve((kAppend ? size_ : 0) + bytes->size())) {
      if (!kAppend) Clear(call);
      Put(size_, *bytes);
    }
    return nullptr;
  }

  template <std::string (*kEncode)(std::string_view)>
  TslPtr Encoded(Call call) {
    const std::optional<std::string_view> bytes = BytesArg(call, 0);
    return bytes ? call.Result(kEncode(*bytes)) : nullptr;
  }

  template <bool kAppend>
  TslPtr ReadFile(Call call) {
    if (!call.Has(0)) return call.Error(kNeedsFileName);
    const std::string path = call.Text(0);
    const std::optional<Range> range = RangeArg(call, line, 1, FileLength(path));
    if (!range) return nullptr;
    const FilePtr file = IsDirectory(path) ? nullptr : OpenFile(path, "rb");
    // A file that can't be opened gives the script 0, not an error; bad range arguments have been
    // reported by then.
    if (!file || fseeko(file.get(), off_t(range->start), SEEK_SET) != 0) return call.Result(0);
    // Comes before Clear, so that running out of memory leaves the old contents in place.
    if (!Reserve((kAppend ? size_ : 0) + range->count)) return nullptr;
    if (!kAppend) Clear(call);
    // Reads straight into the reserved space beyond the end. The size then grows by what actually
    // arrived, so a short read leaves no unread bytes in the blob and answers false.
    const size_t read = range->count ? std::fread(data_ + size_, 1, range->count, file.get()) : 0;
    size_ += read;
    return call.Result(read == range->count);
  }

  template <bool kAppend>
  TslPtr WriteFile(Call call) {
    if (!call.Has(0)) return call.Error(kNeedsFileName);
    const std::optional<std::string_view> bytes = BytesArg(call, 1);
    // A refusal gives the script nothing, which differs from the false of a write that failed.
    if (!bytes || !MayWriteFile(call.interp, call.Text(0))) return nullptr;
    if (!kAppend) return call.Result(WriteWholeFile(call.Text(0), *bytes));
    FilePtr file = OpenFile(call.Text(0), "ab");
    // An empty range skips the write, yet opening in append mode has already created the file if
    // it wasn't there.
    if (file && !bytes->empty()) std::fwrite(bytes->data(), 1, bytes->size(), file.get());
    // Buffered bytes may go out only when the file is closed, so the result has to wait for
    // CloseFile.
    return call.Result(file && CloseFile(std::move(file)));
  }

  // Gives up the bytes but not the memory, so refilling up to the old capacity needs no
  // allocation.
  TslPtr Clear(Call) {
    size_ = cursor_ = 0;
    return nullptr;
  }

  template <bool (TslBlob::*kChange)(uint64_t)>
  TslPtr ChangeSize(Call call) {
    // The size is required, so no fallback is given. Whether the change itself worked is not
    // returned; a failure shows through the report it makes.
    const std::optional<uint64_t> size = CountArg(call, line, 0);
    if (!size) return call.Error("Blob: size required");
    (this->*kChange)(*size);
    return nullptr;
  }

  TslPtr MoveCursor(Call call, double position, const char* complaint) {
    // Written as a negation so that NaN is refused as well; Seek depends on that for an unknown
    // starting point.
    if (!(position >= 0)) return call.Error(complaint);
    cursor_ = ToSize(position);
    // The answer is the new offset as scripts count it, from 1.
    return call.Result(position + 1);
  }

  TslPtr Skip(Call call) {
    // The sum is made in double, so skipping back too far gives a negative number to refuse, not a
    // wrapped unsigned one.
    return MoveCursor(call, cursor_ + call.Number(0), "Blob: Skip would move offset before start");
  }

  TslPtr Seek(Call call) {
    const int whence = TslTruncate(call.Number(1));
    // From the start, the base is -1 because offsets count from 1: Seek(1) puts the cursor at 0.
    // In a 10-byte blob, Seek(-4, 2) puts it at 6, ready for the last four bytes, and returns 7.
    const double base = whence == 0 ? -1.0 : whence == 1 ? double(cursor_) : whence == 2 ? double(size_) : NAN;
    return MoveCursor(call, base + call.Number(0), "Blob: bad Seek position");
  }

  TslPtr Fill(Call call) {
    const std::optional<uint64_t> count = call.Has(0) ? CountArg(call, line, 1) : std::nullopt;
    // Write stores no bytes of its own here, only `count` copies as padding, so the rules for
    // offset and cursor are the same as for other writes.
    return count ? Write(call, 2, false, {}, *count, ByteOf(call[0])) : call.Error("Blob: Fill(byte, count [,offset])");
  }

  TslPtr Remove(Call call) {
    const std::optional<Range> range = call.Has(0) && call.Has(1) ? RangeArg(call, line, 0, size_) : std::nullopt;
    if (!range) return call.Error("Blob: Remove(offset, count)");
    // Moves the tail down over the removed part. Removing 2 bytes at offset 2 from 1 2 3 4 5
    // leaves 1 4 5. If no tail remains, nothing moves and only the size drops. The cursor is not
    // adjusted.
    std::shift_left(data_ + range->start, data_ + size_, ptrdiff_t(range->count));
    size_ -= range->count;
    return nullptr;
  }

  TslPtr Copy(Call call) {
    const std::optional<std::string_view> bytes = BytesArg(call, 0);
    return bytes ? Derived(call, *bytes) : nullptr;
  }

  // Anything that isn't a blob gives an empty optional, which is unequal even to an empty blob.
  TslPtr Equals(Call call) { return call.Result(BlobBytes(call[0]) == Bytes()); }

  TslPtr Find(Call call) {
    const std::optional<uint64_t> start = call.Has(0) ? OffsetArg(call, line, 1, 0) : std::nullopt;
    if (!start) return call.Error("Blob: Find(byteOrString [,start])");
    // A string is searched for as a whole; any other value stands for a single byte.
    const std::string needle = call[0].Is(KIND_STRING) ? call.Text(0) : std::string(1, ByteOf(call[0]));
    // Adding 1 turns a position into a script offset and npos into 0, so 0 means not found: "cd"
    // in "abcd" gives 3. An empty needle would match at once, so it is answered with 0 separately.
    return call.Result(needle.empty() ? 0 : Bytes().find(needle, *start) + 1);
  }

  TslPtr Compress(Call call) {
    // NAN stands for an argument that is neither number nor string; it fails the range check below
    // like any level out of range.
    const double level = !call.Has(0) ? -1 : IsScalar(call[0]) ? call.Number(0) : NAN;
    if (!(level >= -1 && level <= 9)) return call.Error("Blob: compression level must be -1 (default) or 0-9");
    const std::optional<std::string_view> bytes = BytesArg(call, 1);
    if (!bytes) return nullptr;
    const std::optional<std::string> packed = DeflateBytes(*bytes, int(level));
    return packed ? Derived(call, *packed) : call.Error(kOutOfMemory);
  }

  TslPtr Decompress(Call call) {
    const std::optional<std::string_view> bytes = BytesArg(call, 0);
    if (!bytes) return nullptr;
    // A stream that is not sound gives nothing, silently; one whose bytes would not fit a blob, or memory, is
    // reported.
    const Inflated plain = InflateBytes(*bytes, LargestBlob());
    if (plain.outOfMemory) return call.Error(kOutOfMemory);
    return plain.bytes ? Derived(call, *plain.bytes) : nullptr;
  }

  TslPtr Crc32(Call call) {
    const std::optional<std::string_view> bytes = BytesArg(call, 0);
    // The crc32_z form takes a size_t length, so a large blob needs no splitting. An empty range
    // gives 0.
    return bytes ? call.Result(crc32_z(0, reinterpret_cast<const Bytef*>(bytes->data()), bytes->size())) : nullptr;
  }

  // Null until memory is first needed. Bytes between size_ and capacity_ hold leftovers, which is
  // why Claim zeroes whatever it adds.
  char* data_ = nullptr;
  /// The cursor counts from 0 and may lie beyond the end.
  uint64_t size_ = 0, capacity_ = 0, cursor_ = 0;
  // Affects only the number members; strings, blobs and files are stored byte for byte. A new blob
  // is little-endian.
  bool bigEndian_ = false;
};

TslPtr TslBlob::FunEval(std::string_view name, Call call) {
  // Full names are looked up before the number members are worked out from verb and type. In the
  // paired templates, the true of kAppend selects the Append form.
  static const std::map<std::string_view, TslPtr (TslBlob::*)(Call)> members = {
      {"ReadString", &TslBlob::ReadString},
      {"WriteString", &TslBlob::WriteString<false>},
      {"AppendString", &TslBlob::WriteString<true>},
      {"WriteBlob", &TslBlob::WriteBlob<false>},
      {"AppendBlob", &TslBlob::WriteBlob<true>},
      {"SetHex", &TslBlob::WriteDecoded<true, false>},
      {"AppendHex", &TslBlob::WriteDecoded<true, true>},
      {"SetBase64", &TslBlob::WriteDecoded<false, false>},
      {"AppendBase64", &TslBlob::WriteDecoded<false, true>},
      {"ToHex", &TslBlob::Encoded<BytesToHex>},
      {"ToBase64", &TslBlob::Encoded<BytesToBase64>},
      {"ReadFile", &TslBlob::ReadFile<false>},
      {"AppendFile", &TslBlob::ReadFile<true>},
      {"WriteFile", &TslBlob::WriteFile<false>},
      {"AppendToFile", &TslBlob::WriteFile<true>},
      {"Resize", &TslBlob::ChangeSize<&TslBlob::Resize>},
      {"Reserve", &TslBlob::ChangeSize<&TslBlob::Reserve>},
      {"Clear", &TslBlob::Clear},
      {"Skip", &TslBlob::Skip},
      {"Seek", &TslBlob::Seek},
      {"Fill", &TslBlob::Fill},
      {"Remove", &TslBlob::Remove},
      {"Copy", &TslBlob::Copy},
      {"Equals", &TslBlob::Equals},
      {"Find", &TslBlob::Find},
      {"Compress", &TslBlob::Compress},
      {"Decompress", &TslBlob::Decompress},
      {"Crc32", &TslBlob::Crc32}};
  // The attributes that can also be called as members; both forms end in GetAttribute, so they
  // can't disagree.
  static const std::map<std::string_view, std::string_view> attributesByCall = {
      {"Size", "size"},   {"Length", "size"},         {"Capacity", "capacity"},
      {"Tell", "offset"}, {"Remaining", "remaining"}, {"AtEnd", "atEnd"}};

  if (const auto member = members.find(name); member != members.end()) return (this->*member->second)(call);
  if (attributesByCall.contains(name)) return GetAttribute(attributesByCall.at(name), call.line);
  for (const NumericType& type : kNumericTypes) {
    // One type's name may end another's, so a suffix match alone isn't enough. "ReadSByte" first
    // matches "Byte" and leaves "ReadS", which is no verb, so the loop goes on to "SByte" and
    // finds "Read".
    if (!name.ends_with(type.name)) continue;
    const std::string_view verb = name.substr(0, name.size() - type.name.size());
    if (verb == "Read" || verb == "Peek") return ReadNumber(call, type, verb == "Peek");
    if (verb == "Write" || verb == "Append") return WriteNumber(call, type, verb == "Append");
  }
  return call.NoSuchMember();
}

TslPtr MakeBlob(Call call) {
  if (!call.Matches("|n?") || !(call.Number(0) >= 0)) return call.Error("Blob(size [,fillByte])");
  const TslPtr blob = new TslBlob(call.interp, call.line);
  // Fills the whole blob with the given byte, or with 0 when there is none. If memory runs out,
  // the script gets nothing, after the report.
  return static_cast<TslBlob&>(*blob).PutCopies(0, ToSize(call.Number(0)), ByteOf(call[1])) ? blob : nullptr;
}

constexpr char kNeedsArgument[] = "Blob: argument required";

template <bool kHex>
TslPtr BlobFromEncoded(Call call) {
  if (!call.Has(0)) return call.Error(kNeedsArgument);
  const std::optional<std::string> bytes = Decoded(call, kHex);
  return bytes ? NewBlobThing(call.interp, *bytes, call.line) : nullptr;
}

TslPtr BlobFromString(Call call) {
  return call.Has(0) ? NewBlobThing(call.interp, call.Text(0), call.line) : call.Error(kNeedsArgument);
}

TslPtr BlobFromFile(Call call) {
  if (!call.Has(0)) return call.Error(kNeedsArgument);
  // The same call is passed on, so the optional offset and count of ReadFile work here too.
  const TslPtr blob = new TslBlob(call.interp, call.line), read = blob->FunEval("ReadFile", call);
  // ReadFile gives nothing for bad arguments, 0 for a file that can't be opened and 1 only when
  // the whole range was read; a partial read therefore yields no blob.
  return read && read->ToDouble() == 1 ? blob : nullptr;
}

constexpr TslBuiltIn kBlobBuiltIns[] = {
    {"Blob", "Blob", MakeBlob},
    {"BlobFromHex", "BlobFromHex", BlobFromEncoded<true>},
    {"BlobFromBase64", "BlobFromBase64", BlobFromEncoded<false>},
    {"BlobFromString", "BlobFromString", BlobFromString},
    {"BlobFromFile", "BlobFromFile", BlobFromFile},
};

}  // namespace

TslPtr NewBlobThing(TslInterp& interp, std::string_view bytes, int line) {
  const TslPtr blob = new TslBlob(interp, line);
  return static_cast<TslBlob&>(*blob).Put(0, bytes) ? blob : nullptr;
}

std::optional<std::string_view> BlobBytes(const TslPtr& value) {
  // The kind is only a first filter, since a blob calls itself a list; the cast to the class tells
  // it from other lists.
  const TslBlob* blob = value.Is(KIND_LIST) ? value->Resolve().As<TslBlob>() : nullptr;
  return blob ? std::optional(blob->Bytes()) : std::nullopt;
}

void RegisterBlobBuiltIns(TslInterp& interp) { DefineBuiltIns(interp, kBlobBuiltIns); }
