#pragma once
// Small drawing helpers the world's frame, its overlays and the bomb list
// share.

#include "Engine/math/Matrix.h"
#include "platform/gfx/GfxDefs.h"

class CMesh;
class GfxEffect;

// A matrix of the math library as the device and the effects take it.
GfxMatrix ToGfxMatrix(const Matrix4& m);

// Draws one level of a mesh (clamped to the last) inside the effect pass the
// caller began: unlike CMesh::DrawLOD it keeps the pass's shaders, and gives
// each subset's diffuse texture to the effect's texture parameter when one
// is named (committed per subset). Nothing for a null or empty mesh.
void DrawMeshInPass(CMesh* mesh, unsigned lod, GfxEffect* effect, GfxHandle textureParameter);
