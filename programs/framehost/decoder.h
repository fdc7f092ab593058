// The seam between the frame host's server and the one decoder of its program.
#pragma once

#include <string>

#include "core/base/frame_host_wire.h"

class AdvNetServer;
using framewire::FrameRequestParams;

/// How a decoder's pixels are laid out when it hands them to `AdvNetServer::SendFrame`; the server converts each
/// layout to one of the four wire formats.
enum FrameHostPixelType : int {
  kPixelBgr8 = 0,       // 3 bytes, sent as they are
  kPixelBgr16 = 1,      // 6 bytes, sent as they are
  kPixelRgbHalf = 2,    // 6 bytes, sent as they are
  kPixelRgbFloat = 3,   // 12 bytes, sent as they are
  kPixelBgrx8 = 8,      // 4 bytes; the fourth is dropped
  kPixelRgbx8 = 9,      // 4 bytes; sent reversed as 8-bit B,G,R
  kPixelRgb16To8 = 10,  // 6 bytes; the high bytes, reversed, as 8-bit B,G,R
  kPixelRgb16 = 12,     // 6 bytes; reversed into 16-bit B,G,R
  kPixelRgbaHalf = 13,  // 8 bytes; the fourth half is dropped
};

/// One open clip. It belongs to the decoder until `SendOpenReply` announces it, then to the server, which destroys it
/// through `SendCloseReply` or at the end of the connection.
class AdvNetClip {
 public:
  explicit AdvNetClip(AdvNetServer* server) : server(server) {}
  AdvNetClip(const AdvNetClip&) = delete;
  AdvNetClip& operator=(const AdvNetClip&) = delete;
  virtual ~AdvNetClip() = default;

  /// Answers, now or later and from any thread, with exactly one `SendFrame` for the slot. `params` are copied by
  /// whoever keeps them.
  virtual void GetFrame(int slot, int frame, const FrameRequestParams& params) = 0;
  /// Answers with `SendCloseReply(slot, this, ...)`, which destroys the clip.
  virtual void Close(int slot) = 0;

  AdvNetServer* server;
  int clipId = 0;  // unique in the process and never 0
  int width = 0, height = 0;
  int frameCount = 0;
  double imageAspect = 0;  // of the whole picture as displayed
  double frameRate = 0;
};

/// The decoder of one raw format, one per process. Its operations run on the server's receive thread, one at a
/// time, except `Init`, which runs before the connection exists.
class AdvNetImpBase {
 public:
  explicit AdvNetImpBase(AdvNetServer* server) : server(server) {}
  AdvNetImpBase(const AdvNetImpBase&) = delete;
  AdvNetImpBase& operator=(const AdvNetImpBase&) = delete;
  virtual ~AdvNetImpBase() = default;

  /// Non-zero when the decoder can work; 0 makes the host end without connecting.
  virtual int Init() = 0;
  /// `text` holds the client's settings line; on a failure (0) it receives the reason.
  virtual int Configure(std::string& text) = 0;
  /// Answers exactly once with `SendOpenReply` for the slot.
  virtual void OpenClip(int slot, const std::string& path) = 0;
  /// Answers exactly once with `SendFrame` for the slot.
  virtual void ReadStill(int slot, const std::string& path, const FrameRequestParams& params) = 0;

 protected:
  AdvNetServer* server;
};

/// The next clip identifier of the process: 1, 2, ...
int NextClipId();
