#include "tevra/opencl/errors.h"

#include <vector>

#include <array>

#include "tevra/base/logger.h"

ZT_Exception::ZT_Exception(std::string file, uint64_t line, std::string context, std::string message)
    : file_(std::move(file)), line_(line), context_(std::move(context)), message_(std::move(message)) {}

std::string ZT_Exception::fullText() const {
  return std::string("===> ") + title() + "\nFile:" + file_ + ":" + std::to_string(line_) + ":\nContext: " + context_ +
         "\nMessage: " + message_ + "\n<===\n";
}

namespace GPU {
namespace {

constexpr std::array<const char*, 73> kClErrorNames = {
    "CL_SUCCESS",
    "CL_DEVICE_NOT_FOUND",
    "CL_DEVICE_NOT_AVAILABLE",
    "CL_COMPILER_NOT_AVAILABLE",
    "CL_MEM_OBJECT_ALLOCATION_FAILURE",
    "CL_OUT_OF_RESOURCES",
    "CL_OUT_OF_HOST_MEMORY",
    "CL_PROFILING_INFO_NOT_AVAILABLE",
    "CL_MEM_COPY_OVERLAP",
    "CL_IMAGE_FORMAT_MISMATCH",
    "CL_IMAGE_FORMAT_NOT_SUPPORTED",
    "CL_BUILD_PROGRAM_FAILURE",
    "CL_MAP_FAILURE",
    "CL_MISALIGNED_SUB_BUFFER_OFFSET",
    "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST",
    "CL_COMPILE_PROGRAM_FAILURE",
    "CL_LINKER_NOT_AVAILABLE",
    "CL_LINK_PROGRAM_FAILURE",
    "CL_DEVICE_PARTITION_FAILED",
    "CL_KERNEL_ARG_INFO_NOT_AVAILABLE",
    "CL_ERROR_CODE_20",
    "CL_ERROR_CODE_21",
    "CL_ERROR_CODE_22",
    "CL_ERROR_CODE_23",
    "CL_ERROR_CODE_24",
    "CL_ERROR_CODE_25",
    "CL_ERROR_CODE_26",
    "CL_ERROR_CODE_27",
    "CL_ERROR_CODE_28",
    "CL_ERROR_CODE_29",
    "CL_INVALID_VALUE",
    "CL_INVALID_DEVICE_TYPE",
    "CL_INVALID_PLATFORM",
    "CL_INVALID_DEVICE",
    "CL_INVALID_CONTEXT",
    "CL_INVALID_QUEUE_PROPERTIES",
    "CL_INVALID_COMMAND_QUEUE",
    "CL_INVALID_HOST_PTR",
    "CL_INVALID_MEM_OBJECT",
    "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR",
    "CL_INVALID_IMAGE_SIZE",
    "CL_INVALID_SAMPLER",
    "CL_INVALID_BINARY",
    "CL_INVALID_BUILD_OPTIONS",
    "CL_INVALID_PROGRAM",
    "CL_INVALID_PROGRAM_EXECUTABLE",
    "CL_INVALID_KERNEL_NAME",
    "CL_INVALID_KERNEL_DEFINITION",
    "CL_INVALID_KERNEL",
    "CL_INVALID_ARG_INDEX",
    "CL_INVALID_ARG_VALUE",
    "CL_INVALID_ARG_SIZE",
    "CL_INVALID_KERNEL_ARGS",
    "CL_INVALID_WORK_DIMENSION",
    "CL_INVALID_WORK_GROUP_SIZE",
    "CL_INVALID_WORK_ITEM_SIZE",
    "CL_INVALID_GLOBAL_OFFSET",
    "CL_INVALID_EVENT_WAIT_LIST",
    "CL_INVALID_EVENT",
    "CL_INVALID_OPERATION",
    "CL_INVALID_GL_OBJECT",
    "CL_INVALID_BUFFER_SIZE",
    "CL_INVALID_MIP_LEVEL",
    "CL_INVALID_GLOBAL_WORK_SIZE",
    "CL_INVALID_PROPERTY",
    "CL_INVALID_IMAGE_DESCRIPTOR",
    "CL_INVALID_COMPILER_OPTIONS",
    "CL_INVALID_LINKER_OPTIONS",
    "CL_INVALID_DEVICE_PARTITION_COUNT",
    "CL_INVALID_PIPE_SIZE",
    "CL_INVALID_DEVICE_QUEUE",
    "CL_INVALID_SPEC_ID",
    "CL_MAX_SIZE_RESTRICTION_EXCEEDED",
};

}  // namespace

const char* errorKindText(int kind) {
  static constexpr const char* kTexts[] = {"Basic error", "Tracking error", "OpenCL error", "File IO error",
                                           "Operation error"};
  return kind >= 0 && kind < 5 ? kTexts[kind] : "Unknown error";
}

const char* clErrorName(int code) {
  return code <= 0 && code >= -72 ? kClErrorNames[static_cast<size_t>(-code)] : "CL-UNKNOWN-ERROR-CODE";
}

Exception::Exception(std::string function, uint64_t line, std::string message, std::string detail, int kind,
                     std::string file)
    : ZT_Exception(std::move(file), line, std::move(detail), std::move(message)),
      kind_(kind),
      function_(std::move(function)) {}

std::string Exception::report() const {
  return "GPU module error: " + context() + "\n\tFunction: " + function_ + "\n\tLine: " + std::to_string(line()) +
         "\n\tType: " + errorKindText(kind_);
}

CLException::CLException(std::string function, uint64_t line, int code, std::string message, std::string detail,
                         int kind, std::string file)
    : Exception(std::move(function), line, std::move(message), std::move(detail), kind, std::move(file)), code_(code) {}

int CLException::errorClass() const {
  switch (code_) {
    case 0: return 0;
    case -1:
    case -2:
    case -3:
    case -11:
    case -15:
    case -16:
    case -17:
    case -31:
    case -32:
    case -33:
    case -42:
    case -43:
    case -44:
    case -45:
    case -46:
    case -47:
    case -48:
    case -66:
    case -67:
    case -68:
    case -71: return 3;
    default: break;
  }
  if (code_ > 0 || code_ < -72 || (code_ <= -20 && code_ >= -29)) return 1;
  return 2;
}

std::string CLException::report() const {
  return Exception::report() + "\n\tCode: (" + std::to_string(code_) + ": " + clErrorName(code_) + ")";
}

void logException(const Exception& exception) { Dlm::Logger::root().logMessage(Dlm::Error, exception.report()); }

std::string filledText(std::string_view pattern, std::initializer_list<std::string> arguments) {
  const std::vector<std::string> values(arguments);
  std::string text;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const bool marker = pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9';
    const size_t number = marker ? static_cast<size_t>(pattern[i + 1] - '1') : 0;
    if (marker && number < values.size()) {
      text += values[number];
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

}  // namespace GPU
