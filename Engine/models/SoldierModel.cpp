/*
 * Fills the shared model of one soldier type from two sources: the type's record in the pool and
 * its XML description. load takes the record first, makes the weapon and the grenade from its
 * numbers, then passes the parsed key to ReadDescription, which fills the near and far levels, the
 * animation names and the death meshes. The id tables tie slot numbers to ids in the description,
 * so their order is the order of the arrays they fill. No record or an unreadable description ends
 * loading with false, while a gap inside the description is logged or passed over and reading goes
 * on.
 */
#include "Engine/models/SoldierModel.h"

#include "Engine/core/Config.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SkinMesh.h"
#include "Engine/models/ModelServices.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/Tracer.h"
#include "ailib/aarmament.h"

namespace {

constexpr int kSoldiersFolder = 4;
// Sheet numbers at or below this count as zero, so a record whose power and interval are 0 gets no
// weapon.
constexpr double kWeaponEpsilon = 1e-7;

// Slots 0-40 of the animation table (13 has no id).
const char16_t* const kAnimIds[41] = {
    u"BendDown",
    u"Crawl",
    u"Walk",
    u"WalkAlert",
    u"WalkNotShot",
    u"WalkShot",
    u"WalkGrenade",
    u"Walk_WalkAlert",
    u"WalkAlert_Walk",
    u"WalkAlert_BendDown",
    u"BendDown_WalkAlert",
    u"WalkAlert_WalkNotShot",
    u"WalkNotShot_WalkAlert",
    nullptr,
    u"StayAlert",
    u"StayNotShot",
    u"StayShot",
    u"StayGrenade",
    u"StayAlert_StayNotShot",
    u"StayNotShot_StayAlert",
    u"SorAlert",
    u"SorNotShot",
    u"SorShot",
    u"SorGrenade",
    u"SorAlert_SorNotShot",
    u"SorNotShot_SorAlert",
    u"CrawlAlert",
    u"CrawlNotShot",
    u"CrawlShot",
    u"CrawlGrenade",
    u"CrawlAlert_CrawlNotShot",
    u"CrawlNotShot_CrawlAlert",
    u"StayAlert_WalkAlert",
    u"WalkAlert_StayAlert",
    u"WalkAlert_StayAlertFightUp1",
    u"WalkAlert_StayAlertFightUp2",
    u"WalkAlert_StayAlertFightDown1",
    u"StayAlert_SorAlert",
    u"SorAlert_StayAlert",
    u"CrawlAlert_SorAlert",
    u"SorAlert_CrawlAlert",
};

// The position here is the index into mDeathMeshes: crawlDeath1 is the fifth entry, so its mesh
// goes to slot 4. Reordering the list would move meshes to other slots.
const char16_t* const kDeathIds[ASoldierModel::kDeathSlots] = {
    u"benddownDeath1",         u"benddownDeath2",        u"benddownDeath3",        u"benddownDeath4",
    u"crawlDeath1",            u"crawlDeath2",           u"crawlNotShotDeath1",    u"crawlNotShotDeath2",
    u"walkDeath1",             u"walkDeath2",            u"walkNotShotDeath1",     u"walkNotShotDeath2",
    u"walkNotShotDeath3",      u"walkNotShotDeath4",     u"stayAlertDeath1",       u"stayAlertDeath2",
    u"stayNotShotDeath1",      u"stayNotShotDeath2",     u"sorAlertDeath1",        u"sorAlertDeath2",
    u"sorNotShotDeath1",       u"sorNotShotDeath2",      u"benddownExplDeathFront", u"benddownExplDeathLeft",
    u"benddownExplDeathRight", u"benddownExplDeathBack", u"crawlExplDeathFront",    u"crawlExplDeathLeft",
    u"crawlExplDeathRight",    u"crawlExplDeathBack",    u"walkExplDeathFront",     u"walkExplDeathLeft",
    u"walkExplDeathRight",     u"walkExplDeathBack",
};

// Slots the file does not set.
const char16_t* const kFixedAnims[7] = {u"loading",          u"unloading",        u"engineerMining", u"engineerMining",
                                        u"engineerRepair01", u"engineerRepair02", u"engineerRepair03"};

void Crash(const WString& text) { LOG_ERROR(kLogCrash, String(text)); }

// The first child of that name; null when there is none.
const ConfigNode* FirstChild(const ConfigNode& node, const char16_t* name) {
    const String key(name);
    for (const ConfigNode& child : node.children)
        if (child.name == key)
            return &child;
    return nullptr;
}

// The first child of that name whose id is the given one.
const ConfigNode* FirstWithId(const ConfigNode& node, const String& name, const String& id) {
    static const String kId(u"id");
    // A child without an id attribute compares as the empty text, so it cannot match a real id.
    for (const ConfigNode& child : node.children)
        if (child.name == name && child.getAttributeOr(kId, String()) == id)
            return &child;
    return nullptr;
}

// A mesh resource; true when the manager reports the general failure (out
// then holds its stand-in, or null).
bool GetMesh(const String& id, CMesh*& out) {
    CResourceManager* manager = CResourceManager::Instance();
    out = nullptr;
    // out is already null here, so a caller without a manager sees the same result as after a
    // failed request.
    if (!manager)
        return true;
    // Only E_FAIL counts as a failure; any other result code makes this return false.
    return manager->GetMesh(id, &out) == E_FAIL;
}

}  // namespace

