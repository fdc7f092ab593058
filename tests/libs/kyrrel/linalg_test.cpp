/*
 * Unit tests for the library's error trace, root finders, bit arrays, list, block allocator,
 * small-matrix code, dense kernels, wide-message conversion and strided copies. A test that
 * expects failures creates a KyrTraceCapture first and reads the reported function, code and
 * message from it after the failing call. Numeric results are compared exactly where the inputs
 * make the arithmetic exact, and within a tolerance elsewhere. Sentinel values in the gaps and
 * ends of buffers show that a kernel writes only the elements it owns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/decompose.h"
#include "kyrrel/linalg/dense_kernels.h"
#include "kyrrel/linalg/fixed_matrix.h"
#include "kyrrel/linalg/linked_list.h"
#include "kyrrel/linalg/memory_stack.h"
#include "kyrrel/linalg/numerics.h"
#include "libs/kyrrel/trace_capture.h"

TEST(KyrErrorTrace, ReportsEachRegistrationAloneAndEmptiesTheTrace) {
  KyrTraceCapture trace;
  // Registration returns the code it was given, here -7, so a caller can register an error and
  // return it in one statement.
  EXPECT_EQ(kyr_err_register_fileline("outer", -7, "file", 12, "hello", 3), -7);
  ASSERT_EQ(trace.all().size(), 1u);
  EXPECT_EQ(trace.last().func, "outer");
  EXPECT_EQ(trace.last().message, "hello");
  EXPECT_EQ(trace.last().number, 3);
  // The record is gone once the call returns, so asking for record 1 afterwards finds an empty
  // trace, which has a different code from a number out of range.
  EXPECT_EQ(kyr_err_get_error_count(), 0);
  EXPECT_EQ(kyr_err_get_error(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), KYR_ERR_EMPTY_TRACE);
}

TEST(KyrErrorTrace, DefaultReporterPrintsEveryField) {
  // No capture object here: the text has to come from the default reporter, and stderr must be
  // redirected before the registration because the report is printed during that call.
  testing::internal::CaptureStderr();
  kyr_err_register_fileline("some_function", 5, "some_file", 77, "list", 24);
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("\nError number 1\nfunc_name   = some_function\nerr_code    = 5\nfile_name   = some_file\n"
                      "line_number = 77\nmessage     = list\n"),
            std::string::npos);
  EXPECT_NE(text.find("err_default_reporter()\n"), std::string::npos);
}

TEST(KyrErrorTrace, RecordsStayReadableInsideTheReport) {
  // While the reporter runs the record is the trace's only one: number 0 and 2 are out of range.
  static int out_of_range = 0;
  // The reporter is a plain function pointer, so the lambda cannot capture locals. That is why the
  // result goes through a static variable.
  kyr_err_reporter = [] {
    out_of_range = kyr_err_get_error(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) +
                   kyr_err_get_error(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  kyr_err_register_fileline("f", 1, "g", 1, "", 0);
  // The reporter is global state. Without this reset, later registrations in the same process
  // would still run the lambda.
  kyr_err_reporter = err_default_reporter;
  EXPECT_EQ(out_of_range, 2 * KYR_ERR_OUT_OF_RANGE_RECORD);
}

TEST(KyrNumerics, QuadraticAndCubicRoots) {
  KyrTraceCapture trace;
  Kyr_Complex r[3];
  ASSERT_EQ(kyr_solve_quadratic(r, 1, 0, -4), 2);
  EXPECT_EQ(r[0].re, 2);
  EXPECT_EQ(r[1].re, -2);
  ASSERT_EQ(kyr_solve_quadratic(r, 1, 0, 4), 2);
  EXPECT_EQ(r[0].im, 2);
  EXPECT_EQ(r[1].im, -2);
  ASSERT_EQ(kyr_solve_quadratic(r, 1, -2, 1), 2);  // double root through the complex branch
  EXPECT_DOUBLE_EQ(r[0].re, 1);
  EXPECT_EQ(r[0].im, 0);
  EXPECT_DOUBLE_EQ(r[1].re, 1);
  // 0 = 5 has no solution, which counts as a valid answer of zero roots and registers nothing. 0 =
  // 0 holds for every x, so no count fits and the call below returns -1 with an error.
  EXPECT_EQ(kyr_solve_quadratic(r, 0, 0, 5), 0);
  EXPECT_TRUE(trace.all().empty());
  EXPECT_EQ(kyr_solve_quadratic(r, 0, 0, 0), -1);
  EXPECT_EQ(trace.last().func, "kyr_solve_quadratic");
  // (x - 1)(x - 2)(x - 3) expands to these coefficients. All three roots are real, so only the re
  // parts are checked.
  ASSERT_EQ(kyr_solve_cubic(r, 1, -6, 11, -6), 3);
  std::vector<double> roots{r[0].re, r[1].re, r[2].re};
  for (double x : roots) EXPECT_NEAR(x * x * x - 6 * x * x + 11 * x - 6, 0, 1e-12);
  EXPECT_NEAR(roots[0], 1, 1e-12);  // the trigonometric order, not sorted
  EXPECT_NEAR(roots[1], 3, 1e-12);
  EXPECT_NEAR(roots[2], 2, 1e-12);
  // x^3 = 8 has one real root and a complex pair. The count is still 3, and the real root comes
  // first with an imaginary part of exactly zero.
  ASSERT_EQ(kyr_solve_cubic(r, 1, 0, 0, -8), 3);
  EXPECT_NEAR(r[0].re, 2, 1e-12);
  EXPECT_EQ(r[0].im, 0);
}

TEST(KyrBitArray, SizesRangesAndInsertion) {
  KyrTraceCapture trace;
  Kyr_BitArray a;
  // A null buffer makes the array provide its own storage, which is released at the end of the
  // test. 33 bits need two 32-bit words.
  ASSERT_TRUE(kyr_bit_array_form_data(&a, nullptr, 0, 33));
  EXPECT_EQ(a.word_count, 2u);
  kyr_bit_array_fill(&a, 0);
  // The arguments are a start and a count: 31 bits from bit 3 are 29 bits in word 0, leaving its
  // low three clear, and 2 bits in word 1, hence 0x3.
  kyr_bit_array_fill_part(&a, 3, 31, 1);
  EXPECT_EQ(a.data[0], 0xFFFFFFF8u);
  EXPECT_EQ(a.data[1], 0x3u);
  uint32_t small[1];
  // 40 bits need two words but the caller offers one, so the sizes do not match.
  EXPECT_FALSE(kyr_bit_array_form_data(nullptr, small, 1, 40));
  EXPECT_EQ(trace.last_code(), KYR_ERR_MISMATCH);
  Kyr_BitArray view;
  uint32_t words[2] = {0, 0};
  ASSERT_TRUE(kyr_bit_array_form_data(&view, words, 2, 64));
  // A view over caller memory cannot grow past the words it was given: 64 bits fill both, so 65 is
  // refused while shrinking to 10 works.
  EXPECT_FALSE(kyr_bit_array_set_size(&view, 65));
  EXPECT_EQ(trace.last_code(), KYR_ERR_GROW);
  EXPECT_TRUE(kyr_bit_array_set_size(&view, 10));

  // A 40-bit run from source bit 31 to destination bit 5 changes exactly those destination bits.
  Kyr_BitArray source, dest;
  // The run covers source bits 31 to 70, touching all three words, and lands on bits 5 to 44. The
  // differing offsets force shifts across word boundaries.
  kyr_bit_array_form_data(&source, nullptr, 0, 96);
  kyr_bit_array_form_data(&dest, nullptr, 0, 96);
  std::mt19937 random(3);
  for (uint32_t i = 0; i < 3; ++i) source.data[i] = random(), dest.data[i] = random();
  std::vector<int> before;
  for (uint32_t i = 0; i < 96; ++i) before.push_back(kyr_bit_array_get(&dest, i));
  kyr_bit_array_insert(&source, 31, &dest, 5, 40);
  for (uint32_t i = 0; i < 96; ++i) {
    int expected = i >= 5 && i < 45 ? kyr_bit_array_get(&source, 31 + i - 5) : before[i];
    EXPECT_EQ(kyr_bit_array_get(&dest, i), expected) << i;
  }
  kyr_bit_array_free(&a);
  kyr_bit_array_free(&source);
  kyr_bit_array_free(&dest);
}

TEST(KyrContainers, ListWrapsAndMemoryStackMovesToNewBlocks) {
  KyrTraceCapture trace;
  Kyr_List* list = kyr_list_new();
  int data[3] = {1, 2, 3};
  // Inserting at the front from last to first leaves the list in array order.
  for (int i = 2; i >= 0; --i) kyr_list_insert_first(list, &data[i]);
  kyr_list_reset_iteration(list);
  EXPECT_EQ(kyr_list_get_next(list), &data[0]);
  EXPECT_EQ(kyr_list_get_next(list), &data[1]);
  EXPECT_EQ(kyr_list_get_next(list), &data[2]);
  EXPECT_EQ(kyr_list_get_next(list), &data[0]);
  kyr_list_free(list, nullptr);

  Kyr_MemoryStack* stack = kyr_memory_stack_form(nullptr, 2, 64);
  void* a = kyr_ms_malloc(stack, 1);
  void* b = kyr_ms_malloc(stack, 1);
  // A one-byte request takes 24 bytes. top_offset and total count in units of 8 bytes, so each
  // small allocation adds 3.
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 24);
  EXPECT_EQ(stack->current_block, 0);
  // Two allocations use 48 of the 64 bytes, and a third would need 72, so it opens the second
  // block. The total of 9 units spans both blocks.
  void* c = kyr_ms_malloc(stack, 1);
  EXPECT_EQ(stack->current_block, 1);
  EXPECT_EQ(stack->total, 9u);
  EXPECT_FALSE(kyr_ms_malloc(stack, 100));
  EXPECT_EQ(trace.last().message, "requested size too big");
  kyr_ms_malloc(stack, 1);
  // 40 bytes would fit in an empty block, unlike the 100 above, but the second block already holds
  // two allocations and no third block is allowed.
  EXPECT_FALSE(kyr_ms_malloc(stack, 40));
  EXPECT_EQ(trace.last().message, "too many blocks allocated");
  // Freeing a pointer releases everything allocated after it too. Freeing c also drops the later
  // one-byte allocation and returns to block 0 with a and b at 6 units; freeing a then drops b.
  kyr_ms_free(stack, c);
  EXPECT_EQ(stack->current_block, 0);
  EXPECT_EQ(stack->top_offset, 6);
  kyr_ms_free(stack, a);
  EXPECT_EQ(stack->top_offset, 0);
  kyr_memory_stack_free(stack);
}

TEST(KyrFixedMatrix, InversionsReportSingularMatrices) {
  KyrTraceCapture trace;
  Kyr_Matrix22 singular{1, 2, 2, 4}, out{};
  int code = 0;
  // The determinant is 1*4 - 2*2 = 0. With a code pointer the error goes only there; with null it
  // goes to the trace instead.
  EXPECT_FALSE(kyr_mat22_invert(&singular, &out, &code));
  EXPECT_EQ(code, KYR_ERR_SINGULAR);
  EXPECT_TRUE(trace.all().empty());
  EXPECT_FALSE(kyr_mat22_invert(&singular, &out, nullptr));
  EXPECT_EQ(trace.last().func, "kyr_mat22_invert");
  EXPECT_EQ(trace.last().code, KYR_ERR_SINGULAR);

  Kyr_Matrix33 a{2, 1, 0, 1, 3, 1, 0, 1, 4}, inv{}, self = a;
  ASSERT_TRUE(kyr_mat33_invert_q(&a, &inv, nullptr));
  // Inverting in place must give bit-for-bit the result of the separate output, so the source may
  // not be overwritten while it is still needed.
  ASSERT_TRUE(kyr_mat33_invert_q(&self, &self, nullptr));
  Kyr_Matrix33 id = kyr_mat33_rmult33_s(a, inv);
  const double* p = &id.xx;
  // Indices 0, 4 and 8 are the diagonal of the nine consecutive doubles, so the comparison yields
  // 1 there and 0 elsewhere.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(p[i], i % 4 == 0, 1e-15);
  EXPECT_EQ(std::memcmp(&inv, &self, sizeof inv), 0);

  Kyr_LTMatrix33 l{2, 1, 3, 0.5, -1, 4};
  Kyr_Matrix33 b{1, 2, 3, 4, 5, 6, 7, 8, 10}, r{}, back{};
  // Multiplying by the inverse transpose and then by the transpose must restore b. The second pair
  // checks the same from the right.
  kyr_ltmat33IT_rmult33_q(&r, &b, &l);
  kyr_ltmat33T_rmult33_q(&back, &r, &l);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR((&back.xx)[i], (&b.xx)[i], 1e-12);
  kyr_mat33_rmult_ltmat33IT_q(&r, &b, &l);
  kyr_mat33_rmult_ltmat33T_q(&back, &r, &l);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR((&back.xx)[i], (&b.xx)[i], 1e-12);

  Kyr_Matrix33 dest{};
  kyr_mat33_divide_q(&dest, &a, 0);
  EXPECT_EQ(dest.xx, 0);
  Kyr_Vector2 zero = kyr_vec2_divide_s({3, 4}, 0);
  EXPECT_EQ(zero.x, 0);
}

TEST(KyrFixedMatrix, SvdOfAPermutedDiagonal) {
  Kyr_Matrix33 a{1, 0, 0, 0, 3, 0, 0, 0, 2}, u, vt;
  Kyr_Vector3 s;
  ASSERT_TRUE(kyr_mat33_svd(&a, &u, &s, &vt));
  // The diagonal is 1, 3, 2, but singular values come out in descending order, so u and vt must
  // carry the permutation for the product to rebuild a.
  EXPECT_NEAR(s.x, 3, 1e-15);
  EXPECT_NEAR(s.y, 2, 1e-15);
  EXPECT_NEAR(s.z, 1, 1e-15);
  Kyr_Matrix33 d{s.x, 0, 0, 0, s.y, 0, 0, 0, s.z};
  Kyr_Matrix33 back = kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(u, d), vt);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR((&back.xx)[i], (&a.xx)[i], 1e-14);
}

// The unit-stride loops and the strided ones compute the same values in the same order.
TEST(KyrDenseKernels, UnitStridesAgreeWithStridedAccess) {
  constexpr uint64_t n = 5;
  const double x[n] = {1.5, -2, 0.25, 3, -0.75}, y0[n] = {4, 0.5, -1, 2, 8};
  double wideX[2 * n], wideY[2 * n];
  const auto spread = [](const double* from, double* to) {
    // Values go to even slots and -99 to odd ones, so a stride of 2 sees the same vector and any
    // stray write shows up.
    for (uint64_t i = 0; i < n; ++i) to[2 * i] = from[i], to[2 * i + 1] = -99;
  };
  spread(x, wideX);
  for (double alpha : {1.0, -0.5}) {
    double y[n];
    std::memcpy(y, y0, sizeof y);
    spread(y0, wideY);
    kyr_blas_daxpy(n, alpha, x, 1, y, 1);
    kyr_blas_daxpy(n, alpha, wideX, 2, wideY, 2);
    for (uint64_t i = 0; i < n; ++i) {
      EXPECT_EQ(y[i], alpha * x[i] + y0[i]) << alpha;
      EXPECT_EQ(wideY[2 * i], y[i]);
      EXPECT_EQ(wideY[2 * i + 1], -99);
    }
    kyr_blas_dscal(n, alpha, y, 1);
    kyr_blas_dscal(n, alpha, wideY, 2);
    for (uint64_t i = 0; i < n; ++i) EXPECT_EQ(wideY[2 * i], y[i]);
  }
  // The loop above changed wideY, so it is refilled. The products are 6, -1, -0.25, 6 and -6,
  // which sum to 4.75.
  spread(y0, wideY);
  EXPECT_EQ(kyr_blas_ddot(n, x, 1, y0, 1), 6 - 1 - 0.25 + 6 - 6);
  EXPECT_EQ(kyr_blas_ddot(n, wideX, 2, wideY, 2), 4.75);
  EXPECT_EQ(kyr_blas_ddot(0, nullptr, 1, nullptr, 1), 0);
  double copied[n] = {};
  kyr_blas_dcopy(n, x, 1, copied, 1);
  EXPECT_EQ(std::memcmp(copied, x, sizeof x), 0);
  const float xf[3] = {1, 2, 3};
  float yf[4] = {0, 0, 0, 7};
  kyr_blas_scopy(3, xf, 1, yf, 1);
  EXPECT_EQ(yf[2], 3);
  EXPECT_EQ(yf[3], 7);

  // A is 2x3, column-major: [[1, 2, 3], [4, 5, 6]].
  const double a[6] = {1, 4, 2, 5, 3, 6};
  for (int trans : {0, 1}) {
    const uint64_t outputs = trans ? 3 : 2, inputs = trans ? 2 : 3;
    double unit[3] = {1, 1, 1}, strided[6] = {1, -99, 1, -99, 1, -99};
    // The scalars are alpha 2 and beta 0.5, and the outputs start at 1. For the first row the sum
    // is 1.5 - 4 + 0.75 = -1.75, giving 2 * -1.75 + 0.5 = -3.
    kyr_blas_dgemv(trans, 2, 3, a, 2, x, 2, 0.5, 1, unit, 1);
    kyr_blas_dgemv(trans, 2, 3, a, 2, wideX, 2, 0.5, 2, strided, 2);
    for (uint64_t i = 0; i < outputs; ++i) {
      double sum = 0;
      // The index is unsigned, so it is tested before the decrement; a test for l >= 0 would never
      // end.
      for (uint64_t l = inputs; l-- > 0;) sum += (trans ? a[l + i * 2] : a[i + l * 2]) * x[l];
      EXPECT_EQ(unit[i], 2 * sum + 0.5) << trans << " " << i;
      EXPECT_EQ(strided[2 * i], unit[i]);
      EXPECT_EQ(strided[2 * i + 1], -99);
    }
  }
}

TEST(KyrDenseKernels, PackedCholeskyAndInverse) {
  double ap[3] = {4, 2, 1};
  int64_t info = -5;
  // The matrix [[4, 2], [2, 1]] is singular: the last pivot is 1 - 1*1 = 0. A zero pivot still
  // counts as success; only the negative one below fails.
  EXPECT_TRUE(dpptrf_(1, 2, ap, &info));
  EXPECT_EQ(info, 0);
  EXPECT_EQ(ap[0], 2);
  EXPECT_EQ(ap[1], 1);
  EXPECT_EQ(ap[2], 0);
  double bad[3] = {1, 2, 1};
  EXPECT_FALSE(dpptrf_(1, 2, bad, &info));
  // info is the zero-based column of the failure, and the rejected pivot 1 - 2*2 = -3 stays in the
  // array.
  EXPECT_EQ(info, 1);
  EXPECT_EQ(bad[2], -3);
  double zero_diag[6] = {1, 2, 3, 4, 5, 0};
  EXPECT_FALSE(kyr_lapack_dtptri(1, 0, 3, zero_diag, &info));
  EXPECT_EQ(info, 2);
  double nan_result[4] = {NAN, NAN, NAN, NAN};
  double a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  // With beta 0 the old output must be overwritten, not scaled, since 0 * NaN is NaN. Storage is
  // column-major, so the first entry is 5 + 18 = 23.
  kyr_blas_dgemm(0, 0, 2, 2, 2, a, 2, b, 2, 0, nan_result, 2);
  EXPECT_EQ(nan_result[0], 1 * 5 + 3 * 6);
  EXPECT_EQ(nan_result[3], 2 * 7 + 4 * 8);
}

namespace {

// A wide message reaches the trace as UTF-8; one that holds no Unicode text registers the conversion failure.
TEST(KyrErrTrace, WideMessagesBecomeUtf8OrTheConversionFailure) {
  KyrTraceCapture capture;
  kyr_err_register_fileline_unicode("open", KYR_ERR_OPEN_FAILED, "io", 7,
                                    kyr_err_widen("/shots/caf\xc3\xa9.png").c_str(), 0);
  EXPECT_EQ(capture.last().message, "/shots/caf\xc3\xa9.png");
  EXPECT_EQ(capture.last().code, KYR_ERR_OPEN_FAILED);
  // A byte that starts no character is kept as U+FFFD.
  EXPECT_EQ(kyr_err_widen("a\xff"), std::wstring(L"a\xfffd"));

  const wchar_t surrogate[] = {wchar_t(0xD800), 0};
  // A lone surrogate is no character, so conversion fails. The caller's code is then not returned,
  // and the record names the converting function rather than "open".
  EXPECT_EQ(kyr_err_register_fileline_unicode("open", KYR_ERR_OPEN_FAILED, "io", 7, surrogate, 0), KYR_ERR_DEEP);
  EXPECT_EQ(capture.last().func, "kyr_err_register_fileline_unicode");
  EXPECT_EQ(capture.last().code, -1);
  EXPECT_EQ(capture.last().message, "Failed to convert error message from unicode to char.");
  EXPECT_EQ(kyr_err_register_fileline_unicode("open", 3, "io", 7, L"", 0), 3);
}

}  // namespace

// Element copies: strides count elements on each side, and a copy of an array onto itself leaves it as it is.
TEST(ArrayCopy, StepsEachSideByItsStride) {
  const uint16_t words[] = {1, 2, 3, 4, 5, 6};
  uint16_t every_other[6] = {};
  // The source stride of 2 reads elements 0, 2 and 4; the count of 3 is the number of elements
  // copied, not the span covered.
  kyr_array_copy_u16(words, 2, 3, every_other, 1);
  EXPECT_EQ(std::vector<uint16_t>(every_other, every_other + 6), (std::vector<uint16_t>{1, 3, 5, 0, 0, 0}));
  double spread[6] = {};
  const double values[] = {0.5, -2.25, 7};
  kyr_array_copy_f64(values, 1, 3, spread, 2);
  EXPECT_EQ(std::vector<double>(spread, spread + 6), (std::vector<double>{0.5, 0, -2.25, 0, 7, 0}));
  uint8_t bytes[] = {9, 8, 7};
  kyr_array_copy_u8(bytes, 1, 3, bytes, 1);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), (std::vector<uint8_t>{9, 8, 7}));
  int32_t ints[2] = {};
  const int32_t from[] = {-5, 6};
  kyr_array_copy_i32(from, 1, 2, ints, 1);
  EXPECT_EQ(ints[0], -5);
  EXPECT_EQ(ints[1], 6);
}
