#pragma once
// The waving-flag renderer: one object built when the engine library loads
// and filled once during engine start-up (textures, the 16 x 16 grid's
// vertex and index buffers, the strip's primitive count). Its drawing comes
// with the scene passes.

#include <cstdint>

class CTexture;
class GfxVertexBuffer;
class GfxIndexBuffer;

class CFlag {
public:
    // All eight fields zero and nothing else.
    CFlag() = default;
    // Nothing: the textures belong to the resource manager, and the buffers
    // are gone with the device by the time the library unloads.
    ~CFlag() {}

    CTexture* mpFlagTexture0 = nullptr;  // drawn for flag index 0 (the "flag_usa" one)
    CTexture* mpFlagTexture1 = nullptr;  // drawn for flag index 1 (the "flag_ger" one)
    CTexture* mpUssrTexture = nullptr;   // "flag_ussr"
    CTexture* mpUsaTexture = nullptr;    // "flag_usa"
    CTexture* mpNoiseTexture = nullptr;  // "waternoise"
    GfxVertexBuffer* mpVertexBuffer = nullptr;
    GfxIndexBuffer* mpIndexBuffer = nullptr;
    int32_t mPrimitiveCount = 0;
};

// The renderer built at library load.
CFlag& GetFlag();