// Slots 41 to 49 exist in mAnims but are not read from ANIM elements, so they give null here, as
// slot 13 does.
const char16_t* ASoldierModel::AnimId(int slot) { return slot >= 0 && slot <= 40 ? kAnimIds[slot] : nullptr; }

const char16_t* ASoldierModel::DeathId(int slot) { return slot >= 0 && slot < kDeathSlots ? kDeathIds[slot] : nullptr; }

ASoldierModel::ASoldierModel() = default;

ASoldierModel::~ASoldierModel() = default;

bool ASoldierModel::load(const String& path, CModelsPool* pool) {
    // The record is found by the file name without its last extension: "rifle.xml" looks up
    // "rifle", and a path without a dot is used whole.
    const size_t dot = path.str().rfind(u'.');
    const WString type = dot == WString::npos ? path.str() : path.str().substr(0, dot);
    mpInfo = pool ? pool->GetSoldierInfo(String(type)) : nullptr;
    if (!mpInfo) {
        Crash(Format(u"CRASH possible!!! Не удалось загрузить инфу для солдата %s\n", type.c_str()));
        return false;
    }
    const CSoldierInfo& info = *mpInfo;
    // Either number is enough for a weapon. With an interval of 0.5 and a power of 0 the weapon is
    // made with a null shot, so users of the weapon must allow for that.
    if (info.mShotInterval > kWeaponEpsilon || info.mShot.mSecond > kWeaponEpsilon) {
        CShellInfo* shot = nullptr;
        // mSecond (power) is passed ahead of mFirst (reach), the reverse of their order in
        // ShellBlock. The grenade below does the same.
        if (info.mShot.mSecond > kWeaponEpsilon)
            shot = new CShellInfo(String(info.mShot.mTemplate), String(info.mShot.mWaterTemplate), u"ShotArm", true,
                                  info.mShot.mSecond, info.mShot.mFirst);
        mpWeapon = std::make_shared<CSoldierWeapon>(info.mShotInterval, info.mShotAgainstArmour ? 1 : 0, shot);
    }
    // Power alone decides: a grenade with a reach but no power leaves mpGrenade null.
    if (info.mGrenade.mSecond > kWeaponEpsilon)
        mpGrenade = std::make_shared<CShellInfo>(String(info.mGrenade.mTemplate),
                                                 String(info.mGrenade.mWaterTemplate), u"Grenade", true,
                                                 info.mGrenade.mSecond, info.mGrenade.mFirst);

    ConfigKey key(String(u"MODEL"));
    const bool loaded = key.load(String(CFolderTable::Instance().MakePath(kSoldiersFolder, path.str())));
    return ReadDescription(key, loaded, path);
}

