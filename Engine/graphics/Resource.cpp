/*
 * Supplies the resource base class's do-nothing defaults and the table that maps each kind to its
 * creator. Both table functions check the range and install the texture creators on first use.
 */
#include "Engine/graphics/Resource.h"

#include "Engine/graphics/Texture.h"

#include <atomic>

CResource::CResource(CResourceManager* owner, const String& id) : mOwner(owner), mId(id) {}

CResource::~CResource() = default;

void CResource::Load(AFile&) {}

void CResource::Reload(AFile&) {}

void CResource::ReservedOp(void*) {}

bool CResource::IsVolatile() { return false; }

namespace {
// Written at start-up, before loading begins; read by the loaders afterwards.
std::atomic<ResourceCreator> gCreators[rtCount] = {};
std::atomic<bool> gDefaults{false};

void InstallDefaults() {
    bool expected = false;
    if (gDefaults.compare_exchange_strong(expected, true)) {
        gCreators[rtTexture].store(CreateTextureResource);
        gCreators[rtIntTexture].store(CreateIntTextureResource);
        gCreators[rtVolumeTexture].store(CreateVolumeTextureResource);
    }
}
}  // namespace

bool SetResourceCreator(int kind, ResourceCreator creator) {
    if (kind < 0 || kind >= rtCount)
        return false;
    // The defaults go in before the caller's creator; installed later, they would overwrite one
    // set for a texture kind.
    InstallDefaults();
    gCreators[kind].store(creator);
    return true;
}

ResourceCreator GetResourceCreator(int kind) {
    if (kind < 0 || kind >= rtCount)
        return nullptr;
    InstallDefaults();
    return gCreators[kind].load();
}
