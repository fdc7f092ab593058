#include "tevra/base/encrypted_file.h"

#include <openssl/evp.h>

#include <cstring>

#include "tevra/base/settings.h"

namespace Dlm {

namespace {
constexpr uint8_t kMagic[8] = {0x45, 0xA2, 0x4B, 0xC9, 0xF2, 0x08, 0x3C, 0x73};
constexpr char kTag[8] = {'V', 'e', 'l', 'k', 'a', 'r', 'o', 's'};
constexpr uint64_t kWrittenVersion = 2;
}  // namespace

// AES-CBC with no padding: the stream is whole blocks, the last one filled with zero bytes by the writer.
struct EncryptedFile::Cipher {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  uint64_t fed = 0;  // plain bytes handed to the cipher so far (writing)
  ~Cipher() { EVP_CIPHER_CTX_free(context); }
  bool start(const std::vector<uint8_t>& key, bool encrypt) {
    const EVP_CIPHER* kind = key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    const uint8_t zeroChain[16] = {};
    fed = 0;
    if (EVP_CipherInit_ex(context, kind, nullptr, key.data(), zeroChain, encrypt ? 1 : 0) != 1) return false;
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
  file_ = std::fopen(path_.c_str(), encrypting_ ? "wb" : "rb");
  if (!file_) return false;
  bool ok;
  if (encrypting_) {
    uint8_t version[8];
    for (int i = 0; i < 8; ++i) version[i] = static_cast<uint8_t>(kWrittenVersion >> (8 * i));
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
  const size_t partial = cipher_->fed % 16;
  if (partial == 0) return !failed_;
  const uint8_t zeros[16] = {};
  return write(zeros, 16 - partial);
}

bool EncryptedFile::close() {
  if (!file_) return false;
  const bool flushed = flushEnd();
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  encrypting_ = false;
  return flushed && closed && !failed_;
}

int64_t EncryptedFile::read(void* buffer, size_t capacity) {
  if (!file_ || encrypting_) return -1;
  std::vector<uint8_t> raw(capacity);
  const size_t got = std::fread(raw.data(), 1, capacity, file_);
  if (got == 0) return std::ferror(file_) ? -1 : 0;
  std::vector<uint8_t> plain;
  if (!cipher_->update(raw.data(), got, plain)) return -1;
  std::memcpy(buffer, plain.data(), plain.size());
  return static_cast<int64_t>(plain.size());
}

std::vector<uint8_t> EncryptedFile::readAll() {
  std::vector<uint8_t> all;
  uint8_t chunk[4096];
  for (;;) {
    const int64_t got = read(chunk, sizeof chunk);
    if (got < 0) return {};
    if (got == 0 && std::feof(file_)) break;
    all.insert(all.end(), chunk, chunk + got);
  }
  return all;
}

}  // namespace Dlm
