// The stream between the main program and a frame host: fixed headers in the machine's byte order, texts that count
// their NUL, and pixels inline or in blocks of a shared-memory pool. Both ends use these definitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace framewire {

/// Request codes; a reply carries the code of the request it answers.
enum Command : int32_t {
  kStop = 0,
  kConfigure = 2,
  kOpen = 3,
  kClose = 4,
  kGetFrame = 5,
  kReadStill = 6,
  kShareMemory = 7,
  kFreeRemBlocks = 8,
};
/// Codes that no side may send: 1 and 20 to 23.
inline bool IsReservedCommand(int32_t command) { return command == 1 || (command >= 20 && command <= 23); }

inline constexpr int kMaxSlots = 32;
inline constexpr int kNoClip = -2;
inline constexpr int kMaxText = 10000;  // bytes of a text, its NUL included
inline constexpr int kMaxMetadataPairs = 10000;
inline constexpr int kBufferSize = 4096;
inline constexpr int kAlphaFlag = 0x100;
inline constexpr int kFormatMask = 0x3F;
/// The identifier that a host started by hand, without "-l", goes by, and its port.
inline constexpr char kDefaultIdentifier[] = "hearme";
inline constexpr int kDefaultPort = 55500;

/// Wire pixel formats, rows top to bottom and packed.
enum WireFormat : int16_t { kBgr8 = 0, kBgr16 = 1, kRgbHalf = 2, kRgbFloat = 3 };
/// 3, 6 or 12; 0 for a code that is no wire format.
int WireBytesPerPixel(int format);

struct RequestHeader {
  int32_t command = 0;
  int32_t slot = -1;  // 0-31, or -1 when no reply is wanted
  int32_t clip = kNoClip;
  int32_t argument = -1;
};
static_assert(sizeof(RequestHeader) == 16);

struct ReplyHeader {
  int32_t command = 0;
  int32_t textLength = 0;  // with its NUL; 0 without text
  int32_t slot = -1;
  int32_t clip = -1;
  int32_t argument = -1;
  int16_t format = -1;  // WireFormat, plus kAlphaFlag when an alpha plane follows; -1 without image
  int16_t depth = -1;   // the storage depth asked for; -1 the wire format's own
  int32_t width = 0;
  int32_t height = 0;
  int32_t blockCount = 0;
  int32_t metaCount = 0;
};
static_assert(sizeof(ReplyHeader) == 40);

/// Follows the header of every reply to kOpen.
struct OpenRecord {
  int32_t frameCount = 0;
  float pixelAspect = 1;  // of the whole picture as displayed
  float frameRate = 1;
};
static_assert(sizeof(OpenRecord) == 12);

/// Sent with every frame request, the bytes of the main program's fetch options.
struct FrameRequestParams {
  int32_t readMode = 0;
  int32_t depth = -1;  // -1 as delivered, 0 8-bit, 1 16-bit, 2 half float, 3 float
  double exposure = 0;
};
static_assert(sizeof(FrameRequestParams) == 16);

/// How the rows of a frame lie in pool blocks: rows never straddle a block, and the alpha rows start in a block of
/// their own after the colour rows.
struct BlockLayout {
  int colourRowsPerBlock = 0;
  int colourBlocks = 0;
  int alphaRowsPerBlock = 0;
  int alphaBlocks = 0;
  int Total() const { return colourBlocks + alphaBlocks; }
};
/// Nothing when a row is larger than a block or the frame needs more blocks than the pool has.
std::optional<BlockLayout> LayoutInBlocks(int width, int height, int bytesPerPixel, bool alpha, int64_t blockSize,
                                          int64_t blockCount);

/// One side's end of the stream: a send buffer that gathers the pieces of one message, and exact reads. Sending and
/// receiving may run on two threads; the sends of one message must be serialised by the caller.
class WireStream {
 public:
  explicit WireStream(int socket = -1) : socket_(socket) {}
  int Socket() const { return socket_; }
  void SetSocket(int socket) { socket_ = socket; }

  /// Appends bytes, flushing first when they would not fit; more than a buffer's worth goes out directly.
  bool Queue(const void* data, size_t size);
  bool QueueInt(int32_t value) { return Queue(&value, sizeof value); }
  /// The length with the NUL, then the text and the NUL.
  bool QueueText(std::string_view text);
  /// Sends what is buffered. The buffer is empty afterwards even when the send failed.
  bool Flush();

  /// False when the peer closed or a read failed before `size` bytes came.
  bool Read(void* data, size_t size);
  bool ReadInt(int32_t& value) { return Read(&value, sizeof value); }
  /// A text payload of 1 to kMaxText bytes ending in NUL; nothing on a short read or any other length.
  std::optional<std::string> ReadText(std::string* why = nullptr);

 private:
  int socket_;
  char buffer_[kBufferSize];
  int fill_ = 0;
};

/// The shared-memory object names that the main program makes: "/MrvI" and 16 hex digits.
std::string SharedFrameMemoryName(uint64_t stamp);

}  // namespace framewire
