#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include "script/lang/blob.h"
#include "script/lang/builtins/byte_codecs.h"
#include "script/lang/host.h"
#include "support/script/run_tessel.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Every allocation of this test program passes here, so that a test can have large ones fail as when memory runs out.
namespace {
std::atomic<size_t> g_mallocFailsFrom = SIZE_MAX, g_reallocFailsFrom = SIZE_MAX;
}  // namespace
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_realloc(void* block, size_t size);
void* malloc(size_t size) {
  return size >= g_mallocFailsFrom.load(std::memory_order_relaxed) ? nullptr : __libc_malloc(size);
}
void* realloc(void* block, size_t size) {
  return size >= g_reallocFailsFrom.load(std::memory_order_relaxed) ? nullptr : __libc_realloc(block, size);
}
}
#define BLOB_TEST_FAILS_ALLOCATIONS 1
#endif

namespace {

std::string Output(const std::string& script) {
  TslInterp interp(nullptr);
  return RunTessel(interp, script, "test.tsl");
}

TEST(BlobCodecs, InflatingTellsAStreamTooLargeFromOneThatIsNotSound) {
  const std::string plain(100000, 'a');
  const std::optional<std::string> packed = DeflateBytes(plain, 9);
  ASSERT_TRUE(packed);
  EXPECT_EQ(InflateBytes(*packed, plain.size()).bytes, plain);
  EXPECT_FALSE(InflateBytes(*packed, plain.size()).outOfMemory);

  const Inflated tooLarge = InflateBytes(*packed, plain.size() - 1);
  EXPECT_FALSE(tooLarge.bytes);
  EXPECT_TRUE(tooLarge.outOfMemory);

  for (const std::string& unsound :
       {std::string("not a stream"), packed->substr(0, packed->size() / 2), std::string()}) {
    const Inflated bad = InflateBytes(unsound, plain.size());
    EXPECT_FALSE(bad.bytes) << unsound.size();
    EXPECT_FALSE(bad.outOfMemory) << unsound.size();
  }
}

#ifdef BLOB_TEST_FAILS_ALLOCATIONS
/// Allocations of `size` bytes and more fail while this lives: those of malloc, and so of operator new, or those of
/// realloc, which only blobs call.
struct AllocationsFail {
  AllocationsFail(std::atomic<size_t>& kind, size_t size) : kind(kind) { kind = size; }
  ~AllocationsFail() { kind = SIZE_MAX; }
  std::atomic<size_t>& kind;
};

TEST(BlobMemory, ACallThatFindsNoMemoryReportsItAndLeavesTheBlobAsItWas) {
  // 200 bytes to be set in a blob whose 64 bytes of room can't grow.
  const std::string hex(400, 'f'), base64(268, 'A');
  const AllocationsFail fail(g_reallocFailsFrom, 100);
  for (const std::string& set : {"SetHex(\"" + hex + "\")", "SetBase64(\"" + base64 + "\")"}) {
    TslInterp interp(nullptr);
    EXPECT_EQ(RunTessel(interp, R"(b = BlobFromString("keep") b.)" + set),
              "Run-time error, test.tsl::1, Blob: out of memory\nin test.tsl::1");
    EXPECT_EQ(BlobBytes(interp.GetGlobal("b").Resolve()), "keep") << set.substr(0, 6);
  }
}

TEST(BlobMemory, DecompressReportsAFailureOfMemoryAndNotAnUnsoundStream) {
  const std::optional<std::string> packed = DeflateBytes(std::string(2 << 20, '\0'), 9);
  ASSERT_TRUE(packed);
  const std::string script = R"(c = BlobFromHex(")" + BytesToHex(*packed) + R"(") isNull(c.Decompress()))";
  EXPECT_EQ(Output(script), "0");
  const AllocationsFail fail(g_mallocFailsFrom, 1 << 20);
  EXPECT_EQ(Output(script), "1Run-time error, test.tsl::1, Blob: out of memory\nin test.tsl::1\nin test.tsl::1");
  EXPECT_EQ(Output(R"(b = BlobFromString("not a stream") isNull(b.Decompress()))"), "1");
}
#endif

}  // namespace
