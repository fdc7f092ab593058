/*
 * Answers the interface number that the program checks before it goes on.
 */
#include "neural/kit/entry.h"

int NeuralKitInterface() { return kNeuralKitInterface; }
