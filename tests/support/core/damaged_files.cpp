/*
 * Byte-level damage is drawn from a generator seeded afresh in each call, so Damage and Truncate
 * repeat their result for the same input and seed. Gunzip and WriteGzip unwrap and rewrap a
 * project file around that damage. ChecksThrow swaps the process-wide assert handler so that
 * FailedCheckText can catch a failed check as an exception, while ReadWithinMemory forks and turns
 * the child's exit code into an Ending.
 */
#include "support/core/damaged_files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <random>

#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/core/sanitizers.h"

namespace damage {

// The order of the random draws is part of the result: adding or moving one changes the copy that
// a seed stands for.
std::string Damage(const std::string& original, unsigned seed, Kind kind) {
  std::mt19937 random(seed);
  std::string damaged = original;
  // `room` is how many bytes must fit from the position on, so at(1) reaches the last byte and
  // at(0) may also give the end, where an insertion appends.
  const auto at = [&](size_t room) { return std::uniform_int_distribution<size_t>(0, damaged.size() - room)(random); };
  const auto byte = [&] { return static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random)); };
  // Skips Any, which is 0, and gives 1 to 7, BitFlip to Duplication; a new kind needs a larger
  // divisor here.
  if (kind == Kind::Any) kind = Kind(1 + random() % 7);
  switch (kind) {
    case Kind::Any:
    case Kind::BitFlip: {
      const size_t position = at(1);
      damaged[position] = static_cast<char>(damaged[position] ^ (1 << (random() % 8)));
      break;
    }
    case Kind::Byte: damaged[at(1)] = byte(); break;
    case Kind::Noise: {
      // A run is 2 to 16 bytes long, which is why the original needs at least 16.
      const size_t length = 2 + random() % 15, position = at(length);
      for (size_t i = 0; i < length; ++i) damaged[position + i] = byte();
      break;
    }
    case Kind::Field: {
      constexpr int32_t kValues[] = {0,  1,  2,  3,  4,  5,  6,       8,          12,     16,
                                     24, 32, 35, 36, -1, -5, 0x10000, 0x7fffffff, 100000, 0x7ffffff0};
      const int32_t value = kValues[random() % std::size(kValues)];
      // Aligned, as the fields of binary formats are; text formats get four arbitrary bytes.
      std::memcpy(&damaged[at(4) & ~size_t{3}], &value, sizeof value);
      break;
    }
    // Truncate seeds its own generator, so the cut is the same whether Any or the caller chose
    // this kind.
    case Kind::Truncation: return Truncate(original, seed);
    case Kind::Insertion: {
      const size_t length = 1 + random() % 32, position = at(0);
      std::string inserted(length, '\0');
      for (char& c : inserted) c = byte();
      damaged.insert(position, inserted);
      break;
    }
    case Kind::Duplication: {
      const size_t length = 1 + random() % std::min<size_t>(256, damaged.size() / 2), position = at(length);
      damaged.insert(at(0), original.substr(position, length));
      break;
    }
  }
  return damaged;
}

std::string Truncate(const std::string& original, unsigned seed) {
  std::mt19937 random(seed);
  return original.substr(0, std::uniform_int_distribution<size_t>(1, original.size() - 1)(random));
}

std::string Gunzip(const std::string& path) {
  std::string bytes;
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return bytes;
  char buffer[1 << 16];
  // gzread gives 0 at the end and -1 on an error, so a broken file yields the bytes decoded before
  // the fault.
  for (int got; (got = gzread(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(got));
  gzclose(file);
  return bytes;
}

bool WriteGzip(const std::string& path, const std::string& bytes) {
  gzFile file = gzopen(path.c_str(), "wb0");
  if (!file) return false;
  const bool written = bytes.empty() || gzwrite(file, bytes.data(), unsigned(bytes.size())) == int(bytes.size());
  // gzclose comes first so that a failed write can't skip it; it also flushes, so its result
  // counts towards success.
  return gzclose(file) == Z_OK && written;
}

int EnvironmentNumber(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, but text that isn't a number gives 0, not `otherwise`.
  return value && *value ? std::atoi(value) : otherwise;
}

namespace {
[[noreturn]] void ThrowFailedCheck(const std::string& text) { throw FailedCheck(text); }
}  // namespace

ChecksThrow::ChecksThrow() : kept_(SetAssertHandler(ThrowFailedCheck)) {}
ChecksThrow::~ChecksThrow() { SetAssertHandler(kept_); }

std::string FailedCheckText(const std::function<void()>& run) {
  try {
    run();
  } catch (const FailedCheck& failed) {
    const std::string text = failed.what();
    // Without the " \r" separator, find gives npos and the whole text is returned.
    return text.substr(0, text.find(" \r"));
  }
  return {};
}

bool CanLimitMemory() { return !kUnderAsan && !kUnderTsan; }

Ending ReadWithinMemory(size_t bytes, const std::function<void()>& read) {
  const pid_t child = fork();
  if (child == 0) {
    rlimit now{};
    getrlimit(RLIMIT_AS, &now);
    // What the process has mapped so far counts against the limit; the read gets `bytes` more.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    // With 1000 pages of 4096 bytes mapped and `bytes` at 1000000, the limit is 5096000. The hard
    // limit stays as it was.
    const rlimit limit{rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + bytes, now.rlim_max};
    setrlimit(RLIMIT_AS, &limit);
    int code = 0;
    try {
      read();
    } catch (const std::bad_alloc&) {
      code = 2;
    } catch (...) {
      code = 1;
    }
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be written twice.
    _exit(code);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return Ending::Crashed;
  // A child ended by a signal has no exit code to read.
  if (!WIFEXITED(status)) return Ending::Crashed;
  switch (WEXITSTATUS(status)) {
    case 0: return Ending::Returned;
    case 1: return Ending::Threw;
    case 2: return Ending::RanOutOfMemory;
    default: return Ending::Crashed;
  }
}

}  // namespace damage
