// Reading a vehicle model description ("Models\<type>.xml"): the weapon
// records from the vehicle record, the particle-system section, MODEL's
// attributes, SPEC, LOADING_POINTS, SOUNDS, the animation sections, the
// bone controllers and the meshes of the four levels of detail.

#include "Engine/core/Assert.h"
#include "Engine/core/Config.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/AnimClip.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SkinnedMesh.h"
#include "Engine/models/ModelServices.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/VehicleModel.h"
#include "ailib/aarmament.h"

namespace {

constexpr int kModelsFolder = 2;
// A record value at or below this counts as zero, so figures that differ from zero only by
// rounding build no weapon.
constexpr double kWeaponEpsilon = 1e-7;

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

// The first child of that name; null when there is none.
const ConfigNode* FirstChild(const ConfigNode& node, const char16_t* name) {
    // The result points into node.children, so it holds only while the key that owns the tree
    // lives and its children stay unchanged.
    const String key(name);
    for (const ConfigNode& child : node.children)
        if (child.name == key)
            return &child;
    return nullptr;
}

// The path up to its last '.' (the whole path without one).
WString TypeName(const String& path) {
    // Only the last extension goes: "tank.mk2.xml" gives "tank.mk2", the name the vehicle record
    // is looked up by.
    const size_t dot = path.str().rfind(u'.');
    return dot == WString::npos ? path.str() : path.str().substr(0, dot);
}

bool LoadDescription(ConfigKey& key, const String& path) {
    return key.load(String(CFolderTable::Instance().MakePath(kModelsFolder, path.str())));
}

CSkinnedMesh* LoadMesh(const String& id) {
    CResourceManager* manager = CResourceManager::Instance();
    // An empty id never reaches the manager and gives null, just as a failed load does.
    if (!manager || id.IsEmpty())
        return nullptr;
    CResource* resource = nullptr;
    // No stand-in: a level that fails takes the level above instead.
    if (manager->GetResource(rtSkinnedMesh, id, &resource, true) < 0)
        return nullptr;
    // The cast is unchecked; it relies on rtSkinnedMesh being the type asked for above.
    return static_cast<CSkinnedMesh*>(resource);
}

}  // namespace

// Turns the record's figures into weapon objects. mInfo must be set, since it is dereferenced at
// once, and so must mModelName, since the shell names are made from it: a model named "tank" gets
// "tank_Explosive" or "tank_Rocket", and "tank_Exp_" for its death explosion.
void AVehicleModel::BuildWeapons() {
    const CVehicleInfo& v = *mInfo;
    const WString& name = mModelName;
    // Gun and rockets exclude each other: one rocket or more per salvo gives a salvo and no gun,
    // even when the record has piercing figures.
    if (v.mRocketsPerSalvo < 1) {
        // One usable figure is enough, and the gun then gets both shells. With a piercing mFirst
        // of 0 and an explosive mSecond of 40 it still carries a piercing shell, built with 0.
        if (v.mPiercing.mFirst > kWeaponEpsilon || v.mExplosive.mSecond > kWeaponEpsilon) {
            mGun = std::make_unique<CGunArmament>(
                new CShellInfo(String(v.mExplosive.mTemplate), String(v.mExplosive.mWaterTemplate),
                               name + u"_Explosive", v.mExplosiveCrater, v.mExplosive.mSecond, v.mExplosive.mFirst),
                new CPiercingShell(String(v.mPiercing.mTemplate), String(v.mPiercing.mWaterTemplate), 50.0,
                                   v.mPiercing.mFirst, 250.0, v.mPiercing.mSecond));
        }
    } else {
        // The salvo takes the explosive figures alone. Like the other CShellInfo calls here, it
        // passes mSecond before mFirst.
        mRocketSalvo = std::make_unique<CRocketSalvo>(
            v.mRocketsPerSalvo,
            new CShellInfo(String(v.mExplosive.mTemplate), String(v.mExplosive.mWaterTemplate), name + u"_Rocket",
                           true, v.mExplosive.mSecond, v.mExplosive.mFirst),
            v.mSalvoInterval);
    }
    // Independent of the choice above: a machine gun can stand beside a gun or a salvo, or be the
    // only weapon.
    if (v.mMgInterval > kWeaponEpsilon)
        mMachineGun = std::make_unique<CMachineGun>(v.mMgDamage, v.mMgSecondValue, v.mMgInterval, 0.0);
    // Built without a test of its figures, so mDeathShell is set whenever TakeRecord succeeds.
    mDeathShell = std::make_unique<CShellInfo>(String(v.mDeathExplosion.mTemplate),
                                               String(v.mDeathExplosion.mWaterTemplate), name + u"_Exp_", false,
                                               v.mDeathExplosion.mSecond, v.mDeathExplosion.mFirst);
}

