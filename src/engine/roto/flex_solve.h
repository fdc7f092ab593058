// Solving 3-D flex curves from their trackers and the solved cameras.
#pragma once

class MrvI;

/// Solves every flex of the scene, writing each one's solved way and error.
void SolveAllFlexes(MrvI& scene);
