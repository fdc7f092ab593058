/*
 * Turns bytes into hexadecimal or base64 text and back, and packs and unpacks zlib streams. Encode
 * and Decode serve both notations, given an alphabet and the bits that a digit holds; the
 * functions around them deal with letter case, padding and alternative digits. The zlib functions
 * set up a stream, let Pump drive it and then release it with the matching end call. No state
 * outlives a call.
 */
#include "script/lang/builtins/byte_codecs.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <new>

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kBase64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Encode(std::string_view bytes, std::string_view digits, int bitsPerDigit) {
  std::string text;
  uint32_t bits = 0;
  int pending = 0;
  for (const uint8_t byte : bytes) {
    bits = bits << 8 | byte;
    // The low `pending` bits still wait to be written. The modulo masks off older ones, which
    // needs an alphabet whose size is a power of two. In base64 the byte 4d gives 010011, digit 19
    // or T, and leaves 01.
    for (pending += 8; pending >= bitsPerDigit;) text += digits[(bits >> (pending -= bitsPerDigit)) % digits.size()];
  }
  // Zeros fill the last digit from the right: 01 becomes 010000, digit 16, so 4d ends as TQ.
  if (pending) text += digits[(bits << (bitsPerDigit - pending)) % digits.size()];
  return text;
}

std::optional<std::string> Decode(std::string_view text, std::string_view digits, int bitsPerDigit) {
  std::string bytes;
  uint32_t bits = 0;
  int pending = 0;
  for (const char c : text) {
    if (uint8_t(c) <= ' ') continue;
    const size_t value = digits.find(c);
    if (value == digits.npos) return std::nullopt;
    bits = bits << bitsPerDigit | value;
    if ((pending += bitsPerDigit) >= 8) bytes += char(bits >> (pending -= 8));
  }
  // Leftover bits short of a digit are filling and are dropped. A whole digit left over, as after
  // the c of hexadecimal "abc", makes the text invalid.
  return pending < bitsPerDigit ? std::optional(bytes) : std::nullopt;
}

/// Runs deflate or inflate to the end of its stream. zlib's counts have 32 bits, so the input goes in pieces.
Inflated Pump(z_stream& stream, int (*step)(z_streamp, int), int lastFlush, std::string_view input, size_t limit) {
  Inflated result;
  std::string output;
  char buffer[65536];
  int status = Z_OK;
  try {
    // The limit is tested between buffers, so the output may pass it by up to 65,536 bytes before
    // the loop stops. Truncated input ends the loop too, as zlib then returns Z_BUF_ERROR.
    while (status == Z_OK && output.size() <= limit) {
      if (stream.avail_in == 0) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = uInt(std::min<size_t>(input.size(), 1 << 30));
        input.remove_prefix(stream.avail_in);
      }
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      // Z_FINISH promises deflate that no more input follows, so it has to wait until the last
      // piece is handed over.
      status = step(&stream, input.empty() ? lastFlush : Z_NO_FLUSH);
      output.append(buffer, sizeof buffer - stream.avail_out);
    }
  } catch (const std::bad_alloc&) {
    status = Z_MEM_ERROR;
  }
  const bool tooLarge = output.size() > limit;
  result.outOfMemory = status == Z_MEM_ERROR || tooLarge;
  if (status == Z_STREAM_END && !tooLarge) result.bytes = std::move(output);
  return result;
}

}  // namespace

std::string BytesToHex(std::string_view bytes) { return Encode(bytes, kHexDigits, 4); }

std::optional<std::string> HexToBytes(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = char(std::tolower(uint8_t(c)));
  return Decode(lower, kHexDigits, 4);
}

std::string BytesToBase64(std::string_view bytes) {
  std::string text = Encode(bytes, kBase64Digits, 6);
  text.resize((text.size() + 3) / 4 * 4, '=');
  return text;
}

std::optional<std::string> Base64ToBytes(std::string_view text) {
  std::string standard(text);
  while (!standard.empty() && (standard.back() == '=' || uint8_t(standard.back()) <= ' ')) standard.pop_back();
  std::ranges::replace(standard, '-', '+');
  std::ranges::replace(standard, '_', '/');
  return Decode(standard, kBase64Digits, 6);
}

std::optional<std::string> DeflateBytes(std::string_view bytes, int level) {
  z_stream stream{};
  if (deflateInit(&stream, level) != Z_OK) return std::nullopt;
  Inflated result = Pump(stream, deflate, Z_FINISH, bytes, SIZE_MAX);
  deflateEnd(&stream);
  return std::move(result.bytes);
}

Inflated InflateBytes(std::string_view bytes, size_t limit) {
  z_stream stream{};
  if (const int status = inflateInit(&stream); status != Z_OK) return {.outOfMemory = status == Z_MEM_ERROR};
  Inflated result = Pump(stream, inflate, Z_NO_FLUSH, bytes, limit);
  inflateEnd(&stream);
  return result;
}
