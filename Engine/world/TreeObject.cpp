/*
 * Places a shared tree model in the world with a kit instance of its own, and lets it fall when
 * hit or caught in a blast. OnCreate finds the model and has it make the instance, and MoveTo
 * keeps the instance at the tree's position. StartFall only notes the moment and direction;
 * UpdateFall works out the tilt from the world time, and RenderMap hands the drawing to the model
 * part by part.
 */
#include "Engine/world/TreeObject.h"

#include <cmath>
#include <new>

#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"
#include "Engine/math/Random.h"
#include "Engine/world/SpeedTreeModel.h"
#include "ailib/aarmament.h"
#include "platform/tree/TreeKit.h"

namespace {
constexpr float kPi = 3.14159265358979f;
}

CTreeObject::CTreeObject() {
    mTypeId = kObjectTree;
    mEditable = 1;
    mFrozen = 0;
}

CTreeObject::~CTreeObject() = default;

CWorldObject* CTreeObject::CreateInstance() { return new (std::nothrow) CTreeObject(); }

void CTreeObject::SetInstance(CSpeedTreeRT* instance) {
    mInstance.reset(instance);
    if (mInstance)
        mInstance->SetTreePosition(mPosition.x, mPosition.y, mPosition.z);
}

HRESULT CTreeObject::OnCreate() {
    mModel = nullptr;
    CResourceManager* rm = CResourceManager::Instance();
    if (!rm)
        return E_FAIL;
    CResource* resource = nullptr;
    const HRESULT hr = rm->GetResource(rtTree, mName, &resource);
    // A success code without a resource becomes E_FAIL, so S_OK means that mModel is set.
    if (FAILED(hr) || !resource)
        return FAILED(hr) ? hr : E_FAIL;
    mModel = static_cast<CSpeedTreeModel*>(resource);
    mModel->MakeInstance(this);
    MoveTo(mPosition);
    return S_OK;
}

HRESULT CTreeObject::OnDestroy() {
    mInstance.reset();
    mModel = nullptr;
    return S_OK;
}

CWorldObject* CTreeObject::Clone() {
    CWorldObject* copy = nullptr;
    CreatePlaced(new (std::nothrow) CTreeObject(), mpDevice, mName, mPosition, mRotation, &copy);
    return copy;
}

bool CTreeObject::MoveTo(const Vector3& position) {
    const bool result = CWorldObject::MoveTo(position);
    if (mInstance)
        mInstance->SetTreePosition(position.x, position.y, position.z);
    return result;
}

// Needs an up-to-date mWorld: it moves the corners of the model's box, and mBox becomes the
// axis-aligned box around them.
void CTreeObject::BoxFromModel() {
    mCorners.FromBox(mModel ? mModel->GetBoundingBox() : Box3());
    mCorners.Transform(mWorld);
    mBox = mCorners.Bounds();
}

bool CTreeObject::UpdateMatrix() {
    if (!CWorldObject::UpdateMatrix())
        return false;
    BoxFromModel();
    return true;
}

void CTreeObject::StartFall(double fromX, double fromY) {
    const float direction = float(std::atan2(double(mPosition.y) - fromY, double(mPosition.x) - fromX));
    // Drawn before the test: every blast or hit that reaches a tree takes one.
    const double u = SharedRandom().Uniform();
    const double now = FXScene().worldTime;
    // A standing tree's fall start lies after the present time, so only the first hit sets it and
    // later ones cannot turn the fall. A u of 0.5 adds about 0.126 to the direction, some 7
    // degrees.
    if (now < mFallStart) {
        mFallStart = now;
        mFallDirection = direction + float(u * kPi * 0.08);
    }
}

CWorldObject* CTreeObject::Explode(double reach, float centreX, float centreY) {
    const double dx = double(mPosition.x) - centreX, dy = double(mPosition.y) - centreY;
    // Height does not count, and the limit itself is outside: offsets of 3 and 4 give 5, which a
    // reach of 5 does not touch.
    if (!(std::sqrt(dx * dx + dy * dy) < reach))
        return nullptr;
    StartFall(centreX, centreY);
    return this;
}

CWorldObject* CTreeObject::OnExplosion(const CShellInfo* shell, const Vector3& centre) {
    return shell ? Explode(shell->mMaxDist, centre.x, centre.y) : nullptr;
}

void CTreeObject::OnHit(const Point2d& point) { StartFall(point.x, point.y); }

// Grows with the square of time up to the knee. There the sine is 0, so the second part starts at
// 1, and its swings shrink as the divisor grows.
float CTreeObject::FallFraction(float t) {
    if (t < kFallKnee) {
        const float s = t / 6.0f;
        return 9.780495f * s * s / 2.0f;
    }
    if (t < kFallEnd) {
        const float k = t - kFallKnee;
        return 1.0f - std::sin(4.0f * k) / (6.0f * t * k + 1.0f);
    }
    return 0.9962156f;
}

void CTreeObject::UpdateFall() {
    const double now = FXScene().worldTime;
    if (now < mFallStart)
        return;
    CWorldObject::UpdateMatrix();
    const float t = float(now - mFallStart);
    const float tilt = FallFraction(t) * kPi * 0.45f;
    // The position is taken out so that the tree turns about its own origin, and is put back
    // afterwards. The fall direction is turned onto the x axis, the tilt made about y, and the
    // turn undone. A fraction of 1 tilts by 81 degrees.
    Matrix4 upright = mWorld;
    upright.SetTranslation(Vector3());
    mWorld = upright * Matrix4::RotationZ(-mFallDirection) * Matrix4::RotationY(tilt) *
             Matrix4::RotationZ(mFallDirection);
    mWorld.SetTranslation(mPosition);
    BoxFromModel();
}

int CTreeObject::CollectTextures(NameSet& names) {
    if (!mModel)
        return 0;
    const CMaterial* m = mModel->GetBranchMaterial();
    if (m && m->mDiffuseTexture)
        names.insert(m->mDiffuseTexture->GetId());
    return 1;
}

void CTreeObject::RenderMap(int part, const CCamera* camera) {
    if (!mModel)
        return;
    switch (part) {
    case 0:
        // The level is worked out only with part 0 and the other parts read it from the instance,
        // so part 0 has to come first.
        if (mInstance)
            mInstance->ComputeLodLevel();
        mModel->DrawBranches(this);
        break;
    case 1: mModel->DrawFronds(this); break;
    case 2: mModel->DrawLeaves(this); break;
    case 3: mModel->DrawBillboard(camera, this); break;
    default: break;
    }
}
