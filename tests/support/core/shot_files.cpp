/*
 * Puts a synthetic shot on disk for programs that read files: colour images and mattes as numbered
 * PNGs, a movie encoded by ffmpeg, and the true camera and object motion as text. Pixels and poses
 * are computed frame by frame as they are written, so a long shot isn't held in memory. Both image
 * sequences go through one PNG writer that differs only in its frame callback and pixel format.
 * Failures surface as std::runtime_error, and output written before one stays on disk.
 */
#include <png.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "support/core/shot_renderer.h"

namespace synth {

namespace {

/// Writes STEM.0000.png and so on, one image a frame; returns the first one's path.
std::string WritePngs(const std::string& folder, const char* stem, int frames, int width, int height, bool colour,
                      const std::function<std::vector<uint8_t>(int)>& frameImage) {
  // The stem becomes part of a printf format, so it must hold no percent sign. Stem "frame" and
  // frame 7 give "/frame.0007.png".
  const std::string pattern = "/" + std::string(stem) + ".%04d.png";
  for (int frame = 0; frame < frames; ++frame) {
    char name[64];
    std::snprintf(name, sizeof name, pattern.c_str(), frame);
    png_image image{.version = PNG_IMAGE_VERSION,
                    .width = png_uint_32(width),
                    .height = png_uint_32(height),
                    .format = colour ? png_uint_32(PNG_FORMAT_RGB) : png_uint_32(PNG_FORMAT_GRAY),
                    .flags = PNG_IMAGE_FLAG_FAST};
    // A row stride of 0 tells libpng that the rows are tightly packed. The temporary vector from
    // frameImage lives until this whole condition is evaluated, so its data stays valid during the
    // write.
    if (!png_image_write_to_file(&image, (folder + name).c_str(), 0, frameImage(frame).data(), 0, nullptr)) {
      throw std::runtime_error("Cannot write " + folder + name);
    }
  }
  return folder + "/" + stem + ".0000.png";
}

}  // namespace

std::string Shot::WriteSequence(const std::string& folder) const {
  return WritePngs(folder, "frame", options_.frames, options_.width, options_.height, true,
                   [this](int frame) { return Render(frame); });
}

std::string Shot::WriteMattes(const std::string& folder) const {
  return WritePngs(folder, "matte", options_.frames, options_.width, options_.height, false,
                   [this](int frame) { return Matte(frame); });
}

void Shot::WriteMovie(const std::string& path) const {
  const std::string size = std::to_string(options_.width) + "x" + std::to_string(options_.height);
  // The "file:" prefix keeps ffmpeg from reading a colon in the path as a protocol. Both strings
  // are named because the argument array holds bare pointers into them.
  const std::string output = "file:" + path, crf = std::to_string(options_.crf);
  // clang-format off
  const char* arguments[] = {
      "ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size.c_str(), "-r", "24", "-i", "-",
      "-vf", "scale=out_color_matrix=bt709", "-colorspace", "bt709", "-pix_fmt", "yuv420p",
      "-c:v", "libx264", "-preset", "veryfast", "-crf", crf.c_str(), output.c_str(), nullptr};
  // clang-format on

  // A socket in place of a pipe, so that a failed encoder gives an error rather than a signal.
  int ends[2];
  // Close-on-exec matters: if ffmpeg inherited the sending end, it would hold its own input open
  // and wait for an end that never comes. The copy made by dup2 as its standard input doesn't
  // carry the flag.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("Cannot reach ffmpeg");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  pid_t encoder = 0;
  bool good = posix_spawnp(&encoder, "ffmpeg", &actions, nullptr, const_cast<char**>(arguments), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of the receiving end gone, an encoder that exits early makes send fail
  // instead of block.
  close(ends[0]);
  for (int frame = 0; good && frame < options_.frames; ++frame) {
    const std::vector<uint8_t> image = Render(frame);
    good = send(ends[1], image.data(), image.size(), MSG_NOSIGNAL) == ssize_t(image.size());
  }
  // Closing marks the end of the input, so it must come before the wait, or both processes would
  // wait for each other.
  close(ends[1]);
  int status = 1;
  if (encoder) waitpid(encoder, &status, 0);
  if (!good || status != 0) throw std::runtime_error("ffmpeg could not write " + path);
}

void Shot::WritePath(const std::string& path) const {
  std::ofstream file(path);
  file.precision(12);
  for (int frame = 0; frame < options_.frames; ++frame) {
    const Vec3 place = CameraAt(frame).position;
    file << frame << ' ' << place.x << ' ' << place.y << ' ' << place.z << '\n';
  }
  // Stream errors stick, so this one check covers a failed open as well as a failed write.
  if (!file.flush()) throw std::runtime_error("Cannot write " + path);
}

void Shot::WriteObjectPath(const std::string& path) const {
  std::ofstream file(path);
  file.precision(12);
  for (int frame = 0; frame < options_.frames; ++frame) {
    const Pose camera = CameraAt(frame), object = ObjectAt(frame);
    const Vec3 origin = camera.ToLocal(object.position);
    file << frame << ' ' << origin.x << ' ' << origin.y << ' ' << origin.z;
    // An axis is a direction: the camera's own place drops out.
    const auto along = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    // Nine numbers follow the origin: the object's right, up and back axes, each measured along
    // the camera's right, up and back. A point p of the object is then origin + p.x * right + p.y
    // * up + p.z * back in camera coordinates.
    for (const Vec3 axis : {object.right, object.up, object.back})
      file << ' ' << along(axis, camera.right) << ' ' << along(axis, camera.up) << ' ' << along(axis, camera.back);
    file << '\n';
  }
  if (!file.flush()) throw std::runtime_error("Cannot write " + path);
}

}  // namespace synth
