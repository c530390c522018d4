// Soldier model descriptions from hostile bytes (no resource manager, so
// every mesh fails and is reported): the description is read as the model's
// load reads it after the record step. Afterwards slots 41 and 42 copy slot
// 1, slot 13 is empty, the fixed names stand in 43 to 49, no mesh or skin is
// set without a manager, and the shoot point is one of the three the rules
// allow.
#include <cstdint>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/Config.h"
#include "Engine/models/ModelServices.h"
#include "Engine/models/SoldierModel.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    static char storage;
    ModelServices().getPSTemplate = [](const String& name) -> PSData* {
        return name.Length() % 2 ? reinterpret_cast<PSData*>(&storage) : nullptr;
    };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const String path(u"fuzz.xml");
    ASoldierModel model;
    ConfigKey key(String(u"MODEL"));
    const bool loaded = key.loadFromBytes(data, size, path);
    const bool read = model.ReadDescription(key, loaded, path);
    Check(loaded || !read);
    if (!read) {
        for (const String& anim : model.mAnims) Check(anim.IsEmpty());
        return 0;
    }
    Check(model.mAnims[41] == model.mAnims[1] && model.mAnims[42] == model.mAnims[1]);
    Check(model.mAnims[13].IsEmpty());
    Check(model.mAnims[43] == String(u"loading") && model.mAnims[49] == String(u"engineerRepair03"));
    for (CMesh* mesh : model.mDeathMeshes) Check(mesh == nullptr);
    for (CMesh* mesh : model.mLod2Meshes) Check(mesh == nullptr);
    for (const SoldierLod& lod : model.mLods) {
        Check(lod.mpWeaponMesh == nullptr && lod.mpMaterial == nullptr);
        for (const SoldierProp& prop : lod.mProps) Check(prop.mpMesh == nullptr);
    }
    Check(model.mLods[1].mWeaponBone == 0);
    Check(model.mShootPoint == Vector3(0.0f, 0.0f, 1.5f));
    return 0;
}
