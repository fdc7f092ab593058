// The vision library's error trace.
//
// Every operation of the library reports failure by returning 0 or null and registering a record here. The routine
// where a failure starts flushes the trace first; every caller that fails because of it adds a record of code 1 under
// its own name, so the trace reads from the outermost caller (record 1) down to the origin. Tracing is off in this
// program: each registration is reported at once through the reporter and the trace is emptied again.
#pragma once

#include <cwchar>
#include <string>

/// Registers one record; returns the code of the newest record in the trace, or -1 when it holds none. Function and
/// file names are kept as passed (literals); the message is copied.
int kyr_err_register_fileline(const char* func_name, int code, const char* file_name, int line, const char* message,
                              int number);

/// The same with a wide message, converted to UTF-8 first. A message that cannot be converted (a character that is
/// no Unicode scalar value) registers code -1 "Failed to convert error message from unicode to char." instead and
/// answers 1001.
int kyr_err_register_fileline_unicode(const char* func_name, int code, const char* file_name, int line,
                                      const wchar_t* message, int number);

/// A UTF-8 text (a file path) as wide characters for the registration above; a byte that starts no character
/// becomes U+FFFD.
std::wstring kyr_err_widen(const char* text);

/// Empties the trace.
void kyr_err_flush_trace();

/// Number of records in the trace.
int kyr_err_get_error_count();

/// Copies record n (1 is the newest) out; null outputs are skipped. 0 on success, 1004 for an empty trace, 1003 when
/// n is out of range.
int kyr_err_get_error(int n, const char** func_name, int* code, const char** file_name, int* line, const char** message,
                      int* number);

/// Writes every record of the trace to standard error.
void err_default_reporter();

/// The reporter called after each registration while tracing is off: null means `err_default_reporter`, the value
/// `KYR_ERR_REPORTER_NONE` reports nothing.
using Kyr_ErrReporter = void (*)();
extern Kyr_ErrReporter kyr_err_reporter;
extern int kyr_err_trace_on;
#define KYR_ERR_REPORTER_NONE (reinterpret_cast<Kyr_ErrReporter>(1))

/// Error codes shared across the library.
enum {
  KYR_ERR_FAILED = 1,
  KYR_ERR_BAD_TYPE = 2,
  KYR_ERR_GROW = 4,
  KYR_ERR_NO_MEMORY = 5,
  KYR_ERR_MISMATCH = 7,
  KYR_ERR_ILLEGAL_TYPE = 12,
  KYR_ERR_UNSUPPORTED = 12,  ///< the same code for file content an image reader or writer does not handle
  KYR_ERR_BAD_ARG_KERNEL = 14,
  KYR_ERR_KERNEL = 16,
  KYR_ERR_NOT_POS_DEF = 17,
  KYR_ERR_DIVISION_BY_ZERO = 18,
  KYR_ERR_NEGATIVE_SCALE = 19,
  KYR_ERR_NO_SOLUTION = 20,
  KYR_ERR_SINGULAR = 21,
  KYR_ERR_NO_SUBIMAGE = 23,
  KYR_ERR_OPEN_FAILED = 25,
  KYR_ERR_CORRUPTED_FILE = 26,
  KYR_ERR_OUT_OF_RANGE = 27,
  KYR_ERR_SIZE_OVERFLOW = 28,
  KYR_ERR_ILLEGAL_ARG = 32,
  KYR_ERR_SVD = 33,
  KYR_ERR_EXTERNAL_LIB = 37,
  KYR_ERR_BAD_IMAGE_TYPE = 38,
  KYR_ERR_BAD_IMAGE_FORMAT = 39,
  KYR_ERR_CHANNEL = 41,
  KYR_ERR_DEEP = 1001,
  KYR_ERR_SPARE = 1002,
  KYR_ERR_OUT_OF_RANGE_RECORD = 1003,
  KYR_ERR_EMPTY_TRACE = 1004,
};

/// Registers at the calling line of the calling source file; `file` is the unit's name without extension.
#define KYR_ERR(func, code, file, message, number) \
  kyr_err_register_fileline(func, code, file, __LINE__, message, number)

/// Flushes, then registers: the start of a new failure.
#define KYR_ERR_NEW(func, code, file, message, number) \
  (kyr_err_flush_trace(), kyr_err_register_fileline(func, code, file, __LINE__, message, number))
