// The materials' side of the resource manager, kept apart from the
// material code so that users of materials alone do not link the manager.

#include "Engine/graphics/Material.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"

void RegisterMaterialHooks() {
    MaterialHooks& h = CResourceManager::sMaterialHooks;
    h.create = [](const CMaterial* parent) {
        return parent ? new CMaterial(String(), *parent) : new CMaterial(String());
    };
    h.parse = [](CMaterial* m, ConfigNode& key) {
        m->SetId(key.getAttributeOr(String(u"id"), String()).Lower());
        m->Parse(key);
    };
    h.release = [](CMaterial* m) { m->Release(); };
    h.loadMaps = [](CMaterial* m) { m->LoadMaps(); };
    h.addUse = [](CMaterial* m) { return ++m->mUseCount; };
    // -1 when there was no use to drop, so holders release only on their own last use.
    h.dropUse = [](CMaterial* m) { return m->mUseCount > 0 ? --m->mUseCount : -1; };
    h.destroy = [](CMaterial* m) { delete m; };

    MaterialServices& s = GetMaterialServices();
    s.findTexture = [](const String& id, bool* found) -> CTexture* {
        CResourceManager* manager = CResourceManager::Instance();
        CResource* out = nullptr;
        const HRESULT hr = manager ? manager->GetResource(rtTexture, id, &out) : E_FAIL;
        *found = hr >= 0;
        return out && out->GetType() == rtTexture ? static_cast<CTexture*>(out) : nullptr;
    };
    s.deviceTexture = [](CTexture* t) -> GfxBaseTexture* { return t ? t->GetTexture() : nullptr; };
    s.getMaterial = [](const String& name) -> CMaterial* {
        CResourceManager* manager = CResourceManager::Instance();
        return manager ? manager->GetMaterial(name) : nullptr;
    };
}
