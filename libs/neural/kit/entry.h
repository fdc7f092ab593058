// The entry points of the machine-learning kit, a shared library (libNeuralKit.so in the support folder's "ml_sdk")
// that the program opens at run time, so that a machine without the runtime still starts. Only what is declared here
// with NEURAL_KIT_EXPORT is visible from outside the library, with the library's process-wide state that the entry
// points keep (plugin_main.cpp): ctxCreateLock, g_hostLogger, g_pluginLogger and pluginCtx.
#pragma once

#include "neural/backend/api/plugin_host.h"

#define NEURAL_KIT_EXPORT extern "C" __attribute__((visibility("default")))

/// The version of the entry points below. A program refuses a library that answers another.
constexpr int kNeuralKitInterface = 1;

NEURAL_KIT_EXPORT int NeuralKitInterface();

/// One request of the host: the call mode is the host's getHostCallMode(ctx). Never throws.
NEURAL_KIT_EXPORT ML::Status mlMain(ML::Plugin::Host* host, void* ctx);
/// Drops the plug-in context; the host calls it before it closes the library.
NEURAL_KIT_EXPORT void mlShutdown();
