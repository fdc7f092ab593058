/*
 * Turns kernel source text into built OpenCL programs and keeps their device binaries on disk, so
 * that a later build with the same inputs can skip compiling from source. A build expands the
 * includes, hashes the text with the device's properties and the options into a cache file name,
 * then creates the program from that file or, failing that, from the source. Both ways meet in one
 * clBuildProgram call, and a fresh source build is then written back. Kernels come last, since
 * they are made from the built program handle. Failures of the cache are logged or passed over,
 * while failures of the source or the build throw.
 */
#include "tevra/opencl/program.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <utility>

#include "tevra/base/encrypted_file.h"
#include "tevra/base/hash.h"
#include "tevra/base/logger.h"
#include "tevra/base/product.h"
#include "tevra/base/settings.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/kernel_sources.h"

namespace GPU {
namespace {

constexpr const char* kBuildFunction = "void GPU::Program::build(const Context &)";
constexpr const char* kLoadFunction =
    "QString GPU::loadCLProgram(const QString &, const QString &, QVector<QString> &)";

/// Appends the UTF-16 code unit(s) of one code point, two bytes each in host order.
void feedCodePoint(Dlm::HashSHA1& hash, uint32_t point) {
  // The cast to 16 bits fixes the count of bytes hashed per unit at two. Feeding the 32-bit value
  // itself would change the digest, and with it the cache file names.
  const auto feed = [&](uint32_t unit) {
    const uint16_t value = static_cast<uint16_t>(unit);
    hash.addData(&value, sizeof value);
  };
  if (point < 0x10000) return feed(point);
  // Points from 0x10000 up become a surrogate pair. U+1F600 leaves 0xF600 here: the upper ten
  // bits, 0x3D, give 0xD83D, and the lower ten, 0x200, give 0xDE00.
  point -= 0x10000;
  feed(0xD800 + (point >> 10));
  feed(0xDC00 + (point & 0x3FF));
}

/// Texts are UTF-8 here and fed as their UTF-16 code units. A byte that starts no valid sequence stands for the
/// replacement character, as a text decoder gives it.
void feedText(Dlm::HashSHA1& hash, const std::string& text) {
  constexpr uint32_t kReplacement = 0xFFFD;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    size_t length = 0;
    // The smallest point that needs a sequence of this length. It catches overlong forms: C0 80
    // decodes to 0, which is below 0x80, and is refused.
    uint32_t point = 0, least = 0;
    if (lead < 0x80)
      length = 1, point = lead;
    else if ((lead & 0xE0) == 0xC0)
      length = 2, point = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0)
      length = 3, point = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0)
      length = 4, point = lead & 0x07, least = 0x10000;
    // The length is checked against the end of the text first, so the loop below never reads past
    // it. A lead byte that fits no pattern keeps length 0 and is invalid at once.
    bool valid = length != 0 && i + length <= size;
    for (size_t k = 1; valid && k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) valid = false;
      // Six payload bits are added per continuation byte. For C3 A9 the lead leaves 3, and (3 <<
      // 6) | 0x29 gives 0xE9.
      point = (point << 6) | (bytes[i + k] & 0x3F);
    }
    valid = valid && point >= least && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
    if (!valid) {
      feedCodePoint(hash, kReplacement);
      // One byte is skipped, not the claimed length, so a valid character right after a broken
      // lead is still decoded. C0 80 therefore feeds two replacement characters.
      ++i;
      continue;
    }
    feedCodePoint(hash, point);
    i += length;
  }
}

// Hashes the value's bytes in host order. Callers name T explicitly so that the width fed does not
// depend on the type of the field passed in.
template <typename T>
void feedValue(Dlm::HashSHA1& hash, T value) {
  hash.addData(&value, sizeof value);
}

