#pragma once
// Soldier models: what all soldiers of one type share, read once per type
// from "Models\soldiers\<type>.xml" and the type's row of the soldier table:
// skin meshes and materials of the two near levels of detail with the props
// and the weapon hung on bones, the static meshes of the two far levels, 50
// animation names, 34 death meshes, the shoot point and shot template, and
// the weapon and grenade records. Meshes, skin meshes and materials belong to
// their caches; the weapon and the grenade are shared with the soldiers that
// take them (shared_ptr), so they live until their last user is gone.

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/math/Vector.h"

class CModelsPool;
class CSkinMesh;
class CMaterial;
class CMesh;
class CSoldierInfo;
class CSoldierWeapon;
class CShellInfo;
class ConfigKey;
struct PSData;

struct SoldierProp {
    CMesh* mpMesh = nullptr;
    int32_t mBone = 0;
};

// One near level of detail.
struct SoldierLod {
    CSkinMesh* mpSkin = nullptr;
    CMaterial* mpMaterial = nullptr;
    std::vector<SoldierProp> mProps;
    CMesh* mpWeaponMesh = nullptr;  // the first level only
    int32_t mWeaponBone = 0;
};

class ASoldierModel : public std::enable_shared_from_this<ASoldierModel> {
public:
    static constexpr int kAnimSlots = 50;
    static constexpr int kDeathSlots = 34;

    ASoldierModel();
    virtual ~ASoldierModel();
    ASoldierModel(const ASoldierModel&) = delete;
    ASoldierModel& operator=(const ASoldierModel&) = delete;

    // Reads the type's record and "Models\soldiers\<path>"; false when the
    // record or the description is missing. Faults inside the description are
    // logged and leave their slots empty.
    virtual bool load(const String& path, CModelsPool* pool);
    // The description steps (5 to 14) on an already loaded key (loaded false:
    // the file could not be read).
    bool ReadDescription(ConfigKey& key, bool loaded, const String& path);

    // The tracer of one shot from a soldier standing at from to the point to,
    // reaching it at the impact time.
    void FireTracer(const Vector3& from, const Vector3& to, double impactTime) const;
    // Plays a named sound once at a soldier's position.
    void PlaySound(const String& name, const Vector3& position) const;

    // The animation ids of the description's ANIM elements by slot (slot 13
    // has none), and the DEATH ids.
    static const char16_t* AnimId(int slot);
    static const char16_t* DeathId(int slot);

    SoldierLod mLods[2];
    String mAnims[kAnimSlots];
    CMesh* mDeathMeshes[kDeathSlots] = {};
    CMesh* mLod2Meshes[4] = {};  // crawl, sor, stay, benddown
    CMesh* mLod3Meshes[2] = {};  // crawl, stay
    std::shared_ptr<CSoldierWeapon> mpWeapon;
    std::shared_ptr<CShellInfo> mpGrenade;
    Vector3 mShootPoint{0.0f, 0.0f, 1.5f};
    PSData* mpShootPS = nullptr;  // the particle manager's
    CSoldierInfo* mpInfo = nullptr;  // the pool's
};
