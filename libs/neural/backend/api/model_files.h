// Finding and reading model files, plain or enciphered, shared by the kit and the backends.
//
// An enciphered file is the AES-128 (ECB) encipherment of: the payload length L (unsigned 64-bit little-endian),
// the payload, and zero bytes up to a multiple of 16. Its name is the plain name with ".bin" appended. The key is a
// setting, never built in: MORAVELLE_ML_MODEL_KEY, 32 hexadecimal digits; without it enciphered files can't be read.
#pragma once

#include "neural/backend/api/ml_exception.h"
#include "neural/backend/api/models_dirs.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ML::Util {

/// The whole content of a file opened with `mode`; a file that can't be opened fails with the error of the caller's
/// place. The kit's `readFile` and the model files of the kit and the backends all read through it.
inline std::string readWholeFile(const std::filesystem::path& path, std::ios::openmode mode = std::ios::binary,
                                 std::source_location where = std::source_location::current()) {
  std::ifstream stream(path, mode | std::ios::in | std::ios::ate);
  if (!stream)
    fail("Could not read file (for reading):" + path.string(), Exception::INTERNAL, Exception::PLUGIN, where);
  const auto size = static_cast<std::streamsize>(stream.tellg());
  std::string bytes(static_cast<size_t>(size), '\0');
  stream.seekg(0);
  stream.read(bytes.data(), size);
  return bytes;
}

/// Creates or truncates the file and writes the bytes; a file that can't be created fails with the error of the
/// caller's place. The kit's `writeBinaryFile` and enciphered model files write through it.
inline void writeWholeFile(const std::filesystem::path& path, const void* data, uint64_t size,
                           std::source_location where = std::source_location::current()) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  if (!stream)
    fail("could not open file (for writing): " + path.string(), Exception::INTERNAL, Exception::PLUGIN, where);
  stream.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace ML::Util