bool ASoldierModel::ReadDescription(ConfigKey& key, bool loaded, const String& path) {
    if (!loaded || !key.select(String(u"MODEL"))) {
        CLogger::Instance().Write(String(Format(u"Soldier model %s load failed\n", path.c_str())), kLogMain);
        return false;
    }
    const ConfigNode& model = key.root;
    CResourceManager* manager = CResourceManager::Instance();
    const String modelName(u"model"), materialName(u"material"), meshName(u"mesh"), boneName(u"bone");
    const String propName(u"PROP"), weaponName(u"WEAPON");

    if (const ConfigNode* skin = FirstChild(model, u"SKINMESH")) {
        for (int level = 0; level < 2; ++level) {
            // A level that the description leaves out keeps its defaults: null skin and material,
            // no props.
            const ConfigNode* lod = FirstChild(*skin, level == 0 ? u"LOD0" : u"LOD1");
            if (!lod)
                continue;
            SoldierLod& target = mLods[level];
            const String skinFile = lod->getAttributeOr(modelName, String());
            // An empty name gives a null skin without asking for a file.
            target.mpSkin = skinFile.IsEmpty() ? nullptr : GetSkinMesh(skinFile);
            target.mpMaterial = manager ? manager->GetMaterial(lod->getAttributeOr(materialName, String())) : nullptr;
            for (const ConfigNode& child : lod->children) {
                const bool prop = child.name == propName;
                // WEAPON counts only in LOD0; in LOD1 it is passed over, so mLods[1].mpWeaponMesh
                // stays null.
                if (!prop && !(level == 0 && child.name == weaponName))
                    continue;
                const String meshId = child.getAttributeOr(meshName, String());
                if (meshId.IsEmpty())
                    continue;
                CMesh* mesh = nullptr;
                GetMesh(meshId, mesh);  // whatever the manager gives, also its stand-in
                const int32_t bone = child.getAttributeInt(boneName, 0);
                if (prop) {
                    // The prop is added even when mesh is null, so code that walks mProps has to
                    // check mpMesh.
                    target.mProps.push_back({mesh, bone});
                    continue;
                }
                // With several WEAPON elements the last one that names a mesh wins.
                target.mpWeaponMesh = mesh;
                target.mWeaponBone = bone;
                if (mesh) {
                    // The mesh keeps its dummies by lower-cased name.
                    const Matrix4* shoot = mesh->FindDummy(String(u"shoot"));
                    // A weapon mesh without the dummy puts the shoot point at the origin. The
                    // default of 1.5 up stays only when there is no weapon mesh at all.
                    mShootPoint = shoot ? shoot->GetTranslation() : Vector3(0.0f, 0.0f, 0.0f);
                }
            }
        }
    }

    // Slot 43 takes entry 0 and slot 49 entry 6; slots 45 and 46 share engineerMining.
    for (int slot = 43; slot < 50; ++slot)
        mAnims[slot] = String(kFixedAnims[slot - 43]);

    const String animName(u"ANIM"), deathName(u"DEATH"), valueName(u"value");
    for (int slot = 0; slot <= 40; ++slot) {
        if (!kAnimIds[slot])
            continue;
        // A missing animation costs only its own slot, which stays empty; the loop goes on, so one
        // load logs every gap.
        const ConfigNode* anim = FirstWithId(model, animName, String(kAnimIds[slot]));
        if (!anim) {
            Crash(Format(u"CRASH possible!!! Отсутствует обязательный ключ - %s\n", kAnimIds[slot]));
            continue;
        }
        mAnims[slot] = anim->getAttribute(valueName);
    }
    // These two slots repeat Crawl, so the copy has to follow the loop that fills slot 1.
    mAnims[41] = mAnims[1];
    mAnims[42] = mAnims[1];

    for (int slot = 0; slot < kDeathSlots; ++slot) {
        const ConfigNode* death = FirstWithId(model, deathName, String(kDeathIds[slot]));
        if (!death) {
            Crash(Format(u"CRASH possible!!! Отсутствует обязательный ключ - %s\n", kDeathIds[slot]));
            continue;
        }
        if (GetMesh(death->getAttribute(valueName), mDeathMeshes[slot]))
            Crash(Format(u"CRASH possible!!! Не удалось загрузить меш мертвого солдата - %s для солдата %s\n",
                         kDeathIds[slot], path.c_str()));
    }

    // The order of the attributes must match the mesh arrays, and the two levels differ: "stay" is
    // index 2 in mLod2Meshes but index 1 in mLod3Meshes.
    static const char16_t* const kLod2[] = {u"crawl", u"sor", u"stay", u"benddown"};
    static const char16_t* const kLod3[] = {u"crawl", u"stay"};
    const struct {
        const char16_t* key;
        const char16_t* const* attributes;
        int count;
        CMesh** meshes;
    } farLevels[] = {{u"LOD2", kLod2, 4, mLod2Meshes}, {u"LOD3", kLod3, 2, mLod3Meshes}};
    for (const auto& far : farLevels) {
        const ConfigNode* node = FirstChild(model, far.key);
        if (!node) {
            Crash(Format(u"CRASH possible!!! Отсутствует обязательный ключ - MODEL/%s\n", far.key));
            continue;
        }
        for (int i = 0; i < far.count; ++i) {
            const String id = node->getAttributeOr(String(far.attributes[i]), String());
            // An empty id is logged and then still requested, so one absent attribute may log a
            // second line for the mesh.
            if (id.IsEmpty())
                Crash(Format(u"CRASH possible!!! Отсутствует обязательный аттрибут - '%s' в ключе MODEL/%s\n",
                             far.attributes[i], far.key));
            if (GetMesh(id, far.meshes[i]))
                Crash(Format(u"CRASH possible!!! Не удалось загрузить меш %s для солдата %s\n", id.c_str(),
                             path.c_str()));
        }
    }

    // The shot template is optional: without this key nothing is logged and mpShootPS stays null.
    if (key.select(String(u"MODEL/PSYS/SHOOT")))
        mpShootPS = GetPSTemplate(key.currentKey().getAttribute(String(u"template")));
    return true;
}

void ASoldierModel::FireTracer(const Vector3& from, const Vector3& to, double impactTime) const {
    // The tracer starts 1.5 above the soldier's position, the same height as the default of
    // mShootPoint; the point read from the weapon mesh is not used here. It leaves at the current
    // world time, so impactTime has to be on that clock.
    CTracer::FireArc(from + Vector3(0.0f, 0.0f, 1.5f), to, 0.1, FXScene().worldTime, impactTime);
}

void ASoldierModel::PlaySound(const String& name, const Vector3& position) const {
    // An index of -1 means there is no such sound, and the call does nothing.
    const int32_t index = GetSoundIndex(name);
    if (index == -1)
        return;
    const Vector3 at = Vector3::Swizzle(position);
    Play3D(index, &at);
}