// The record comes first, so a model without one is refused before the file is opened. The file is
// then read twice into separate keys, by LoadPSSets and again here. The result of LoadPSSets is
// dropped: a bad particle section does not fail the load.
bool AVehicleModel::load(const String& path, CModelsPool* pool) {
    if (!TakeRecord(path, pool))
        return false;
    LoadPSSets(path, pool);
    ConfigKey key(String(u"MODEL"));
    const bool loaded = LoadDescription(key, path);
    return ReadDescription(key, loaded, path);
}

// Tries the type's own record, then the pool's default. A null pool leaves mInfo as it was, so a
// record set beforehand is used. The name is stored first because both the lookup and BuildWeapons
// read it.
bool AVehicleModel::TakeRecord(const String& path, CModelsPool* pool) {
    mModelName = TypeName(path);
    if (pool) {
        mInfo = pool->GetVehicleInfo(String(mModelName));
        if (!mInfo)
            mInfo = pool->mDefaultVehInfo.get();
    }
    if (!mInfo) {
        // The weapons are built from the record: without one there is no model.
        LOG_ERROR(kLogMain, String(Format(u"Model %s: no vehicle record of its type and no default record\n",
                                          mModelName.c_str())));
        return false;
    }
    BuildWeapons();
    return true;
}

// Reads attributes, then the sections that wrecks skip, then controllers and meshes, and last ties
// bones and parts together, which needs both. Only an unreadable file or a missing MODEL root
// gives false; an absent section, clip or mesh does not stop it. The lists are appended to and not
// cleared, so a second call on the same model would double them.
bool AVehicleModel::ReadDescription(ConfigKey& key, bool loaded, const String& path) {
    if (!loaded || !key.select(String(u"MODEL"))) {
        Log(Format(u"Model %s load failed\n", path.c_str()));
        return false;
    }
    const ConfigNode& model = key.root;
    const String meshId = model.getAttribute(String(u"model"));
    const String icon = model.getAttribute(String(u"icon"));
    mIconId = icon;
    mCrewCount = model.getAttributeInt(String(u"crew"), 0);
    mTransport = model.getAttributeInt(String(u"transport"), 0) != 0;
    mFreeCrew = model.getAttributeInt(String(u"freecrew"), 0) != 0;
    const bool wreck = model.getAttributeAsInt(String(u"death")) != 0;

    // A nonzero "death" attribute skips everything down to the controllers: track lengths stay 0,
    // sound indices stay -1 and the animation lists stay empty.
    if (!wreck) {
        if (icon.IsEmpty())
            Log(Format(u"[AVehicleModel::load] Model %s from %s  - Icon ID not defined\n", mModelName.c_str(),
                       path.c_str()));
        else
            Log(Format(u"[AVehicleModel::load] Icon ID %s assigned to %s model from %s\n", icon.c_str(),
                       mModelName.c_str(), path.c_str()));

        // SPEC: the first of each id counts.
        const String specName(u"SPEC"), idName(u"id"), valueName(u"value");
        // Pairs each SPEC id with the field its value goes to. An id the file lacks leaves its
        // field at 0.
        const struct {
            const char16_t* id;
            float* target;
        } specs[] = {{u"tex_track_length", &mTexTrackLength}, {u"track_length", &mTrackLength}};
        for (const auto& spec : specs) {
            const String id(spec.id);
            for (const ConfigNode& child : model.children) {
                if (child.name == specName && child.getAttributeOr(idName, String()) == id) {
                    *spec.target = float(child.getAttributeAsFloat(valueName));
                    break;
                }
            }
        }

        // The points keep the order of the file; children with another tag are passed over.
        if (const ConfigNode* points = FirstChild(model, u"LOADING_POINTS")) {
            const String pntName(u"PNT");
            for (const ConfigNode& p : points->children)
                if (p.name == pntName)
                    mLoadingPoints.push_back({p.getAttributeAsFloat(String(u"x")), p.getAttributeAsFloat(String(u"y"))});
        }

        // Pairs each attribute with its index field. Without the section all of these keep their
        // initial -1, and the load goes on.
        if (const ConfigNode* sounds = FirstChild(model, u"SOUNDS")) {
            const struct {
                const char16_t* name;
                int32_t* index;
            } slots[] = {{u"engine_start", &mSoundEngineStart}, {u"engine_accel", &mSoundEngineAccel},
                         {u"engine_move", &mSoundEngineMove},   {u"engine_stop", &mSoundEngineStop},
                         {u"engine_idle", &mSoundEngineIdle},   {u"turret_spin", &mSoundTurretSpin},
                         {u"cannon", &mSoundCannon}};
            for (const auto& slot : slots)
                *slot.index = GetSoundIndex(sounds->getAttribute(String(slot.name)));
        } else {
            LOG_ERROR(kLogMain, String(Format(u"SOUNDS key not found in model xml - %s\n", path.c_str())));
        }

        const String animName(u"anim"), backName(u"back");
        // Names of one section; periods (clip frames / 30) when asked for.
        auto readSection = [&](const char16_t* section, std::vector<String>& names, std::vector<double>* periods,
                               std::vector<String>* backs) {
            // False means the section is absent. A section that is present but empty gives true
            // and adds nothing, a difference the PASS_ANIM_FIRE call below depends on.
            const ConfigNode* node = FirstChild(model, section);
            if (!node)
                return false;
            // Each child adds one name, whatever its tag, and one item to each other list asked
            // for, so a single index serves them all.
            for (const ConfigNode& entry : node->children) {
                const String anim = entry.getAttribute(animName);
                names.push_back(anim);
                if (backs) {
                    // Without a "back" attribute the forward animation also serves for moving
                    // back.
                    const String back = entry.getAttributeOr(backName, String());
                    backs->push_back(back.IsEmpty() ? anim : back);
                }
                if (!periods)
                    continue;
                const CAnimClip* clip = GetAnimClip(anim);
                if (!clip)
                    LOG_ERROR(kLogMain, String(Format(u"Taking of animation %s period fail in vehicle model %s\n",
                                                      anim.c_str(), path.c_str())));
                // A clip of 45 frames gives 1.5. A missing clip still adds 0.0, or the periods
                // after it would slip to the wrong names.
                periods->push_back(clip ? clip->mFrameCount / 30.0 : 0.0);
            }
            return true;
        };
        readSection(u"CREW_ANIM_MOVE", mCrewMoveAnims, nullptr, &mCrewMoveBackAnims);
        readSection(u"CREW_ANIM_IDLE", mCrewIdleAnims, nullptr, nullptr);
        readSection(u"CREW_ANIM_FIRE", mCrewFireAnims, &mCrewFirePeriods, nullptr);
        readSection(u"CREW_ANIM_LOAD", mCrewLoadAnims, &mCrewLoadPeriods, nullptr);
        readSection(u"PASS_ANIM_MOVE", mPassMoveAnims, nullptr, nullptr);
        readSection(u"PASS_ANIM_IDLE", mPassIdleAnims, nullptr, nullptr);
        // With no section the idle names stand in, so PASS_ANIM_IDLE has to be read before this.
        // Only names are copied: mPassFirePeriods stays empty in that case.
        if (!readSection(u"PASS_ANIM_FIRE", mPassFireAnims, &mPassFirePeriods, nullptr))
            mPassFireAnims = mPassIdleAnims;
        readSection(u"PASS_ANIM_LOAD", mPassLoadAnims, &mPassLoadPeriods, nullptr);

        // A mismatch is logged and the load goes on. The two tests cover move, idle and fire; the
        // load animations are not compared.
        if (mCrewMoveAnims.size() != mCrewIdleAnims.size() || mCrewIdleAnims.size() != mCrewFireAnims.size())
            LOG_ERROR(kLogMain,
                      String(Format(u"Number of crew animations disagree in vehicle info %s\n", path.c_str())));
        if (mPassMoveAnims.size() != mPassIdleAnims.size())
            LOG_ERROR(kLogMain,
                      String(Format(u"Number of pass animations disagree in vehicle info %s\n", path.c_str())));
    }

    // Bone controllers, channels chosen and curves named by their hashes.
    const String objectName(u"OBJECT"), validateName(u"VALIDATE"), idName(u"id");
    // Wrecks get controllers too. Each OBJECT adds one in file order, even when its id repeats an
    // earlier one.
    for (const ConfigNode& object : model.children) {
        if (!(object.name == objectName))
            continue;
        CBoneController controller;
        controller.mId = object.getAttribute(idName);
        controller.mBoneName = object.getAttribute(String(u"bone"));
        for (const ConfigNode& v : object.children) {
            if (!(v.name == validateName))
                continue;
            const String channel = v.getAttribute(idName);
            const String curve = v.getAttribute(String(u"type"));
            // The controller gets the hashes of the channel and curve names, not the strings. A
            // limit the file leaves out is passed as 0.
            controller.SetParam(channel.GetHash(), curve.GetHash(), v.getAttributeFloat(String(u"min"), 0.0f),
                                v.getAttributeFloat(String(u"max"), 0.0f));
        }
        mControllers.push_back(controller);
    }

    mMeshLods[0] = LoadMesh(meshId);
    // A missing full-detail mesh is reported but does not fail the load: the slot stays null, and
    // so do the controllers' bones of that level.
    if (!mMeshLods[0]) {
        static std::atomic<int32_t> site{1};
        if (gAssertEnabled.load() && site.load())
            ShowAssertDialog(Format(u"Модель %s не загружена", meshId.c_str()).c_str(), "((HRESULT)(hr) >= 0)",
                             __LINE__, "AVehicleModel::load", "VehicleModel", &site);
    }
    static const char16_t* const kLodSuffix[4] = {u"", u"_lod1", u"_lod2", u"_lod3"};
    // Goes from fine to coarse, so the level above is already settled when a gap takes it: with
    // only "_lod1" found, levels 2 and 3 both use that mesh. Slots can therefore share one mesh,
    // while level 0 has nothing to fall back on.
    for (int k = 1; k < 4; ++k) {
        mMeshLods[k] = LoadMesh(String(meshId.str() + kLodSuffix[k]));
        if (!mMeshLods[k])
            mMeshLods[k] = mMeshLods[k - 1];
    }

    // The controllers are all read: their addresses stay put from here on.
    for (CBoneController& c : mControllers) {
        // The map keeps addresses inside mControllers, so growing that vector later could leave
        // them dangling. When ids repeat, the last controller takes the map entry, though the
        // earlier ones still get their bones.
        mControllerMap[c.mId] = &c;
        for (int k = 0; k < 4; ++k)
            c.mBones[k] = mMeshLods[k] ? mMeshLods[k]->GetBone(c.mBoneName) : nullptr;
    }
    // Has to follow the loop, since it looks parts up in mControllerMap. The call is virtual, so
    // an aircraft model runs its own version here.
    BindParts();
    return true;
}

