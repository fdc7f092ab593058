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
  /// The two parts of Copyright: the photographer's and the editor's.
  std::string copyright, copyright2;
  std::string lensMake, lensModel, lensSerialNumber;
  /// A TIFF's own CameraSerialNumber (tag 50735); the export leaves it to the TIFF reader.
  std::string tiffCameraSerialNumber;
  int orientation = 0;
  int isoSpeed = 0;
  int focalLengthIn35mm = 0;
  int focalPlaneResolutionUnit = 2;  ///< 2 inches, 3 centimetres
  double exposureTime = 0, fNumber = 0;
  double subjectDistance = 0;  ///< metres
  double focalLength = 0;      ///< millimetres
  double focalPlaneXResolution = 0, focalPlaneYResolution = 0;
  /// Bit i: the i-th of exposure time, f-number, subject distance, focal length and the two focal-plane resolutions
  /// was given (a rational with a non-zero denominator, or a float), even when its value is 0.
  unsigned givenReals = 0;

  void Clear() { *this = {}; }

  /// Reads the TIFF structure that starts at `position`. Fields filled before a failure keep their values.
  ExifResult ParseTiff(std::span<const uint8_t> block, size_t position);

  /// Sets "exposure", "focal", "plateWidth", "shootDate", "exif_make" and their kin for the fields that are given.
  void ExportToImage(ImgBuffer& image) const;
  /// The keys of a DNG's decoding: the exposure, f-number, focal length and focus whenever their rational was given,
  /// 0 included; the other numbers and the texts as ExportToImage sets them, without "orientation" and
  /// "exif_date_time_original" and with the editor's copyright, "exif_copyright2"; "shootDate" and "shootTime" only for
  /// a valid date and time.
  void ExportDngToImage(ImgBuffer& image) const;
};
