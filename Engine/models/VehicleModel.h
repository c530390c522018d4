#pragma once
// Vehicle and aircraft models: what all vehicles of one type share, read
// once per type from "Models\<type>.xml" (the description) and the type's
// row of the vehicle table. A model holds its skinned meshes at four levels
// of detail (owned by the resource manager), its movable parts as bone
// controllers, the seat points of crew and passengers, the crew and
// passenger animation names, sound indices, the weapon records built from
// the vehicle record and the particle-system entries its instances turn
// into particle systems.
//
// The models pool creates, caches and shares the models (see the ownership
// note in ModelsPool.h): an instance holds its model through a shared_ptr,
// so a model outlives the pool's cache while any instance uses it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/graphics/BoneController.h"
#include "Engine/math/Ground2d.h"
#include "Engine/math/Matrix.h"
#include "platform/gfx/GfxDefs.h"

class CModelsPool;
class ConfigKey;
class CSkinnedMesh;
class CVehicleInfo;
class CShellInfo;
class CGunArmament;
class CRocketSalvo;
struct CMachineGun;
struct SkinFrame;
struct PSData;

// One particle system hung on the model's frames (the description's PS_SET).
struct PSEntry {
    String pos;   // frame where the system sits
    String pos1;  // second frame, or "NO_ATTR"
    String aim;   // frame it points at, or "$UP"
    String par;   // part of the vehicle, or "NO_ATTR"
    PSData* tmpl = nullptr;  // owned by the particle manager
    std::map<String, String> events;  // event -> handler
};

// Part kinds of particle-system entries ("par"), as hit reports carry them.
int32_t PartKind(const String& par);

// The base of the unit models drawn by the world.
class AModel {
public:
    AModel() = default;
    AModel(const AModel&) = delete;
    AModel& operator=(const AModel&) = delete;
    virtual ~AModel();
    virtual bool IsLoaded() const { return true; }
    // Draws the full level of detail; nothing for a bare model.
    virtual HRESULT RenderLod0() { return S_OK; }
    // Draws a level of detail; a bare model draws what RenderLod0 draws.
    virtual HRESULT Render(int level);
};

class AVehicleModel : public AModel, public std::enable_shared_from_this<AVehicleModel> {
public:
    AVehicleModel();
    ~AVehicleModel() override;

    HRESULT RenderLod0() override;
    HRESULT Render(int level) override;
    // Fills mCorps and the part arrays from the controller map.
    virtual void BindParts();
    // Reads "Models\<path>" with the type's vehicle record; false when the
    // file or its MODEL root cannot be read (or there is no record at all).
    virtual bool load(const String& path, CModelsPool* pool);
    // The description's particle-system section; false when the file cannot
    // be read or an illegal child ends the section.
    virtual bool LoadPSSets(const String& path, CModelsPool* pool);
    // Track travel: scrolls the track texture and turns the wheels through
    // their rotate_z curves.
    virtual void SetLeftTrack(float travel);
    virtual void SetRightTrack(float travel);
    // Applies every controller to the bones of one level; returns 1.
    virtual int ApplyControllers(int level);

    // The steps of load, for readers that have the description in memory:
    // the name, vehicle record and weapons (false without any record); the
    // particle-system section and the rest of a loaded key (loaded false:
    // the file could not be read).
    bool TakeRecord(const String& path, CModelsPool* pool);
    bool ReadPSSets(ConfigKey& key, bool loaded, const String& path);
    bool ReadDescription(ConfigKey& key, bool loaded, const String& path);

    // The frame of a level's mesh; null when the mesh is null or has no such frame.
    SkinFrame* FindFrame(int level, const String& name) const;

    // The level-3 frames every instance binds to, resolved once per mesh
    // and set of particle-system entries rather than once per vehicle.
    static constexpr int kMaxRocketPoints = 99;
    struct InstanceFrames {
        struct Rocket {
            const Matrix4* point;
            const Matrix4* dir;
        };
        struct Entry {
            const Matrix4* pos = nullptr;
            const Matrix4* pos1 = nullptr;
            const Matrix4* aim = nullptr;
        };
        std::vector<Rocket> rockets;  // "fire_rocket_N" with its "_dir", gaps skipped
        std::vector<Entry> entries;   // one per mPSEntries
    };
    // Valid until the level-3 mesh or the entries change; safe from several threads.
    std::shared_ptr<const InstanceFrames> GetInstanceFrames() const;
    // Seat points from the level-3 mesh ("crew_01"..., ending at the first
    // gap); the pool calls it once after a successful load. Returns 0.
    int CollectCrewPoints();
    void SetIconId(const String& id) { mIconId = id; }
    // The texture offset the track drawing scrolls by (zero with no track length).
    void TrackTextureOffset(float out[4]) const;

