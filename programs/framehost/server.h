// The frame host's end of the connection: reads requests, hands them to the decoder and sends its replies.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/frame_host_wire.h"
#include "core/base/shared_frame_memory.h"
#include "core/image/meta_dict.h"
#include "programs/framehost/decoder.h"

class AdvNetServer {
 public:
  AdvNetServer();
  AdvNetServer(const AdvNetServer&) = delete;
  AdvNetServer& operator=(const AdvNetServer&) = delete;
  virtual ~AdvNetServer();

  void SetDecoder(std::unique_ptr<AdvNetImpBase> decoder) { decoder_ = std::move(decoder); }
  AdvNetImpBase* Decoder() const { return decoder_.get(); }
  /// Serves the connected socket until the client closes it, sends command 0 or breaks the protocol; then closes it,
  /// destroys every clip and the decoder, and detaches the pool. Returns why it ended, in words.
  std::string ReceiveLoop(int socket);

  /// Announces a new clip (which the server then owns), or a failed open without one.
  virtual void SendOpenReply(int slot, AdvNetClip* clip, std::string_view text);
  /// The reply to a frame or still request. Without pixels (null, or a zero size) it is how a failure is told.
  /// With a pool it waits for blocks the client has yet to return, for as long as the connection lasts, except on the
  /// receive thread, which alone takes them back: there a frame that finds too few free blocks goes inline.
  virtual void SendFrame(int slot, int clipId, int width, int height, int depth, const void* pixels,
                         std::ptrdiff_t rowBytes, int pixelType, const uint8_t* alpha, std::ptrdiff_t alphaRowBytes,
                         const MetaDict* metadata, std::string_view text);
  /// Unlists and destroys the clip (when there is one), then replies.
  void SendCloseReply(int slot, AdvNetClip* clip, std::string_view text);
  /// The text reply of configure and share-memory requests.
  void SendText(int slot, std::string_view text);

 private:
  struct Dispatch;
  AdvNetClip* FindClip(int clipId);
  framewire::RequestHeader SlotHeader(int slot) const;
  void QueueReplyHeader(const framewire::ReplyHeader& header);
  /// Fills the blocks of `pool` with a frame's rows, as the layout places them; false when the object refuses.
  bool WriteToBlocks(SharedFrameMemory& pool, const std::vector<int32_t>& blocks, const framewire::BlockLayout& layout,
                     int width, int height, int bpp, const uint8_t* pixels, std::ptrdiff_t rowBytes, int pixelType,
                     const uint8_t* alpha, std::ptrdiff_t alphaRowBytes);
  void TearDown();

  std::unique_ptr<AdvNetImpBase> decoder_;
  std::mutex clipLock_;
  std::vector<std::unique_ptr<AdvNetClip>> clips_;
  // Written by the receive thread, read by the decoder threads that reply.
  mutable std::mutex slotLock_;
  framewire::RequestHeader slots_[framewire::kMaxSlots];
  std::recursive_mutex sendLock_;
  framewire::WireStream sender_;
  std::shared_ptr<SharedFrameMemory> pool_;
  std::mutex poolLock_;
  std::thread::id receiveThread_;
};

/// Converts one row of a decoder's layout into wire order; `out` holds width × the wire's bytes a pixel.
void ConvertRowToWire(int pixelType, const uint8_t* in, int width, uint8_t* out);
/// The wire format of a decoder layout, and its bytes a pixel on the wire.
int WireFormatOf(int pixelType);
int WireBytesOf(int pixelType);
