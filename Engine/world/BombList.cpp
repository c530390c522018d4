/*
 * Draws falling bombs and drops them from the list once their end time has passed. Render opens
 * one effect pass, has each bomb place and draw itself inside it, then closes the pass. The bombs
 * share the mesh pointer that the list's constructor fetched.
 */
#include "Engine/world/BombList.h"

#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/TossedEffect.h"
#include "Engine/world/WorldDraw.h"

CBomb::CBomb(CMesh* mesh, const Vector3& startPoint, const Vector3& endPoint, double startTime, double endTime)
    : mMesh(mesh), mStartTime(startTime), mStartPoint(startPoint), mEndTime(endTime), mEndPoint(endPoint) {}

bool CBomb::Placement(double time, Matrix4* world) const {
    if (time > mEndTime)
        return false;
    const double span = mEndTime - mStartTime;
    double t;
    if (span > 0.0)
        t = (time - mStartTime) / span;
    else
        t = time < mStartTime ? -1.0 : 1.0;  // no flight: already at the end point
    if (!(t >= 0.0))
        return false;
    // Squaring the time fraction gives a constant acceleration: halfway through the fall s is
    // 0.25, a quarter of the path, with a pitch of 0.375 radians.
    const float s = float(t * t);
    const Vector3 p = mStartPoint * (1.0f - s) + mEndPoint * s;
    if (world) {
        *world = Matrix4::RotationX(s * 1.5f);
        world->SetTranslation(p);
    }
    return true;
}

bool CBomb::Update(double time) {
    // Tested before Placement, whose false covers both ends: without this an expired bomb would
    // pass for an unreleased one and stay listed.
    if (time > mEndTime)
        return false;
    Matrix4 world;
    if (!Placement(time, &world))
        return true;  // not released yet
    CTossedEffect* fx = GetFX<CTossedEffect>();
    GfxEffect* effect = fx ? fx->GetEffect() : nullptr;
    if (effect) {
        const GfxMatrix m = ToGfxMatrix(world);
        effect->SetMatrix(fx->mh_WM, &m);
        effect->CommitChanges();
    }
    DrawMeshInPass(mMesh, 0, effect, fx ? fx->mh_tex : nullptr);
    return true;
}

CBombList::CBombList() {
    if (CResourceManager* rm = CResourceManager::Instance())
        rm->GetMesh(String(u"Bomb"), &mMesh);
}

CBombList::~CBombList() = default;

void CBombList::Add(const Vector3& startPoint, const Vector3& endPoint, double startTime, double endTime) {
    mBombs.push_back(std::make_unique<CBomb>(mMesh, startPoint, endPoint, startTime, endTime));
}

void CBombList::Render(double time) {
    CTossedEffect* fx = GetFX<CTossedEffect>();
    uint32_t passes = 0;
    const bool begun = fx && fx->GetEffect() && SUCCEEDED(fx->Begin(&passes, 0));
    if (begun)
        fx->GetEffect()->BeginPass(0);
    for (size_t i = 0; i < mBombs.size();) {
        // Erasing shifts the next bomb into slot i, so the index advances only past a bomb that
        // stays.
        if (mBombs[i]->Update(time))
            ++i;
        else
            mBombs.erase(mBombs.begin() + ptrdiff_t(i));
    }
    if (begun) {
        fx->GetEffect()->EndPass();
        fx->GetEffect()->End();
    }
}

void CBombList::Clear() { mBombs.clear(); }
