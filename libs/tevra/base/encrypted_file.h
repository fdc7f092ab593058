// A file that reads and writes like an ordinary one but stores its payload enciphered with AES-CBC behind a short
// header. It is sequential (from the start of the payload to its end), has no integrity check and cannot tell a
// wrong key from the right one. The OpenCL program cache keeps its compiled programs in such files.
//
// Layout: magic 45 A2 4B C9 F2 08 3C 73, the tag "Velkaros", the key version as 8 little-endian bytes (2), then
// the payload padded with zero bytes to a multiple of 16, AES-256-CBC with a zero initial chaining value. A reader
// also takes the older layout (the magic, then AES-128-CBC ciphertext). The payload's length is not stored: a
// reader gets the padding too.
//
// The engine's base library is written on the standard library alone, so this is a file of its own over `std::FILE`
// rather than a device of an application framework.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Dlm {

class EncryptedFile {
 public:
  enum class Mode { Read, Write };

  /// Keys of 16 bytes (version 1) and 32 bytes (version 2); by default those of the settings store.
  EncryptedFile();
  EncryptedFile(std::vector<uint8_t> key16, std::vector<uint8_t> key32);
  ~EncryptedFile();
  EncryptedFile(const EncryptedFile&) = delete;
  EncryptedFile& operator=(const EncryptedFile&) = delete;

  void setFileName(std::string path) { path_ = std::move(path); }
  /// Writing writes the header; reading reads and checks it. False, closed, when the file or header fails.
  bool open(Mode mode);
  /// A writer writes its last incomplete block first. False when the file was not open or a write failed.
  bool close();
  bool isOpen() const { return file_ != nullptr; }

  /// Enciphers and writes; false when the file refuses the bytes.
  bool write(const void* bytes, size_t count);
  /// Deciphers up to `capacity` bytes; the count delivered, 0 at the end, -1 on a read error. A file cut off inside
  /// a block still delivers the bytes of that block it holds; their values are meaningless.
  int64_t read(void* buffer, size_t capacity);
  std::vector<uint8_t> readAll();
  uint64_t keyVersion() const { return keyVersion_; }
  /// Goes to a payload position (the header is skipped); a writer first writes its last incomplete block. The
  /// cipher's chain is not reset: files are read and written from their start to their end.
  bool seek(uint64_t position);
  /// The bytes the device holds (a writer's incomplete block, a reader's undelivered bytes) and those after the
  /// file's position.
  int64_t bytesAvailable() const;

 private:
  struct Cipher;
  bool readHeader();
  bool flushEnd();
  bool writeRaw(const void* bytes, size_t count);
  bool setKeyVersion(uint64_t version, bool encrypt);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<Cipher> cipher_;
  std::vector<uint8_t> key16_, key32_;
  std::vector<uint8_t> pending_;  ///< reading: 0 to 15 enciphered bytes of a block not yet whole
  std::vector<uint8_t> plain_;    ///< reading: deciphered bytes not yet delivered
  bool encrypting_ = false;
  bool failed_ = false;
  uint64_t keyVersion_ = 0;
};

}  // namespace Dlm
