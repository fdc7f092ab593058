// The neural-net blip model drop-downs of the Feature panels: "(no neural net)" first, then the blip models found at
// start-up; the choice is the active shot's nnModel.
#pragma once

#include <string>
#include <vector>

class Boxer;
class MrvI;

/// "(no neural net)" and the display names of the blip models.
std::vector<std::string> NeuralNetChoices();
/// The entry of the active shot's model: 0 for none, or for a model that is not installed.
int NeuralNetSelection(const MrvI& scene);
/// Fills a sorted list with the choices, shown in text order, each with its entry as its id, and selects `entry`.
void FillNeuralNetList(Boxer& list, int entry);
/// Gives the active shot the model of that entry (0: none), as one undo step.
void SetNeuralNetModel(MrvI& scene, int entry);
