#pragma once
// A river: a strip along the spline through its points, lying flat at the
// level's water level, drawn by its own effect over all of the effect's
// passes. Its v runs in metres along the river.

#include <memory>

#include "Engine/decals/Decal.h"

class CRiverDecal : public CDecal {
public:
    // Takes the "waternoise" texture and the world's reflection texture as
    // they are now.
    CRiverDecal();
    ~CRiverDecal() override;

    // Begins and ends the river effect itself; nothing without vertices.
    void Render() override;
    // Makes the empty buffer record.
    HRESULT OnCreate() override;
    // Releases the buffer and frees its record.
    HRESULT OnDestroy() override;

    void Build(int32_t fill) override;
    HRESULT RenderSelected() override;
    // Rivers are absent from the road and map passes.
    HRESULT Draw() override { return 0; }
    HRESULT DrawGeometry() override;
    CDecal* CutAtSelectedPoint() override { return nullptr; }
    void WriteXml(std::string& out) const override;
    int32_t SaveBinary(AFile& file) override;
    HRESULT LoadBinary(CD3dDevice* device, AFile& file) override;

    int32_t GetVertexCount() const { return mVertexCount; }
    const DecalBuffer* GetVertexBuffer() const { return mBuffer.get(); }
    GfxBaseTexture* GetNoiseTexture() const { return mNoise; }
    GfxBaseTexture* GetReflectionTexture() const { return mReflection; }

    // The vertex declaration all rivers share, made on first use for the
    // device; ReleaseDeclaration gives it up (the decal manager does, before
    // the device goes).
    static GfxVertexDeclaration* GetDeclaration(GfxDevice* device);
    static void ReleaseDeclaration();

private:
    // World, view and projection for drawing without an effect.
    void SetViewTransforms(GfxDevice* device) const;

    std::unique_ptr<DecalBuffer> mBuffer;  // made by OnCreate
    GfxBaseTexture* mNoise = nullptr;       // the resource manager's
    GfxBaseTexture* mReflection = nullptr;  // the world's
    int32_t mVertexCount = 0;
};
