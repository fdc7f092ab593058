// Model artifacts: zip archives fetched from the artifact store over HTTP(S) or with the rclone tool, checked by
// SHA-256 and unpacked into the versioned models folder, where a marker file (the archive's stem + ".json", listing
// the files) proves the install. The marker is always written last.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace ArtifactIO {

using Progress = std::function<void(float)>;
using Cancel = std::function<bool()>;

/// The longest a download may take, however steadily its data come.
inline constexpr std::chrono::seconds kLongestDownload{86400};

/// 0 done, 1 cancelled, 2 failed (with `reason`). Plain http is fetched as it is named; https has the server's
/// certificate checked, redirects included (up to ten are followed). A download's size has no bound: the digest check
/// that follows refuses a wrong file. A transfer fails after 60 seconds without data, or after `overallLimit`; the name
/// lookup, the connect and the TLS handshake are each held to the same 60 seconds. `cancel` is asked, and `progress`
/// told, at most every 100 ms, from the lookup on. The body is written beside `destination` and moved onto it only once
/// it is whole, so that a failed or cancelled download leaves what stood there.
int downloadFile(const std::string& url, const std::filesystem::path& destination, const Progress& progress,
                 const Cancel& cancel, std::string& reason, std::chrono::seconds overallLimit = kLongestDownload);
/// 0 with the lowercase hexadecimal digest, 1 cancelled, 2 failed.
int sha256File(const std::filesystem::path& path, const Cancel& cancel, std::string& digest, std::string& reason);
/// Unpacks every entry, less its first `stripComponents` path components, into `destination`. An entry whose path
/// would leave the destination refuses the whole archive before anything is written.
int extractZip(const std::filesystem::path& archive, const std::filesystem::path& destination, int stripComponents,
               const Progress& progress, const Cancel& cancel, std::string& reason);
/// The entry's path inside the destination, or false (with `error`) for an unsafe one.
bool entryRelativePath(const std::string& entryName, int stripComponents, std::string& relativePath,
                       std::string& error);

}  // namespace ArtifactIO

namespace ArtifactUtils {

/// Runs `rclone copy <remote>:<store folder>/<name> <artifactsFolder>` and waits for it; its exit code decides.
void fetchArtifactRclone(const std::filesystem::path& artifactsFolder, const std::string& artifactName,
                         const std::string& remote);
void fetchArtifactHttp(const std::filesystem::path& artifactsFolder, const std::string& artifactName,
                       const std::string& baseUrl, const ArtifactIO::Progress& progress,
                       const ArtifactIO::Cancel& cancel);
/// Refuses an empty digest; deletes an archive whose digest differs and raises.
void verifyArtifactSha256(const std::filesystem::path& archive, const std::string& sha256,
                          const ArtifactIO::Cancel& cancel);
void extractArtifact(const std::filesystem::path& archive, const std::filesystem::path& modelsFolder,
                     const ArtifactIO::Progress& progress, const ArtifactIO::Cancel& cancel);
int moveIntoDirectory(const std::filesystem::path& source, const std::filesystem::path& destination);
/// Whether every file the marker lists is a regular file in `folder`; otherwise `missing` says why.
bool allMarkerFilesPresent(const std::filesystem::path& folder, const std::string& markerName, std::string& missing);
/// An artifact name is a plain file name: no "/", "\\", "..", NUL or absolute form.
bool isSafeArtifactName(const std::string& name);

}  // namespace ArtifactUtils