    int32_t mSoundEngineStart = -1;
    int32_t mSoundEngineAccel = -1;
    int32_t mSoundEngineMove = -1;
    int32_t mSoundEngineStop = -1;
    int32_t mSoundEngineIdle = -1;
    int32_t mSoundTurretSpin = -1;
    int32_t mSoundCannon = -1;
    std::vector<String> mCrewMoveAnims, mCrewMoveBackAnims, mCrewIdleAnims, mCrewFireAnims, mCrewLoadAnims;
    std::vector<double> mCrewLoadPeriods, mCrewFirePeriods;
    std::vector<String> mPassMoveAnims, mPassIdleAnims, mPassFireAnims, mPassLoadAnims;
    std::vector<double> mPassLoadPeriods, mPassFirePeriods;
    // Live combined matrices of the seat frames in the level-3 mesh.
    std::vector<Matrix4*> mCrewPoints, mPassengerPoints, mLoadCrewPoints, mLoadPassengerPoints;
    std::vector<PSEntry> mPSEntries;
    CBoneController* mCorps = nullptr;
    CBoneController* mRudderLeft[5] = {};
    CBoneController* mRudderRight[5] = {};
    CBoneController* mWheelLeft[20] = {};
    CBoneController* mWheelRight[20] = {};
    CBoneController* mTurret = nullptr;
    CBoneController* mCannon = nullptr;
    CBoneController* mBarrel = nullptr;
    CBoneController* mSupportLeft = nullptr;
    CBoneController* mSupportRight = nullptr;
    String mIconId;
    CSkinnedMesh* mMeshLods[4] = {nullptr, nullptr, nullptr, nullptr};  // the resource manager's
    std::vector<CBoneController> mControllers;
    std::map<String, CBoneController*> mControllerMap;  // into mControllers
    WString mModelName;
    float mTrackLength = 0.0f;
    float mTexTrackLength = 0.0f;
    int32_t mCrewCount = 0;
    std::unique_ptr<CShellInfo> mDeathShell;
    PSData* mBoomTemplate = nullptr;  // the particle manager's
    bool mTransport = false;
    bool mFreeCrew = false;
    std::vector<Point2d> mLoadingPoints;
    float mLeftTrack = 0.0f;
    float mRightTrack = 0.0f;
    std::unique_ptr<CGunArmament> mGun;
    std::unique_ptr<CMachineGun> mMachineGun;
    std::unique_ptr<CRocketSalvo> mRocketSalvo;
    CVehicleInfo* mInfo = nullptr;  // the pool's

protected:
    // Draws one level's mesh with the current texture offset; S_OK and
    // nothing drawn for a null mesh.
    HRESULT DrawLevel(int level);

private:
    void BuildWeapons();
    std::shared_ptr<const InstanceFrames> ResolveInstanceFrames() const;

    mutable std::mutex mInstanceFramesLock;
    mutable std::shared_ptr<const InstanceFrames> mInstanceFrames;
    mutable const CSkinnedMesh* mInstanceFramesMesh = nullptr;
    mutable size_t mInstanceFramesEntries = 0;
    void SetTrack(CBoneController* const (&wheels)[20], float travel);
};

// The aircraft model: the vehicle model plus undercarriage, landing wheels,
// shock absorbers, the main bone and up to six propellers drawn again on top.
class APlaneModel : public AVehicleModel {
public:
    APlaneModel();
    ~APlaneModel() override;

    HRESULT RenderLod0() override;
    // The first render is drawn at full detail whatever level is asked.
    HRESULT Render(int level) override;
    void BindParts() override;

    CBoneController* mUndercarriage = nullptr;
    CBoneController* mGearWheelLeft = nullptr;
    CBoneController* mGearWheelRight = nullptr;
    CBoneController* mGearWheelCenter = nullptr;
    CBoneController* mMainBone = nullptr;
    CBoneController* mAbsorberLeft = nullptr;
    CBoneController* mAbsorberRight = nullptr;
    CBoneController* mAbsorberCenter = nullptr;
    CBoneController* mPropellers[6] = {};
    SkinFrame* mPropellerFrames[6] = {};        // in the level-0 mesh
    SkinFrame* mPropellerRotateFrames[6] = {};  // in the level-0 mesh
    // Blended rotating propellers (set) or the plain ones (clear).
    bool mBlurredPropellers = false;
    bool mFirstRender = true;
};