bool AVehicleModel::LoadPSSets(const String& path, CModelsPool*) {
    ConfigKey key(String(u"MODEL"));
    const bool loaded = LoadDescription(key, path);
    return ReadPSSets(key, loaded, path);
}

// Broken entries are logged and skipped one at a time, but a child that is neither PS_BOOM nor
// PS_SET ends the reading with false; entries added before it stay in mPSEntries. A model with no
// section is no failure: it keeps the default explosion and gives true.
bool AVehicleModel::ReadPSSets(ConfigKey& key, bool loaded, const String& path) {
    // The default explosion until a PS_BOOM names another; also when an
    // illegal child ends the section early.
    mBoomTemplate = DefaultPSTemplate();
    if (!loaded || !key.select(String(u"MODEL"))) {
        Log(Format(u"Model '%s' loading PS failed\n", path.c_str()));
        return false;
    }
    const String noAttr(u"NO_ATTR");
    bool boomCounted = false;
    const ConfigNode* section = FirstChild(key.root, u"PS_SET");
    if (!section)
        Log(Format(u"Warning: No PS in model '%s'\n", path.c_str()));
    const String boomName(u"PS_BOOM"), setName(u"PS_SET"), onName(u"ON"), templateName(u"template");
    // The section and its entries share the tag PS_SET: the outer one sits under MODEL, the inner
    // ones inside it. With no section the loop body never runs.
    for (const ConfigNode* child = section ? section->children.data() : nullptr;
         section && child != section->children.data() + section->children.size(); ++child) {
        if (child->name == boomName) {
            const String name = child->getAttributeOr(templateName, noAttr);
            if (name == noAttr) {
                Log(Format(u"PS_SET contains PS_BOOM without 'template' in model '%s', using default\n",
                           path.c_str()));
                // A template set by an earlier PS_BOOM stays in force here.
                continue;
            }
            PSData* found = GetPSTemplate(name);
            if (!found) {
                Log(Format(u"No PS '%s' referenced in model '%s' found, using default", name.c_str(), path.c_str()));
                found = DefaultPSTemplate();
            }
            mBoomTemplate = found;
            // Set even when the named template was not found, since that fallback has been logged
            // already. Of several PS_BOOM children, the last one with a template attribute
            // decides.
            boomCounted = true;
        } else if (child->name == setName) {
            PSEntry entry;
            entry.pos = child->getAttributeOr(String(u"pos"), noAttr);
            if (entry.pos == noAttr) {
                Log(Format(u"PS contains no 'pos' in model '%s'\n", path.c_str()));
                continue;
            }
            // pos1 and par are optional and simply keep "NO_ATTR". An entry without pos, aim or
            // template is dropped.
            entry.pos1 = child->getAttributeOr(String(u"pos1"), noAttr);
            entry.par = child->getAttributeOr(String(u"par"), noAttr);
            entry.aim = child->getAttributeOr(String(u"aim"), noAttr);
            if (entry.aim == noAttr) {
                Log(Format(u"PS contains no 'aim' in model '%s'\n", path.c_str()));
                continue;
            }
            const String templ = child->getAttributeOr(templateName, noAttr);
            if (templ == noAttr) {
                Log(Format(u"PS contains no 'template' in model '%s'\n", path.c_str()));
                continue;
            }
            // A bad ON loses only itself, not the whole entry. An event named twice keeps the
            // later handler.
            for (const ConfigNode& on : child->children) {
                if (!(on.name == onName)) {
                    Log(Format(u"PS contains not-'ON' in model '%s'\n", path.c_str()));
                    continue;
                }
                const String event = on.getAttributeOr(String(u"event"), noAttr);
                const String handler = on.getAttributeOr(String(u"handler"), noAttr);
                if (event == noAttr || handler == noAttr) {
                    Log(Format(u"PS contains illegal 'ON' in model '%s'\n", path.c_str()));
                    continue;
                }
                entry.events[event] = handler;
            }
            entry.tmpl = GetPSTemplate(templ);
            // Entries are added only past this test, so the ones stored here have a non-null tmpl.
            if (!entry.tmpl) {
                Log(Format(u"PS template '%s' referenced in model '%s' not found\n", templ.c_str(), path.c_str()));
                continue;
            }
            mPSEntries.push_back(std::move(entry));
        } else {
            Log(Format(u"Illegal PS in model '%s'\n", path.c_str()));
            return false;
        }
    }
    if (!boomCounted) {
        mBoomTemplate = DefaultPSTemplate();
        Log(Format(u"Warning: No PS_BOOM in model '%s', using default\n", path.c_str()));
    }
    return true;
}