/// The device binaries of a cache file: its record is the device count, one 64-bit size per device and the
/// binaries. None when the file cannot be read, is of another device count or ends before its binaries do; what
/// follows them (the cipher's padding) is not read.
std::optional<std::vector<std::vector<uint8_t>>> readCacheRecord(const std::string& path, size_t deviceCount) {
  Dlm::EncryptedFile file;
  file.setFileName(path);
  if (!file.open(Dlm::EncryptedFile::Mode::Read)) return std::nullopt;
  const std::vector<uint8_t> data = file.readAll();
  file.close();
  if (data.size() < 4) return std::nullopt;
  uint32_t count = 0;
  std::memcpy(&count, data.data(), 4);
  // The count is compared before the size table is measured, so a damaged count cannot lead to
  // reads beyond the data.
  if (count != deviceCount || data.size() < 4 + 8ull * count) return std::nullopt;
  std::vector<std::vector<uint8_t>> binaries;
  // The binaries start behind the table. With two devices of 100 and 50 bytes the table ends at 4
  // + 16 = 20, the binaries lie at 20 and 120, and the record needs 170 bytes.
  size_t offset = 4 + 8ull * count;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t size = 0;
    std::memcpy(&size, data.data() + 4 + 8ull * i, 8);
    // Compares with what remains instead of adding size to offset, as a huge stored size could
    // wrap the sum. The offset never passes data.size(), so the subtraction cannot wrap either.
    if (size > data.size() - offset) return std::nullopt;
    // A device without a binary has size 0 in the record. One byte stands in for it because
    // clCreateProgramWithBinary refuses a zero length; the offset still moves by 0.
    if (size == 0)
      binaries.push_back({'\n'});
    else
      binaries.emplace_back(data.data() + offset, data.data() + offset + size);
    offset += size;
  }
  return binaries;
}

/// Writes the record to the cache file; false when it cannot be opened or a write falls short. Written in place:
/// a file cut short by a failed write or a crash is refused when read (its sizes overrun it), and the caller
/// deletes the file after a failure.
bool writeCacheRecord(const std::string& path, const std::vector<std::vector<unsigned char>>& binaries) {
  // Room for the count and the size table; the binaries are appended afterwards. The layout and
  // host byte order must stay in step with readCacheRecord.
  std::vector<uint8_t> record(4 + 8 * binaries.size());
  const uint32_t count = static_cast<uint32_t>(binaries.size());
  std::memcpy(record.data(), &count, 4);
  for (size_t i = 0; i < binaries.size(); ++i) {
    const uint64_t size = binaries[i].size();
    std::memcpy(record.data() + 4 + 8 * i, &size, 8);
  }
  for (const auto& binary : binaries) record.insert(record.end(), binary.begin(), binary.end());
  Dlm::EncryptedFile file;
  file.setFileName(path);
  if (!file.open(Dlm::EncryptedFile::Mode::Write)) {
    Dlm::Logger::root().logMessage(Dlm::Error, filledText("[GPU] Cannot write OpenCL program to file: %1", {path}));
    return false;
  }
  const bool written = file.write(record.data(), record.size());
  // close() stands first so that it runs even after a failed write, and its own failure counts as
  // a failed write too.
  return file.close() && written;
}

// Asks OpenCL three times: for the device count, for the size of each binary, then for the bytes.
// The last query writes through the pointers it is given, so the buffers must have their final
// sizes before their addresses are taken.
std::optional<std::vector<std::vector<unsigned char>>> programBinaries(cl_program program) {
  cl_uint count = 0;
  if (clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof count, &count, nullptr) != CL_SUCCESS || count == 0)
    return std::nullopt;
  std::vector<size_t> sizes(count);
  if (clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizes.size() * sizeof(size_t), sizes.data(), nullptr) !=
      CL_SUCCESS)
    return std::nullopt;
  std::vector<std::vector<unsigned char>> binaries(count);
  std::vector<unsigned char*> pointers(count);
  for (cl_uint i = 0; i < count; ++i) binaries[i].resize(sizes[i]), pointers[i] = binaries[i].data();
  if (clGetProgramInfo(program, CL_PROGRAM_BINARIES, pointers.size() * sizeof(unsigned char*), pointers.data(),
                       nullptr) != CL_SUCCESS)
    return std::nullopt;
  return binaries;
}

// Gives the log as text, or an empty string when its size or content cannot be read: a failed size
// query leaves size at 0.
std::string buildLog(cl_program program, cl_device_id device) {
  size_t size = 0;
  clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
  std::string text(size, '\0');
  if (size && clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, text.data(), nullptr) != CL_SUCCESS)
    return {};
  // The reported size includes the terminating NUL, which is cut off here. Without a NUL, find
  // gives npos and the minimum keeps the whole text.
  text.resize(std::min(text.find('\0'), text.size()));
  return text;
}

