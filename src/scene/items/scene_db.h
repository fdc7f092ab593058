#pragma once

// The scene's database: its items' values at their addresses, transactions and undo. Code outside the scene reaches
// it as Db(scene) and includes this header, not the whole scene.

#include "scene/db/scene.h"

class MrvI;

Scene& Db(MrvI& scene);
const Scene& Db(const MrvI& scene);
