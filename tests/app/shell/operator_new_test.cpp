// The program's operator new takes a request of 10 GiB or more for a fault.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "core/os/assertion.h"

namespace {

constexpr size_t kTenGiB = size_t(10) << 30;

/// The failed check that a request of `size` bytes raised; empty for none.
std::string CheckFailedBy(size_t size) {
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  const std::new_handler handler = std::set_new_handler(nullptr);
  std::string failed;
  try {
    ::operator delete(::operator new(size));
  } catch (const std::runtime_error& error) {
    failed = error.what();
  } catch (const std::bad_alloc&) {
  }
  std::set_new_handler(handler);
  SetAssertHandler(previous);
  return failed;
}

TEST(OperatorNew, ARequestOfTenGiBIsAFailedCheckAndOneByteLessIsNot) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers keep their own operator new";
#endif
  EXPECT_TRUE(CheckFailedBy(kTenGiB).starts_with("sz < (size_t)(10*1024)*(size_t)(1024*1024) \rFile "));
  EXPECT_EQ(CheckFailedBy(kTenGiB - 1), "");
  EXPECT_EQ(CheckFailedBy(64), "");
}

}  // namespace
