#pragma once
// A road: a strip that follows the spline through its points on the ground,
// every vertex at the ground's height with the ground's normal. Its texture
// runs along the strip by the share of the road's length (v), scaled by the
// road's total length times its U scale when drawn.

#include "Engine/decals/Decal.h"

class CRoadDecal : public CDecal {
public:
    CRoadDecal();
    ~CRoadDecal() override;

    // Draws inside the decal manager's road pass (Draw).
    void Render() override;
    HRESULT OnCreate() override;
    // Releases the vertex buffer.
    HRESULT OnDestroy() override;

    void Build(int32_t fill) override;
    HRESULT RenderSelected() override;
    HRESULT Draw() override;
    // Draw, with the road vertex format set first.
    HRESULT DrawGeometry() override;
    // Unless 2 ≤ s ≤ n − 3 for the selected point s: null. Else a new road,
    // created on the engine's device between p(s) and p(s+1), with this
    // road's textures and settings and copies of p(s−1) … p(n−1); this road
    // keeps p0 … p(s).
    CDecal* CutAtSelectedPoint() override;
    void WriteXml(std::string& out) const override;
    int32_t SaveBinary(AFile& file) override;
    // A loaded road's U scale becomes 0.1.
    HRESULT LoadBinary(CD3dDevice* device, AFile& file) override;

    // Vertices found by the last measuring pass.
    int32_t GetVertexCount() const { return mVertexCount; }
    // Metres of centre line found by the last measuring pass that reached
    // the end of the spline (1 when it stopped at the cap).
    float GetTotalLength() const { return mTotalLength; }
    const DecalBuffer& GetVertexBuffer() const { return mVertexBuffer; }

protected:
    // The shared road and spot drawing: textures, scales, mask, commit;
    // false when the road effect is missing.
    bool SetUpRoadEffect(float scaleU, float scaleV);

    int32_t mVertexCount = 0;
    float mTotalLength = 0.0f;
    DecalBuffer mVertexBuffer;
};
