#pragma once
// What the triggers and strategic points editors and the move actions draw
// over the level: walls 2 m high along ground outlines, wire boxes at
// outline corners, the strategic points' turning marker, the move actions'
// tetrahedra and lines. All of it is flat colour (the texture
// factor), translucent, both faces, without fog, in the current camera's
// view. A pass gathers what it draws by colour and sends a draw call a
// colour; it keeps its buffers between frames, so drawing allocates only
// while a frame holds more than every earlier one.

#include <cstdint>
#include <vector>

#include "Engine/math/Vector.h"
#include "platform/gfx/GfxDefs.h"

class CPolygon;

class CEditOverlay {
public:
    // Sets the overlay state (depth test and writes off as well when asked);
    // false, with nothing changed, without a device or camera.
    bool Begin(bool depthOff);
    // Draws what was queued, then blending off, culling counter-clockwise,
    // fog (and depth) as before. S_OK or the first failed draw's result.
    HRESULT End();

    // The foot of every corner of an outline on the ground, in order.
    const std::vector<Vector3>& Feet(const CPolygon& outline);
    // The same with one more foot at the end.
    const std::vector<Vector3>& Feet(const CPolygon& outline, const Vector3& last);
    // Walls through the feet, closed back to the first; every point drawn,
    // however many.
    void Wall(const std::vector<Vector3>& feet, uint32_t color);
    // A wire cube 4 m wide and 4 m high standing at a foot.
    void CornerBox(const Vector3& foot, uint32_t color);
    // The strategic point marker: a wire octahedron 8 m high standing at a
    // foot, turned by angle radians about the vertical.
    void Octahedron(const Vector3& foot, float angle, uint32_t color);
    // Filled triangles: count index triples into vertices.
    void Triangles(const Vector3* vertices, const uint16_t* indices, uint32_t count, uint32_t color);
    void Line(const Vector3& a, const Vector3& b, uint32_t color);

private:
    // What End draws: a call for the walls of one colour, then one for the
    // lines of one colour. The batches and their buffers stay between
    // frames.
    struct Batch {
        uint32_t color = 0;
        bool lines = false;
        std::vector<Vector3> vertices;
    };
    std::vector<Vector3>& Queue(uint32_t color, bool lines);
    void Lines(const Vector3* vertices, const uint16_t* edges, uint32_t edgeCount, uint32_t color);

    std::vector<Vector3> mFeet;
    std::vector<Batch> mBatches;
    size_t mUsed = 0;
    uint32_t mFog = 0, mDepth = 0, mDepthWrite = 0;
    bool mDepthOff = false;
};

// The trigger walls' colour: the unit mask's channels (soldiers and tanks
// blue, trucks and armoured cars green, planes, boats and guns red) under
// alpha 0x20 for an unnamed trigger, 0x80 for a named one, 0xff for the
// current one.
uint32_t TriggerWallColor(int32_t unitMask, bool named, bool current);
