#pragma once
// One placed tree: its tree model (resource kind 6, by the object's name),
// its own instance of the kit's tree (its position and level of detail) and
// its fall. Trees are drawn by the tree pass through the model; an
// explosion or a hit topples the tree away from the blast over five seconds.

#include <limits>
#include <memory>

#include "Engine/objects/WorldObject.h"

class CCamera;
class CSpeedTreeModel;
class CSpeedTreeRT;

class CTreeObject : public CWorldObject {
public:
    // The fall's end: from here on the tree lies still.
    static constexpr float kFallEnd = 5.0f;
    // Where the fall's first curve meets its settling curve.
    static constexpr float kFallKnee = 2.7105236f;

    CTreeObject();
    ~CTreeObject() override;

    // The creator of the kind "Tree".
    static CWorldObject* CreateInstance();

    CWorldObject* Clone() override;
    bool MoveTo(const Vector3& position) override;
    bool QueryFlag() const override { return false; }
    bool TestFootprint(const Point2d&) const override { return false; }
    void Render() override {}
    // A shell whose reach (its maximum distance) covers the tree fells it.
    CWorldObject* OnExplosion(const CShellInfo* shell, const Vector3& centre) override;
    void OnHit(const Point2d& point) override;
    HRESULT OnCreate() override;
    HRESULT OnDestroy() override;
    void RenderWithParams(float, float, float, float) override {}
    int CollectTextures(NameSet& names) override;
    bool UpdateMatrix() override;
    // Draws one part of the tree: 0 its trunk and branches (at the
    // instance's level of detail), 1 its fronds, 2 its leaves, 3 its
    // billboard.
    virtual void RenderMap(int part, const CCamera* camera);

    // The fall of an explosion of that reach at a ground centre: nothing
    // (null) when the tree lies at or beyond the reach.
    CWorldObject* Explode(double reach, float centreX, float centreY);
    // Tilts the tree by its fall at the current world time.
    void UpdateFall();
    // The fall's fraction of its full tilt, t seconds after it began.
    static float FallFraction(float t);

    CSpeedTreeRT* GetInstance() const { return mInstance.get(); }
    void SetInstance(CSpeedTreeRT* instance);
    CSpeedTreeModel* GetModel() const { return mModel; }
    double GetFallStart() const { return mFallStart; }
    float GetFallDirection() const { return mFallDirection; }
    bool IsStanding() const { return mFallStart == std::numeric_limits<double>::max(); }

private:
    void StartFall(double fromX, double fromY);
    void BoxFromModel();

    double mFallStart = std::numeric_limits<double>::max();
    float mFallDirection = 0.0f;
    std::unique_ptr<CSpeedTreeRT> mInstance;
    CSpeedTreeModel* mModel = nullptr;
};
