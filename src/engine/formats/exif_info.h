// Camera information from an EXIF block, and the image metadata keys that it becomes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class ImgBuffer;

enum class ExifResult { Parsed = 0, UnknownByteOrder = 1984, Corrupt = 1985 };

/// Zero and the empty text stand for "not given".
struct ExifInfo {
  std::string make, model, bodySerialNumber, cameraOwnerName, userComment, artist, software, dateTimeOriginal;
  std::string copyright, editorCopyright, lensMake, lensModel, lensSerialNumber;
  int orientation = 0;
  int isoSpeed = 0;
  int focalLengthIn35mm = 0;
  int focalPlaneResolutionUnit = 2;  ///< 2 inches, 3 centimetres
  double exposureTime = 0, fNumber = 0;
  double subjectDistance = 0;  ///< metres
  double focalLength = 0;      ///< millimetres
  double focalPlaneXResolution = 0, focalPlaneYResolution = 0;

  void Clear() { *this = {}; }

  /// Reads the TIFF structure that starts at `position`. Fields filled before a failure keep their values.
  ExifResult ParseTiff(std::span<const uint8_t> block, size_t position);

  /// Sets "exposure", "focal", "plateWidth", "shootDate", "exif_make" and their kin for the fields that are given.
  void ExportToImage(ImgBuffer& image) const;
};
