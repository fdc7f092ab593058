// Camera raw movies read through a frame host.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "engine/formats/reader.h"
#include "engine/rawclient/frame_host_driver.h"

class AdvNetReader final : public Reader {
 public:
  AdvNetReader(std::shared_ptr<AdvNetDriver> driver, char type);
  /// Waits for the clip's requests in flight, then closes the clip on the host.
  ~AdvNetReader() override;

  bool Open(const std::string& path) override;
  bool IsUpToDate() const override;
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  double FrameRate() const override { return frameRate_; }
  double ImageAspect() const override { return imageAspect_; }
  int FrameCount() const override { return frameCount_; }
  char FormatCode() const override { return type_; }
  int ThreadingMode() const override { return 1; }
  ImgPtr GetFrame(int frame, const FetchOptions& options) override;

  /// Why the last open or read failed.
  const std::string& LastError() const { return lastError_; }
  int ClipId() const { return clipId_; }

  /// Filled by the driver's receiver from the open reply.
  void TakeOpenReply(int clipId, int width, int height, const framewire::OpenRecord& record);

 private:
  std::shared_ptr<AdvNetDriver> driver_;
  char type_;
  std::atomic<bool> closing_{false};
  int clipId_ = 0;
  int width_ = 0, height_ = 0, frameCount_ = 0;
  double imageAspect_ = 0, frameRate_ = 0;
  std::string lastError_;
};

/// A new open reader of the clip, or why there is none.
std::variant<std::unique_ptr<AdvNetReader>, std::string> CreateAdvNetReader(char type, const std::string& path);
/// Lets shots open ".mxf", ".braw" and ".r3d" files, and ".ari" stills be read, through the frame hosts.
void InstallFrameHostReaders();
