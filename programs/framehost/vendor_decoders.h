// The decoders of the three camera raw formats. Each parses its settings as the main program sends them and drives
// its vendor's kit; without the kit every request is answered with why.
#pragma once

#include <memory>

#include "programs/framehost/decoder.h"

std::unique_ptr<AdvNetImpBase> MakeArriDecoder(AdvNetServer* server);
std::unique_ptr<AdvNetImpBase> MakeRedDecoder(AdvNetServer* server);
std::unique_ptr<AdvNetImpBase> MakeBrawDecoder(AdvNetServer* server);

/// The ARRI settings "gpu,decoders,threads"; fields the text lacks keep their values.
struct ArriSettings {
  int gpuMode = -1, decoderCount = 0, cpuThreadCount = 0;
};
void ParseArriSettings(const std::string& text, ArriSettings& settings);

/// The nine RED options and the quoted cache folder.
struct RedSettings {
  int workerCount = 8, gpuApi = -1, gpuDevice = 0, concurrentImageCount = 0, threadPoolCount = 0,
      concurrentFrameCount = 3, hostMemoryPoolMB = 4096, gpuMemoryPoolMB = 4096, timecodeSelect = 0;
  std::string cacheFolder;
};
void ParseRedSettings(const std::string& text, RedSettings& settings);

/// "pipelines,buffers,ignoreAspect".
struct BrawSettings {
  int pipelineMask = 1, bufferCount = 0, ignoreAspect = 0;
};
void ParseBrawSettings(const std::string& text, BrawSettings& settings);
