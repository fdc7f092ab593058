/*
 * Enciphers a payload on its way into a C stream and deciphers it on the way back, behind a header
 * that bypasses the cipher. open settles the direction, the key and the position after the header;
 * write and read then pass through one cipher context, whose chaining runs from block to block, so
 * payload bytes must come in file order. A write error stays set until the next open, and close
 * reports whether everything went out.
 */
#include "tevra/base/encrypted_file.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "tevra/base/settings.h"

namespace Dlm {

namespace {
constexpr uint8_t kMagic[8] = {0x45, 0xA2, 0x4B, 0xC9, 0xF2, 0x08, 0x3C, 0x73};
constexpr char kTag[8] = {'V', 'e', 'l', 'k', 'a', 'r', 'o', 's'};
constexpr uint64_t kWrittenVersion = 2;
constexpr size_t kBlock = 16;

// Version 1 has the magic alone before the payload; from version 2 the tag and the version follow
// it, so 8 + 8 + 8 = 24 bytes.
uint64_t headerLength(uint64_t keyVersion) { return keyVersion < 2 ? 8 : 24; }
}  // namespace

// AES-CBC with no padding: the stream is whole blocks, the last one filled with zero bytes by the writer.
struct EncryptedFile::Cipher {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  uint64_t fed = 0;  // plain bytes handed to the cipher so far (writing)
  ~Cipher() { EVP_CIPHER_CTX_free(context); }
  bool start(const std::vector<uint8_t>& key, bool encrypt) {
    // The key's length picks the cipher. Anything but 16 bytes is used as a 32-byte key, which is
    // why setKeyVersion checks the size first.
    const EVP_CIPHER* kind = key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    const uint8_t zeroChain[16] = {};
    fed = 0;
    if (EVP_CipherInit_ex(context, kind, nullptr, key.data(), zeroChain, encrypt ? 1 : 0) != 1) return false;
    // No final call is made on the context. With padding on, OpenSSL would hold back the last
    // whole block when deciphering, so it must be off for update to give out every whole block.
    EVP_CIPHER_CTX_set_padding(context, 0);
    return true;
  }
  bool update(const uint8_t* in, size_t count, std::vector<uint8_t>& out) {
    out.resize(count + 16);
    int produced = 0;
    if (count && EVP_CipherUpdate(context, out.data(), &produced, in, static_cast<int>(count)) != 1) return false;
    out.resize(static_cast<size_t>(produced));
    fed += count;
    return true;
  }
};

EncryptedFile::EncryptedFile() : EncryptedFile(Settings::programCacheKey(16), Settings::programCacheKey(32)) {}

EncryptedFile::EncryptedFile(std::vector<uint8_t> key16, std::vector<uint8_t> key32)
    : cipher_(std::make_unique<Cipher>()), key16_(std::move(key16)), key32_(std::move(key32)) {}

EncryptedFile::~EncryptedFile() { close(); }

bool EncryptedFile::setKeyVersion(uint64_t version, bool encrypt) {
  keyVersion_ = version;
  const std::vector<uint8_t>& key = version < 2 ? key16_ : key32_;
  if (key.size() != (version < 2 ? 16u : 32u)) return false;
  return cipher_->start(key, encrypt);
}

bool EncryptedFile::open(Mode mode) {
  if (file_ || path_.empty()) return false;
  encrypting_ = mode == Mode::Write;
  failed_ = false;
  pending_.clear(), plain_.clear();
  file_ = std::fopen(path_.c_str(), encrypting_ ? "wb" : "rb");
  if (!file_) return false;
  bool ok;
  if (encrypting_) {
    uint8_t version[8];
    for (int i = 0; i < 8; ++i) version[i] = static_cast<uint8_t>(kWrittenVersion >> (8 * i));
    // The key comes first, so a key of the wrong size fails before any header byte is written. The
    // header leaves fed at 0, which keeps the padding count to the payload alone.
    ok = setKeyVersion(kWrittenVersion, true) && writeRaw(kMagic, 8) && writeRaw(kTag, 8) && writeRaw(version, 8);
  } else {
    ok = readHeader();
  }
  if (!ok) {
    encrypting_ = false;  // nothing more to write
    close();
  }
  return ok;
}

bool EncryptedFile::readHeader() {
  uint8_t bytes[8];
  if (std::fread(bytes, 1, 8, file_) != 8 || std::memcmp(bytes, kMagic, 8) != 0) return false;
  const long afterMagic = std::ftell(file_);
  // A short read counts as a missing tag too: the stream goes back to offset 8, and the bytes just
  // tried as a tag are read again as ciphertext.
  if (std::fread(bytes, 1, 8, file_) != 8 || std::memcmp(bytes, kTag, 8) != 0) {
    // The older layout: ciphertext right after the magic, under the 16-byte key.
    std::fseek(file_, afterMagic, SEEK_SET);
    return setKeyVersion(1, false);
  }
  if (std::fread(bytes, 1, 8, file_) != 8) return false;
  uint64_t version = 0;
  for (int i = 0; i < 8; ++i) version |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return setKeyVersion(version, false);
}

bool EncryptedFile::writeRaw(const void* bytes, size_t count) {
  if (failed_ || std::fwrite(bytes, 1, count, file_) != count) failed_ = true;
  return !failed_;
}

bool EncryptedFile::write(const void* bytes, size_t count) {
  if (!file_ || !encrypting_) return false;
  std::vector<uint8_t> out;
  if (!cipher_->update(static_cast<const uint8_t*>(bytes), count, out)) failed_ = true;
  return !failed_ && writeRaw(out.data(), out.size());
}

bool EncryptedFile::flushEnd() {
  if (!encrypting_ || !file_) return true;
  // After 20 payload bytes, 16 have gone out and 4 sit in the cipher; 12 zeros complete the second
  // block and bring fed to 32, so a second call adds nothing.
  const size_t partial = cipher_->fed % 16;
  if (partial == 0) return !failed_;
  const uint8_t zeros[16] = {};
  return write(zeros, 16 - partial);
}

bool EncryptedFile::close() {
  if (!file_) return false;
  // Must run while encrypting_ is set and the file is open, since write refuses otherwise.
  const bool flushed = flushEnd();
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  encrypting_ = false;
  return flushed && closed && !failed_;
}

bool EncryptedFile::seek(uint64_t position) {
  if (!file_) return false;
  const bool flushed = flushEnd();
  const uint64_t at = position + headerLength(keyVersion_);
  return std::fseek(file_, static_cast<long>(at), SEEK_SET) == 0 && flushed;
}

int64_t EncryptedFile::bytesAvailable() const {
  if (!file_) return 0;
  const int64_t held = static_cast<int64_t>(encrypting_ ? cipher_->fed % kBlock : pending_.size() + plain_.size());
  const long at = std::ftell(file_);
  if (at < 0 || std::fseek(file_, 0, SEEK_END) != 0) return held;
  const long end = std::ftell(file_);
  std::fseek(file_, at, SEEK_SET);
  // With 32 payload bytes in a version 2 file, a first read of 10 deciphers one block: 6 bytes are
  // held and 16 remain in the file, so the result is 22.
  return held + std::max<int64_t>(0, end - at);
}

// Only whole blocks go to the cipher: the enciphered bytes of a block not yet whole wait in `pending_`, and what is
// deciphered beyond the caller's capacity waits in `plain_` for the next call.
int64_t EncryptedFile::read(void* buffer, size_t capacity) {
  if (!file_ || encrypting_) return -1;
  while (plain_.size() < capacity) {
    // Rounded up to whole blocks: a capacity of 20 with nothing held asks for 32 bytes, and the 12
    // beyond the capacity stay in plain_.
    const size_t wanted = (capacity - plain_.size() + kBlock - 1) / kBlock * kBlock;
    const size_t before = pending_.size();
    pending_.resize(before + wanted);
    const size_t got = std::fread(pending_.data() + before, 1, wanted, file_);
    pending_.resize(before + got);
    if (got == 0 && std::ferror(file_)) return -1;
    const size_t whole = pending_.size() / kBlock * kBlock;
    std::vector<uint8_t> plain;
    if (!cipher_->update(pending_.data(), whole, plain)) return -1;
    plain_.insert(plain_.end(), plain.begin(), plain.end());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
    if (got < wanted) {
      if (std::ferror(file_)) return -1;
      // A file cut off inside a block: its k bytes are deciphered as the start of a zero-filled block.
      if (!pending_.empty()) {
        const size_t k = pending_.size();
        pending_.resize(kBlock, 0);
        if (!cipher_->update(pending_.data(), kBlock, plain)) return -1;
        plain_.insert(plain_.end(), plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(k));
        pending_.clear();
      }
      break;
    }
  }
  const size_t delivered = std::min(capacity, plain_.size());
  if (delivered) std::memcpy(buffer, plain_.data(), delivered);
  plain_.erase(plain_.begin(), plain_.begin() + static_cast<std::ptrdiff_t>(delivered));
  return static_cast<int64_t>(delivered);
}

std::vector<uint8_t> EncryptedFile::readAll() {
  std::vector<uint8_t> all;
  uint8_t chunk[4096];
  for (;;) {
    const int64_t got = read(chunk, sizeof chunk);
    // An error discards what was gathered, so the caller gets the same empty result as for an
    // empty payload.
    if (got < 0) return {};
    if (got == 0) break;
    all.insert(all.end(), chunk, chunk + got);
  }
  return all;
}

}  // namespace Dlm
