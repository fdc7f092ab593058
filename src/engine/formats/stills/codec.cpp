/*
 * Runs the formats' decoders and encoders and turns their exceptions into a report and a null or
 * false result. A read loads the whole file and hands the decoder a view of it. A write passes
 * from EncodeFile through EncodeFileInParts to WriteThroughDraft, which lets WriteFileSafely
 * supply the draft's name. The ten-bit helpers convert between packed words and rows of samples.
 */
#include "engine/formats/stills/codec.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/base/files.h"

namespace stills {

// Catches every std::exception, so running out of memory in a decoder is also reported and gives
// null.
ImgPtr GuardedRead(const std::string& path, std::string_view caption, const std::function<ImgPtr()>& read) {
  try {
    return read();
  } catch (const std::exception& error) {
    ReportReadError(path, error.what(), caption);
    return nullptr;
  }
}

bool GuardedWrite(const std::string& path, std::string_view caption, const std::function<bool()>& write) {
  try {
    return write();
  } catch (const std::exception& error) {
    ReportWriteError(path, error.what(), caption);
    return false;
  }
}

ImgPtr DecodeFile(const std::string& path, const FetchOptions& options, std::string_view caption,
                  ImgPtr (*decode)(ByteView file, const FetchOptions& options)) {
  return GuardedRead(path, caption, [&] {
    const std::optional<std::string> bytes = ReadWholeFile(path);
    Require(bytes.has_value(), "Could not open file");
    // The view borrows `bytes`, which is gone once this returns, so a decoder must copy what its
    // image keeps.
    return decode(ByteView({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}), options);
  });
}

bool WriteThroughDraft(const std::string& path, const std::function<void(const std::string& draft)>& write,
                       std::string_view caption) {
  // Tells a failure that GuardedWrite has already reported from one of WriteFileSafely itself, so
  // that each failure is reported once.
  bool reported = false;
  const bool written = WriteFileSafely(path, [&](const std::string& draft) {
    reported = !GuardedWrite(path, caption, [&] {
      write(draft);
      return true;
    });
    return !reported;
  });
  if (!written && !reported) ReportWriteError(path, "Could not open output file", caption);
  return written;
}

bool EncodeFileInParts(const std::string& path, std::string_view caption, const std::function<std::string()>& encode,
                       const std::function<std::vector<FilePart>(const std::string& bytes)>& parts) {
  const auto write = [&](const std::string& draft) {
    // Opened before encoding, so a draft that can't be created fails without the work of `encode`.
    FilePtr file = OpenFile(draft, "wb");
    Require(file != nullptr, "Could not open output file");
    const std::string bytes = encode();
    size_t start = 0;
    const char* failure = "Error while writing image data";
    for (const FilePart& part : parts(bytes)) {
      // An end beyond the data is cut to its size: with 3000 bytes and parts ending at 2048 and
      // 5000, the writes are 2048 and 952 bytes, and nothing is left for the last one.
      const size_t end = std::min(part.end, bytes.size());
      failure = part.failure;
      // Each part goes to the disk before the next, so that a full disk is told of in the part where it filled.
      Require(end < start || (std::fwrite(bytes.data() + start, 1, end - start, file.get()) == end - start &&
                              std::fflush(file.get()) == 0),
              failure);
      // A part that ends before `start` writes nothing and mustn't move it back, or bytes would be
      // written twice.
      start = std::max(start, end);
    }
    // Writes what lies past the last part, under that part's message. Closing belongs to the test
    // because buffered data can still fail to reach the disk there.
    Require(std::fwrite(bytes.data() + start, 1, bytes.size() - start, file.get()) == bytes.size() - start &&
                CloseFile(std::move(file)),
            failure);
  };
  return WriteThroughDraft(path, write, caption);
}

bool EncodeFile(const std::string& path, std::string_view caption, const std::function<std::string()>& encode) {
  return EncodeFileInParts(path, caption, encode, [](const std::string& bytes) {
    return std::vector<FilePart>{{bytes.size(), "Error while writing image data"}};
  });
}

void PutTenBitRow(ImageAssembler& image, int y, const std::vector<uint32_t>& words) {
  // The depth is taken from the image itself, since the fetch options may have led to another than
  // the decoder asked for.
  if (image.Image()->Depth() == kDepth8) {
    std::vector<uint8_t> row(words.size() * 3);
    uint8_t* out = row.data();
    // Each shift brings the top 8 of a channel's 10 bits into the low byte, blue first:
    // 0xFFC00000, full red, gives 0, 0, 255.
    for (uint32_t word : words)
      for (int shift : {4, 14, 24}) *out++ = uint8_t(word >> shift);
    image.PutRow(y, row.data(), 3, ImageAssembler::Order::Bgr);
    return;
  }
  std::vector<uint16_t> row(words.size() * 4);
  uint16_t* out = row.data();
  // Repeats the top bits at the bottom so that the full range is reached: 1023 becomes 65535 and
  // 512 becomes 32800, where a plain shift would stop at 65472.
  const auto widen = [](uint32_t bits) { return uint16_t((bits & 1023) << 6 | (bits & 1023) >> 4); };
  for (uint32_t word : words) {
    out[0] = widen(word >> 22);
    out[1] = widen(word >> 12);
    out[2] = widen(word >> 2);
    out += 4;
  }
  image.PutRow(y, row.data(), 4);
}

void AppendTenBitRows(ByteSink& file, const ImgBuffer& image) {
  std::vector<uint16_t> row;
  std::vector<uint32_t> words(image.Width());
  for (int y = 0; y < image.Height(); ++y) {
    GetInterleavedRow(image, y, 3, row);
    // Dropping the low 6 bits exactly undoes the widening in PutTenBitRow: 32800 gives 512 again.
    // The lowest two bits of each word stay zero.
    for (size_t x = 0; x < words.size(); ++x)
      words[x] =
          uint32_t(row[3 * x] >> 6) << 22 | uint32_t(row[3 * x + 1] >> 6) << 12 | uint32_t(row[3 * x + 2] >> 6) << 2;
    file.Append(words);
  }
}

std::string FormatNow(const char* format, bool utc) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  utc ? gmtime_r(&now, &parts) : localtime_r(&now, &parts);
  char text[64];
  // strftime returns 0 when the result doesn't fit in the 64 bytes, which gives an empty string.
  return {text, std::strftime(text, sizeof text, format, &parts)};
}

}  // namespace stills
