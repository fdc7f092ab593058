/*
 * Exercises dense matrices, vectors and packed square matrices through real allocations, checking
 * both the numbers and the failure reports. Records are formed either over storage they own or
 * over a block lent by the caller, and are released at the end of the test with the matching free
 * call. Square matrices are worked through the funcs table held in the record, so the same call
 * reaches a different routine for a symmetric, diagonal, scaled identity or triangular operand.
 * Failures come back as null or false, and their records are read through KyrTraceCapture or from
 * the kept trace. The kept trace and its switch are global, so a test that turns them on must
 * flush and switch off again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "kyrrel/linalg/matrix.h"
#include "kyrrel/linalg/square_matrix.h"
#include "libs/kyrrel/trace_capture.h"
#include "support/core/sanitizers.h"

TEST(KyrMatrix, FillIsRowOrderIntoColumnMajorStorage) {
  // The arguments read as the rows 1 2 3 and 4 5 6, while storage runs down the columns: (0,0),
  // (1,0), (0,1) and so on, giving 1 4 2 5 3 6. Element (2,1) of the transpose is therefore (1,2)
  // of m, which is 6.
  Kyr_Matrix* m = kyr_mat_fill_va(nullptr, 2, 3, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0);
  const double expected[6] = {1, 4, 2, 5, 3, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m->data[i], expected[i]);
  Kyr_Matrix* t = kyr_mat_tpose_q(m, nullptr);
  EXPECT_EQ(t->rows, 3u);
  EXPECT_EQ(kyr_mat_elem(t, 2, 1), 6);
  kyr_mat_free_va(m, t, nullptr);
}

TEST(KyrMatrix, GrowsOnlyBeyondItsCapacity) {
  Kyr_Matrix* m = kyr_mat_form_gen(nullptr, 3, 3, nullptr, 0);
  double* block = m->data;
  // Two by four needs 8 elements and the block already holds 9, so the capacity stays at 9. Four
  // by four needs 16 and forces a new size.
  kyr_mat_set_dims(m, 2, 4);
  EXPECT_EQ(m->data_size, 9u);
  kyr_mat_set_dims(m, 4, 4);
  EXPECT_EQ(m->data_size, 16u);
  (void)block;
  // Reallocation sets the capacity to exactly the new element count, shrinking as well, in every record kind.
  ASSERT_TRUE(kyr_mat_realloc_gen(m, 2, 3));
  EXPECT_EQ(m->data_size, 6u);
  EXPECT_EQ(m->rows * m->cols, 6u);
  kyr_mat_free(m);
  Kyr_Matrix_f* f = kyr_matf_form_gen(nullptr, 4, 4, nullptr, 0);
  ASSERT_TRUE(kyr_matf_realloc_gen(f, 1, 2));
  EXPECT_EQ(f->data_size, 2u);
  ASSERT_TRUE(kyr_matf_realloc_gen(f, 3, 3));
  EXPECT_EQ(f->data_size, 9u);
  kyr_matf_free(f);
  Kyr_Vector* v = kyr_vec_form_gen(nullptr, 8, nullptr, 0);
  ASSERT_TRUE(kyr_vec_realloc(v, 3));
  EXPECT_EQ(v->data_size, 3u);
  // A vector's reallocation also moves its row count to the new size, so the record never claims 8
  // rows over 3 elements.
  EXPECT_EQ(v->rows, 3u);
  kyr_vec_free(v);
}

TEST(KyrMatrix, GrowingALentBlockKeepsItsElements) {
  double lent[4] = {1, 2, 3, 4};
  Kyr_Vector* v = kyr_vec_form_gen(nullptr, 4, lent, 4);
  ASSERT_EQ(v->data, lent);
  // The lent array sits on the stack and cannot be resized, so growth has to take a new block and
  // copy the old elements into it. data_allocated then becomes 1, marking the block as the
  // record's own, to be released by kyr_vec_free.
  ASSERT_TRUE(kyr_vec_set_size(v, 6));
  ASSERT_NE(v->data, lent);
  EXPECT_EQ(v->data_allocated, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v->data[i], lent[i]);
  kyr_vec_free(v);
  double cells[6] = {1, 2, 3, 4, 5, 6};
  Kyr_Matrix* m = kyr_mat_form_gen(nullptr, 2, 3, cells, 6);
  // What is kept is the order in storage, not the position in the matrix. With two rows cells[2]
  // is element (0,1); with three rows the same slot is element (2,0).
  ASSERT_TRUE(kyr_mat_set_dims(m, 3, 3));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m->data[i], cells[i]);
  kyr_mat_free(m);
}

TEST(KyrMatrix, ArithmeticAndItsRefusals) {
  KyrTraceCapture trace;
  Kyr_Matrix* a = kyr_mat_fill_va(nullptr, 2, 2, 1.0, 2.0, 3.0, 4.0);
  Kyr_Matrix* b = kyr_mat_fill_va(nullptr, 2, 2, 5.0, 6.0, 7.0, 8.0);
  // Transposing the first operand alone is refused, while transposing the second alone is
  // accepted, so a caller who needs aᵀ + b has to swap the operands.
  EXPECT_FALSE(kyr_mat_add_gen(a, 1, b, 0, nullptr));
  EXPECT_EQ(trace.last().message, "illegal flag combination");
  ASSERT_TRUE(kyr_mat_add_gen(a, 0, b, 1, a));  // a + bᵀ in place
  EXPECT_EQ(kyr_mat_elem(a, 0, 1), 2 + 7);
  // A sum may write over its first operand because each element is read and written at one
  // position. A product reads a whole row of a for each result, so writing into a would destroy
  // values still needed.
  EXPECT_FALSE(kyr_mat_rmult_gen(a, 0, b, 0, a));
  EXPECT_EQ(trace.last().message, "can't do matrix multiplication in-place");
  Kyr_Matrix* r = kyr_mat_rmult_gen(a, 0, b, 1, nullptr);
  // a = [[6, 9], [9, 12]] now, bᵀ = [[5, 7], [6, 8]]
  EXPECT_EQ(kyr_mat_elem(r, 0, 0), 6 * 5 + 9 * 6);
  EXPECT_EQ(kyr_mat_elem(r, 1, 1), 9 * 7 + 12 * 8);
  double before = kyr_mat_elem(b, 0, 0);
  EXPECT_FALSE(kyr_mat_divide_q(a, b, 0));
  EXPECT_EQ(trace.last_code(), KYR_ERR_DIVISION_BY_ZERO);
  // The zero divisor has to be caught before the first write: the destination b still holds its
  // old 5.
  EXPECT_EQ(kyr_mat_elem(b, 0, 0), before);
  Kyr_Vector* x = kyr_vec_fill_va(nullptr, 2, 1.0, -1.0);
  Kyr_Vector* y = kyr_mat_multv_gen(a, 1, x, nullptr);
  EXPECT_EQ(y->data[0], 6 - 9);
  EXPECT_EQ(y->data[1], 9 - 12);
  kyr_mat_free_va(a, b, r, nullptr);
  kyr_vec_free_va(x, y, nullptr);
}

// A destination that cannot be sized fails the operation, which adds its own code-1 record after the copy's.
TEST(KyrMatrix, VectorArithmeticNamesItselfWhenItsCopyFails) {
  if (kUnderAsan) GTEST_SKIP() << "the address sanitizer aborts on a block too large to allocate";
  double few[2] = {1, 2};
  // The record claims 2^60 elements of 8 bytes, 2^63 bytes in all, but has only two behind it. The
  // copy must therefore fail at allocation, before it reads past few. It lives on the stack with a
  // lent block, so it is not passed to kyr_vec_free.
  Kyr_Vector huge{uint64_t{1} << 60, few, 2, 0, 0};
  Kyr_Vector* other = kyr_vec_fill_va(nullptr, 2, 3.0, 4.0);
  // The null destination makes each operation form its own result, which is the step that fails.
  // The string must match the function name that the operation reports.
  const std::vector<std::pair<const char*, std::function<Kyr_Vector*()>>> operations = {
      {"kyr_vec_scale_q", [&] { return kyr_vec_scale_q(&huge, nullptr, 2); }},
      {"kyr_vec_add_q", [&] { return kyr_vec_add_q(&huge, other, nullptr); }},
      {"kyr_vec_sub_q", [&] { return kyr_vec_sub_q(&huge, other, nullptr); }},
  };
  for (const auto& [name, operation] : operations) {
    KyrTraceCapture trace;
    EXPECT_EQ(operation(), nullptr) << name;
    ASSERT_GE(trace.all().size(), 2u) << name;
    // The check counts from the end because the allocation failure may put records of its own
    // before these two.
    const KyrTraceRecord& copy = trace.all()[trace.all().size() - 2];
    const KyrTraceRecord& own = trace.all().back();
    EXPECT_EQ(copy.func, "kyr_vec_copy_q");
    EXPECT_EQ(own.func, name);
    EXPECT_EQ(own.code, KYR_ERR_FAILED) << name;
    EXPECT_EQ(own.file, "vec_gen");
    EXPECT_EQ(own.message, "");
  }
  kyr_vec_free(other);
}

TEST(KyrSquareMatrix, KindsAndTheirOperations) {
  KyrTraceCapture trace;
  // The sizes are stored values for order 7: the diagonal takes 7, a scaled identity one factor,
  // and a triangle 7 × 8 / 2 = 28. A kind that is not known yields -1 along with a trace record.
  EXPECT_EQ(kyr_squmat_data_size(KYR_DIAGONAL_MATRIX, 7), 7);
  EXPECT_EQ(kyr_squmat_data_size(KYR_SCALED_IDENT_MATRIX, 7), 1);
  EXPECT_EQ(kyr_squmat_data_size(KYR_UPPER_TRI_MATRIX, 7), 28);
  EXPECT_EQ(kyr_squmat_data_size(5, 7), -1);
  EXPECT_EQ(trace.last().message, "matrix");

  // Only the lower triangle is stored, row after row: 1, then 2 3, then 4 5 6. Reading (0,1) is
  // mirrored to (1,0), which is 2, and (2,1) lies at index 2 × 3 / 2 + 1 = 4, which is 5.
  Kyr_SquMatrix* s = kyr_symmat_fill_va(nullptr, 3, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0);
  EXPECT_EQ(s->funcs->get(s, 0, 1), 2);
  EXPECT_EQ(s->funcs->get(s, 2, 1), 5);

  // The matrix [[4, 2], [2, 3]] has determinant 8, so its inverse is [[3, -2], [-2, 4]] / 8. Its
  // lower factor is [[2, 0], [1, √2]], the last entry being √(3 - 1).
  Kyr_SquMatrix* p = kyr_symmat_fill_va(nullptr, 2, 4.0, 2.0, 3.0);
  Kyr_SquMatrix* inv = p->funcs->invert(p, nullptr);
  ASSERT_TRUE(inv);
  EXPECT_NEAR(inv->funcs->get(inv, 0, 0), 0.375, 1e-15);
  EXPECT_NEAR(inv->funcs->get(inv, 1, 0), -0.25, 1e-15);
  EXPECT_NEAR(inv->funcs->get(inv, 1, 1), 0.5, 1e-15);
  Kyr_SquMatrix* l = p->funcs->cholesky(p, nullptr, nullptr);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->type, KYR_LOWER_TRI_MATRIX);
  EXPECT_NEAR(l->data[2], std::sqrt(2.0), 1e-15);
  // L·Lᵀ back into a symmetric record.
  Kyr_SquMatrix* llt = l->funcs->rmult_squ(l, 0, 0, l, 1, 0, nullptr);
  ASSERT_TRUE(llt);
  EXPECT_EQ(llt->type, KYR_SYMMETRIC_MATRIX);
  EXPECT_NEAR(llt->funcs->get(llt, 1, 1), 3, 1e-15);
  // Without the transpose the product of two lower factors is not symmetric, so it cannot be
  // stored in a symmetric record and is refused.
  EXPECT_FALSE(l->funcs->rmult_squ(l, 0, 0, l, 0, 0, nullptr));
  EXPECT_EQ(trace.last_code(), KYR_ERR_BAD_TYPE);

  // The determinant is 1 - 4 = -3, so this matrix has a negative eigenvalue and is refused
  // although an inverse exists.
  Kyr_SquMatrix* indefinite = kyr_symmat_fill_va(nullptr, 2, 1.0, 2.0, 1.0);
  EXPECT_FALSE(indefinite->funcs->invert(indefinite, nullptr));
  EXPECT_EQ(trace.last_code(), KYR_ERR_NOT_POS_DEF);

  Kyr_SquMatrix* d = kyr_diagmat_fill_va(nullptr, 3, 1.0, 0.0, 2.0);
  EXPECT_FALSE(d->funcs->invert(d, nullptr));
  EXPECT_EQ(trace.last_code(), KYR_ERR_DIVISION_BY_ZERO);
  // The zero on the diagonal blocks the inverse, which would divide by it, but not the square
  // root, since √0 is 0.
  Kyr_SquMatrix* root = d->funcs->cholesky(d, nullptr, nullptr);
  EXPECT_TRUE(root);
  // Each kind's failures carry its own operation names.
  Kyr_Matrix* b = kyr_mat_fill_va(nullptr, 3, 1, 1.0, 2.0, 3.0);
  EXPECT_FALSE(d->funcs->rmult(d, 0, 1, b, 0, nullptr));
  EXPECT_EQ(trace.last().func, "diagonal_matrix_rmult");
  EXPECT_EQ(trace.last_code(), KYR_ERR_DIVISION_BY_ZERO);
  // The vector formed for a failed product is released, not handed out (the leak check sees it otherwise).
  Kyr_Vector* v = kyr_vec_fill_va(nullptr, 3, 1.0, 2.0, 3.0);
  EXPECT_FALSE(d->funcs->multv(d, 0, 1, v, nullptr));
  EXPECT_EQ(trace.last_code(), KYR_ERR_DIVISION_BY_ZERO);
  kyr_vec_free(v);
  Kyr_SquMatrix* s3 = kyr_scalImat_fill_va(nullptr, 3, 2.0);
  EXPECT_FALSE(d->funcs->sub(d, 0, s3, 0, nullptr));
  // The name reported for the subtraction ends in parentheses, unlike diagonal_matrix_rmult above,
  // and the comparison is exact.
  EXPECT_EQ(trace.last().func, "diagonal_matrix_sub()");
  EXPECT_EQ(trace.last_code(), KYR_ERR_ILLEGAL_TYPE);
  kyr_mat_free(b);
  kyr_squmat_free(s3);
  Kyr_SquMatrix* d2 = kyr_diagmat_fill_va(nullptr, 2, 1.0, 2.0);
  Kyr_SquMatrix* m = kyr_symmat_fill_va(nullptr, 2, 1.0, 3.0, 1.0);
  // diag(1, 2) minus [[1, 3], [3, 1]] is [[0, -3], [-3, 1]]. The off-diagonal value has no place
  // in a diagonal record, so the result takes the symmetric kind.
  Kyr_SquMatrix* diff = d2->funcs->sub(d2, 0, m, 0, nullptr);
  EXPECT_EQ(diff->type, KYR_SYMMETRIC_MATRIX);
  EXPECT_EQ(diff->funcs->get(diff, 0, 0), 0);
  EXPECT_EQ(diff->funcs->get(diff, 0, 1), -3);
  EXPECT_EQ(diff->funcs->get(diff, 1, 1), 1);
  d2->funcs->sub(d2, 0, m, 0, d2);  // in place, turning the record symmetric
  // Going from two stored values to three changes the kind of d2, so its funcs table has to change
  // with it. That is why the pointer is read again here: a table kept from before the call would
  // still treat the data as a diagonal.
  EXPECT_EQ(d2->funcs->get(d2, 1, 0), -3);
  EXPECT_EQ(d2->funcs->get(d2, 1, 1), 1);

  Kyr_SquMatrix* big = kyr_scalImat_fill_va(nullptr, 1000, 3.0);
  // One stored factor stands for 1000 diagonal entries, so the sum is 1000 × 9. In the symmetric
  // case below the stored 2 counts twice: 1 + 2 × 4 + 9 = 18.
  EXPECT_EQ(big->funcs->sum_squares(big), 9000);
  Kyr_SquMatrix* square = kyr_symmat_fill_va(nullptr, 2, 1.0, 2.0, 3.0);
  EXPECT_EQ(square->funcs->sum_squares(square), 18);
  kyr_squmat_free_va(s, p, inv, l, llt, indefinite, d, root, d2, m, diff, big, square, nullptr);
}

// The packed factorisation reports under its own name; the Cholesky adds its record only without an error output.
TEST(KyrSquareMatrix, PackedCholeskyFailsUnderItsOwnName) {
  KyrTraceCapture trace;
  Kyr_SquMatrix* a = kyr_symmat_fill_va(nullptr, 2, 4.0, 2.0, 3.0);
  // The factorisation works in place and turns the symmetric record into a lower triangular one
  // over the same three values.
  ASSERT_TRUE(kyr_clapack_pptrf(a, nullptr));
  EXPECT_EQ(a->type, KYR_LOWER_TRI_MATRIX);
  EXPECT_EQ(a->data[0], 2);
  EXPECT_EQ(a->data[1], 1);
  EXPECT_NEAR(a->data[2], std::sqrt(2.0), 1e-15);
  kyr_squmat_free(a);

  Kyr_SquMatrix* indefinite = kyr_symmat_fill_va(nullptr, 2, 1.0, 2.0, 1.0);
  int code = 0;
  // The output receives the underlying cause, not the general failure code that the Cholesky puts
  // in the trace when no output is given.
  EXPECT_FALSE(indefinite->funcs->cholesky(indefinite, nullptr, &code));
  EXPECT_EQ(code, KYR_ERR_NOT_POS_DEF);
  EXPECT_TRUE(trace.all().empty()) << "an error-code output takes the place of the records";

  EXPECT_FALSE(indefinite->funcs->cholesky(indefinite, nullptr, nullptr));
  // Each registration is reported as it comes: the factorisation's first, then the Cholesky's.
  const std::vector<KyrTraceRecord>& records = trace.all();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].func, "kyr_clapack_pptrf");
  EXPECT_EQ(records[0].file, "matvec_clapack");
  EXPECT_EQ(records[0].code, KYR_ERR_NOT_POS_DEF);
  EXPECT_EQ(records[0].message, "in dpptrf_()");
  EXPECT_EQ(records[1].func, "symmetric_matrix_cholesky");
  EXPECT_EQ(records[1].code, KYR_ERR_FAILED);

  // A kept trace is read after the call has returned, so the names it holds must outlive the call.
  kyr_err_trace_on = 1;
  kyr_err_flush_trace();
  EXPECT_FALSE(indefinite->funcs->cholesky(indefinite, nullptr, nullptr));
  ASSERT_EQ(kyr_err_get_error_count(), 2);
  const char *func = nullptr, *file = nullptr, *message = nullptr;
  int code_kept = 0;
  // Kept records are numbered from the newest, so 1 is the Cholesky and 2 the factorisation that
  // failed beneath it. Outputs that are not wanted may be null.
  ASSERT_EQ(kyr_err_get_error(2, &func, &code_kept, &file, nullptr, &message, nullptr), 0);
  EXPECT_STREQ(func, "kyr_clapack_pptrf");
  EXPECT_STREQ(file, "matvec_clapack");
  EXPECT_EQ(code_kept, KYR_ERR_NOT_POS_DEF);
  EXPECT_STREQ(message, "in dpptrf_()");
  kyr_err_flush_trace();
  kyr_err_trace_on = 0;
  kyr_squmat_free(indefinite);
}

// A symmetric factor that cannot be stored starts a new failure: the kept trace holds code 1 under the Cholesky
// alone, whether or not an error-code output is given, and that output is left as it was.
TEST(KyrSquareMatrix, CholeskyWithoutRoomForTheFactorFailsWithCode1) {
  double value = 1;
  // An order of 2^30 asks for 2^62 bytes: no memory holds it; the values are never read.
  Kyr_SquMatrix* huge = kyr_symmat_form_gen(nullptr, 1, &value, 1);
  ASSERT_TRUE(huge);
  // The record was formed over one value and only its claimed order is raised, so the factor's
  // storage must be refused before the source is read.
  huge->order = uint64_t{1} << 30;
  Kyr_SquMatrix* given = kyr_symmat_form_gen(nullptr, 1, nullptr, 0);
  ASSERT_TRUE(given);
  kyr_err_trace_on = 1;
  // A given destination has to grow and a null one has to be formed; both routes must end in the
  // same single record.
  for (Kyr_SquMatrix* dest : {given, static_cast<Kyr_SquMatrix*>(nullptr)}) {
    SCOPED_TRACE(dest ? "given" : "formed");
    kyr_err_flush_trace();
    EXPECT_FALSE(huge->funcs->cholesky(huge, dest, nullptr));
    ASSERT_EQ(kyr_err_get_error_count(), 1);
    const char *func = nullptr, *file = nullptr, *message = nullptr;
    int code = 0, line = 0, number = 0;
    ASSERT_EQ(kyr_err_get_error(1, &func, &code, &file, &line, &message, &number), 0);
    EXPECT_STREQ(func, "symmetric_matrix_cholesky");
    EXPECT_EQ(code, KYR_ERR_FAILED);
    EXPECT_STREQ(file, "mat_symmetric");
    kyr_err_flush_trace();
    int output = 0;
    EXPECT_FALSE(huge->funcs->cholesky(huge, dest, &output));
    EXPECT_EQ(output, 0);
    ASSERT_EQ(kyr_err_get_error_count(), 1);
    ASSERT_EQ(kyr_err_get_error(1, &func, &code, &file, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(func, "symmetric_matrix_cholesky");
    EXPECT_EQ(code, KYR_ERR_FAILED);
  }
  kyr_err_flush_trace();
  kyr_err_trace_on = 0;
  // The order goes back to match the single value behind the record before it is released.
  huge->order = 1;
  kyr_squmat_free_va(huge, given, nullptr);
}

TEST(KyrSquareMatrix, ProductsWithGeneralMatricesMatchTheDenseForm) {
  Kyr_SquMatrix* kinds[] = {kyr_symmat_fill_va(nullptr, 3, 2.0, 1.0, 3.0, -1.0, 0.5, 4.0),
                            kyr_diagmat_fill_va(nullptr, 3, 2.0, -3.0, 0.5), kyr_scalImat_fill_va(nullptr, 3, 1.5)};
  Kyr_SquMatrix* lower = kyr_ltmat_form_gen(nullptr, 3, nullptr, 0);
  Kyr_SquMatrix* upper = kyr_utmat_form_gen(nullptr, 3, nullptr, 0);
  const double tri[6] = {2, 1, 3, -1, 0.5, 4};
  // Both triangles hold the same packed values, and to_general decides where they land in the
  // dense form. The diagonals of the diagonal, scaled and lower operands have no zero, as the
  // inverse products further down require.
  for (int i = 0; i < 6; ++i) lower->data[i] = upper->data[i] = tri[i];
  Kyr_Matrix* b = kyr_mat_fill_va(nullptr, 3, 2, 1.0, 2.0, -1.0, 0.5, 3.0, 1.0);
  for (Kyr_SquMatrix* a : {kinds[0], kinds[1], kinds[2], lower, upper}) {
    Kyr_Matrix* dense = a->funcs->to_general(a, nullptr);
    for (int tr = 0; tr < 2; ++tr) {
      Kyr_Matrix* r = a->funcs->rmult(a, tr, 0, b, 0, nullptr);
      Kyr_Matrix* expected = kyr_mat_rmult_gen(dense, tr, b, 0, nullptr);
      for (int i = 0; i < 6; ++i) EXPECT_NEAR(r->data[i], expected->data[i], 1e-14) << a->type << " " << tr;
      // op(A)⁻¹ undoes op(A); the symmetric kind ignores both flags.
      Kyr_Matrix* back = a->funcs->rmult(a, tr, 1, r, 0, nullptr);
      // Because the symmetric kind ignores the inverse flag, back holds A·A·b for it and cannot be
      // compared with b.
      if (a->type != KYR_SYMMETRIC_MATRIX) {
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(back->data[i], b->data[i], 1e-14) << a->type << " " << tr;
      }
      // b is 3 × 2, so it has to be transposed to stand on the left of a 3 × 3 operand. The result
      // is 2 × 3 and again has 6 elements to compare.
      Kyr_Matrix* l = a->funcs->lmult(a, tr, 0, b, 1, nullptr);
      Kyr_Matrix* expected_l = kyr_mat_rmult_gen(b, 1, dense, tr, nullptr);
      for (int i = 0; i < 6; ++i) EXPECT_NEAR(l->data[i], expected_l->data[i], 1e-14) << a->type << " " << tr;
      kyr_mat_free_va(r, expected, back, l, expected_l, nullptr);
    }
    kyr_mat_free(dense);
  }
  kyr_mat_free(b);
  kyr_squmat_free_va(kinds[0], kinds[1], kinds[2], lower, upper, nullptr);
}
