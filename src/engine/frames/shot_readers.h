// Choosing the reader of a shot's file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/formats/reader.h"

class MrvI;

inline constexpr std::string_view kMoviePatterns =
    "*.ifl;*.mov;*.mpg;*.mpeg;*.mp4;*.avi;*.mxf;*.braw;*.r3d;*.ts;*.dv;*.3g2;*.3gp;*.3gp2;*.3gpp;*.m2v;*.m4v;*.mp4v;"
    "*.wmv;*.asf;*.divx;*.mts;*.m2t;*.m2ts;*.mjpeg;*.mjpg;*.baff;[MooV];[VfW ]";

// None of these gives null: footage that is missing or unreadable gets ten grey frames, of kind kReaderNoFile.

ReaderPtr MakeShotReader(const std::string& path);
/// Whether files with this extension (".mp4") are read as movies.
bool IsMovieExtension(std::string_view extension);
/// From the pool when it has one. `path` becomes the name that the reader settled on. End with Reader::Release.
ReaderPtr OpenReaderByName(std::string& path);
/// The same, but a missing file may become blank frames of the size and length that the shot had.
ReaderPtr OpenShotReader(const MrvI& scene, int shot, std::string& path);

/// The name of a shot without footage. A negative aspect is that of the pixels.
std::string EmptyShotName(int width, int height, double aspect, int frames, double rate);
bool IsEmptyShotName(std::string_view path);

/// Camera raw movies are read by frame hosts, whose client installs itself here at start-up. It is given the host's
/// letter ('A', 'B' or 'R'), and answers an opened reader, or null with the reason in `why`.
using RawMovieOpener = std::function<ReaderPtr(char host, const std::string& path, std::string& why)>;
void SetRawMovieOpener(RawMovieOpener opener);
/// Why the last camera raw movie that MakeShotReader tried on this thread did not open; empty when it did.
const std::string& LastRawOpenFailure();
