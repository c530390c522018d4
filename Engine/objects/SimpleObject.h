#pragma once
// The placed static model of a level (building, wall, bridge, wreck) and
// its gaia variant, whose models come from the gaia resource kind.
//
// Up to three damage states, each with its own mesh: the object's name,
// name + "_d1" and name + "_d2". The meshes' dummies (named points, matched
// lower-case) describe the rest:
//   "bombs" (intact)        hits to break = |y|, truncated
//   "maxdist" (intact)      drawn up to |y| x 100 m
//   "explosion%1d_%02d"     explosion points of a state (state, 1..100)
//   "v%i_%02d" "s%i_%02d" "h%i_%02d"
//                           contour i of the vehicle-bounding (kind 5),
//                           soldier-bounding (4) and opaque (6) areas
//   "door0_%02d" "win0_%02d"
//                           doors and windows: a cover at each window
// Model files are y-up: the axis matrix maps model (x, y, z) to (-z, x, y).
//
// A break starts the particle manager's explosion at each explosion point of
// the state just left (when the manager exists).
//
// Ownership: the object owns its area polygons and door covers (rebuilt at
// each OnCreate, freed with the object). The areas of the current state are
// lent to the editor manager's contour lists and zone trees (AreaServices)
// while their participation flag is set, and taken back before they are
// freed; door covers announce their release (DoorCoverPoint.h).

#include <functional>
#include <memory>
#include <vector>

#include "Engine/objects/WorldObject.h"

class CAreaPolygon;
class CCoverPoint;
class CDoorCoverPoint;
class CMesh;

class CSimpleObject : public CWorldObject {
public:
    static constexpr int kMaxStates = 3;
    static constexpr float kCollapseSeconds = 2.0f;

    CSimpleObject();
    ~CSimpleObject() override;

    // The creator the factories register for "SimpleObject"; null when
    // memory runs out.
    static CWorldObject* CreateInstance();

    int32_t Save(AFile& file, int32_t flag) override;
    HRESULT Load(CD3dDevice* device, AFile& file, uint32_t recordSize) override;
    CWorldObject* Clone() override;
    bool MoveTo(const Vector3& position) override;
    bool RotateTo(const Quaternion& rotation) override;
    bool TestFootprint(const Point2d& point) const override;
    void Render() override;
    CWorldObject* OnExplosion(const CShellInfo* shell, const Vector3& point) override;
    void OnHit(const Point2d& point) override;
    HRESULT OnCreate() override;
    HRESULT OnDestroy() override;
    void RenderWithParams(float a, float b, float c, float d) override;
    int CollectTextures(NameSet& names) override;
    bool UpdateMatrix() override;
    // The editor's map and minimap form of Render: no collapse.
    virtual void RenderMap();

    // False for a negative state; a state beyond the last model clamps to
    // it and answers false with nothing else changed. Otherwise activates
    // the state's door covers and swaps the areas lent to the AI side.
    bool SetDamageState(int32_t state);
    // The editor's three check boxes; they take effect at the next
    // SetDamageState.
    void SetFlags(int32_t opaque, int32_t soldier, int32_t vehicle);
    // Hits taken, from 0 to hits to break.
    void SetHitCount(int32_t hits);
    // Takes the areas it lent back and lends them again, after the lists and
    // trees they were lent to were emptied (a level load does that).
    void RelendAreas();
    // A hit or explosion of that power: counts it and breaks when enough.
    void TakeExplosion(double power);
    // Appends the door covers of every state, each given its index there.
    void CollectDoorCovers(std::vector<CCoverPoint*>& list);

    int32_t GetDamageState() const { return mDamageState; }
    int32_t GetStateCount() const { return mStateCount; }
    int32_t GetHitsToBreak() const { return mHitsToBreak; }
    int32_t GetHitsTaken() const { return mHitsTaken; }
    double GetDrawDistanceSq() const { return mDrawDistanceSq; }
    bool IsCollapsing() const { return mCollapsing != 0; }
    int32_t GetFlagOpaque() const { return mUseOpaque; }
    int32_t GetFlagSoldier() const { return mUseSoldier; }
    int32_t GetFlagVehicle() const { return mUseVehicle; }
    CMesh* GetModel(int state) const { return state >= 0 && state < kMaxStates ? mModels[state] : nullptr; }
    const OrientedRect& GetFootprint() const { return mFootprint; }
    const std::vector<Vector3>& GetExplosionPoints(int state) const { return mExplosionPoints[state]; }
    // Areas of a state by kind (4, 5 or 6); door covers of a state.
    const std::vector<std::unique_ptr<CAreaPolygon>>& GetAreas(int state, int32_t kind) const;
    const std::vector<std::unique_ptr<CDoorCoverPoint>>& GetDoorCovers(int state) const { return mDoorCovers[state]; }
    // The level of detail Render and RenderMap choose for a squared
    // distance: 0 below 70 m, 1 below 250 m, else 2.
    static unsigned LodForDistanceSq(float distanceSq);

protected:
    // The resource kind of the models and its alias test.
    virtual int ModelKind() const;
    virtual bool IsModelDefined(const String& id) const;
    // A new, not created object of the same kind (for Clone).
    virtual CSimpleObject* NewSameKind() const;

private:
    using AreaList = std::vector<std::unique_ptr<CAreaPolygon>>;

    CMesh* FetchModel(const String& id, bool requireDefined);
    Matrix4 ModelToWorld() const;
    void BuildAreas(int32_t kind, const char16_t* prefix);
    void BuildDoorCovers();
    void LendAreas(int state);
    void TakeBackAreas();
    void Break();
    void ForEachArea(const std::function<void(CAreaPolygon&)>& visit);
    AreaList& Areas(int state, int32_t kind);

    CMesh* mModels[kMaxStates] = {nullptr, nullptr, nullptr};
    std::vector<std::unique_ptr<CDoorCoverPoint>> mDoorCovers[kMaxStates];
    AreaList mVehicleAreas[kMaxStates];
    AreaList mSoldierAreas[kMaxStates];
    AreaList mOpaqueAreas[kMaxStates];
    int32_t mStateCount = 0;
    int32_t mDamageState = 0;
    OrientedRect mFootprint;
    std::vector<Vector3> mExplosionPoints[kMaxStates];
    int32_t mHitsToBreak = 1;
    double mDrawDistanceSq = 2250000.0;
    int32_t mHitsTaken = 0;
    int32_t mUseOpaque = 0;
    int32_t mUseSoldier = 0;
    int32_t mUseVehicle = 0;
    int32_t mCollapsing = 0;
    double mCollapseStart = 0.0;
    bool mAreasLent = false;
};

// Installs the simple and gaia creators in CResourceManager::sObjectFactories:
// each makes an object of a model id at the origin, or nothing.
void RegisterSimpleObjectCreators();

class CGaiaSimpleObject : public CSimpleObject {
public:
    CGaiaSimpleObject();
    ~CGaiaSimpleObject() override;
    // The factory's creator of the gaia kind (fixed id 0xAA7E7EAA).
    static CWorldObject* CreateInstance();

protected:
    int ModelKind() const override;
    bool IsModelDefined(const String& id) const override;
    CSimpleObject* NewSameKind() const override;
};
