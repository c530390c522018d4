#pragma once
// The models pool: the engine's one store of unit data. It holds the three
// unit parameter tables read from the designers' spreadsheets (vehicle,
// soldier and squad types, each with a default record), the armament table
// of shells, and the caches of vehicle, aircraft and soldier models loaded
// from their descriptions on first request. Everything is found by name;
// tables are keyed by String (ordered by hash, texts of one hash kept apart).
//
// The resource manager creates the one pool through AModelsPool once the
// start-up has called InstallModelsPool().
//
// Ownership:
// - Records (vehicle, soldier, squad, the three defaults) and shells live as
//   long as the pool, at one address: a second reading of a sheet updates
//   records in place, and a new "default" row is copied into the default
//   record already there, so a pointer once handed out never dangles.
// - Models are shared: the pool holds each through a shared_ptr, a model
//   instance holds its model the same way, and a user that keeps a model
//   (a soldier, a vehicle) takes its own reference with shared_from_this().
//   ClearModels (run after every resource map, so at each season change)
//   only drops the pool's references: a model lives while anything uses it,
//   and the next request loads a fresh one.

#include <map>
#include <memory>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/graphics/AModelsPool.h"

class AVehicleModel;
class ASoldierModel;
class CModelInstance;
class ConfigKey;
class CShellInfo;
class CSoundSet;

// Four values of a shell as a unit sheet gives them.
struct ShellBlock {
    float mFirst = 0.0f;   // piercing: penetration at 50; others: reach (maxdist)
    float mSecond = 0.0f;  // piercing: penetration at 250; others: power
    WString mTemplate;       // particle template on ground
    WString mWaterTemplate;  // particle template on water
};

// The values of one skill level.
struct VehicleParamSet {
    float mCurveValue = 0.0f;   // shot dispersion
    float mSetSpeed = 0.0f;     // speed, m/s
    float mSightRange = 0.0f;
    float mFracOrValue = 0.0f;
    float mGroup6Value = 0.0f;
    float mReloadTime = 0.0f;
};

enum UnitRole : int32_t {
    kRoleShot = 0,
    kRoleEngineer = 1,
    kRoleBaz = 2,
    kRoleScout = 3,
    kRoleSpy = 4,
    kRoleDriver = 5,
    kRoleDescent = 6,
    kRoleSs = 7,
    kRoleMedic = 8,
    kRoleNone = 9,
};

enum SoldierWeaponKind : int32_t {
    kWeaponBazooka = 0,
    kWeaponRifle = 1,
    kWeaponTommyGun = 2,
    kWeaponMachineGun = 3,
    kWeaponNone = 4,
};

constexpr int kSkillLevels = 5;

// One row of the vehicle sheet.
class CVehicleInfo {
public:
    WString mEditorSubgroup;  // editor reader only
    WString mEditorGroup;     // editor reader only
    WString mName;            // empty in the default record
    WString mTransportModel;
    bool mHasTransport = false;
    VehicleParamSet mParamSets[kSkillLevels];
    float mArmorFront = 0.0f;
    float mArmorSide = 0.0f;
    float mArmorRear = 0.0f;
    float mSpeed = 0.0f;
    float mAttackRange = 0.0f;
    float mMinRange = 0.0f;
    bool mIndirectFire = false;
    ShellBlock mPiercing;
    ShellBlock mExplosive;
    bool mAntiAircraft = false;
    bool mExplosiveCrater = false;
    int32_t mRocketsPerSalvo = 0;
    double mSalvoInterval = 0.0;
    double mMgInterval = 0.0;
    double mMgDamage = 0.0;
    double mMgSecondValue = 0.0;
    float mParam74 = 0.0f;
    float mFuelUse = 0.0f;
    float mAmmoPerShot = 0.0f;
    float mAmmoCapacity = 0.0f;
    float mFuelCapacity = 0.0f;
    float mParam77 = 0.0f;
    float mTurretTurnRate = 0.0f;
    float mTurretArc = 0.0f;
    float mAcceleration = 0.0f;
    float mTurnRadius = 0.0f;
    float mTurnRate = 0.0f;
    float mLength = 0.0f;
    float mWidth = 0.0f;
    float mParam87 = 0.0f;
    bool mTurnsOnSpot = false;
    bool mFlag89 = false;
    bool mStopToFire = false;
    bool mFlag91 = false;
    bool mFlag92 = false;
    bool mFlag93 = false;
    // No sheet column names these two yet: a type without them aims its gun
    // with a turret and its machine gun with the hull.
    bool mFixedGun = false;
    bool mMGunOnTurret = false;
    CSoundSet* mSoundSets[3] = {nullptr, nullptr, nullptr};
    int32_t mRole = kRoleNone;
    ShellBlock mDeathExplosion;
    WString mDisplayName;
};

