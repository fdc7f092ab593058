// The failures of the class-based OpenCL code: a message for the user, an untranslated detail, where it was raised
// and, for OpenCL calls, the OpenCL status. `report()` is what goes to the log when a failure is logged instead of
// thrown (destructors never throw).
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

class ZT_Exception : public std::exception {
 public:
  ZT_Exception(std::string file, uint64_t line, std::string context, std::string message);
  const char* what() const noexcept override { return message_.c_str(); }
  /// "===> title\nFile:file:line:\nContext: detail\nMessage: message\n<===\n".
  std::string fullText() const;
  /// 1 for every failure that is not an OpenCL call's.
  virtual int errorClass() const { return 1; }
  virtual const char* title() const { return "Exception happened"; }
  const std::string& file() const { return file_; }
  uint64_t line() const { return line_; }
  const std::string& context() const { return context_; }
  const std::string& message() const { return message_; }

 private:
  std::string file_;
  uint64_t line_;
  std::string context_;
  std::string message_;
};

class ZT_OperationFailed : public ZT_Exception {
 public:
  using ZT_Exception::ZT_Exception;
  const char* title() const override { return "Operation failed"; }
};

namespace GPU {

enum ErrorKind : int32_t {
  kBasicError = 0,
  kTrackingError = 1,
  kOpenCLError = 2,
  kFileIOError = 3,
  kOperationError = 4
};

/// "Basic error" ... "Operation error"; "Unknown error" for any other kind.
const char* errorKindText(int kind);
/// The standard name of an OpenCL status from 0 down to -72; "CL-UNKNOWN-ERROR-CODE" otherwise.
const char* clErrorName(int code);

class Exception : public ZT_Exception {
 public:
  Exception(std::string function, uint64_t line, std::string message, std::string detail, int kind,
            std::string file = {});
  /// "GPU module error: detail\n\tFunction: f\n\tLine: n\n\tType: kind".
  virtual std::string report() const;
  int kind() const { return kind_; }
  const std::string& function() const { return function_; }

 private:
  int kind_;
  std::string function_;
};

class CLException : public Exception {
 public:
  CLException(std::string function, uint64_t line, int code, std::string message, std::string detail,
              int kind = kOpenCLError, std::string file = {});
  int code() const { return code_; }
  /// 0 not an OpenCL call; 3 device, platform, compiler and program faults; 2 run-time and resource faults; 1 other.
  int errorClass() const override;
  std::string report() const override;

 private:
  int code_;
};

/// Writes the report to the engine's root logger at Error.
void logException(const Exception& exception);

/// A message text with its markers %1, %2 ... replaced by the arguments of those numbers; a marker without an
/// argument stays as it is.
std::string filledText(std::string_view pattern, std::initializer_list<std::string> arguments);

}  // namespace GPU
