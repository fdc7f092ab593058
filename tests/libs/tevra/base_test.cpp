/*
 * Checks the engine's base services against outside references and against what they stored
 * themselves: SHA-1 hashing, the encrypted cache file, the settings store, the home-folder lookup,
 * the logger and the image dumper. Many tests write into the folder that HOME names and read the
 * result back, so an encrypted file must be closed, by the end of its block, before it is read.
 * Settings and the log manager are shared by the whole process: a reload drops what is only in
 * memory, and tests that configure the manager restart it first. Reporters are local objects,
 * detached before their test ends.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kyrrel/image/image_io.h"
#include "kyrrel/linalg/bit_array.h"
#include "test_host.h"
#include "tevra/base/encrypted_file.h"
#include "tevra/base/hash.h"
#include "tevra/base/image_dumper.h"
#include "tevra/base/logger.h"
#include "tevra/base/product.h"
#include "tevra/base/settings.h"

namespace {

// HOME must be set when this is called, since a string cannot be built from a null pointer; the
// tests that unset HOME do not call it meanwhile.
std::string TempPath(const char* name) { return std::string(std::getenv("HOME")) + "/" + name; }

// sha1sum prints 40 hex digits before the file name, and only those are read. If the pipe cannot
// be opened or the command prints nothing, the text is empty and the comparison with a digest
// fails.
std::string Sha1sumOf(const std::string& path) {
  const std::string command = "sha1sum '" + path + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  char text[41] = {};
  const size_t got = pipe ? std::fread(text, 1, 40, pipe) : 0;
  if (pipe) pclose(pipe);
  return std::string(text, got);
}

TEST(TevraHash, AgreesWithSha1sumWhetherFedAtOnceOrInPieces) {
  std::mt19937 random(7);
  // SHA-1 works in blocks of 64 bytes and appends at least 9 bytes: 55 is the largest size that
  // still fits one block (55 + 1 + 8 = 64), and 64 fills a block so that the padding needs
  // another.
  for (size_t size : {0u, 3u, 55u, 64u, 1000u, 100000u}) {
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    const std::string path = TempPath("data.bin");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    Dlm::HashSHA1 whole, pieces;
    whole.addData(data.data(), data.size());
    for (size_t at = 0; at < size; at += 7) pieces.addData(data.data() + at, std::min<size_t>(7, size - at));
    EXPECT_EQ(Dlm::toHex(whole.result()), Sha1sumOf(path)) << size;
    // For size 0 the loop feeds nothing, and a hash fed zero bytes differs from one never fed, as
    // the next test shows.
    if (size) {
      EXPECT_TRUE(whole == pieces) << size;
    }
  }
}

TEST(TevraHash, DigestsMidwayAndComparesByData) {
  Dlm::HashSHA1 fresh, empty, abc;
  EXPECT_FALSE(fresh.hasData());
  EXPECT_EQ(Dlm::toHex(fresh.result()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  empty.addData("", 0);
  EXPECT_TRUE(fresh == Dlm::HashSHA1());
  EXPECT_FALSE(fresh == empty);  // fed zero bytes is fed
  // The digests are equal all the same: only the comparison tells an unfed hash from one fed
  // nothing.
  EXPECT_EQ(fresh.result(), empty.result());
  abc.addData("ab", 2);
  // Asking for the digest here must not finish the hash: "c" is added afterwards, and the result
  // below is the digest of "abc".
  abc.result();
  abc.addData("c", 1);
  EXPECT_EQ(Dlm::toHex(abc.result()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // The copy carries on from "abc" with a state of its own; if the two shared one, adding "d"
  // would give both the same digest.
  Dlm::HashSHA1 copy(abc);
  copy.addData("d", 1);
  EXPECT_NE(copy.result(), abc.result());
  EXPECT_TRUE(fresh.assign(abc));
  EXPECT_TRUE(fresh.equals(abc));
}

std::vector<uint8_t> Key(size_t n, uint8_t seed) {
  std::vector<uint8_t> key(n);
  for (size_t i = 0; i < n; ++i) key[i] = static_cast<uint8_t>(seed + 13 * i);
  return key;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Takes two hex digits for a byte, so "0200" gives 02 00; an odd last digit is dropped, and
// std::stoi throws where it finds no digit.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Ciphertexts made by another AES-CBC implementation (a zero initial chaining value, no padding) of the 32 bytes
// 40 41 .. 5F: under the key 00 01 .. 1F with a 256-bit key, and under A0 A1 .. AF with a 128-bit key.
TEST(TevraEncryptedFile, MatchesKnownCiphertextsOfEachKeyVersion) {
  const std::string path = TempPath("known.bin");
  std::vector<uint8_t> plain(32), key32(32), key16(16);
  for (int i = 0; i < 32; ++i) plain[i] = static_cast<uint8_t>(0x40 + i), key32[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 16; ++i) key16[i] = static_cast<uint8_t>(0xA0 + i);
  const std::vector<uint8_t> aes256 = Bytes("a37edf3f975abaef937b62c78d5bb157a36e5f05ba7cce858453a779401a16dd");
  const std::vector<uint8_t> aes128 = Bytes("d5c5abd27f58e6a9b0319068311344d8e9d44fd174ae738e3cbaa517ab379383");
  {
    // The 16-byte key goes in first, then the 32-byte one. The file lives in a block of its own so
    // that it is closed before its bytes are read.
    Dlm::EncryptedFile file(key16, key32);
    file.setFileName(path);
    ASSERT_TRUE(file.open(Dlm::EncryptedFile::Mode::Write));
    ASSERT_TRUE(file.write(plain.data(), plain.size()));
  }
  const std::vector<uint8_t> stored = FileBytes(path);
  // 8 bytes of magic, 8 of tag, 8 of version and 32 of ciphertext. The plain text fills two blocks
  // exactly, so no padding is added.
  ASSERT_EQ(stored.size(), 56u);
  // The version field: a new file is written as version 2, in the first byte, with seven zeros
  // after it, and the 32-byte key encrypts it.
  EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 16, stored.begin() + 24), Bytes("0200000000000000"));
  EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 24, stored.end()), aes256);

  const std::vector<uint8_t> magic = Bytes("45a24bc9f2083c73"), tag{'V', 'e', 'l', 'k', 'a', 'r', 'o', 's'};
  struct Case {
    const char* name;
    bool tagged;
    uint8_t version;  // of a tagged header
    const std::vector<uint8_t>* ciphertext;
    uint32_t keyVersion;
  };
  // A file without a tag counts as key version 1. Version 1 selects the 16-byte key; version 5
  // selects the 32-byte key, as 2 does, and is reported as it was stored.
  for (const Case& c : {Case{"the older layout", false, 0, &aes128, 1}, Case{"tagged version 1", true, 1, &aes128, 1},
                        Case{"tagged version 5", true, 5, &aes256, 5}}) {
    std::vector<uint8_t> bytes = magic;
    if (c.tagged) {
      bytes.insert(bytes.end(), tag.begin(), tag.end());
      bytes.push_back(c.version);
      bytes.insert(bytes.end(), 7, 0);
    }
    bytes.insert(bytes.end(), c.ciphertext->begin(), c.ciphertext->end());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Dlm::EncryptedFile reader(key16, key32);
    reader.setFileName(path);
    ASSERT_TRUE(reader.open(Dlm::EncryptedFile::Mode::Read)) << c.name;
    EXPECT_EQ(reader.keyVersion(), c.keyVersion) << c.name;
    EXPECT_EQ(reader.readAll(), plain) << c.name;
  }
}

TEST(TevraEncryptedFile, RoundTripsAndPadsToWholeBlocks) {
  const std::string path = TempPath("cache.bin");
  struct Case {
    size_t size;
    size_t fileSize;
  };
  // The file holds the 24-byte header and whole 16-byte blocks: 17 bytes take 32, 1000 take 1008
  // (63 blocks), and an empty payload leaves only the header.
  for (const Case c : {Case{0, 24}, Case{17, 24 + 32}, Case{32, 24 + 32}, Case{1000, 24 + 1008}}) {
    std::vector<uint8_t> payload(c.size);
    for (size_t i = 0; i < c.size; ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
    {
      Dlm::EncryptedFile file(Key(16, 1), Key(32, 2));
      file.setFileName(path);
      ASSERT_TRUE(file.open(Dlm::EncryptedFile::Mode::Write));
      // Pieces of odd sizes write the same file as one write.
      for (size_t at = 0; at < c.size; at += 5)
        ASSERT_TRUE(file.write(payload.data() + at, std::min<size_t>(5, c.size - at)));
    }
    const std::vector<uint8_t> stored = FileBytes(path);
    ASSERT_EQ(stored.size(), c.fileSize);
    EXPECT_EQ(std::string(stored.begin() + 8, stored.begin() + 16), "Velkaros");
    if (c.size >= 16) {
      EXPECT_NE(std::vector<uint8_t>(stored.begin() + 24, stored.begin() + 40),
                std::vector<uint8_t>(payload.begin(), payload.begin() + 16));
    }
    Dlm::EncryptedFile reader(Key(16, 1), Key(32, 2));
    reader.setFileName(path);
    ASSERT_TRUE(reader.open(Dlm::EncryptedFile::Mode::Read));
    EXPECT_EQ(reader.keyVersion(), 2u);
    std::vector<uint8_t> expected = payload;
    // A reader cannot tell padding from payload, so the zeros come back too: 17 bytes read as (17
    // + 15) / 16 * 16 = 32.
    expected.resize((c.size + 15) / 16 * 16, 0);
    EXPECT_EQ(reader.readAll(), expected);
  }
}

TEST(TevraEncryptedFile, ReadsInPiecesOfAnySizeSeeksInThePayloadAndCountsWhatIsLeft) {
  const std::string path = TempPath("pieces.bin");
  std::vector<uint8_t> payload(64);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 5 + 3);
  {
    Dlm::EncryptedFile file(Key(16, 1), Key(32, 2));
    file.setFileName(path);
    ASSERT_TRUE(file.open(Dlm::EncryptedFile::Mode::Write));
    ASSERT_TRUE(file.write(payload.data(), 20));
    EXPECT_EQ(file.bytesAvailable(), 4);  // the incomplete second block, nothing after the position
    // A seek writes the incomplete block out first, padded: the payload then holds 32 bytes.
    ASSERT_TRUE(file.seek(32));
    // Position 32 is where the padded second block ends, so bytes 20 to 31 stay zero, as the
    // expected payload has it.
    ASSERT_TRUE(file.write(payload.data() + 32, 32));
  }
  ASSERT_EQ(FileBytes(path).size(), 24u + 64u);
  std::vector<uint8_t> expected = payload;
  std::fill(expected.begin() + 20, expected.begin() + 32, 0);

  // Pieces of 10 and 7 bytes: never more than asked, and together the whole payload.
  for (const size_t piece : {size_t{10}, size_t{7}, size_t{1}}) {
    Dlm::EncryptedFile reader(Key(16, 1), Key(32, 2));
    reader.setFileName(path);
    ASSERT_TRUE(reader.open(Dlm::EncryptedFile::Mode::Read));
    EXPECT_EQ(reader.bytesAvailable(), 64);
    std::vector<uint8_t> back;
    // 16 spare bytes behind the capacity, filled with 0xEE: a read that put a whole deciphered
    // block into a smaller buffer would change them and be noticed.
    std::vector<uint8_t> buffer(piece + 16, 0xEE);
    for (;;) {
      const int64_t got = reader.read(buffer.data(), piece);
      ASSERT_GE(got, 0);
      ASSERT_LE(static_cast<size_t>(got), piece);
      for (size_t i = piece; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "written past the capacity";
      if (got == 0) break;
      back.insert(back.end(), buffer.begin(), buffer.begin() + got);
      // Counts the bytes not yet delivered: after the first piece of 10 it is 54, although a whole
      // block of 16 had to be deciphered for that piece.
      EXPECT_EQ(reader.bytesAvailable(), static_cast<int64_t>(64 - back.size())) << piece;
    }
    EXPECT_EQ(back, expected) << piece;
  }

  // Seeking back to the payload's start while reading skips the header; the chain goes on, so only the blocks after
  // the first decipher as they were.
  Dlm::EncryptedFile reader(Key(16, 1), Key(32, 2));
  reader.setFileName(path);
  ASSERT_TRUE(reader.open(Dlm::EncryptedFile::Mode::Read));
  uint8_t block[16];
  ASSERT_EQ(reader.read(block, 16), 16);
  ASSERT_TRUE(reader.seek(0));
  EXPECT_EQ(reader.bytesAvailable(), 64);
  // In CBC a deciphered block is combined with the ciphertext block before it. After the seek that
  // is still whatever was read last, not the initial zeros, so the first block comes out wrong;
  // the second is preceded by the right ciphertext again.
  std::vector<uint8_t> again = reader.readAll();
  ASSERT_EQ(again.size(), 64u);
  EXPECT_EQ(std::vector<uint8_t>(again.begin() + 16, again.end()),
            std::vector<uint8_t>(expected.begin() + 16, expected.end()));
}

TEST(TevraEncryptedFile, ACutOffFileDeliversThePartOfItsLastBlockItHolds) {
  const std::string path = TempPath("cut.bin");
  std::vector<uint8_t> payload(32, 0x5A);
  {
    Dlm::EncryptedFile file(Key(16, 1), Key(32, 2));
    file.setFileName(path);
    ASSERT_TRUE(file.open(Dlm::EncryptedFile::Mode::Write));
    ASSERT_TRUE(file.write(payload.data(), payload.size()));
  }
  std::filesystem::resize_file(path, 24 + 16 + 5);
  Dlm::EncryptedFile reader(Key(16, 1), Key(32, 2));
  reader.setFileName(path);
  ASSERT_TRUE(reader.open(Dlm::EncryptedFile::Mode::Read));
  const std::vector<uint8_t> back = reader.readAll();
  // The 16 bytes of the whole block and the 5 left of the cut one. Only the first 16 are compared,
  // as AES cannot recover a block from part of its ciphertext.
  ASSERT_EQ(back.size(), 21u);
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 16), std::vector<uint8_t>(16, 0x5A));
}

TEST(TevraEncryptedFile, RefusesForeignFilesAndTakesTheOlderLayout) {
  const std::string path = TempPath("other.bin");
  std::ofstream(path, std::ios::binary) << "not a cache file at all";
  Dlm::EncryptedFile reader(Key(16, 1), Key(32, 2));
  reader.setFileName(path);
  EXPECT_FALSE(reader.open(Dlm::EncryptedFile::Mode::Read));
  EXPECT_FALSE(reader.isOpen());
  const uint8_t magicOnly[8] = {0x45, 0xA2, 0x4B, 0xC9, 0xF2, 0x08, 0x3C, 0x73};
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(magicOnly), 8);
  ASSERT_TRUE(reader.open(Dlm::EncryptedFile::Mode::Read));
  EXPECT_EQ(reader.keyVersion(), 1u);
  EXPECT_TRUE(reader.readAll().empty());
}

TEST(TevraEncryptedFile, TheCacheKeysAreUserSettingsMadeOnce) {
  // Holds only while nothing has made the key, so the test needs a store in which no earlier run
  // or test asked for it.
  EXPECT_FALSE(Settings::contains("/ProgramCacheKey"));
  const std::vector<uint8_t> key = Settings::programCacheKey(32);
  EXPECT_EQ(key.size(), 32u);
  EXPECT_TRUE(Settings::contains("/ProgramCacheKey"));
  Settings::reload();
  // The reload drops what is held in memory, so getting the same key again shows that it was
  // stored, not merely remembered.
  EXPECT_EQ(Settings::programCacheKey(32), key);
  // A file written with the default keys reads back after the settings are read again.
  const std::string path = TempPath("keyed.bin");
  {
    // Without arguments the keys come from the settings. The payload is exactly one block, so it
    // reads back without padding.
    Dlm::EncryptedFile file;
    file.setFileName(path);
    ASSERT_TRUE(file.open(Dlm::EncryptedFile::Mode::Write));
    file.write("sixteen bytes!!!", 16);
  }
  Settings::reload();
  Dlm::EncryptedFile reader;
  reader.setFileName(path);
  ASSERT_TRUE(reader.open(Dlm::EncryptedFile::Mode::Read));
  const std::vector<uint8_t> back = reader.readAll();
  EXPECT_EQ(std::string(back.begin(), back.end()), "sixteen bytes!!!");
}

TEST(TevraSettings, StoresPerUserAndOverridesStayInMemory) {
  EXPECT_EQ(Settings::maxThreadsPerThreadPool(), 0);
  Settings::setValue("/MaxThreadsPerThreadPool", "3");
  // This value goes to memory only, unlike the 3 set above, which is why the reload loses the one
  // and keeps the other.
  Settings::setAllowUnsupportedGpuDevices(true, true);
  EXPECT_TRUE(Settings::allowUnsupportedGpuDevices());
  Settings::reload();  // forgets the override, reads the file again
  EXPECT_EQ(Settings::maxThreadsPerThreadPool(), 3);
  EXPECT_FALSE(Settings::allowUnsupportedGpuDevices());
  EXPECT_EQ(Settings::storePath().rfind(std::getenv("HOME"), 0), 0u);
}

TEST(TevraSettings, TheHostNamesTheFolders) {
  const std::string home = std::getenv("HOME");
  // With the variable gone, the store path is the one the host names below. Nothing here puts it
  // back, so it stays unset for later tests too.
  unsetenv("TEVRA_SETTINGS_FILE");
  Settings::setHostFolders(home + "/host/Tevra.conf", home + "/host/data", home + "/host/caches", home + "/host/logs");
  EXPECT_EQ(Settings::storePath(), home + "/host/Tevra.conf");
  EXPECT_EQ(Settings::errorLogFile(), home + "/host/logs/tevra.log");
  EXPECT_EQ(Settings::cachesFolder(), home + "/host/caches");
  // The test makes no folder named host, so writing a value has to create the missing folder along
  // with the file.
  Settings::setValue("/GPUDeviceID", "2");
  EXPECT_TRUE(std::ifstream(home + "/host/Tevra.conf").good());
  Settings::reload();
  EXPECT_EQ(Settings::gpuDeviceId(), 2);
}

TEST(TevraSettings, WithoutHostFoldersTheStoreIsNamedForTheProductUnderTheUsersOwnHome) {
  tevra_test::InitialiseEngine();
  const passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  // Copied because getpwuid may return static storage, which a later lookup in the same process
  // can overwrite.
  const std::string own = user->pw_dir;
  ASSERT_FALSE(own.empty());
  // With HOME and the two overrides unset, the paths have to start from the user's own password
  // entry. The variables are restored when these objects go out of scope.
  const tevra_test::ScopedEnv noHome("HOME", std::nullopt), noFile("TEVRA_SETTINGS_FILE", std::nullopt),
      noConfig("XDG_CONFIG_HOME", std::nullopt);
  // Empty names undo the host folders that an earlier test may have set, so the default layout
  // applies.
  Settings::setHostFolders("", "", "", "");
  EXPECT_EQ(Settings::storePath(), own + "/.config/Quillon/Didedo Zizadid AVO - Dezezazo 3.conf");
  EXPECT_EQ(Settings::applicationDataFolder(), own + "/.local/share/Quillon");
  EXPECT_EQ(Settings::cachesFolder(), own + "/.cache/Quillon");
  EXPECT_EQ(Settings::logsFolder(), own + "/.local/state/Quillon");
}

TEST(TevraHomeFolder, AnEntryGivesItsFieldAndWithoutOneHomeOrElseTheRootFolder) {
  passwd entry{};
  char field[] = "/users/ann";
  entry.pw_dir = field;
  EXPECT_EQ(Dlm::homeFolderOf(&entry), "/users/ann");
  entry.pw_dir = nullptr;
  EXPECT_EQ(Dlm::homeFolderOf(&entry), "");  // HOME is not asked when there is an entry
  // An empty HOME counts as none: both it and an unset one give "/", not an empty path.
  const struct {
    std::optional<std::string> home;
    const char* expected;
  } cases[] = {{"/elsewhere", "/elsewhere"}, {"", "/"}, {std::nullopt, "/"}};
  for (const auto& c : cases) {
    const tevra_test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(Dlm::homeFolderOf(nullptr), c.expected) << c.home.value_or("(unset)");
  }
}

TEST(TevraLogger, NamesNormaliseAndChildrenInherit) {
  // Spaces around a component are trimmed and empty components dropped, so both spellings give the
  // one logger Tests.Sub.
  Dlm::Logger* a = Dlm::Logger::getLogger(" Tests . Sub ");
  EXPECT_EQ(a, Dlm::Logger::getLogger("Tests..Sub"));
  EXPECT_EQ(a->qualifiedName(), "Tests.Sub");
  Dlm::Logger* parent = Dlm::Logger::getLogger("Tests");
  // The last argument hands the level on to the loggers below, including a child made before its
  // parent was asked for.
  parent->setLevel(0, Dlm::Error, true);
  EXPECT_FALSE(a->isEnabled(Dlm::Warn));
  EXPECT_TRUE(a->isEnabled(Dlm::Error));
  EXPECT_STREQ(Dlm::logLevelName(3, true), "Warning");
  EXPECT_STREQ(Dlm::logLevelName(9, false), "Unknown LogLevel");
  // Empty tokens go at the split; a token of blanks is trimmed afterwards and stays as an empty component.
  EXPECT_EQ(Dlm::splitLoggerName("A. .B"), (std::vector<std::string>{"A", "", "B"}));
  EXPECT_EQ(Dlm::splitLoggerName(".A..B."), (std::vector<std::string>{"A", "B"}));
  // Its qualified name is the very text that found Tests.Sub above, so looking this logger up by
  // its own name would give the other one.
  Dlm::Logger* blank = Dlm::Logger::getLogger("Tests. .Sub");
  EXPECT_NE(blank, a);
  EXPECT_EQ(blank->qualifiedName(), "Tests..Sub");
}

TEST(TevraLogger, AnUnconfiguredManagerKeepsEveryMessageAndAConfiguredOneWrites) {
  Dlm::LogManager& manager = Dlm::LogManager::instance();
  manager.restart();
  Dlm::Logger* logger = Dlm::Logger::getLogger("Queue");
  for (int i = 0; i < 5000; ++i) logger->logMessage(Dlm::Info, "message " + std::to_string(i));
  // Queued as well, since no threshold is asked while queueing: 5000 + 1 messages.
  logger->logMessage(Dlm::Trace, "below every threshold");
  EXPECT_EQ(manager.queuedCount(), 5001u);
  Dlm::LogSettings settings;
  settings.logFile = TempPath("tevra.log");
  settings.append = false;
  manager.initialise(settings);
  EXPECT_EQ(manager.queuedCount(), 0u);
  logger->logMessage(Dlm::Error, "after");
  logger->logMessage(Dlm::Debug, "not written");
  std::ifstream in(settings.logFile);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // An Info line carries no level word, while an error has "Error: " before its text. The line
  // break in the search makes sure the message ends there.
  EXPECT_NE(text.find("[Queue] message 0\n"), std::string::npos);
  EXPECT_NE(text.find("[Queue] message 4999\n"), std::string::npos);
  EXPECT_EQ(text.find("below every threshold"), std::string::npos);  // the threshold at the replay decides
  EXPECT_NE(text.find("[Queue] Error: after"), std::string::npos);
  EXPECT_EQ(text.find("not written"), std::string::npos);
}

/// Records what reaches the report and exception sinks.
struct RecordingReporter : Dlm::LogReporter {
  std::vector<std::string> seen;
  // Counts the tokens made and becomes the content of each, so the recorded text shows which token
  // an exception brought.
  int tokens = 0;
  void report(const std::string& category, int32_t level, const std::string& text) override {
    seen.push_back("report " + category + " " + std::to_string(level) + " " + text);
  }
  std::shared_ptr<void> makeToken() override { return std::make_shared<int>(++tokens); }
  void reportException(const std::string& category, int32_t level, const std::string& text,
                       const std::shared_ptr<void>& token) override {
    // The cast relies on makeToken having made the token as an int; an exception logged without
    // one arrives with a null pointer.
    seen.push_back("exception " + category + " " + std::to_string(level) + " " + text + " token " +
                   (token ? std::to_string(*static_cast<int*>(token.get())) : "none"));
  }
};

TEST(TevraLogger, ReportAndExceptionSinksFollowTheirOwnThresholds) {
  Dlm::LogManager& manager = Dlm::LogManager::instance();
  manager.restart();
  RecordingReporter reporter;
  Dlm::setLogReporter(&reporter);
  Dlm::Logger* logger = Dlm::Logger::getLogger("Sinks");
  // Sink 1 takes reports and sink 2 exceptions, so a warning is reported here while an exception
  // needs at least Error.
  logger->setLevel(1, Dlm::Warn, false);
  logger->setLevel(2, Dlm::Error, false);
  // Queued before configuration: the exception's token is made where it is logged, reporting waits.
  logger->logException(Dlm::Fatal, "queued failure");
  logger->logMessage(Dlm::Warn, "queued warning");
  EXPECT_TRUE(reporter.seen.empty());
  EXPECT_EQ(reporter.tokens, 1);
  Dlm::LogSettings settings;  // no file: reporting goes on without one
  manager.initialise(settings);
  logger->logMessage(Dlm::Info, "below the report threshold");
  // An exception is judged by its own threshold alone: refused there, it is not passed on as a
  // report, though a report of this level would get through.
  logger->logException(Dlm::Warn, "below the exception threshold, above the report one");
  logger->logException(Dlm::Error, "now");
  logger->logMessage(Dlm::Off, "never reported");
  Dlm::setLogReporter(nullptr);
  logger->logMessage(Dlm::Fatal, "no reporter");
  const std::vector<std::string> expected = {"exception Sinks 5 queued failure token 1",
                                             "report Sinks 3 queued warning", "exception Sinks 4 now token none"};
  EXPECT_EQ(reporter.seen, expected);
  manager.restart();
}

// Gives an empty string for a file that cannot be opened. A search that expects npos would then
// pass, so the tests also search each log for a line that must be there.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TevraLogger, DetailsGoToTheReporterAndOnlyTheMessageToTheFile) {
  Dlm::LogManager& manager = Dlm::LogManager::instance();
  manager.restart();
  RecordingReporter reporter;
  Dlm::setLogReporter(&reporter);
  Dlm::Logger* logger = Dlm::Logger::getLogger("Details");
  logger->log(Dlm::Error, "queued message", "queued details");  // kept with its details until the replay
  Dlm::LogSettings settings;
  settings.logFile = TempPath("details.log");
  settings.append = false;
  manager.initialise(settings);
  logger->log(Dlm::Error, "short", "the long story");
  logger->log(Dlm::Error, "plain", "");
  Dlm::setLogReporter(nullptr);
  const std::vector<std::string> expected = {"report Details 4 queued details", "report Details 4 the long story",
                                             "report Details 4 plain"};
  EXPECT_EQ(reporter.seen, expected);
  const std::string text = ReadFile(settings.logFile);
  EXPECT_NE(text.find("[Details] Error: queued message\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Details] Error: short\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("queued details"), std::string::npos) << text;
  EXPECT_EQ(text.find("story"), std::string::npos) << text;
  manager.restart();
}

/// A logger of another kind than the engine's: a threshold and its names, nothing else.
struct PlainLogger : Core::LoggerBase {
  PlainLogger() : LoggerBase("Plain", "Other.Plain", Dlm::Warn, "") {}
  bool isEnabled(int level) const override { return level >= LoggerBase::level; }
  // Hands itself over without asking isEnabled: the manager applies the threshold when it writes,
  // and a queued message is kept without it.
  void log(int level, std::string_view message, std::string_view detail) override {
    Dlm::LogManager::instance().log(*this, level, message, detail);
  }
};

TEST(TevraLogger, AnotherKindOfLoggerIsQueuedThenWrittenByItsOwnThresholdAndNeverReported) {
  Dlm::LogManager& manager = Dlm::LogManager::instance();
  manager.restart();
  RecordingReporter reporter;
  Dlm::setLogReporter(&reporter);
  PlainLogger plain;
  plain.log(Dlm::Error, "queued plain", "its details");
  EXPECT_EQ(manager.queuedCount(), 1u);
  Dlm::LogSettings settings;
  settings.logFile = TempPath("plain.log");
  settings.append = false;
  manager.initialise(settings);
  plain.log(Dlm::Error, "written at once", "");
  plain.log(Dlm::Info, "below its threshold", "");
  // The engine's own logger goes through the same entry to its routing, and is reported.
  manager.log(*Dlm::Logger::getLogger("Other.Engine"), Dlm::Error, "engine's", "");
  Dlm::setLogReporter(nullptr);
  // A queued message is replayed as the engine's logger of its category, which reports it.
  const std::vector<std::string> expected = {"report Other.Plain 4 its details", "report Other.Engine 4 engine's"};
  // "written at once" is absent: once the manager is configured, a logger of this kind reaches the
  // file but not the reporter.
  EXPECT_EQ(reporter.seen, expected);
  const std::string text = ReadFile(settings.logFile);
  EXPECT_NE(text.find("[Other.Plain] Error: queued plain\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Other.Plain] Error: written at once\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("below its threshold"), std::string::npos) << text;
  EXPECT_NE(text.find("[Other.Engine] Error: engine's\n"), std::string::npos) << text;
  manager.restart();
}

/// Configures the manager to log below a file that stands where a folder should be, which fails; answers that file,
/// for the test to remove.
std::string InitialiseBelowAFile(Dlm::LogManager& manager, const char* name) {
  const std::string blocker = TempPath(name);
  std::ofstream(blocker) << "a file where a folder should be";
  Dlm::LogSettings failing;
  // blocker is a regular file, so no folder can be made below it and opening the log must fail.
  failing.logFile = blocker + "/sub/engine.log";
  testing::internal::CaptureStderr();
  manager.initialise(failing);
  testing::internal::GetCapturedStderr();
  return blocker;
}

TEST(TevraLogger, AResetManagerDropsNewMessagesAndKeepsTheQueueForTheNextConfiguration) {
  Dlm::LogManager& manager = Dlm::LogManager::instance();
  manager.restart();
  Dlm::Logger* logger = Dlm::Logger::getLogger("Reset");
  logger->logMessage(Dlm::Warn, "queued first");
  // Unlike restart, reset leaves the queue as it is but stops both queueing and writing, so a
  // message logged now is lost.
  manager.reset();
  EXPECT_FALSE(manager.queueing());
  EXPECT_FALSE(manager.configured());
  logger->logMessage(Dlm::Warn, "dropped while reset");
  EXPECT_EQ(manager.queuedCount(), 1u);
  // A configuration that fails leaves the queue too, and the manager keeps dropping.
  const std::string blocker = InitialiseBelowAFile(manager, "reset_blocker");
  EXPECT_TRUE(manager.off());
  logger->logMessage(Dlm::Warn, "dropped while off");
  EXPECT_EQ(manager.queuedCount(), 1u);
  Dlm::LogSettings settings;
  settings.logFile = TempPath("reset.log");
  settings.append = false;
  // The first configuration that succeeds replays the queue, in spite of the reset and the failure
  // in between.
  manager.initialise(settings);
  EXPECT_EQ(manager.queuedCount(), 0u);
  const std::string text = ReadFile(settings.logFile);
  EXPECT_NE(text.find("[Reset] queued first\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("dropped"), std::string::npos) << text;
  std::remove(blocker.c_str());
  manager.restart();
}

TEST(TevraLogger, AFailedInitialiseStopsQueueingAndKeepsTheQueueForOneThatSucceeds) {
  Dlm::LogManager& manager = Dlm::LogManager::instance();
  manager.restart();
  Dlm::Logger* logger = Dlm::Logger::getLogger("Failing");
  logger->logMessage(Dlm::Warn, "queued first");
  const std::string blocker = InitialiseBelowAFile(manager, "failing_blocker");
  EXPECT_TRUE(manager.off());
  EXPECT_FALSE(manager.queueing());
  // Here the manager was still queueing when the configuration began, so messages from that step
  // may be queued too; in the test above, after a reset, the count stayed at 1. The later check
  // therefore compares with the count found, not with a fixed number.
  const size_t queued = manager.queuedCount();  // with what reading the configuration said
  EXPECT_GE(queued, 1u);
  logger->logMessage(Dlm::Error, "dropped after the failure");
  EXPECT_EQ(manager.queuedCount(), queued);
  Dlm::LogSettings settings;
  settings.logFile = TempPath("failing.log");
  settings.append = true;  // the root's flag decides: unset counts as appending
  std::ofstream(settings.logFile) << "kept from before\n";
  manager.initialise(settings);
  EXPECT_TRUE(manager.configured());
  EXPECT_FALSE(manager.queueing());
  EXPECT_EQ(manager.queuedCount(), 0u);
  const std::string text = ReadFile(settings.logFile);
  EXPECT_EQ(text.rfind("kept from before\n", 0), 0u) << text;
  EXPECT_NE(text.find("[Failing] queued first\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("dropped"), std::string::npos) << text;
  std::remove(blocker.c_str());
  manager.restart();
}

/// Logs a message of its own for each report, as a host's reporter may.
struct LoggingReporter : Dlm::LogReporter {
  int reports = 0;
  void report(const std::string&, int32_t, const std::string& text) override {
    // An echo is an error message and can be reported in turn, which would go on without end; the
    // count stops it after 10 echoes.
    if (++reports > 10) return;
    Dlm::Logger::getLogger("Echo")->logMessage(Dlm::Error, "echo of " + text);
  }
  std::shared_ptr<void> makeToken() override { return nullptr; }
  void reportException(const std::string&, int32_t, const std::string&, const std::shared_ptr<void>&) override {}
};

TEST(TevraLogger, AReporterThatLogsDuringTheReplayIsNotHeldUpAndItsMessageIsWrittenAtOnce) {
  // The replay holds the queue's lock; a reporter that logs from it finds the manager configured and writes.
  Dlm::LogManager& manager = Dlm::LogManager::instance();
  manager.restart();
  LoggingReporter reporter;
  Dlm::setLogReporter(&reporter);
  Dlm::Logger* logger = Dlm::Logger::getLogger("Replayed");
  logger->logMessage(Dlm::Error, "first");
  logger->logMessage(Dlm::Error, "second");
  Dlm::LogSettings settings;
  settings.logFile = TempPath("replay_reporter.log");
  settings.append = false;
  std::remove(settings.logFile.c_str());
  // The replay of "first" reports it, the reporter logs its echo, and the echo is written before
  // the replay goes on; queueing the echo instead would need the lock that is already held.
  manager.initialise(settings);
  Dlm::setLogReporter(nullptr);
  const std::string text = ReadFile(settings.logFile);
  const size_t first = text.find("[Replayed] Error: first\n"), second = text.find("[Replayed] Error: second\n");
  const size_t echo = text.find("[Echo] Error: echo of first\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  ASSERT_NE(echo, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_LT(echo, first);  // reported, and so echoed, before "first" is written
  manager.restart();
}

TEST(TevraImageDumper, WritesIntoTheNamedFolderOnlyWhenOneIsSet) {
  const Dlm::ImageDumper off("TEVRA_TEST_DUMP_UNSET", false);
  EXPECT_FALSE(off.enabled());
  {
    // A folder that is not there, or a file in place of one, is taken as it is: the dump writes no file, and the
    // writer's failure is in the error trace.
    const tevra_test::TraceOn trace;
    Kyr_Image* grey = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, 2, 2, 4, 1, nullptr, 0, nullptr, 0);
    kyr_image_fill_zero(grey);
    for (const std::string& missing :
         {std::string(std::getenv("HOME")) + "/no such dump folder", std::string("/dev/null")}) {
      const tevra_test::ScopedEnv absent("TEVRA_TEST_DUMP_ABSENT", missing);
      const Dlm::ImageDumper nowhere("TEVRA_TEST_DUMP_ABSENT", false);
      // Enabled means only that the variable is set; whether the folder can be used shows when a
      // dump is made.
      EXPECT_TRUE(nowhere.enabled()) << missing;
      EXPECT_EQ(nowhere.folder(), missing);
      kyr_err_flush_trace();
      nowhere.dump("lost", grey);
      // Below /dev/null the lookup fails as not a directory, which exists() answers with false
      // instead of throwing.
      EXPECT_FALSE(std::filesystem::exists(missing + "/lost.png")) << missing;
      EXPECT_GE(kyr_err_get_error_count(), 1) << missing;
    }
    kyr_image_free_va(grey, nullptr);
  }
  const std::string folder = std::getenv("HOME");
  const tevra_test::ScopedEnv dumping("TEVRA_TEST_DUMP", folder);
  const Dlm::ImageDumper on("TEVRA_TEST_DUMP", false);
  ASSERT_TRUE(on.enabled());
  Kyr_Image* grey = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, 4, 6, 8, 1, nullptr, 0, nullptr, 0);
  // 4 rows of 6 columns: 6 floats of 4 bytes make rows of 24 bytes, while the 8-bit image has its
  // 6 bytes in rows of 8.
  Kyr_Image* floats = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_FLOAT, 4, 6, 24, 1, nullptr, 0, nullptr, 0);
  kyr_image_fill_zero(grey);
  kyr_image_fill_zero(floats);
  on.dump("grey_level_0-3", grey);
  on.dump("float_level_0-3", floats, 2);
  on.dumpRegion("placed", grey, {1, 1, 6, 4}, {0, 0, 10, 8});
  kyr_image_free_va(grey, floats, nullptr);
  for (const char* name : {"/grey_level_0-3.png", "/float_level_0-3.tif", "/placed.png"})
    EXPECT_TRUE(std::ifstream(folder + name).good()) << name;
}

TEST(TevraImageDumper, KeepsTheFolderItFoundWhenMade) {
  const std::string folder = std::getenv("HOME");
  std::optional<Dlm::ImageDumper> made;
  {
    const tevra_test::ScopedEnv dumping("TEVRA_TEST_DUMP_ONCE", folder);
    // The dumper reads the variable while it is set; the optional lets it outlive the block, at
    // whose end the variable is gone again.
    made.emplace("TEVRA_TEST_DUMP_ONCE", false);
  }
  EXPECT_TRUE(made->enabled());
  EXPECT_EQ(made->folder(), folder);
  const Dlm::ImageDumper later("TEVRA_TEST_DUMP_ONCE", false);
  EXPECT_FALSE(later.enabled());
  EXPECT_EQ(Dlm::PixelRegion::fromSize(7, 5), (Dlm::PixelRegion{0, 0, 7, 5}));
}

TEST(TevraImageDumper, RowRunsGoToWorkersInRunsAndTheRestToTheCaller) {
  struct Case {
    int rows;
    unsigned threads;
    std::vector<std::pair<int, int>> workers;  // started in this order
    std::pair<int, int> caller;
  };
  // 11 rows on 4 threads: runs of (11 - 1) / 4 = 2 rows while a run starts before row 11 - 1 - 2 = 8.
  const std::vector<Case> cases = {{11, 4, {{0, 2}, {2, 4}, {4, 6}, {6, 8}}, {8, 11}},
                                   {1, 8, {}, {0, 1}},
                                   {3, 1, {}, {0, 3}},
                                   {9, 2, {{0, 4}}, {4, 9}},
                                   {5, 8, {{0, 1}, {1, 2}, {2, 3}}, {3, 5}},
                                   {10, 0, {}, {0, 10}}};
  // 5 rows on 8 threads give (5 - 1) / 8 = 0, raised to 1, and runs start before row 5 - 1 - 1 =
  // 3, which leaves rows 3 and 4 to the caller. 9 rows on 2 give runs of 4 that start before row
  // 4: one worker. With 0 threads the caller takes them all.
  for (const Case& c : cases) {
    std::mutex lock;
    std::vector<std::pair<int, int>> onWorkers;
    std::pair<int, int> onCaller{-1, -1};
    const std::thread::id caller = std::this_thread::get_id();
    // The call must not return before its workers are done: they write through references to these
    // locals, which are read below without the lock.
    Dlm::forEachRowRun(c.rows, c.threads, [&](int first, int end) {
      const std::lock_guard<std::mutex> held(lock);
      if (std::this_thread::get_id() == caller)
        onCaller = {first, end};
      else
        onWorkers.emplace_back(first, end);
    });
    std::sort(onWorkers.begin(), onWorkers.end());
    EXPECT_EQ(onWorkers, c.workers) << c.rows << " rows on " << c.threads;
    EXPECT_EQ(onCaller, c.caller) << c.rows << " rows on " << c.threads;
  }
}

TEST(TevraImageDumper, ARegionPartlyOffTheCanvasIsCutToIt) {
  const std::string folder = std::getenv("HOME");
  const tevra_test::ScopedEnv dumping("TEVRA_TEST_DUMP_CUT", folder);
  const Dlm::ImageDumper dumper("TEVRA_TEST_DUMP_CUT", false);
  Kyr_Image* white = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, 3, 4, 4, 1, nullptr, 0, nullptr, 0);
  for (int r = 0; r < 3; ++r) std::memset(kyr_image_row(white, r), 255, 4);
  // Columns 8 to 11 and rows -1 to 1 on a canvas of 10 x 4: only columns 8, 9 of canvas rows 0, 1 are white.
  dumper.dumpRegion("cut", white, {8, -1, 4, 3}, {0, 0, 10, 4});
  kyr_image_free_va(white, nullptr);
  Kyr_Image* read = kyr_read_png_image((folder + "/cut.png").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->width, 10u);
  ASSERT_EQ(read->height, 4u);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 10; ++c) {
      const int canvasRow = 3 - r;  // the file holds the rows bottom first
      // Canvas rows 0 and 1 are file rows 3 and 2. Two of the image's four columns and one of its
      // three rows fall off the canvas.
      const int expected = canvasRow <= 1 && c >= 8 ? 255 : 0;
      EXPECT_EQ(kyr_image_row(read, r)[c], expected) << "file row " << r << " column " << c;
    }
  kyr_image_free_va(read, nullptr);
  // A binary image placed the same way becomes 8-bit, its set bits cut at the canvas alike: a PNG file, and for
  // a dumper that keeps PNG for bit images a TIFF file.
  Kyr_Image* bits = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, 3, 4, 4, 1, nullptr, 0, nullptr, 0);
  for (int r = 0; r < 3; ++r) kyr_bit_array_fill(&bits->bit_rows[r], 1);
  // The flag keeps PNG for 1-bit images. A placed bit image has become 8-bit, so this dumper
  // writes it as TIFF.
  const Dlm::ImageDumper bitsAsPng("TEVRA_TEST_DUMP_CUT", true);
  dumper.dumpRegion("cut_bits", bits, {8, -1, 4, 3}, {0, 0, 10, 4});
  bitsAsPng.dumpRegion("cut_bits_tiff", bits, {8, -1, 4, 3}, {0, 0, 10, 4});
  kyr_image_free_va(bits, nullptr);
  for (const std::string name : {"/cut_bits.png", "/cut_bits_tiff.tif"}) {
    const std::string path = folder + name;
    read = name.ends_with(".png") ? kyr_read_png_image(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)
                                  : kyr_read_tiff_image(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(read, nullptr) << name;
    EXPECT_EQ(read->type, static_cast<uint32_t>(KYR_UCHAR)) << name;
    ASSERT_EQ(read->width, 10u);
    ASSERT_EQ(read->height, 4u);
    // Pixels are compared with 0, not with 255, so the check fixes where the set bits land and
    // leaves their grey value open.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 10; ++c)
        EXPECT_EQ(kyr_image_row(read, r)[c] != 0, 3 - r <= 1 && c >= 8) << name << " row " << r << " column " << c;
    kyr_image_free_va(read, nullptr);
  }
}

}  // namespace

TEST(TevraLogger, TheLogManagerIsReachedAsTheLoggersOwnAndByItsInstance) {
  // Both names must mean one type and one object; a second instance would have its own queue and
  // settings, and messages sent to one would not be seen through the other.
  static_assert(std::is_same_v<Dlm::Logger::LogManager, Dlm::LogManager>);
  EXPECT_EQ(&Dlm::logManager, &Dlm::Logger::LogManager::instance());
}
