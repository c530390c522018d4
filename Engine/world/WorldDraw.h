#pragma once
// Small drawing helpers the world's frame, its overlays and the bomb list
// share.

#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/math/Matrix.h"
#include "platform/gfx/Effect.h"
#include "platform/gfx/GfxDefs.h"

class CCamera;
class CCoverPoint;
class CMesh;
class GfxEffect;

// A matrix of the math library as the device and the effects take it.
GfxMatrix ToGfxMatrix(const Matrix4& m);

// What the flat overlays (walls, cover posts, editor markers) draw with:
// positions only, no shaders, translucent, both faces, in the camera's view,
// colour and alpha from the texture factor. With stencilAndFactor the
// stencil goes off and the texture factor takes color. States go through
// the device wrapper, forced, so its cache stays true. End puts blending
// off and culling counter-clockwise again.
void BeginFlatOverlay(const CCamera& camera, bool stencilAndFactor, uint32_t color);
void EndFlatOverlay();

// Draws one level of a mesh (clamped to the last) inside the effect pass the
// caller began: unlike CMesh::DrawLOD it keeps the pass's shaders, and gives
// each subset's diffuse texture to the effect's texture parameter when one
// is named (committed per subset). Nothing for a null or empty mesh.
void DrawMeshInPass(CMesh* mesh, unsigned lod, GfxEffect* effect, GfxHandle textureParameter);

// The covers' markers: at each cover whose saved flag is set, in list
// order, two crossed upright quads 1 m wide and 2 m high standing on the
// ground; red, green or blue by state 0, 1, 2 (white for others), alpha
// 0x80 while nothing is selected, else 0xFF for a selected cover and 0x30
// for the others. The markers go out in batches of one colour of at most
// 2048 positions (a colour change or a buffer past 2035 sends the batch),
// translucent, both faces, no fog, in the camera's view; blending and
// culling are left off and counter-clockwise, fog as it was. S_OK, or the
// result of the draw that failed (also left in gLastHResult), which ends
// the drawing at once. batchDrawn (may be empty) hears each batch's vertex
// count.
HRESULT DrawCoverMarkers(const std::vector<const CCoverPoint*>& covers, bool anySelected, const CCamera& camera,
                         const std::function<void(int32_t vertices)>& batchDrawn = {});