// An empty folder adds no slash, since "/name" would point to the root of the file system instead
// of a relative file.
std::string joined(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

// The handle is null when no kernel was created. A failed release is logged, not thrown, because
// an exception leaving a destructor ends the process.
Kernel::~Kernel() {
  if (!kernel_) return;
  if (const cl_int status = clReleaseKernel(kernel_); status != CL_SUCCESS)
    logException(CLException("GPU::Kernel::~Kernel()", __LINE__, status,
                             Translation::translated("Kernel", "Cleaning failed"), "Releasing kernel failed"));
}

// The result is kept in workGroupSize_ and read through workGroupSize(); the return value is just
// a status. The handle must already have been set by Program::addKernel. When this throws, the
// former size stays.
int Kernel::getWorkGroupSize(const Context& context) {
  constexpr const char* function = "int GPU::Kernel::getWorkGroupSize(const Context &)";
  size_t size = 0;
  const cl_int status =
      clGetKernelWorkGroupInfo(kernel_, context.device(), CL_KERNEL_WORK_GROUP_SIZE, sizeof size, &size, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(function, __LINE__, status,
                      Translation::translated("Kernel", "Failed to configure OpenCL kernel"),
                      "Failed to determine workgroup size");
  if (size == 0)
    throw CLException(function, __LINE__, 0, Translation::translated("Kernel", "Failed to configure OpenCL kernel"),
                      "Workgroup size is zero");
  workGroupSize_ = size;
  return 0;
}

// Drops this object's hold on its kernels before releasing the program, as an OpenCL kernel keeps
// its program alive. Kernels still shared elsewhere outlive this object.
Program::~Program() {
  kernels_.clear();
  if (!program_) return;
  if (const cl_int status = clReleaseProgram(program_); status != CL_SUCCESS)
    logException(CLException("GPU::Program::~Program()", __LINE__, status,
                             Translation::translated("Program", "Cleaning failed"), "Releasing program object failed"));
}

std::string Program::path() const { return joined(folder_, fileName_); }

// Expands includes by recursion. The list is shared by the whole recursion, and a name already in
// it yields an empty text, so a repeated directive simply vanishes from the result.
std::string loadCLProgram(const std::string& folder, const std::string& fileName, std::vector<std::string>& included) {
  if (std::find(included.begin(), included.end(), fileName) != included.end()) return {};
  const std::string path = joined(folder, fileName);
  const std::optional<std::string> text = readKernelSource(path);
  if (!text)
    throw CLException(kLoadFunction, __LINE__, 0, Translation::translated("Program", "Creating program failed"),
                      filledText("Cannot read kernel source: %1", {path}));
  // Compiled once and used by all recursive calls. The match iterators point into text, which must
  // therefore stay unchanged during the loop.
  static const std::regex directive(R"re(#include\s*[<"]([\w.\\/]+)[>"])re");
  std::string result;
  size_t position = 0;
  for (auto match = std::sregex_iterator(text->begin(), text->end(), directive); match != std::sregex_iterator();
       ++match) {
    std::string name = (*match)[1], subFolder = folder;
    // A path in the directive moves the search folder for that file and its own includes:
    // "math/vec.cl" found in folder ":/cl" is loaded as "vec.cl" from ":/cl/math".
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) {
      subFolder = folder + "/" + name.substr(0, slash);
      name = name.substr(slash + 1);
    }
    // Copies the text between the previous directive and this one; position then jumps behind the
    // directive, so its own characters are never copied.
    result.append(*text, position, static_cast<size_t>(match->position()) - position);
    result += loadCLProgram(subFolder, name, included);
    position = static_cast<size_t>(match->position() + match->length());
  }
  result.append(*text, position);
  included.push_back(fileName);
  return result;
}

// Made absolute so that the cache path a program stores stays valid if the working directory
// changes. build appends the file name directly and relies on the closing slash.
std::string programCacheFolder() {
  return (std::filesystem::absolute(std::filesystem::path(Settings::tempFolder(Dlm::productFolderName() + "/OpenCL"))))
             .string() +
         "/";
}

void Program::build(const Context& context) {
  const std::string sourcePath = path();
  if (sourcePath.empty())
    throw Exception(kBuildFunction, __LINE__, Translation::translated("Program", "Cannot read program data"),
                    "Kernel file name is empty", kFileIOError);
  // Must start empty for each build: a list that already held this file's name would make the load
  // return no text.
  std::vector<std::string> included;
  const std::string source = loadCLProgram(folder_, fileName_, included);
  // An unreadable file has already thrown inside loadCLProgram, so this catches a file that was
  // read but expands to nothing.
  if (source.empty()) {
    // Kernel sources live in the bundle, whose paths are absolute already.
    const std::string absolute =
        sourcePath.starts_with(":") ? sourcePath : std::filesystem::absolute(sourcePath).string();
    throw Exception(kBuildFunction, __LINE__,
                    filledText(Translation::translated("Program", "Cannot read the file: %1"), {absolute}),
                    filledText("Cannot read the file: %1", {absolute}), kFileIOError);
  }
  // Goes into both the hash and the compiler call, so optimized and unoptimized binaries never
  // share a cache file.
  const std::string options = Settings::disableGpuOptimizations() ? "-cl-opt-disable" : "";

  const DeviceInfo device(context.device(), true);
  // The order and widths of these feeds define the file name. Changing either means that existing
  // cache files are no longer found and programs are compiled again.
  Dlm::HashSHA1 hash;
  feedText(hash, sourcePath);
  feedText(hash, source);
  feedText(hash, device.vendor);
  feedText(hash, device.name);
  feedValue<uint64_t>(hash, device.globalMemSize);
  feedValue<uint8_t>(hash, device.hostUnifiedMemory);
  feedValue<uint64_t>(hash, device.localMemSize);
  feedValue<uint32_t>(hash, device.maxClockFrequency);
  feedValue<uint64_t>(hash, device.maxWorkGroupSize);
  // Feeds the number of work-item dimensions, not the sizes themselves.
  feedValue<uint32_t>(hash, static_cast<uint32_t>(device.maxWorkItemSizes.size()));
  feedValue<uint32_t>(hash, device.maxComputeUnits);
  feedText(hash, options);
  feedText(hash, device.driverVersion);
  feedText(hash, device.version);
  feedValue<uint8_t>(hash, context.glSharing());
  const std::string name = Dlm::toHex(hash.result());

  // The error_code overloads do not throw on file system errors. If the folder cannot be made, the
  // path stays empty and the build goes on without a cache.
  std::error_code error;
  const std::string folder = programCacheFolder();
  std::filesystem::create_directories(folder, error);
  cachePath_ = std::filesystem::is_directory(folder, error) ? folder + name : std::string();
  const bool caching = Settings::cacheOpenClPrograms() && !cachePath_.empty();

  // One list serves the record check, program creation and the build, which keeps binaries and
  // devices matched by position.
  const Context::Devices devices = context.devices();
  // A program built before, for another context, gives way to this build.
  if (program_) clReleaseProgram(std::exchange(program_, nullptr));
  origin_ = BuildOrigin::None;
  if (caching) {
    // A file that cannot be used is left for the build from source to write again.
    if (const auto binaries = readCacheRecord(cachePath_, devices.size())) {
      std::vector<size_t> lengths;
      std::vector<const unsigned char*> pointers;
      for (const auto& binary : *binaries) lengths.push_back(binary.size()), pointers.push_back(binary.data());
      std::vector<cl_int> statuses(devices.size(), CL_SUCCESS);
      cl_int status = CL_SUCCESS;
      cl_program made =
          clCreateProgramWithBinary(context.context(), static_cast<cl_uint>(devices.size()), devices.data(),
                                    lengths.data(), pointers.data(), statuses.data(), &status);
      // OpenCL reports one overall status and one per device, and all must be good. A handle
      // returned along with a bad status is released below, and the source path takes over.
      const bool sound =
          status == CL_SUCCESS && std::ranges::all_of(statuses, [](cl_int s) { return s == CL_SUCCESS; });
      if (sound)
        program_ = made, origin_ = BuildOrigin::Cache;
      else if (made)
        clReleaseProgram(made);
    }
  }
  // Reached with caching off, with no usable record, or with binaries the driver refused.
  if (!program_) {
    const char* text = source.c_str();
    const size_t length = source.size();
    cl_int status = CL_SUCCESS;
    program_ = clCreateProgramWithSource(context.context(), 1, &text, &length, &status);
    if (status != CL_SUCCESS) {
      program_ = nullptr;
      throw CLException(kBuildFunction, __LINE__, status, Translation::translated("Program", "Creating program failed"),
                        "Creating program object failed");
    }
    origin_ = BuildOrigin::Source;
  }

  // A program made from binaries needs this call as well before kernels can be created from it.
  // With no callback given, it returns after the build has finished.
  const cl_int built =
      clBuildProgram(program_, static_cast<cl_uint>(devices.size()), devices.data(), options.c_str(), nullptr, nullptr);
  Dlm::Logger& log = Dlm::Logger::root();
  std::string logText;
  if (built != CL_SUCCESS || log.isEnabled(Dlm::Debug)) {
    logText = buildLog(program_, context.device());
    // Skips logs of one or two characters, such as a lone line break.
    if (logText.size() >= 3) {
      log.logMessage(Dlm::Trace, filledText("[GPU] Building OpenCL program '%1' for device '%2'",
                                            {sourcePath, context.deviceName()}));
      log.logMessage(Dlm::Trace, logText);
    }
  }
  if (built != CL_SUCCESS) {
    // Deletes the cached file that did not build, so the next attempt compiles from source instead
    // of loading it again. This attempt still ends with the exception below.
    if (origin_ == BuildOrigin::Cache) std::filesystem::remove(cachePath_, error);
    // The failed program goes: nothing may take kernels from it, and a later build starts afresh.
    clReleaseProgram(std::exchange(program_, nullptr));
    origin_ = BuildOrigin::None;
    const std::string failure = filledText("Error building OpenCL program '%1'. Log: %2", {sourcePath, logText});
    log.logMessage(Dlm::Error, failure);
    throw CLException(kBuildFunction, __LINE__, built,
                      Translation::translated("Program", "Error building OpenCL program"),
                      "Error building OpenCL program");
  }
  // Binaries exist only after a successful build, so the write comes last. A program that came
  // from the cache is not written again.
  if (caching && origin_ == BuildOrigin::Source) {
    const auto binaries = programBinaries(program_);
    // A failed write does not fail the build: the program stays usable, and the partial file is
    // removed.
    if (binaries && writeCacheRecord(cachePath_, *binaries)) {
      log.logMessage(Dlm::Info, filledText("[GPU] Caching OpenCL program '%1' for device '%2'",
                                           {sourcePath, context.deviceName()}));
    } else {
      log.logMessage(Dlm::Error, filledText("[GPU] Failed to write OpenCL program to file: %1", {cachePath_}));
      std::filesystem::remove(cachePath_, error);
    }
  }
}

// Needs a program that has been built. The map is changed only after the kernel was created, so a
// failure leaves an earlier kernel of that name in place.
void Program::addKernel(KernelPtr kernel) {
  cl_int status = CL_SUCCESS;
  kernel->kernel_ = clCreateKernel(program_, kernel->name().c_str(), &status);
  if (status != CL_SUCCESS) {
    kernel->kernel_ = nullptr;
    throw CLException("void GPU::Program::addKernel(KernelPtr)", __LINE__, status,
                      Translation::translated("Program", "Creating program failed"), "Creating kernel failed");
  }
  // std::move is just a cast here, so name() can still be read for the key; the pointer is emptied
  // later, inside the assignment.
  kernels_[kernel->name()] = std::move(kernel);
}

KernelPtr Program::kernel(const std::string& name) const {
  const auto found = kernels_.find(name);
  return found == kernels_.end() ? nullptr : found->second;
}

CLProgramPtr makeProgram(const std::string& folder, const std::string& fileName) {
  return std::make_shared<Program>(folder, fileName);
}

KernelPtr makeKernel(const std::string& name) { return std::make_shared<Kernel>(name); }

// The order is fixed: kernels need the built program, and the size query needs the handle that
// addKernel sets. addKernel takes its own copy of the pointer, so the local one stays valid for
// the query. If a step throws, the shared pointers release what was made so far.
CLProgramPtr buildProgramWithKernels(const Context& context, const std::string& folder, const std::string& fileName,
                                     const std::vector<std::string>& kernelNames) {
  CLProgramPtr program = makeProgram(folder, fileName);
  program->build(context);
  for (const std::string& name : kernelNames) {
    KernelPtr kernel = makeKernel(name);
    program->addKernel(kernel);
    kernel->getWorkGroupSize(context);
  }
  return program;
}

}  // namespace GPU
