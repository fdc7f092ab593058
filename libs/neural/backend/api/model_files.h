// Finding and reading model files, plain or enciphered, shared by the kit and the backends.
//
// An enciphered file is the AES-128 (ECB) encipherment of: the payload length L (unsigned 64-bit little-endian),
// the payload, and zero bytes up to a multiple of 16. Its name is the plain name with ".bin" appended. The key is a
// setting, never built in: MORAVELLE_ML_MODEL_KEY, 32 hexadecimal digits; without it enciphered files can't be read.
#pragma once

#include "neural/backend/api/ml_exception.h"
#include "neural/backend/api/models_dirs.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace ML::Util {

/// The whole content of a file; throws std::runtime_error when it can't be read.
inline std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary | std::ios::ate);
  if (!stream) throw std::runtime_error("Could not open file: " + path.string());
  const auto size = static_cast<std::streamsize>(stream.tellg());
  std::string bytes(static_cast<size_t>(size), '\0');
  stream.seekg(0);
  if (!stream.read(bytes.data(), size)) throw std::runtime_error("Could not read file: " + path.string());
  return bytes;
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

/// AES-128 over whole 16-byte blocks, each on its own (ECB).
inline std::string applyCipher(const std::string& input, const std::array<unsigned char, 16>& key, bool encrypt) {
  if (input.size() % 16 != 0) throw std::runtime_error("enciphered data is not a whole number of blocks");
  std::string output(input.size() + 16, '\0');
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int written = 0, last = 0;
  const bool ok =
      context && EVP_CipherInit_ex(context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
      EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(output.data()), &written,
                       reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size())) == 1 &&
      EVP_CipherFinal_ex(context, reinterpret_cast<unsigned char*>(output.data()) + written, &last) == 1;
  EVP_CIPHER_CTX_free(context);
  if (!ok) throw std::runtime_error("AES-128 cipher failed");
  output.resize(static_cast<size_t>(written + last));
  return output;
}

inline std::filesystem::path getEncryptedPath(const std::filesystem::path& path) {
  std::filesystem::path result = path;
  result += ".bin";
  return result;
}

inline std::string readEncryptedBinaryFile(const std::filesystem::path& path) {
  const auto cipherKey = key();
  if (!cipherKey) throw std::runtime_error("No key for enciphered model files is set (MORAVELLE_ML_MODEL_KEY)");
  const std::string plain = applyCipher(Util::readWholeFile(path), *cipherKey, false);
  if (plain.size() < 8) throw std::out_of_range("enciphered file shorter than its length field: " + path.string());
  uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = length * 256 + static_cast<unsigned char>(plain[i]);
  return plain.substr(8, std::min<uint64_t>(length, plain.size() - 8));
}

inline void writeEncryptedBinaryFile(const std::filesystem::path& plainPath, const std::string& data) {
  const auto cipherKey = key();
  if (!cipherKey) throw std::runtime_error("No key for enciphered model files is set (MORAVELLE_ML_MODEL_KEY)");
  std::string plain((data.size() + 8 + 15) / 16 * 16, '\0');
  uint64_t length = data.size();
  for (int i = 0; i < 8; ++i, length >>= 8) plain[i] = static_cast<char>(length & 0xff);
  plain.replace(8, data.size(), data);
  const std::string cipher = applyCipher(plain, *cipherKey, true);
  std::ofstream stream(getEncryptedPath(plainPath), std::ios::binary | std::ios::trunc);
  if (!stream.write(cipher.data(), static_cast<std::streamsize>(cipher.size())))
    throw std::runtime_error("Could not write file: " + getEncryptedPath(plainPath).string());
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
