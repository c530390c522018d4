#pragma once
// What the editor uses of the engine: the engine object's interface and its
// records. The unit record is the world objects' own (the engine hands out
// and takes back the same 2128 bytes).

#include "Engine/interface/Engine.h"
#include "Engine/objects/ObjectFactory.h"
