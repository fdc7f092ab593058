/*
 * Opens, reads and closes a clip by sending requests through slots of a shared driver, and
 * installs the hooks that let movies and stills take this route. Open, GetFrame and the destructor
 * follow one pattern: take a slot, send the request, sleep until the reply is stored, copy out
 * what is needed, release the slot. A negative slot or a failed send ends the operation early, and
 * a slot already taken is still given back.
 */
#include "engine/rawclient/frame_host_reader.h"

#include "engine/formats/image_file.h"
#include "engine/formats/media_report.h"
#include "engine/frames/shot_readers.h"

using namespace framewire;

AdvNetReader::AdvNetReader(std::shared_ptr<AdvNetDriver> driver, char type) : driver_(std::move(driver)), type_(type) {}

AdvNetReader::~AdvNetReader() {
  // Set before the wait below, so that a GetFrame which checks the flag from here on returns null
  // without taking another slot.
  closing_ = true;
  if (!driver_ || driver_->IsDead()) return;
  // Every request of this clip that is still in flight is released before the clip is closed on the host.
  if (clipId_ > 0) {
    // Shared because each watched slot keeps its own reference. With three frames in flight the
    // count is 3, and the loop sleeps three times before Close is sent.
    auto waiter = std::make_shared<MacSema>();
    for (int count = driver_->WatchClipSlots(clipId_, waiter); count > 0; --count) waiter->Wait();
  }
  // Sent also for a reader whose clip never opened: the host answers that it has no such clip, which is no error.
  const int slot = driver_->GetFreeSlot(kNoClip);
  if (slot < 0) {
    driver_->ReportError("Server task likely crashed, no free slot to Close.");
    return;
  }
  if (!driver_->Request({kClose, slot, clipId_, -1})) {
    driver_->ReleaseSlot(slot);
    driver_->ReportError("Server task likely crashed, couldn't send Close request.");
    return;
  }
  driver_->WaitForReply(slot);
  driver_->ReleaseSlot(slot);
}

// Runs while Open sleeps in WaitForReply, which is why Open looks at clipId_ only after that wait.
void AdvNetReader::TakeOpenReply(int clipId, int width, int height, const OpenRecord& record) {
  clipId_ = clipId;
  width_ = width;
  height_ = height;
  frameCount_ = record.frameCount;
  imageAspect_ = record.pixelAspect;
  frameRate_ = record.frameRate;
}

bool AdvNetReader::Open(const std::string& path) {
  const int slot = driver_->GetFreeSlot(kNoClip);
  if (slot < 0) {
    lastError_ = "Server task likely crashed, no free slot to Open.";
    driver_->ReportError(lastError_);
    return false;
  }
  // Must be set before the request goes out, since the reply may arrive at once and is delivered
  // to this reader.
  driver_->Slot(slot).reader = this;
  if (!driver_->Request({kOpen, slot, kNoClip, -1}, nullptr, 0, &path)) {
    driver_->ReleaseSlot(slot);
    lastError_ = "Server task likely crashed, couldn't send Open.";
    driver_->ReportError(lastError_);
    return false;
  }
  driver_->WaitForReply(slot);
  // Copied before the release, after which another request may reuse the slot and its text.
  lastError_ = driver_->Slot(slot).text;
  driver_->ReleaseSlot(slot);
  if (!lastError_.empty()) driver_->ReportError(lastError_);
  // Any reply text counts as failure, even with a clip id. Without text, a clipId_ still at its
  // initial 0 means that nothing was opened.
  if (!lastError_.empty() || clipId_ <= 0) {
    if (lastError_.empty()) lastError_ = "the frame host opened no clip";
    return false;
  }
  ReadMetaSidecar(path);
  return true;
}

// A reader is tied to its driver for life, so once that driver dies the reader counts as outdated.
bool AdvNetReader::IsUpToDate() const { return !driver_->IsDead() && Reader::IsUpToDate(); }

ImgPtr AdvNetReader::GetFrame(int frame, const FetchOptions& options) {
  if (closing_) return nullptr;
  const int slot = driver_->GetFreeSlot(clipId_);
  if (slot < 0) {
    lastError_ = "Server task likely crashed, no free slot to GetFrame.";
    driver_->ReportError(lastError_);
    return nullptr;
  }
  // The options travel as raw bytes, so both structs must keep the same size; the check does not
  // cover field order.
  static_assert(sizeof(FetchOptions) == sizeof(FrameRequestParams));
  if (!driver_->Request({kGetFrame, slot, clipId_, frame}, &options, sizeof options)) {
    driver_->ReleaseSlot(slot);
    lastError_ = "Server task likely crashed, couldn't send GetFrame request.";
    driver_->ReportError(lastError_);
    return nullptr;
  }
  driver_->WaitForReply(slot);
  // Taken while the slot is still held, because the reply's blocks or inline pixels live in it.
  ImgPtr image = driver_->TakeImage(slot, options);
  const std::string text = driver_->Slot(slot).text;
  driver_->ReleaseSlot(slot);
  // Text that comes with an image is dropped, and lastError_ keeps its earlier value, so it is
  // meaningful only after a null result.
  if (!image) {
    // The host's text is kept for the shot, not logged as a read error.
    lastError_ = text.empty() ? "the frame host sent no image" : text;
    return nullptr;
  }
  image->SetFrame(frame);
  CopyFrameMetadata(image.get(), frame);
  return image;
}

std::variant<std::unique_ptr<AdvNetReader>, std::string> CreateAdvNetReader(char type, const std::string& path) {
  auto driver = EnsureAdvDriver(type);
  if (auto* error = std::get_if<std::string>(&driver)) return *error;
  auto reader = std::make_unique<AdvNetReader>(std::get<std::shared_ptr<AdvNetDriver>>(driver), type);
  reader->SetFileName(path);
  // Returning here destroys the reader, whose destructor still sends a Close if the driver is
  // alive.
  if (!reader->Open(path)) return std::string("AdvNetOpen: reader failed to open file");
  return reader;
}

void InstallFrameHostReaders() {
  SetRawMovieOpener([](char host, const std::string& path, std::string& why) -> ReaderPtr {
    auto reader = CreateAdvNetReader(host, path);
    if (auto* error = std::get_if<std::string>(&reader)) {
      why = *error;
      ReportReadError(path, why);
      return nullptr;
    }
    return std::move(std::get<std::unique_ptr<AdvNetReader>>(reader));
  });
  SetRawStillReader([](const std::string& path, const FetchOptions& options) -> ImgPtr {
    auto driver = EnsureAdvDriver(kReaderArri);
    if (auto* error = std::get_if<std::string>(&driver)) {
      ReportReadError(path, *error);
      return nullptr;
    }
    // The reference stays valid because the local variant holds a shared pointer until the lambda
    // returns.
    AdvNetDriver& host = *std::get<std::shared_ptr<AdvNetDriver>>(driver);
    std::string message;
    ImgPtr still = host.ReadStill(path, options, message);
    if (!message.empty()) host.ReportError(message);
    return still;
  });
}
