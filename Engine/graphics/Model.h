#pragma once
// Static models (resource kind 3): one mesh read from a .x file, its
// materials taken from the engine's material table by texture file name,
// its geometry turned from the file's axes into the engine's, and its
// bounding box.

#include <cstdint>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/graphics/Resource.h"
#include "Engine/math/Box.h"
#include "platform/gfx/XFileMesh.h"

class CMaterial;

class CModel : public CResource {
public:
    CModel(CResourceManager* owner, const String& id);
    ~CModel() override;
    static CResource* Create(CResourceManager* owner, const String& id);

    void Load(AFile& file) override;
    void Reload(AFile&) override {}
    void Restore() override {}
    void ReleaseDeviceData() override;
    bool IsVolatile() override { return true; }
    int GetType() override { return rtModel; }
    virtual void GetInfo(String& text);
    // A model whose file gave no mesh is not handed out.
    bool IsLoaded() const override { return mMesh != nullptr; }

    uint32_t GetMaterialCount() const { return mMaterialCount; }
    CMaterial* GetMaterial(uint32_t i) const { return i < mMaterials.size() ? mMaterials[i] : nullptr; }
    GfxMesh* GetMesh() const { return mMesh; }
    const Box3& GetBox() const { return mBox; }

    // Material lookup by name; defaults to the owner's manager.
    static CMaterial* (*sLookupMaterial)(CResourceManager* owner, const String& name);

private:
    uint32_t mMaterialCount = 0;
    std::vector<CMaterial*> mMaterials;
    GfxXBuffer* mAdjacency = nullptr;
    GfxXBuffer* mFileMaterials = nullptr;
    GfxXBuffer* mEffects = nullptr;
    GfxMesh* mMesh = nullptr;
    Box3 mBox;
};

// Installs the creators of the static-model and skinned-mesh kinds.
void RegisterXMeshKinds();
