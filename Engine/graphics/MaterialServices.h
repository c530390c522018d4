#pragma once
// What materials and meshes need from the rest of the engine, gathered in one
// place so the graphics core does not depend on the scene, world or effect
// code: the frame owners that collect material queues (the world and the
// editor renderer), the camera eye, the simple effect that draws the queues,
// and lookups owned by the resource manager and the light manager. The
// owning subsystems fill these at start-up; anything left empty makes the
// dependent step do nothing rather than fail.

#include <cstdint>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/graphics/Color.h"
#include "Engine/math/Matrix.h"
#include "Engine/math/Vector.h"
#include "platform/gfx/GfxDefs.h"

class CMaterial;
class CTexture;
class GfxBaseTexture;

// The part of a frame owner that material queues use. Each owner keeps one
// material list per layer 0..2; a material adds itself once per frame
// number, and the owner's passes then draw every listed material far, then
// near.
struct MaterialFrame {
    static constexpr int kLayers = 3;
    int32_t frameNumber = 0;
    std::vector<CMaterial*> layers[kLayers];
    // The owner's current light colour; light-flagged subsets read its red.
    Color4 lightColor{1.0f, 1.0f, 1.0f, 1.0f};
};

// The world's scene and shadow passes.
MaterialFrame& WorldMaterialFrame();
// The editor renderer's map and minimap passes.
MaterialFrame& EditorMaterialFrame();

// The simple effect as the material queues, the mesh queues and the
// thumbnails drive it. The effect manager installs an implementation.
class AMaterialEffect {
public:
    virtual ~AMaterialEffect() = default;
    // "diffusion", "ambience" and "emission", set straight on their handles.
    virtual void SetMaterialColors(const Color4& diffuse, const Color4& ambient, const Color4& emissive) = 0;
    virtual void SetDiffuseTexture(GfxBaseTexture* texture) = 0;
    // Stored, uploaded by CommitChanges; meshes read it back to place instances.
    virtual void SetWorld(const Matrix4& world) = 0;
    virtual const Matrix4& GetWorld() const = 0;
    virtual HRESULT SetLight(int index, const Vector4& position, const Color4& color) = 0;
    virtual HRESULT SetLightCount(int count) = 0;
    virtual void CommitChanges() = 0;

    // Thumbnails.
    virtual void SetTechThumb() = 0;
    virtual void SetWin(float a, float b, float c, float d) = 0;
    virtual void SetTime(float seconds) = 0;
    virtual void SetSize(float size) = 0;
    // The number of passes; 0 without an effect.
    virtual int Begin() = 0;
    virtual HRESULT BeginPass(unsigned pass) = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;
};

struct MaterialServices {
    // The simple effect; null draws nothing from the queues.
    AMaterialEffect* effect = nullptr;
    // The camera controller's eye: instances closer than 200 are near.
    Vector3 cameraEye;

    // The resource manager's texture lookup for a map id: the texture, or
    // on failure the texture kind's error resource (or null) with *found
    // false.
    CTexture* (*findTexture)(const String& id, bool* found) = nullptr;
    // The device texture a texture resource holds (null when it holds none).
    GfxBaseTexture* (*deviceTexture)(CTexture* texture) = nullptr;
    // The resource manager's material lookup: lower-cased name, falling back
    // to "default", counting the use; null when neither exists.
    CMaterial* (*getMaterial)(const String& name) = nullptr;
    // The dynamic light nearest to a position within the cube of half-size
    // radius: its position and current colour; false when there is none.
    bool (*nearestLight)(const Vector3& position, float radius, Vector4* lightPosition, Color4* lightColor) = nullptr;
    // The game clock in seconds.
    double (*gameClock)() = nullptr;
};

MaterialServices& GetMaterialServices();
