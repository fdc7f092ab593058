// The entry points of the machine-learning kit, a shared library (libNeuralKit.so in the program's folder) that the
// program opens at run time, so that a machine without the runtime still starts. Only what is declared here is
// visible from outside the library.
#pragma once

#define NEURAL_KIT_EXPORT extern "C" __attribute__((visibility("default")))

/// The version of the entry points below. A program refuses a library that answers another.
constexpr int kNeuralKitInterface = 1;

NEURAL_KIT_EXPORT int NeuralKitInterface();
