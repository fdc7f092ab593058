// Reading one still image. Every reader is safe on any thread, and answers null for a file that is missing, damaged
// or of an absurd size, after reporting why (see media_report.h).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/formats/fetch_options.h"

/// Chooses the format by `forcedExtension` (with its dot), else by the path's extension; only a name without an
/// extension is read by its content. An extension of no image type gives null.
ImgPtr ReadImageFile(const std::string& path, const FetchOptions& options = {}, std::string_view forcedExtension = {});
/// As ReadImageFile, but a file whose extension names no image type is also read by its content: a script may name
/// an image as it likes.
ImgPtr ReadImageFileOfAnyName(const std::string& path, const FetchOptions& options = {});

ImgPtr ReadBMPFile(const std::string& path, const FetchOptions& options);
ImgPtr ReadCineon(const std::string& path, const FetchOptions& options);
ImgPtr ReadDPX(const std::string& path, const FetchOptions& options);
ImgPtr ReadEXR(const std::string& path, const FetchOptions& options);
/// The EXR library's own set-up, once per run; the EXR reader and writer make it themselves when it has not been made.
void SetUpExrLibrary();
ImgPtr ReadJPEG(const std::string& path, const FetchOptions& options);
/// JPEG bytes held in memory, 8-bit, decoded as they are stored: an EXIF orientation is not applied. Null for damaged
/// data or a decoder warning, reported under `name`.
ImgPtr DecodeJPEGAsStored(std::span<const uint8_t> bytes, std::string_view name);
/// An 8-bit grey file gives an 8-bit mono image, whatever depth is asked for.
ImgPtr ReadPNGFile(const std::string& path, const FetchOptions& options);
ImgPtr ReadPSDFile(const std::string& path, const FetchOptions& options);
ImgPtr ReadSGIFile(const std::string& path, const FetchOptions& options);
ImgPtr ReadTargaFile(const std::string& path, const FetchOptions& options);
ImgPtr ReadTIFFFile(const std::string& path, const FetchOptions& options);
ImgPtr DecodeDngImage(const std::string& path, const FetchOptions& options);

/// ".ari" stills are decoded by a frame host, whose client installs itself here at start-up.
using RawStillReader = std::function<ImgPtr(const std::string& path, const FetchOptions& options)>;
void SetRawStillReader(RawStillReader reader);

/// The interface icon "<name>.png" of the resources' "icons" folder, 8-bit with its alpha, read once and shared by
/// every caller: don't change it. Null when the file is missing or unreadable; that is not remembered, so a file
/// that appears later is read at the next request. Any thread.
ImgPtr LoadInterfaceIcon(const std::string& name);
