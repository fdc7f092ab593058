/*
 * Serves one client connection: a receive loop reads requests and hands them to the decoder, and
 * the Send methods write the replies, from whichever thread has the answer. Each request's header
 * is kept by slot, and a reply looks it up there to echo the command and slot. Pixels travel
 * through blocks of shared memory when a pool is open and the frame fits, else inline in the
 * stream. Separate locks guard the slots, the clips, the pool and the outgoing stream. TearDown
 * ends it all in a fixed order.
 */
#include "programs/framehost/server.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/os/local_socket.h"
#include "programs/framehost/fatal_check.h"

using namespace framewire;

namespace {

// Incremented before use, so the first identifier is 1; atomic, so threads that open clips
// together get different ones.
std::atomic<int> clipCounter{0};

/// Reads `count` block indices that nothing takes back, a bounded piece at a time.
bool SkipBlockIndices(WireStream& in, int count) {
  // The count comes from the client, so it never sizes an allocation here: 600 indices are read as
  // 256, 256 and 88.
  int32_t piece[256];
  for (int left = count; left > 0; left -= int(std::size(piece)))
    if (!in.Read(piece, size_t(std::min<int>(left, int(std::size(piece)))) * sizeof(int32_t))) return false;
  return true;
}

// The length counts the closing NUL, so "abc" is 4, while an empty text is 0 and sends nothing.
// Longer texts are cut so that text and NUL together fit in kMaxText.
int TextLengthOf(std::string_view text) {
  return text.empty() ? 0 : int(std::min<size_t>(text.size(), kMaxText - 1)) + 1;
}

}  // namespace

int NextClipId() { return ++clipCounter; }

// The −1 for an unknown layout becomes 0 bytes in WireBytesOf, by which SendFrame knows that it
// must fail the frame.
int WireFormatOf(int pixelType) {
  switch (pixelType) {
    case kPixelBgr8:
    case kPixelBgrx8:
    case kPixelRgbx8:
    case kPixelRgb16To8: return kBgr8;
    case kPixelBgr16:
    case kPixelRgb16: return kBgr16;
    case kPixelRgbHalf:
    case kPixelRgbaHalf: return kRgbHalf;
    case kPixelRgbFloat: return kRgbFloat;
    default: return -1;
  }
}

int WireBytesOf(int pixelType) {
  const int format = WireFormatOf(pixelType);
  return format < 0 ? 0 : WireBytesPerPixel(format);
}

