/*
 * Runs a matting request from its inputs to the written alpha, trimap and preview, and supplies
 * the callbacks by which the host's cache fills in missing tile results. For each tile to run,
 * `render` obtains encodings and, for a window of frames, flows, merges them, decodes them and
 * hands the result to `blendTile`, which updates the region's running sums and outputs. Models,
 * tensors and tile buffers are shared by successive tiles and requests, so the work runs under the
 * backend lock and the order of steps decides what a shared tensor holds. The preview comes last
 * because it reads the finished matte.
 */
#include "neural/kit/image_draw_util.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/matting/tgn.h"
#include "neural/kit/tile_image.h"
#include "neural/kit/util.h"

#include <cstring>
#include <mutex>

namespace TGN {

namespace {

// Constructed during static initialization; its constructor is what ties the name "tgn" to this
// Context, so it matters although no code here refers to it.
const ML::ModelRegistration<Context> registration("tgn");

using ML::Util::getRectString;

ML::Ptr<ML::String> key(const std::string& text) { return ML::MakeString(text); }

// Checks presence and size before raw pointers are read from a cached buffer: the copies that
// follow take their length from the tensors, not from the buffer.
const uint8_t* bufferData(const ML::Ptr<ML::Buffer>& buffer, uint64_t needed) {
  if (!buffer) ML::Util::fail("??");
  if (buffer->size() < needed) ML::Util::fail("a cached tile result is shorter than its tensors");
  return static_cast<const uint8_t*>(buffer->getData());
}

}  // namespace

// An output that was not requested stays null, and later steps test for that. `alpha` may point
// into `alphaScratch`, so the vector must neither be resized nor destroyed while that image is in
// use.
struct Context::Views {
  ML::Ptr<ML::Image> alpha, trimap, colorized;
  std::vector<uint8_t> alphaScratch;
};

// `callData` is the address of a call struct on `render`'s stack, so the callback has to run
// before `getCachedOrCompute` returns. The same holds for the two callbacks below. None of them
// takes the backend lock, as `render` already holds it.
ML::Result<ML::Void> Context::computeEncoding_static(void* handle, void* callData, ML::Ptr<ML::Buffer> buffer) {
  auto* call = static_cast<ComputeEncodingCall*>(callData);
  return call->context->computeEncoding(handle, std::move(buffer), call);
}

ML::Result<ML::Void> Context::computeFlows_static(void* handle, void* callData, ML::Ptr<ML::Buffer> buffer) {
  auto* call = static_cast<ComputeFlowsCall*>(callData);
  return call->context->computeFlows(handle, std::move(buffer), call);
}

ML::Result<ML::Void> Context::saveOutputs_static(void* handle, void* callData, ML::Ptr<ML::Buffer> buffer) {
  auto* call = static_cast<SaveOutputsCall*>(callData);
  return call->context->saveOutputs(handle, std::move(buffer), call);
}

ML::Result<ML::Void> Context::computeEncoding(void*, ML::Ptr<ML::Buffer> buffer, ComputeEncodingCall* call) {
  return Matting::runCallback([&] {
    TempState& temp = *call->tempState;
    // A frame's colour may already sit in a slot for this tile, left by an earlier step; then only
    // the mask has to be uploaded.
    auto [loaded, rgb] = temp.findAlreadyLoadedRgb(call->frame);
    if (!loaded) {
      // The tile image lies over a buffer shared by successive tiles, so without clearing, a tile
      // that covers less than the whole image would keep old pixels at its edges.
      ML::Util::clearImage(call->colorTile);
      call->tile->copySrcToTile(call->colorInput, call->colorTile);
      modelCommon->imageToTensor(call->colorTile, temp.rgbConversionImage, rgb);
    }
    ML::Util::clearImage(call->maskTile);
    call->tile->copySrcToTile(call->maskInput, call->maskTile);
    modelCommon->imageToTensor(call->maskTile, temp.maskConversionImage, temp.maskTensor);
    temp.featureModel->run({rgb, temp.maskTensor}, temp.featureTensors);
    // With a single frame there is no buffer: the features stay in `featureTensors`, where the
    // decode model reads them directly.
    if (!buffer) return;
    if (buffer->size() < temp.featureBytes) ML::Util::fail("encoding buffer too small");
    auto* out = static_cast<uint8_t*>(buffer->getData());
    // Tensors are packed back to back in the order of `featureTensors`; `stackEncodings` takes
    // these buffers apart again, so both must agree on that order.
    for (const auto& tensor : temp.featureTensors) {
      tensor->get(out);
      out += tensor->byteSize();
    }
  });
}

ML::Result<ML::Void> Context::computeFlows(void*, ML::Ptr<ML::Buffer> buffer, ComputeFlowsCall* call) {
  return Matting::runCallback([&] {
    TempState& temp = *call->tempState;
    if (!buffer || buffer->size() < temp.flowTensor->byteSize()) ML::Util::fail("flow buffer too small");
    // When a frame's encoding came from the cache, `computeEncoding` did not run and no slot holds
    // its colour, so the flow step must be able to load it itself.
    const auto colorOf = [&](int frame, const ML::Ptr<ML::Image>& input, const ML::Ptr<ML::Image>& tileImage) {
      auto [loaded, rgb] = temp.findAlreadyLoadedRgb(frame);
      if (!loaded) {
        // Cleared as for the encodings, so that a tile smaller than the tile image holds no other frame's pixels.
        ML::Util::clearImage(tileImage);
        call->tile->copySrcToTile(input, tileImage);
        modelCommon->imageToTensor(tileImage, temp.rgbConversionImage, rgb);
      }
      return rgb;
    };
    // The two frames use separate tile buffers, and the order matters: the flow runs from the
    // first frame's slot to the second's as the model's inputs, and the cache key names them in
    // the same order.
    auto first = colorOf(call->firstFrame, call->firstColorInput, call->firstColorTile);
    auto second = colorOf(call->secondFrame, call->secondColorInput, call->secondColorTile);
    temp.flowModel->run({first, second}, {temp.flowTensor});
    temp.flowTensor->get(buffer->getData());
  });
}

ML::Result<ML::Void> Context::saveOutputs(void*, ML::Ptr<ML::Buffer> buffer, SaveOutputsCall* call) {
  return Matting::runCallback([&] {
    TempState& temp = *call->tempState;
    const uint64_t alphaBytes = temp.savedAlphaTensor->byteSize();
    if (!buffer || buffer->size() < alphaBytes + temp.savedTrimapTensor->byteSize())
      ML::Util::fail("outputs buffer too small");
    auto* out = static_cast<uint8_t*>(buffer->getData());
    // All alpha planes come first, then all trimap logits; `render` computes its read offsets from
    // this layout.
    temp.savedAlphaTensor->get(out);
    temp.savedTrimapTensor->get(out + alphaBytes);
  });
}

std::shared_ptr<TempState> Context::getTempState(RenderState& rs) {
  return ML::keptForKey(rs.host, rs.handle, tempStates, rs.modelInfo->modelId,
                        [&] { return std::make_shared<TempState>(modelContext, rs); });
}

std::shared_ptr<TempStateHost> Context::getTempStateHost(RenderState& rs) {
  // The region is part of the key because the blend images span it, and the channel format because
  // the tile buffers serve that colour format. A change in either builds a new state.
  const std::string hostKey = rs.modelInfo->modelId + "x" +
                              ML::Util::channelFormatString(rs.colorInputs.front()->getChannelFormat()) + "x" +
                              getRectString(rs.roi);
  return ML::keptStagingForKey(tempStateHosts, hostKey,
                               [&] { return std::make_shared<TempStateHost>(modelContext, rs); });
}

void Context::initExecutionPlanMap(const ModelInfo& modelInfo) {
  modelInfo.getSingleTileSize();
  // Built on first use and then kept. This has to happen before `colorize`, which dereferences the
  // map without a check.
  if (!executionPlanMap)
    executionPlanMap = std::make_unique<TiledExecution::ExecutionPlanMap>(modelInfo.availableTileSizes);
}

void Context::blendTile(RenderState&, TempState& temp, TempStateHost& host, const TiledExecution::Tile& tile,
                        Views& views) {
  const auto& src = tile.inputRect;
  const auto& dst = tile.outputRect;
  const auto& local = tile.tileOutputRect;
  // The blend mask is kept as one weight per row and one per column, computed from where the tile
  // reads, where it writes and where that output lies inside the tile. Both vectors are refilled
  // per tile, as these rectangles differ between tiles.
  TiledExecution::makeTileBlendingMask(temp.rowWeights.data(), temp.tileHeight, temp.padding, src.top, src.bottom,
                                       dst.top, dst.bottom, local.top, local.bottom);
  TiledExecution::makeTileBlendingMask(temp.columnWeights.data(), temp.tileWidth, temp.padding, src.left, src.right,
                                       dst.left, dst.right, local.left, local.right);
  temp.rowWeightsTensor->set(temp.rowWeights.data());
  temp.columnWeightsTensor->set(temp.columnWeights.data());

  // Read, update, write back: the sums so far are cut out of the region images, the model adds
  // this tile, and the result returns to the same place. Tiles that overlap must therefore run one
  // after another, each seeing the sums of the one before. This runs even without an alpha output,
  // because the trimap blend needs the weight sums too.
  tile.copySrcToTile(host.blendedAlphaImage, temp.blendedAlphaTile);
  tile.copySrcToTile(host.blendWeightImage, temp.blendWeightTile);
  temp.blendedAlphaInTensor->set(temp.blendedAlphaTileValues->data());
  temp.blendWeightInTensor->set(temp.blendWeightTileValues->data());
  temp.alphaBlendModel->run({temp.blendedAlphaInTensor, temp.blendWeightInTensor, temp.alphaTensor,
                             temp.rowWeightsTensor, temp.columnWeightsTensor},
                            {temp.blendedAlphaOutTensor, temp.blendWeightOutTensor});
  temp.blendedAlphaOutTensor->get(temp.blendedAlphaTileValues->data());
  temp.blendWeightOutTensor->get(temp.blendWeightTileValues->data());
  tile.copyTileToSrc(temp.blendedAlphaTile, host.blendedAlphaImage);
  tile.copyTileToSrc(temp.blendWeightTile, host.blendWeightImage);

  // The output gets the blend as it stands after this tile; where a later tile overlaps, it writes
  // the pixels again with its own share included.
  if (views.alpha) {
    ML::Ptr<ML::Image> maskTile = host.make_mask_tile(views.alpha);
    modelCommon->tensorToImage(temp.alphaConversionImage, temp.blendedAlphaOutTensor, maskTile);
    tile.copyTileToSrc(maskTile, views.alpha);
  }
  if (!views.trimap) return;
  tile.copySrcToTile(host.blendedTrimapImage, temp.blendedTrimapTile);
  temp.blendedTrimapInTensor->set(temp.blendedTrimapTileValues->data());
  // The weights going in are still the sums before this tile's alpha blend; the weight output is not kept.
  temp.trimapBlendModel->run({temp.blendedTrimapInTensor, temp.blendWeightInTensor, temp.trimapLogitsTensor,
                              temp.rowWeightsTensor, temp.columnWeightsTensor},
                             {temp.blendedTrimapOutTensor, temp.blendWeightOutTensor});
  temp.blendedTrimapOutTensor->get(temp.blendedTrimapTileValues->data());
  tile.copyTileToSrc(temp.blendedTrimapTile, host.blendedTrimapImage);
  // `alphaTensor` serves as the target here, which is possible only because the tile's alpha has
  // already been blended. After this call it holds the trimap, so callers must set it anew before
  // the next tile.
  temp.logitsToTrimapModel->run({temp.blendedTrimapOutTensor}, {temp.alphaTensor});
  // Uses the same mask tile buffer as the alpha above, whose pixels have been copied out by now.
  ML::Ptr<ML::Image> maskTile = host.make_mask_tile(views.trimap);
  modelCommon->tensorToImage(temp.alphaConversionImage, temp.alphaTensor, maskTile);
  tile.copyTileToSrc(maskTile, views.trimap);
}

void Context::colorize(RenderState& rs, TempState& temp, TempStateHost& host, const TileLists& tiles, Views& views) {
  views.colorized = ML::ImageImp::makeNewImageView(rs.colorizedOutput, rs.roi);
  ML::Util::clearImage(views.colorized);
  const ML::Ptr<ML::Image>& out = views.colorized;
  std::vector<uint8_t> bytes(size_t(temp.tileHeight) * size_t(temp.tileWidth) *
                             size_t(ML::Util::getNumChannels(out->getChannelFormat())) *
                             ML::Util::dataTypeSize(out->getDataType()));
  ML::Ptr<ML::Image> colorizedTile(new ML::ImageImp(temp.tileRect, out->getChannelFormat(), out->getMemoryLayout(),
                                                    out->getDataType(), bytes.data(), 0, 0));
  // The middle frame of the window, the one the matte belongs to: 5 frames give index 2, a single
  // frame index 0.
  const ML::Ptr<ML::Image>& source = rs.colorInputs[size_t(rs.nFrames / 2)];
  ML::Ptr<ML::Image> colorTile = host.make_rgb0_tile(source);
  // At least one of the two exists, since a request with neither ends while the render state is
  // built.
  const ML::Ptr<ML::Image>& maskSource = views.alpha ? views.alpha : views.trimap;
  ML::Ptr<ML::Image> maskTile = host.make_mask_tile(maskSource);
  // Two colour slots are borrowed as model input and output. Their use marks are not updated,
  // which is harmless because `render` resets the marks before each tile it computes.
  const auto& frameTensor = temp.rgbTensorSlots[0];
  const auto& resultTensor = temp.rgbTensorSlots[1];
  // Goes over the full plan of the region, not just the computed tiles, so that parts outside the
  // mask show the frame too.
  for (const TiledExecution::Tile& tile : executionPlanMap->get(rs.roi, temp.padding).tiles) {
    // Both tile images are cleared before each copy: they are shared by every tile, so a tile whose source area is
    // smaller than the tile image would otherwise colorize from the previous tile's pixels at its edges.
    ML::Util::clearImage(colorTile);
    tile.copySrcToTile(source, colorTile);
    modelCommon->imageToTensor(colorTile, temp.rgbConversionImage, frameTensor);
    ML::Util::clearImage(maskTile);
    tile.copySrcToTile(maskSource, maskTile);
    modelCommon->imageToTensor(maskTile, temp.alphaConversionImage, temp.alphaTensor);
    temp.colorizeModel->run({frameTensor, temp.alphaTensor}, {resultTensor});
    modelCommon->tensorToImage(temp.rgbConversionImage, resultTensor, colorizedTile);
    tile.copyTileToDst(colorizedTile, views.colorized);
  }
  // Outlines are drawn after the loop, or a neighbouring tile copied later could paint over them.
  // Tiles filled with constants get none.
  for (const auto& computed : tiles.first) ML::ImageDrawUtil::drawTileOutline(views.colorized, computed.first);
}

void Context::render(ML::Plugin::Host& host, void* handle, bool prefetchOnly, const ModelInfo& modelInfo,
                     ML::Plugin::Target target) {
  RenderState rs(host, handle, modelInfo, target, prefetchOnly);
  // Building the render state has already fetched the inputs, which is all a prefetch is for.
  if (prefetchOnly) return;
  Matting::throwIfCancelled(host, handle);
  // A host that makes pixels on demand does so now, before the backend lock is taken.
  for (const auto& image : rs.colorInputs) image->getData();
  for (const auto& image : rs.maskInputs) image->getData();
  std::unique_lock lock(modelContext->backendMutex());
  // Waiting for the lock can take long, so cancellation is checked a second time before work
  // starts.
  Matting::throwIfCancelled(host, handle);

  const std::shared_ptr<TempState> temp = getTempState(rs);
  const std::shared_ptr<TempStateHost> hostState = getTempStateHost(rs);
  initExecutionPlanMap(modelInfo);
  const TileLists tiles = getTiles(rs, temp, hostState);

  Views views;
  ML::Ptr<ML::Image> alphaScratch;
  if (rs.alphaOutput) {
    views.alpha = ML::ImageImp::makeNewImageView(rs.alphaOutput, rs.roi);
    // An alpha output of another type is gathered in a U8 scratch image of the region, one byte
    // per pixel, and converted once after the last tile.
    if (views.alpha->getDataType() != ML::DataType::U8) {
      views.alphaScratch.assign(size_t(rs.roi.width()) * size_t(rs.roi.height()), 0);
      alphaScratch =
          ML::Ptr<ML::Image>(new ML::ImageImp(rs.roi, views.alpha->getChannelFormat(), views.alpha->getMemoryLayout(),
                                              ML::DataType::U8, views.alphaScratch.data(), 0, 0));
      views.alpha = alphaScratch;
    }
    ML::Util::clearImage(views.alpha);
  }
  if (rs.trimapOutput) {
    views.trimap = ML::ImageImp::makeNewImageView(rs.trimapOutput, rs.roi);
    ML::Util::clearImage(views.trimap);
  }
  // The host state may be left from an earlier request with the same model, format and region, so
  // its sums have to start from zero here.
  std::fill(hostState->blendedAlphaValues->begin(), hostState->blendedAlphaValues->end(), uint8_t(0));
  std::fill(hostState->blendWeightValues->begin(), hostState->blendWeightValues->end(), uint8_t(0));
  std::fill(hostState->blendedTrimapValues->begin(), hostState->blendedTrimapValues->end(), uint8_t(0));

  const std::string prefix = "tgn_" + modelInfo.modelId;
  const std::string roiText = getRectString(rs.roi);
  const std::string precision = ML::Util::pixelTypeFormatString(temp->dataType);
  const int H = temp->tileHeight, W = temp->tileWidth;
  const size_t n = tiles.first.size();
  for (size_t t = 0; t < n; ++t) {
    const auto& [tile, planIndex] = tiles.first[t];
    const std::string index = std::to_string(planIndex);
    // Slots are marked by frame number alone. Without this reset, the next tile would find the
    // same frame marked as loaded and use the previous tile's pixels.
    for (auto& use : temp->rgbSlotUse) use = {false, -1};
    // The decoded outputs of a tile depend on the area it reads as well as the area it owns.
    const std::string outputsKey =
        prefix + "_outs_" + std::to_string(rs.frame) + getRectString(tile.outputRect) + getRectString(tile.inputRect);
    ML::Ptr<ML::Buffer> outputs;
    // The key holds no grow option because the buffer holds the planes of all of them. Options 0
    // and 2 of one frame thus share an entry, and a hit skips everything up to the choice of
    // planes.
    if (rs.nGrowOptions >= 2) outputs = ML::Util::getResultOrThrow(host.getCached(handle, key(outputsKey)));
    if (!outputs) {
      std::vector<ML::Ptr<ML::Buffer>> encodings, flows;
      for (int i = 0; i < rs.nFrames; ++i) {
        ComputeEncodingCall call{this,
                                 &rs,
                                 temp,
                                 rs.windowFrames[size_t(i)],
                                 &tile,
                                 rs.colorInputs[size_t(i)],
                                 rs.maskInputs[size_t(i)],
                                 hostState->make_rgb0_tile(rs.colorInputs[size_t(i)]),
                                 hostState->make_mask_tile(rs.maskInputs[size_t(i)])};
        // Called directly, without the cache, so the features remain in the tensors for the
        // decoder.
        if (rs.nFrames == 1) {
          ML::Util::throwIfError(computeEncoding(handle, nullptr, &call));
          continue;
        }
        // The key names a frame and a tile but not the window, which is what lets windows share
        // entries: with 5 frames, windows 8–12 and 9–13 have 4 encodings in common.
        const std::string encodingKey =
            prefix + "_enc_" + std::to_string(call.frame) + roiText + index + "_" + precision;
        encodings.push_back(ML::Util::getResultOrThrow(
            host.getCachedOrCompute(handle, &call, key(encodingKey), temp->featureBytes, &computeEncoding_static)));
      }
      if (rs.nFrames > 1) {
        // One flow per pair of neighbouring frames in the window, so 5 frames give 4 flows.
        for (int i = 0; i + 1 < rs.nFrames; ++i) {
          const size_t a = size_t(i), b = size_t(i + 1);
          ComputeFlowsCall call{this,
                                &rs,
                                temp,
                                &tile,
                                rs.windowFrames[a],
                                rs.colorInputs[a],
                                hostState->make_rgb0_tile(rs.colorInputs[a]),
                                rs.windowFrames[b],
                                rs.colorInputs[b],
                                hostState->make_rgb1_tile(rs.colorInputs[b])};
          const std::string flowKey = prefix + "_flows_" + std::to_string(call.firstFrame) + "_" +
                                      std::to_string(call.secondFrame) + roiText + index + "_" + precision;
          flows.push_back(ML::Util::getResultOrThrow(host.getCachedOrCompute(
              handle, &call, key(flowKey), temp->flowTensor->byteSize(), &computeFlows_static)));
        }
        temp->stackEncodings(encodings);
        const uint64_t flowBytes = temp->flowTensor->byteSize();
        // Flows are laid end to end in window order: pair i starts at i · `flowBytes`.
        for (size_t i = 0; i < flows.size(); ++i)
          std::memcpy(temp->stackedFlowValues.data() + i * flowBytes, bufferData(flows[i], flowBytes), flowBytes);
        temp->stackedFlowTensor->set(temp->stackedFlowValues.data());
        std::vector<std::shared_ptr<ML::BackendTensor>> inputs = temp->mergeInputTensors;
        inputs.push_back(temp->stackedFlowTensor);
        // The merged features overwrite `featureTensors`, the tensors the encodings were computed
        // in. That works because each encoding has been copied to its own buffer, and it lets the
        // decoder read the same tensors for one frame or many.
        temp->mergeModel->run(inputs, temp->featureTensors);
      }
      if (rs.nGrowOptions < 2) {
        temp->decodeModel->run(temp->featureTensors, {temp->alphaTensor, temp->trimapLogitsTensor});
      } else {
        // The decoder must run before the cache call, since `saveOutputs` only copies what these
        // two tensors hold.
        temp->decodeModel->run(temp->featureTensors, {temp->savedAlphaTensor, temp->savedTrimapTensor});
        SaveOutputsCall call{this, temp};
        outputs = ML::Util::getResultOrThrow(host.getCachedOrCompute(
            handle, &call, key(outputsKey), temp->savedAlphaTensor->byteSize() + temp->savedTrimapTensor->byteSize(),
            &saveOutputs_static));
      }
    }
    if (rs.nGrowOptions >= 2) {
      const uint64_t alphaBytes = temp->savedAlphaTensor->byteSize();
      const uint8_t* data = bufferData(outputs, alphaBytes + temp->savedTrimapTensor->byteSize());
      // Bytes of one plane of 4-byte values; each option has one alpha plane and three logit
      // planes. For 512 × 512 tiles a plane is 1048576 bytes, so option 2 reads its alpha at
      // 2097152 and its logits 6291456 bytes after the end of the alpha block.
      const uint64_t plane = uint64_t(H) * uint64_t(W) * 4;
      temp->alphaTensor->set(data + uint64_t(rs.maskGrowOption) * plane);
      temp->trimapLogitsTensor->set(data + alphaBytes + uint64_t(rs.maskGrowOption) * 3 * plane);
    }
    blendTile(rs, *temp, *hostState, tile, views);
    // Counts the computed tiles only: with 4 of them the steps are 0.25, 0.5, 0.75 and 1. With
    // none the loop body never runs, so there is no division by zero.
    host.setProgress(handle, float(t + 1) / float(n));
  }
  // Constant tiles pass through the same weighted blend, so they join computed neighbours without
  // a hard edge. Both tensors are set again per tile because `blendTile` may leave the trimap in
  // `alphaTensor`.
  for (const TiledExecution::Tile& tile : tiles.second) {
    temp->alphaTensor->set(temp->opaqueAlpha->data());
    if (views.trimap) temp->trimapLogitsTensor->set(temp->opaqueTrimap->data());
    blendTile(rs, *temp, *hostState, tile, views);
  }
  // Points `views.alpha` back at the real output, which `colorize` then reads in its final type.
  if (alphaScratch) {
    views.alpha = ML::ImageImp::makeNewImageView(rs.alphaOutput, rs.roi);
    modelCommon->imageToImage(alphaScratch, views.alpha);
  }
  if (rs.colorizedOutput) colorize(rs, *temp, *hostState, tiles, views);
}

}  // namespace TGN