namespace ML::CryptoUtil {

/// The key from the setting, or nothing when it is unset or not 32 hexadecimal digits.
inline std::optional<std::array<unsigned char, 16>> key() {
  const char* text = std::getenv("MORAVELLE_ML_MODEL_KEY");
  if (!text || std::string(text).size() != 32) return std::nullopt;
  std::array<unsigned char, 16> bytes{};
  for (int i = 0; i < 16; ++i) {
    unsigned value = 0;
    for (int j = 0; j < 2; ++j) {
      const char c = text[2 * i + j];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    bytes[i] = static_cast<unsigned char>(value);
  }
  return bytes;
}

/// One AES-128 key schedule (FIPS-197), enciphering 16-byte blocks each on its own (ECB), without an initialisation
/// vector.
class Cipher {
 public:
  /// The first 16 bytes of `key` are the key; the length is not used (AES-128 only).
  Cipher(const unsigned char* key, uint64_t /*length*/)
      : encrypting_(Schedule(key, true)), decrypting_(Schedule(key, false)) {}

  /// `size` rounded up to a whole number of blocks; 0 stays 0.
  uint64_t getBufferSize(uint64_t size) const { return (size + 15) / 16 * 16; }
  /// The ceil(length / 16) blocks of `src`, in order, into `dst`, which holds getBufferSize(length) bytes. A last block
  /// that `src` holds only in part is taken with zeros after its bytes, so nothing past `length` is read.
  void encrypt(const unsigned char* src, unsigned char* dst, uint64_t length) const {
    Apply(*encrypting_, src, dst, length);
  }
  void decrypt(const unsigned char* src, unsigned char* dst, uint64_t length) const {
    Apply(*decrypting_, src, dst, length);
  }

 private:
  struct Free {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
  };
  using Context = std::unique_ptr<EVP_CIPHER_CTX, Free>;

  static Context Schedule(const unsigned char* key, bool encrypt) {
    Context context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
      throw std::runtime_error("AES-128 cipher could not be set up");
    return context;
  }

  static void Apply(EVP_CIPHER_CTX& context, const unsigned char* src, unsigned char* dst, uint64_t length) {
    const uint64_t whole = length / 16 * 16;
    int written = 0;
    for (uint64_t done = 0; done < whole;) {
      const int part = static_cast<int>(std::min<uint64_t>(whole - done, uint64_t{1} << 30));
      if (EVP_CipherUpdate(&context, dst + done, &written, src + done, part) != 1 || written != part)
        throw std::runtime_error("AES-128 cipher failed");
      done += static_cast<uint64_t>(part);
    }
    if (whole == length) return;
    unsigned char last[16] = {};
    std::memcpy(last, src + whole, static_cast<size_t>(length - whole));
    if (EVP_CipherUpdate(&context, dst + whole, &written, last, 16) != 1 || written != 16)
      throw std::runtime_error("AES-128 cipher failed");
  }

  Context encrypting_, decrypting_;
};

inline std::filesystem::path getEncryptedPath(const std::filesystem::path& path) {
  std::filesystem::path result = path;
  result += ".bin";
  return result;
}

inline std::string readEncryptedBinaryFile(const std::filesystem::path& path) {
  const auto cipherKey = key();
  if (!cipherKey) throw std::runtime_error("No key for enciphered model files is set (MORAVELLE_ML_MODEL_KEY)");
  const std::string cipher = Util::readWholeFile(path);
  if (cipher.size() % 16 != 0)
    throw std::runtime_error("enciphered file is not a whole number of blocks: " + path.string());
  std::string plain(cipher.size(), '\0');
  Cipher(cipherKey->data(), cipherKey->size())
      .decrypt(reinterpret_cast<const unsigned char*>(cipher.data()), reinterpret_cast<unsigned char*>(plain.data()),
               cipher.size());
  if (plain.size() < 8) throw std::out_of_range("enciphered file shorter than its length field: " + path.string());
  uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = length * 256 + static_cast<unsigned char>(plain[i]);
  return plain.substr(8, std::min<uint64_t>(length, plain.size() - 8));
}

inline void writeEncryptedBinaryFile(const std::filesystem::path& plainPath, const std::string& data) {
  const auto cipherKey = key();
  if (!cipherKey) throw std::runtime_error("No key for enciphered model files is set (MORAVELLE_ML_MODEL_KEY)");
  const Cipher cipherOf(cipherKey->data(), cipherKey->size());
  std::string plain(cipherOf.getBufferSize(data.size() + 8), '\0');
  uint64_t length = data.size();
  for (int i = 0; i < 8; ++i, length >>= 8) plain[i] = static_cast<char>(length & 0xff);
  plain.replace(8, data.size(), data);
  std::string cipher(plain.size(), '\0');
  cipherOf.encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                   reinterpret_cast<unsigned char*>(cipher.data()), plain.size());
  Util::writeWholeFile(getEncryptedPath(plainPath), cipher.data(), cipher.size());
}

inline bool isRegularFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

inline bool fileExistsFallbackEncrypted(const std::filesystem::path& path) {
  return isRegularFile(path) || isRegularFile(getEncryptedPath(path));
}

inline std::string readBinaryFileFallbackEncrypted(const std::filesystem::path& path) {
  if (isRegularFile(path)) return Util::readWholeFile(path);
  const auto enciphered = getEncryptedPath(path);
  if (isRegularFile(enciphered)) return readEncryptedBinaryFile(enciphered);
  Util::fail("Could not load file or encrypted fallback: " + path.string() + " - or - " + enciphered.string(),
             Exception::HOST);
}

inline std::string readBinaryFileFallbackEncrypted(const std::vector<std::filesystem::path>& folders,
                                                   const std::string& name) {
  std::string list;
  for (const auto& folder : folders) {
    try {
      return readBinaryFileFallbackEncrypted(folder / name);
    } catch (...) {
    }
    list += (list.empty() ? "" : ", ") + folder.string();
  }
  Util::fail("Could not load '" + name + "' from dirs: [" + list + "]", Exception::HOST);
}

}  // namespace ML::CryptoUtil
