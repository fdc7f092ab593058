// Helpers of the kit: files, library paths, result buffers, rectangles, image formats and copies, small matrices.
#pragma once

#include "neural/backend/api/ml_exception.h"
#include "neural/backend/api/models_dirs.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <filesystem>
#include <ios>
#include <string>
#include <vector>

namespace ML::Util {

std::string readFile(const std::filesystem::path& path, std::ios::openmode mode);
std::string readTextFile(const std::filesystem::path& path);
std::string readBinaryFile(const std::filesystem::path& path);
void writeBinaryFile(const std::filesystem::path& path, const void* data, uint64_t size);
void writeTextFile(const std::filesystem::path& path, const std::string& text);

/// `folder` joined with "lib" + name + ".so", with a "/" between them unless the folder is empty or ends with one.
std::string getLibraryPath(const std::string& name, const std::filesystem::path& folder);
std::string getLibraryPathCwd(const std::string& name);
/// The folder, with a trailing "/", of the loaded library that holds `address`.
std::string getCurrentLibDir(const void* address);
/// Whether the path can be handed to narrow-character file calls: always, as paths are UTF-8 text here.
bool convertibleToNarrowWithACP(const std::filesystem::path& path);

std::vector<std::string> splitString(const std::string& text, char delimiter);
/// The NUL-terminated text of a counted string, copied; the pointer must not be null.
inline std::string getStr(Ptr<StringT<char>> text) { return std::string(static_cast<const char*>(text->get())); }

/// The value as compact JSON text followed by a NUL.
void writeResultsJsonToBuffer(Ptr<Buffer> buffer, const nlohmann::json& value);
void writeNumpyFile(const std::filesystem::path& path, const void* data, const std::vector<int64_t>& shape,
                    DataType type);

Image::Rect makeOriginRect(int width, int height);
inline int getRectWidth(const Image::Rect& rect) { return rect.right - rect.left; }
inline int getRectHeight(const Image::Rect& rect) { return rect.bottom - rect.top; }
int getImageWidth(const Ptr<Image>& image);
int getImageHeight(const Ptr<Image>& image);
bool rectsMatch(const Image::Rect& a, const Image::Rect& b);
bool rectACoversRectB(const Image::Rect& a, const Image::Rect& b);

int getNumChannels(Image::ChannelFormat format);
bool isColorFormat(Image::ChannelFormat format);
std::string typeFormatString(DataType type);
std::string pixelTypeFormatString(DataType type);
std::string channelFormatString(Image::ChannelFormat format);
std::string memoryLayoutFormatString(Image::MemoryLayout layout);
int getPackedRowBytes(const Ptr<Image>& image);
/// Bytes from one plane of a planar image to the next: the plane stride the image was given, or, without one, its
/// rows packed plane after plane (the height of its own rectangle times its row stride).
size_t getPlaneBytes(const Ptr<Image>& image);
std::string getImageFormatString(const Ptr<Image>& image);

void validateImageRectCoversROI(const Ptr<Image>& image, const std::string& name, const Image::Rect& roi);
void validateIsColorImage(const Ptr<Image>& image, const std::string& name);
void validateIsSingleChannelImage(const Ptr<Image>& image, const std::string& name);
void clearImage(const Ptr<Image>& image);
/// Copies `srcRect` of `src` into `dstRect` of `dst`; both rectangles have one size, lie inside their images, and are
/// not inverted.
void copyImageSlice(const Ptr<Image>& src, const Ptr<Image>& dst, const Image::Rect& srcRect,
                    const Image::Rect& dstRect);

using Mat4 = std::array<float, 16>;
Mat4 translation_mat_4x4(const float* t);
Mat4 translation_mat_4x4(const std::vector<float>& t);
Mat4 translation_mat_4x4(float x, float y, float z);
Mat4 scale_mat_4x4(float s);
Mat4 rotation_mat_4x4_from_6dof(const float* r);
Mat4 rotation_mat_4x4_from_xyz(const float* angles);

}  // namespace ML::Util
