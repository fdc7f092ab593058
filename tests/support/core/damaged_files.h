// Damaged copies of a file, made as disks, transfers and hand edits damage them: bit and byte flips, runs of noise,
// 32-bit fields set to the values that counts and type codes are made of, truncation, insertion and duplicated
// chunks. Each copy is decided by its seed alone, so that a failing case can be run again by its number.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/os/assertion.h"

namespace damage {

/// The kinds of damage a copy can have; `Any` picks one by the seed.
enum class Kind { Any, BitFlip, Byte, Noise, Field, Truncation, Insertion, Duplication };

/// A damaged copy of `original`, which must hold at least 16 bytes.
std::string Damage(const std::string& original, unsigned seed, Kind kind = Kind::Any);

/// The copy cut at a point chosen by the seed, never empty and never whole.
std::string Truncate(const std::string& original, unsigned seed);

/// What a gzip file holds, and a gzip file that holds `bytes` stored, as the project format is written without
/// compression. Damage is done inside, so that the file's checksum doesn't refuse every copy at once.
std::string Gunzip(const std::string& path);
bool WriteGzip(const std::string& path, const std::string& bytes);

/// The number an environment variable gives, or `otherwise`: how many copies a suite makes, for a longer run.
int EnvironmentNumber(const char* name, int otherwise);

/// A failed check of the program's own, thrown in place of ending the process while a `ChecksThrow` lives, so that
/// a suite reports the case and goes on to the next.
struct FailedCheck : std::runtime_error {
  using std::runtime_error::runtime_error;
};
class ChecksThrow {
 public:
  ChecksThrow();
  ChecksThrow(const ChecksThrow&) = delete;
  ~ChecksThrow();

 private:
  AssertHandler kept_;
};

/// The condition of the check that `run` fails, without the file and line that follow it; empty when none fails.
/// Call it while a `ChecksThrow` lives.
std::string FailedCheckText(const std::function<void()>& run);

/// How a read ended in a process of its own whose address space is limited to `bytes` beyond what it had.
enum class Ending { Returned, Threw, RanOutOfMemory, Crashed };
Ending ReadWithinMemory(size_t bytes, const std::function<void()>& read);

/// Whether limiting the address space works here: not under a sanitizer, whose shadow memory it would refuse.
bool CanLimitMemory();

}  // namespace damage