// Converts one row of `width` pixels; `out` must have room for width × WireBytesOf(pixelType)
// bytes.
void ConvertRowToWire(int pixelType, const uint8_t* in, int width, uint8_t* out) {
  switch (pixelType) {
    case kPixelBgrx8:
      for (int i = 0; i < width; ++i, in += 4, out += 3) out[0] = in[0], out[1] = in[1], out[2] = in[2];
      return;
    case kPixelRgbx8:
      for (int i = 0; i < width; ++i, in += 4, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
      return;
    case kPixelRgb16To8:
      for (int i = 0; i < width; ++i, in += 6, out += 3) {
        uint16_t c[3];
        // Copied out rather than read in place, since the row may not be aligned for 16-bit
        // access.
        std::memcpy(c, in, 6);
        out[0] = uint8_t(c[2] >> 8), out[1] = uint8_t(c[1] >> 8), out[2] = uint8_t(c[0] >> 8);
      }
      return;
    case kPixelRgb16:
      for (int i = 0; i < width; ++i, in += 6, out += 6) {
        uint16_t c[3];
        std::memcpy(c, in, 6);
        const uint16_t reversed[3] = {c[2], c[1], c[0]};
        std::memcpy(out, reversed, 6);
      }
      return;
    case kPixelRgbaHalf:
      for (int i = 0; i < width; ++i, in += 8, out += 6) std::memcpy(out, in, 6);
      return;
    // These layouts already match the wire, so the row is copied whole. An unknown layout copies 0
    // bytes.
    default: std::memcpy(out, in, size_t(width) * size_t(WireBytesOf(pixelType)));
  }
}

AdvNetServer::AdvNetServer() = default;

// After a finished ReceiveLoop this is a second TearDown, which finds the socket at −1 and nothing
// left to release.
AdvNetServer::~AdvNetServer() { TearDown(); }

// The lock covers the search only. The clip stays the server's, so the pointer is good until
// SendCloseReply or TearDown destroys it.
AdvNetClip* AdvNetServer::FindClip(int clipId) {
  std::lock_guard lock(clipLock_);
  for (auto it = clips_.rbegin(); it != clips_.rend(); ++it)
    if ((*it)->clipId == clipId) return it->get();
  return nullptr;
}

// Returns a copy, so a reply can be put together on another thread without holding the slot lock.
// A slot out of range gets a placeholder header instead of an access past the array.
RequestHeader AdvNetServer::SlotHeader(int slot) const {
  if (slot < 0 || slot >= kMaxSlots) return RequestHeader{0, -1, -1, -1};
  std::lock_guard lock(slotLock_);
  return slots_[slot];
}

std::string AdvNetServer::ReceiveLoop(int socket) {
  // SendFrame compares against this to know when it runs on this thread and must not wait for
  // blocks.
  receiveThread_ = std::this_thread::get_id();
  {
    std::lock_guard lock(sendLock_);
    sender_.SetSocket(socket);
  }
  WireStream in(socket);
  std::string why;
  for (;;) {
    RequestHeader header;
    if (!in.Read(&header, sizeof header)) {
      why = "the client closed the connection";
      break;
    }
    const int slot = header.slot;
    if (slot >= 0 && slot < kMaxSlots) {
      std::lock_guard lock(slotLock_);
      // Stored before the command runs, because its reply may be sent from inside the call and
      // takes command, slot and argument from here.
      slots_[slot] = header;
    }
    if (header.command == kStop) {
      why = "the client asked the host to stop";
      break;
    }
    if (IsReservedCommand(header.command)) {
      // Returns if the user chooses to continue; the loop then goes on with the next header.
      ImminentCrash("!\"known command\"", __FILE__, __LINE__);
      continue;
    }
    // In the cases below, `continue` goes on to the next request, while `break` leaves the switch
    // and ends the connection. A new case must pick the right one, and must read its whole payload
    // before it continues, or the next header is read from the wrong place.
    switch (header.command) {
      case kConfigure: {
        std::optional<std::string> text = in.ReadText(&why);
        if (!text) break;
        const int ok = decoder_ ? decoder_->Configure(*text) : 0;
        // An empty reply means success, so a failure that gives no reason gets a stock one to stay
        // distinguishable.
        if (ok)
          text->clear();
        else if (text->empty())
          *text = "Indeterminate configuration error";
        SendText(slot, *text);
        continue;
      }
      case kOpen: {
        std::optional<std::string> path = in.ReadText(&why);
        if (!path) break;
        if (decoder_)
          decoder_->OpenClip(slot, *path);
        else
          SendOpenReply(slot, nullptr, "no decoder");
        continue;
      }
      case kClose:
        if (AdvNetClip* clip = FindClip(header.clip))
          clip->Close(slot);
        else
          SendCloseReply(slot, nullptr, "no such clip");
        continue;
      case kGetFrame: {
        AdvNetClip* clip = FindClip(header.clip);
        FrameRequestParams params;
        // Read even when the clip is unknown: the parameters are in the stream either way, and
        // skipping them would put the next header out of step.
        const bool read = in.Read(&params, sizeof params);
        if (clip && read) {
          clip->GetFrame(slot, header.argument, params);
          continue;
        }
        SendFrame(slot, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr, "no such clip");
        if (read) continue;
        why = "the client closed the connection";
        break;
      }
      case kReadStill: {
        FrameRequestParams params;
        if (!in.Read(&params, sizeof params)) break;
        std::optional<std::string> path = in.ReadText(&why);
        if (!path) break;
        if (decoder_)
          decoder_->ReadStill(slot, *path, params);
        else
          SendFrame(slot, -1, 0, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr, "no decoder");
        continue;
      }
      case kShareMemory: {
        std::optional<std::string> name = in.ReadText(&why);
        if (!name) break;
        auto pool = std::make_shared<SharedFrameMemory>(header.clip, header.argument);
        // Both numbers are checked before Open is tried, so a zero or negative one never gets that
        // far.
        const bool opened = header.clip > 0 && header.argument > 0 && pool->Open(*name);
        // A pool that can't be opened leaves none: the earlier one is let go and frames travel inline.
        std::shared_ptr<SharedFrameMemory> old;
        {
          std::lock_guard lock(poolLock_);
          old = std::exchange(pool_, opened ? pool : nullptr);
        }
        // Closed outside the lock, to let go of senders waiting on the old pool. A sender still
        // using it holds its own reference, so the object outlives the exchange.
        if (old) old->Close();
        SendText(slot, opened ? "" : "Couldn't open shared memory area");
        continue;
      }
      case kFreeRemBlocks: {
        std::shared_ptr<SharedFrameMemory> pool;
        {
          std::lock_guard lock(poolLock_);
          pool = pool_;
        }
        const int count = header.argument;
        if (count <= 0) {
          why = "the client returned " + std::to_string(count) + " blocks";
          break;
        }
        if (!pool) {
          // Without a pool there is nothing to take back: the indices are read and dropped.
          if (!SkipBlockIndices(in, count)) {
            why = "the client closed the connection";
            break;
          }
          continue;
        }
        // The count sizes a read: it must be one that the pool could have handed out.
        if (count > pool->BlockCount()) {
          why = "the client returned " + std::to_string(count) + " blocks of a pool of " +
                std::to_string(pool->BlockCount());
          break;
        }
        std::vector<int32_t> blocks(static_cast<size_t>(count));
        if (!in.Read(blocks.data(), blocks.size() * sizeof(int32_t))) {
          why = "the client closed the connection";
          break;
        }
        // A block given back twice or never handed out means that the two sides no longer agree on
        // who owns what, so the connection ends.
        if (!pool->ReleaseBlocks(blocks)) {
          why = "the client returned a block that it did not hold";
          break;
        }
        continue;
      }
      default: continue;  // not assigned: ignored
    }
    // Covers the breaks that gave no reason of their own, such as a still request whose parameters
    // couldn't be read.
    if (why.empty()) why = "the client closed the connection";
    break;
  }
  TearDown();
  return why;
}

// The order matters: the socket, then the pool's waiters, then the clips, then the decoder that
// made them, and the pool itself last. Running it again does no harm.
void AdvNetServer::TearDown() {
  {
    // Held while closing, so that the socket doesn't vanish in the middle of another thread's
    // reply.
    std::lock_guard lock(sendLock_);
    if (sender_.Socket() >= 0) {
      ShutDownSocket(sender_.Socket());
      CloseSocket(sender_.Socket());
      sender_.SetSocket(-1);
    }
  }
  std::shared_ptr<SharedFrameMemory> pool;
  {
    std::lock_guard lock(poolLock_);
    // Copied, not moved: `pool_` stays set until the clips and the decoder are gone.
    pool = pool_;
  }
  // Senders that wait for blocks are let go first: the decoder's workers must be able to finish.
  if (pool) pool->Close();
  std::vector<std::unique_ptr<AdvNetClip>> clips;
  {
    std::lock_guard lock(clipLock_);
    // Swapped out so that the clips' destructors run without the clip lock, which would deadlock
    // if one of them led back to a method that takes it.
    clips.swap(clips_);
  }
  clips.clear();
  decoder_.reset();
  std::lock_guard lock(poolLock_);
  pool_.reset();
}

// The caller must hold `sendLock_`, and keep it until the whole reply is queued and flushed, or
// two replies would mix in the stream.
void AdvNetServer::QueueReplyHeader(const ReplyHeader& header) { sender_.Queue(&header, sizeof header); }

void AdvNetServer::SendText(int slot, std::string_view text) {
  const RequestHeader request = SlotHeader(slot);
  ReplyHeader header;
  header.command = request.command;
  header.slot = request.slot;
  header.textLength = TextLengthOf(text);
  std::lock_guard lock(sendLock_);
  QueueReplyHeader(header);
  // The temporary string supplies the closing NUL that the length counts; a string_view need not
  // have one.
  if (header.textLength) sender_.Queue(std::string(text.substr(0, header.textLength - 1)).c_str(), header.textLength);
  sender_.Flush();
}

void AdvNetServer::SendOpenReply(int slot, AdvNetClip* clip, std::string_view text) {
  const RequestHeader request = SlotHeader(slot);
  ReplyHeader header;
  header.command = request.command;
  header.slot = request.slot;
  header.textLength = TextLengthOf(text);
  OpenRecord record;
  if (clip) {
    {
      std::lock_guard lock(clipLock_);
      // From here the server owns the clip. It is listed before the reply goes out, so a request
      // that names the new identifier finds it.
      clips_.emplace_back(clip);
    }
    header.clip = clip->clipId;
    header.width = clip->width;
    header.height = clip->height;
    record.frameCount = clip->frameCount;
    record.pixelAspect = float(clip->imageAspect);
    record.frameRate = float(clip->frameRate);
  }
  std::lock_guard lock(sendLock_);
  QueueReplyHeader(header);
  // Sent after a failed open too, with the record's default values, so an open reply has the same
  // shape either way.
  sender_.Queue(&record, sizeof record);
  if (header.textLength) sender_.Queue(std::string(text.substr(0, header.textLength - 1)).c_str(), header.textLength);
  sender_.Flush();
}

void AdvNetServer::SendCloseReply(int slot, AdvNetClip* clip, std::string_view text) {
  // The text may live inside the clip, which is destroyed before the reply is written.
  const std::string copy(text);
  int clipId = -1;
  if (clip) {
    clipId = clip->clipId;
    // Destroys the clip at the end of this block: after the clip lock is released, and before the
    // client is told that it is closed.
    std::unique_ptr<AdvNetClip> owned;
    {
      std::lock_guard lock(clipLock_);
      for (auto it = clips_.begin(); it != clips_.end(); ++it)
        if (it->get() == clip) {
          owned = std::move(*it);
          clips_.erase(it);
          break;
        }
    }
    if (!owned) owned.reset(clip);  // not announced yet: still the decoder's to give
  }
  const RequestHeader request = SlotHeader(slot);
  ReplyHeader header;
  header.command = request.command;
  header.slot = request.slot;
  header.clip = clipId;
  header.textLength = TextLengthOf(copy);
  std::lock_guard lock(sendLock_);
  QueueReplyHeader(header);
  if (header.textLength) sender_.Queue(copy.c_str(), header.textLength);
  sender_.Flush();
}

bool AdvNetServer::WriteToBlocks(SharedFrameMemory& pool, const std::vector<int32_t>& blocks, const BlockLayout& layout,
                                 int width, int height, int bpp, const uint8_t* pixels, std::ptrdiff_t rowBytes,
                                 int pixelType, const uint8_t* alpha, std::ptrdiff_t alphaRowBytes) {
  // Each block is put together here and written to the object in one piece, never through the mapping: the client
  // may shrink the object, and a store to a page past its end would end the host.
  std::vector<uint8_t> block(size_t(pool.BlockSize()));
  const size_t wireRow = size_t(width) * size_t(bpp);
  for (int first = 0; first < height; first += layout.colourRowsPerBlock) {
    // The last block may be partly filled: 1080 rows at 100 a block take 11 blocks, the last
    // holding 80 rows.
    const int rows = std::min(layout.colourRowsPerBlock, height - first);
    for (int r = 0; r < rows; ++r)
      ConvertRowToWire(pixelType, pixels + std::ptrdiff_t(first + r) * rowBytes, width, block.data() + r * wireRow);
    if (!pool.WriteBlock(blocks[size_t(first / layout.colourRowsPerBlock)], block.data(), rows * wireRow)) return false;
  }
  if (alpha)
    for (int first = 0; first < height; first += layout.alphaRowsPerBlock) {
      // Alpha has one byte a pixel, and its blocks follow the colour blocks: after 11 of those,
      // the first alpha block is blocks[11].
      const int rows = std::min(layout.alphaRowsPerBlock, height - first);
      for (int r = 0; r < rows; ++r)
        std::memcpy(block.data() + r * size_t(width), alpha + std::ptrdiff_t(first + r) * alphaRowBytes, size_t(width));
      if (!pool.WriteBlock(blocks[size_t(layout.colourBlocks + first / layout.alphaRowsPerBlock)], block.data(),
                           rows * size_t(width)))
        return false;
    }
  return true;
}

void AdvNetServer::SendFrame(int slot, int clipId, int width, int height, int depth, const void* pixelData,
                             std::ptrdiff_t rowBytes, int pixelType, const uint8_t* alpha, std::ptrdiff_t alphaRowBytes,
                             const MetaDict* metadata, std::string_view text) {
  const auto* pixels = static_cast<const uint8_t*>(pixelData);
  const int bpp = WireBytesOf(pixelType);
  // A frame without usable pixels is still answered, with just header, metadata and text; failures
  // are reported this way.
  const bool hasPixels = pixels && width > 0 && height > 0 && bpp > 0;
  const bool hasAlpha = hasPixels && alpha && alphaRowBytes != 0;
  std::string message(text.substr(0, std::min<size_t>(text.size(), kMaxText - 1)));
  // The client takes the four wire formats only: a layout outside them fails the frame instead of breaking the stream.
  if (pixels && width > 0 && height > 0 && bpp == 0 && message.empty())
    message = "unsupported pixel layout " + std::to_string(pixelType);

  const RequestHeader request = SlotHeader(slot);
  ReplyHeader header;
  header.command = request.command;
  header.slot = request.slot;
  header.clip = clipId;
  header.argument = request.argument;
  header.textLength = TextLengthOf(message);
  // The count goes out in the header, so the loop that sends the pairs must use this capped number
  // and not the dictionary's own.
  header.metaCount = metadata ? std::min(metadata->Count(), kMaxMetadataPairs) : 0;
  if (hasPixels) {
    header.format = int16_t(WireFormatOf(pixelType) | (hasAlpha ? kAlphaFlag : 0));
    header.depth = int16_t(depth);
    header.width = width;
    header.height = height;
  }

  // Blocks are taken and filled before the send lock, so that a frame waiting for them holds up no other reply.
  std::vector<int32_t> blocks;
  // `blocks` stays empty when there is no pool, the frame doesn't fit or no blocks are obtained;
  // the pixels then go inline.
  if (hasPixels) {
    std::shared_ptr<SharedFrameMemory> pool;
    {
      std::lock_guard lock(poolLock_);
      pool = pool_;
    }
    if (pool)
      if (const std::optional<BlockLayout> layout =
              LayoutInBlocks(width, height, bpp, hasAlpha, pool->BlockSize(), pool->BlockCount())) {
        // Only the receive thread takes blocks back, so it must not wait for them itself.
        const bool got = std::this_thread::get_id() == receiveThread_ ? pool->TryAllocateBlocks(layout->Total(), blocks)
                                                                      : pool->AllocateBlocks(layout->Total(), blocks);
        // The pool that handed out the blocks is the one written, whatever a pool command does meanwhile.
        if (got && !WriteToBlocks(*pool, blocks, *layout, width, height, bpp, pixels, rowBytes, pixelType, alpha,
                                  alphaRowBytes)) {
          // Handed back here because the client never hears of them and so couldn't return them.
          pool->ReleaseBlocks(blocks);
          blocks.clear();
        }
      }
  }
  // A count of 0 together with a format and size tells the client that the pixels follow in the
  // stream.
  header.blockCount = int(blocks.size());

  std::lock_guard lock(sendLock_);
  QueueReplyHeader(header);
  if (!blocks.empty()) {
    sender_.Queue(blocks.data(), blocks.size() * sizeof(int32_t));
  } else if (hasPixels) {
    sender_.Flush();
    const size_t wireRow = size_t(width) * size_t(bpp);
    // Unpadded rows already in a wire layout can go out in one piece: kPixelBgr8 at width 1920
    // with 5760 bytes a row. Padded, negative or converted rows go one by one.
    const bool tight = WireBytesOf(pixelType) * width == rowBytes && pixelType <= kPixelRgbFloat;
    if (tight) {
      sender_.Queue(pixels, wireRow * size_t(height));
    } else {
      std::vector<uint8_t> row(wireRow);
      for (int r = 0; r < height; ++r) {
        ConvertRowToWire(pixelType, pixels + std::ptrdiff_t(r) * rowBytes, width, row.data());
        sender_.Queue(row.data(), row.size());
      }
    }
    if (hasAlpha)
      for (int r = 0; r < height; ++r) sender_.Queue(alpha + std::ptrdiff_t(r) * alphaRowBytes, size_t(width));
  }
  // The client reads in this order: header, block indices or inline pixels and alpha, metadata
  // pairs, then the text.
  if (metadata)
    for (int i = 0; i < header.metaCount; ++i) {
      sender_.QueueText(metadata->NameAt(i));
      sender_.QueueText(metadata->ValueAt(i));
    }
  if (header.textLength) sender_.Queue(message.c_str(), size_t(header.textLength));
  sender_.Flush();
}
