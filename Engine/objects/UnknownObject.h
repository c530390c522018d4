#pragma once
// An object record of a kind this engine cannot make (another tool's, a
// newer version's): its type id and bytes, kept as read and written back
// unchanged, so loading and saving a level loses nothing. It is never
// created on a device, filed in the map or drawn.

#include <cstdint>
#include <vector>

#include "Engine/objects/WorldObject.h"

class CUnknownObject : public CWorldObject {
public:
    explicit CUnknownObject(uint32_t typeId);

    // Writes the kept bytes; the chunk writes size and type id around them.
    int32_t Save(AFile& file, int32_t flag) override;
    // Keeps recordSize bytes from the file's position.
    HRESULT Load(CD3dDevice* device, AFile& file, uint32_t recordSize) override;
    void Render() override {}
    HRESULT OnCreate() override { return S_OK; }
    HRESULT OnDestroy() override { return S_OK; }
    bool IsEditable() const override { return false; }

    const std::vector<uint8_t>& Bytes() const { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
};
