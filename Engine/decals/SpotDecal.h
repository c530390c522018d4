#pragma once
// A spot: a patch of texture over the ground, a grid of cells over the
// parallelogram c ± a ± b, where c = p0 is its centre and a = p1 − p0,
// b = p2 − p0 its half axes (p1 and p2 mark the middles of two adjacent
// sides). The grid is drawn as one indexed strip. A temporary spot is the
// same with another type name: the track marks of the decal manager's pool.

#include "Engine/decals/RoadDecal.h"

class CSpotDecal : public CRoadDecal {
public:
    // Grids never hold more vertices than this: a step the user or a file
    // sets too fine for the spot is coarsened (with one log line), so every
    // index fits 16 bits and the buffers stay small.
    static constexpr int32_t kMaxGridVertices = 16384;

    CSpotDecal();
    ~CSpotDecal() override;

    // Releases the index and vertex buffers.
    HRESULT OnDestroy() override;
    void Build(int32_t fill) override;
    HRESULT Draw() override;
    CDecal* CutAtSelectedPoint() override { return nullptr; }
    // p0 moves the whole spot; p1 or p2 turn both axes, which stay
    // perpendicular and keep their lengths. Always false.
    bool MoveSelectedPoint(float x, float y, float z) override;
    bool SetSelectedWidth(float, float, float) override { return false; }
    bool DeleteSelectedPoint() override { return false; }
    // Inside the rectangle the grid covers (t untouched).
    bool HitTest(double x, double y, double* t) override;
    int32_t InsertPointAt(double) override { return 0; }
    void WriteXml(std::string& out) const override;
    int32_t SaveBinary(AFile& file) override;
    HRESULT LoadBinary(CD3dDevice* device, AFile& file) override;

    int32_t GetColumns() const { return mColumns; }
    int32_t GetRows() const { return mRows; }
    const DecalBuffer& GetIndexBuffer() const { return mIndexBuffer; }

protected:
    int32_t mColumns = 0;
    int32_t mRows = 0;
    DecalBuffer mIndexBuffer;
};

class CTempSpotDecal : public CSpotDecal {
public:
    CTempSpotDecal();
};
