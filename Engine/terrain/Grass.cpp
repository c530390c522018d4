#include "Engine/terrain/Grass.h"

#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"

CGrass::CGrass(const CTerrainManager* terrain) : mTerrain(terrain) {}

CGrass::~CGrass() = default;

HRESULT CGrass::CreateDeviceObjects(GfxDevice*) { return S_OK; }

HRESULT CGrass::LoadTexture() {
    CResourceManager* resources = CResourceManager::Instance();
    if (!resources)
        return E_FAIL;
    CResource* resource = nullptr;
    const HRESULT hr = resources->GetResource(rtTexture, String(u"grass"), &resource);
    mTexture = static_cast<CTexture*>(resource);
    return hr;
}

HRESULT CGrass::Render(const CCamera&) { return S_OK; }
