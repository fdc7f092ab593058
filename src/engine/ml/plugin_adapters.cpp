/*
 * Adapts the host's images, flow fields, byte buffers and log to the interfaces the plug-in calls.
 * Wrapped images and flow fields hand out pointers to existing pixels, whereas a copied image
 * converts its source to float RGB in parallel when the pixels are first asked for. The logger
 * sorts messages by the tag in their text and falls back on a preference for untagged ones.
 */
#include "engine/ml/plugin_adapters.h"

#include <string>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/prefs/ids/ml_pref_ids.h"
#include "core/prefs/wf_prefs.h"
#include "engine/ml/flow_field.h"

MLImageImpWrapped::MLImageImpWrapped(const ImgBuffer* buffer, ImgPtr holder) : holder_(std::move(holder)) {
  if (!buffer) return;
  const ImgRect rect = buffer->GetRect();
  rect_ = {rect.left, rect.top, rect.right, rect.bottom};
  const int depth = buffer->Depth();
  dataType_ = depth == kDepthFloat  ? ML::DataType::F32
              : depth == kDepthHalf ? ML::DataType::F16
              : buffer->Is16Bit()   ? ML::DataType::U16
                                    : ML::DataType::U8;
  const bool floating = depth == kDepthFloat || depth == kDepthHalf;
  // Integer colour pixels are declared as BGR and floating-point ones as RGB, so the plug-in reads
  // the channels in the right order.
  format_ = buffer->IsMono() ? R : floating ? RGB : BGR;
  ImgDescriptor descriptor;
  void* pixels = nullptr;
  // Without pixels the data pointer stays null and the stride 0, though rectangle, type and format
  // are already set.
  if (!buffer->GetDescriptor(&descriptor, &pixels) || !pixels) return;
  data_ = static_cast<uint8_t*>(pixels);
  rowBytes_ = descriptor.rowBytes;
  // An 8-bit colour block is a bottom-up bitmap: start at its last stored row and step backwards.
  if (descriptor.bytesPerChannel == 1 && descriptor.channels == 3 && buffer->DibBits()) {
    // With 4 rows of 300 bytes the start moves on by 900 and the stride becomes -300.
    data_ += ptrdiff_t(rowBytes_) * (descriptor.height - 1);
    rowBytes_ = -rowBytes_;
  }
}

MLImageImpCopied::MLImageImpCopied(ImgPtr source) : source_(std::move(source)) {
  // The size is read at once, so the source must not be null.
  rect_ = {0, 0, source_->Width(), source_->Height()};
}

namespace {

/// Converts whole rows of an image into float RGB, three floats a pixel; the thread index is not used.
struct ConvertToFloatBufferTask : ParallelTask {
  ConvertToFloatBufferTask(const ImgBuffer& source, float* destination, int width, int rowPixels)
      : source(source), destination(destination), width(width), rowPixels(rowPixels) {}

  void Run(int first, int count, int) override {
    if (count <= 0) return;
    for (int y = first; y < first + count; ++y)
      source.GetRowFloat(0, y, width, destination + size_t(y) * size_t(rowPixels) * 3);
  }

  const ImgBuffer& source;
  float* destination;
  int width;
  int rowPixels;
};

}  // namespace

void MLImageImpCopied::MakeCopy() const {
  // Both getData overloads come through here; a filled copy is kept, and a source without data
  // leaves it empty, which they report as null.
  if (!pixels_.empty() || source_->DataSize() == 0) return;
  const int width = source_->Width(), height = source_->Height();
  pixels_.assign(size_t(width) * height * 3, 0.0f);
  // Rows are packed without padding, as getRowBytes promises with 12 bytes a pixel. Each chunk
  // writes only its own rows.
  ConvertToFloatBufferTask task(*source_, pixels_.data(), width, width);
  const int threads = GetParallelThreadCount();
  // Rounds up to about two chunks a thread: 1080 rows on 8 threads give (1080 + 15) / 16 = 68
  // rows.
  const int chunk = threads > 0 ? (height + 2 * threads - 1) / (2 * threads) : height;
  RunParallel(task, height, chunk);
}

const void* MLImageImpCopied::getData() const {
  MakeCopy();
  return pixels_.empty() ? nullptr : pixels_.data();
}

void* MLImageImpCopied::getData() {
  MakeCopy();
  return pixels_.empty() ? nullptr : pixels_.data();
}

MLImageImpWrappedFlowField::MLImageImpWrappedFlowField(std::shared_ptr<FlowField> flow, const Rect& rect)
    : flow_(std::move(flow)), rect_(rect) {}

const void* MLImageImpWrappedFlowField::getData() const { return flow_ ? flow_->values.data() : nullptr; }
void* MLImageImpWrappedFlowField::getData() { return flow_ ? flow_->values.data() : nullptr; }
// Two 4-byte floats a pixel, taken from the field's own width and not from the rectangle.
int32_t MLImageImpWrappedFlowField::getRowBytes() const { return flow_ ? flow_->width * 8 : 0; }

void MrvBufferImp::resize(size_t size) {
  // Replaces the old block, so pointers from an earlier getData are no longer valid.
  data_ = std::make_unique_for_overwrite<uint8_t[]>(size);
  size_ = size;
}

ML::Logger::Level LoggerImp::getLogLevel() const {
  const int level = WFPrefs().GetIntChecked(Pref::mlLoggingLevel);
  // A preference outside 0 to 3 counts as ERROR.
  return level >= 0 && level <= 3 ? Level(level) : ERROR;
}

void LoggerImp::log(ML::Ptr<ML::String> line) {
  if (enabled != 1 || !line) return;
  const std::string text = ML::Text(line);
  const auto has = [&](const char* tag) { return text.find(tag) != std::string::npos; };
  Level level;
  // Tags are matched anywhere in the text and the most severe wins: a line with both [W] and [E]
  // is an error.
  if (has("[E]")) {
    level = ERROR;
  } else if (has("[W]")) {
    level = WARNING;
  } else if (has("[I]") || has("[V]")) {
    level = INFO;
  } else {
    level = getLogLevel();
  }
  switch (level) {
    case ERROR: LogError(text); break;
    case WARNING: LogInfo(text); break;
    default: LogQuietText(text); break;
  }
}

LoggerImp& LoggerImp::Instance() {
  static LoggerImp* logger = new LoggerImp;  // lives until the process ends: plug-in threads may log at exit
  return *logger;
}