// One row of the soldier sheet.
class CSoldierInfo {
public:
    WString mName;  // "default" in the default record
    ShellBlock mGrenade;
    float mShotInterval = 0.0f;
    ShellBlock mShot;
    bool mShotAgainstArmour = false;
    int32_t mWeaponKind = kWeaponNone;
    float mAttackRange = 0.0f;
    float mGrenadeRange = 0.0f;
    float mFoodUse = 0.0f;
    float mAmmoPerShot = 0.0f;
};

// One row of the squad sheet.
class CSquadInfo {
public:
    WString mEditorSubgroup;  // editor reader only
    WString mName;            // "default" in the default record
    WString mEditorGroup;     // editor reader only
    VehicleParamSet mParamSets[kSkillLevels];
    float mAmmoCapacity = 0.0f;
    float mFoodCapacity = 0.0f;
    std::vector<CSoldierInfo*> mMembers;  // soldier records of the pool, one per soldier
    CSoundSet* mSoundSets[2] = {nullptr, nullptr};
    WString mDisplayName;
    WString mTypeName;
    int32_t mRole = kRoleNone;
};

class CModelsPool : public AModelsPool {
public:
    template <class R>
    using Table = std::map<String, std::unique_ptr<R>>;

    // An empty pool: no models, no shells, empty tables, no default records.
    CModelsPool();
    // Drops the models, then the tables.
    ~CModelsPool() override;
    CModelsPool(const CModelsPool&) = delete;
    CModelsPool& operator=(const CModelsPool&) = delete;

    // Reads the vehicle, soldier and squad sheets, then the armament file.
    // E_FAIL only when the armament file cannot be read.
    HRESULT CreateModelsPool(const String& armament, const String& vehicleInfo, const String& soldierInfo,
                             const String& squadInfo) override;
    // The editor's variant: the three sheets by the editor readers; the
    // armament file is not read. Always S_OK.
    HRESULT CreateModelsPoolE(const String& armament, const String& vehicleInfo, const String& soldierInfo,
                              const String& squadInfo);

    // One sheet into its table and default record; S_OK or E_FAIL. The
    // editor readers (...E) keep the editor's group texts and look up no
    // voice sets.
    HRESULT loadVehicleInfo(const String& file) override;
    HRESULT loadSoldierInfo(const String& file);
    HRESULT loadSquadInfo(const String& file);
    HRESULT loadVehicleInfoE(const String& file);
    HRESULT loadSoldierInfoE(const String& file);
    HRESULT loadSquadInfoE(const String& file);

    // Lookups by name; null when absent ("default" is never in a table).
    CShellInfo* GetShell(const char16_t* name) const;
    // Whether the pointer is one of the shell table's records (scripts hand
    // shells back as bare pointers).
    bool HoldsShell(const void* shell) const;
    CVehicleInfo* GetVehicleInfo(const String& name) const;
    CSoldierInfo* GetSoldierInfo(const String& name) const;
    CSquadInfo* GetSquadInfo(const String& name) const;
    CSquadInfo* getDefaultSqdInfo() const { return mDefaultSqdInfo.get(); }

    // A new instance bound to the cached or newly loaded model of the type
    // (an aircraft model for kind 4 on first load); null when it cannot be
    // loaded. The caller owns the instance.
    CModelInstance* CreateModelInstance(const String& typeName, int kind);
    // The cached or newly loaded soldier model, shared with the caller; null
    // (logged) when it cannot be loaded.
    std::shared_ptr<ASoldierModel> GetSoldierModel(const String& typeName) override;
    // Drops the pool's references to every model (see Ownership above).
    void ClearModels() override;
    // Load a model from "<type>.xml" and cache it; null when it fails.
    AVehicleModel* LoadVehicleModel(const String& typeName);
    AVehicleModel* LoadPlaneModel(const String& typeName);

    std::map<String, std::shared_ptr<AVehicleModel>> mVehicleModels;
    std::map<String, std::shared_ptr<ASoldierModel>> mSoldierModels;
    Table<CShellInfo> mShells;
    Table<CVehicleInfo> mVehicleInfos;
    Table<CSoldierInfo> mSoldierInfos;
    Table<CSquadInfo> mSquadInfos;
    std::unique_ptr<CVehicleInfo> mDefaultVehInfo;
    std::unique_ptr<CSoldierInfo> mDefaultSldInfo;
    std::unique_ptr<CSquadInfo> mDefaultSqdInfo;

    // The shells of an armament key already loaded (loaded false: the file
    // could not be read, E_FAIL) into mShells; the first shell of a name stays.
    HRESULT ReadArmament(ConfigKey& key, bool loaded);
    // The armament file alone, as the editor's start-up reads it before the
    // AI world and the world look their shells up; E_FAIL, logged, when it
    // cannot be read.
    HRESULT ReadArmamentFile(const String& path);

private:
    HRESULT ReadArmament(const String& path);
    // Loads a new model from "<type>.xml" and caches it; null when it fails.
    AVehicleModel* CacheModel(std::shared_ptr<AVehicleModel> model, const String& typeName);
};

// Lets the resource manager create its pool (the start-up calls it once
// before the manager is built).
void InstallModelsPool();
