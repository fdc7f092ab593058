/*
 * Writes a mesh's points, frame by frame, as a PC2 file or as a Maya cache with its XML
 * description. Both formats build each frame's bytes in a callback that WriteFrames calls in
 * ascending order, so only one frame is held at a time. The callback puts the file's header before
 * the first frame's bytes. PC2 numbers are little-endian, those of the Maya data big-endian.
 */
#include "engine/interchange/point_cache.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/base/strings.h"

using namespace std::string_literals;

namespace {

constexpr double kMayaTicksPerSecond = 6000;

// Copies the value's bytes as they lie in memory, so this and BigEndian rely on a little-endian
// machine.
template <class T>
std::string LittleEndian(T value) {
  return {reinterpret_cast<const char*>(&value), sizeof value};
}

template <class T>
std::string BigEndian(T value) {
  std::string bytes = LittleEndian(value);
  std::ranges::reverse(bytes);
  return bytes;
}

// Coordinates are narrowed to float, which makes 12 bytes a point.
std::string PointBytes(const std::vector<Vector>& points, std::string (*encode)(float)) {
  std::string bytes;
  for (const Vector& point : points) {
    for (int axis = 0; axis < 3; ++axis) bytes += encode(float(point[axis]));
  }
  return bytes;
}

// The head takes 16 bytes: a tag of four letters, four zeros and the size in eight bytes. The
// string suffix keeps the zeros from ending the literal.
std::string ChunkHead(const char* tag, size_t size) { return tag + "\0\0\0\0"s + BigEndian<uint64_t>(size); }

// The size in the head leaves out the padding. Unsigned negation gives the bytes missing to a
// multiple of 8: 5 bytes get 3 zeros, 8 get none.
std::string Chunk(const char* tag, const std::string& data) {
  return ChunkHead(tag, data.size()) + data + std::string(-data.size() % 8, '\0');
}

std::string Group(const std::string& contents) { return ChunkHead("FOR8", contents.size()) + contents; }

/// `bytesOf` gives nothing to abandon the file.
CacheWrite WriteFrames(const std::string& path, int first, int last,
                       const std::function<std::optional<std::string>(int)>& bytesOf) {
  // WriteFileSafely reports only success or failure, so these flags record how far the writing
  // came.
  bool opened = false, abandoned = false;
  const bool written = WriteFileSafely(path, [&](const std::string& temporary) {
    FilePtr file = OpenFile(temporary, "wb");
    if (!file) return false;
    opened = true;
    for (int frame = first; frame <= last; ++frame) {
      const std::optional<std::string> bytes = bytesOf(frame);
      // The comma sets the flag and then returns false.
      if (!bytes) return abandoned = true, false;
      std::fwrite(bytes->data(), 1, bytes->size(), file.get());
    }
    return CloseFile(std::move(file));
  });
  // Must be tested first, since an abandoned file has also been opened and would otherwise count
  // as not saved.
  if (abandoned) return CacheWrite::kCountChanged;
  return written ? CacheWrite::kWritten : opened ? CacheWrite::kNotSaved : CacheWrite::kNotOpened;
}

std::string AttributeText(std::string_view text) {
  std::string escaped;
  for (const char c : text) escaped += c == '"' || c == '&' || c == '<' ? StringPrintf("&#%d;", c) : std::string(1, c);
  return escaped;
}

}  // namespace

CacheWrite WritePc2Cache(const std::string& path, int firstFrame, int lastFrame, const PointsAtFrame& points) {
  size_t count = 0;
  return WriteFrames(path, firstFrame, lastFrame, [&](int frame) -> std::optional<std::string> {
    const std::vector<Vector> sample = points(frame);
    if (frame == firstFrame) count = sample.size();
    if (sample.empty() || sample.size() != count) return std::nullopt;
    std::string header;
    if (frame == firstFrame) {
      // The header is 32 bytes long: 12 of signature with its closing zero, then five numbers of 4
      // bytes. Frames 1 to 100 give a sample count of 100.
      header = "POINTCACHE2\0"s + LittleEndian<int32_t>(1) + LittleEndian(int32_t(sample.size())) +
               LittleEndian(float(firstFrame)) + LittleEndian(1.0f) + LittleEndian<int32_t>(lastFrame - firstFrame + 1);
    }
    return header + PointBytes(sample, LittleEndian<float>);
  });
}

CacheWrite WriteMayaCache(const std::string& path, const std::string& channel, int firstFrame, int lastFrame,
                          int frameOffset, double rate, const PointsAtFrame& points) {
  // Each time is rounded from the whole frame number, so errors don't add up: at 29.97 frames a
  // second, one frame is 200 ticks but 100 frames are 20020. The rate must not be zero.
  const auto ticks = [&](int frames) { return int32_t(std::lround(frames * kMayaTicksPerSecond / rate)); };
  const int32_t start = ticks(firstFrame + frameOffset), end = ticks(lastFrame + frameOffset);
  const auto frameBytes = [&](int frame) -> std::optional<std::string> {
    const std::vector<Vector> sample = points(frame);
    std::string header;
    if (frame == firstFrame) {
      header =
          Group("CACH" + Chunk("VRSN", "0.1\0"s) + Chunk("STIM", BigEndian(start)) + Chunk("ETIM", BigEndian(end)));
    }
    return header + Group("MYCH" + Chunk("TIME", BigEndian(ticks(frame + frameOffset))) +
                          Chunk("CHNM", channel + '\0') + Chunk("SIZE", BigEndian(int32_t(sample.size()))) +
                          Chunk("FVCA", PointBytes(sample, BigEndian<float>)));
  };
  const std::string description = StringPrintf(
      "<?xml version=\"1.0\"?>\n"
      "<Autodesk_Cache_File>\n"
      "  <cacheType Type=\"OneFile\" Format=\"mcx\"/>\n"
      "  <time Range=\"%d-%d\"/>\n"
      "  <cacheTimePerFrame TimePerFrame=\"%d\"/>\n"
      "  <cacheVersion Version=\"2.0\"/>\n"
      "  <Channels>\n"
      "    <channel0 ChannelName=\"%s\" ChannelType=\"FloatVectorArray\" ChannelInterpretation=\"positions\" "
      "SamplingType=\"Regular\" SamplingRate=\"%d\" StartTime=\"%d\" EndTime=\"%d\"/>\n"
      "  </Channels>\n"
      "</Autodesk_Cache_File>\n",
      start, end, ticks(1), AttributeText(channel).c_str(), ticks(1), start, end);
  // The data go first, so a failure there leaves the description untouched.
  const CacheWrite data = WriteFrames(ReplaceExtension(path, "mcx"), firstFrame, lastFrame, frameBytes);
  if (data != CacheWrite::kWritten) return data;
  // The range 0 to 0 makes WriteFrames ask for the text just once.
  return WriteFrames(path, 0, 0, [&](int) { return description; });
}
