/*
 * Runs the part of an object's life that the kinds share: creation, destruction, the base record,
 * placement and filing in the map quadtree. Create stores device, name and placement, runs the
 * kind's OnCreate, rebuilds the matrix and then files the object; Load is Destroy, a checked read
 * and Create again. The device pointer doubles as the created mark. Position and rotation are the
 * source values, while matrix and heading are derived and stay old until a call refreshes them.
 */
#include "Engine/objects/WorldObject.h"

#include <atomic>
#include <bit>
#include <cmath>

#include "Engine/core/ByteOrder.h"
#include "Engine/scene/MapServices.h"

const char16_t* GetObjectTypeName(uint32_t typeId) {
    switch (typeId) {
    case kObjectUnassigned: return u"UNASSIGNED";
    case kObjectSimple: return u"SimpleObject";
    case kObjectTree: return u"Tree";
    case kObjectRoad: return u"Road";
    case kObjectRiver: return u"River";
    case kObjectSpot: return u"Spot";
    case kObjectTempSpot: return u"TempSpot";
    case kObjectWater: return u"Water";
    case kObjectTerrain: return u"Terrain";
    default: return u"UNKNOWN";
    }
}

namespace {

// Relaxed order is enough, since the atomic add alone makes each serial unique and no other data
// is published through it.
std::atomic<uint64_t> gNextObjectSerial{1};

}  // namespace

CWorldObject::CWorldObject() : mSerial(gNextObjectSerial.fetch_add(1, std::memory_order_relaxed)) {}

// The quadtree link's destructor takes a still-filed object out of its tree.
CWorldObject::~CWorldObject() = default;

HRESULT CWorldObject::Create(CD3dDevice* device, const String& name, const Vector3& position,
                             const Quaternion& rotation) {
    if (mpDevice || !device)
        return E_FAIL;
    // OnCreate takes no arguments, so the kind can find its device, name and placement only in
    // these members.
    mpDevice = device;
    mName = name;
    mPosition = position;
    mRotation = rotation;
    const HRESULT hr = OnCreate();
    if (FAILED(hr))
        return hr;
    // Comes before the filing because the tree's key is the box, which a kind's UpdateMatrix
    // rebuilds.
    UpdateTransform();
    const MapServiceHooks& map = MapServices();
    if (CMapQuadTree* tree = map.getQuadTree ? map.getQuadTree() : nullptr)
        AttachToTree(tree);
    return S_OK;
}

HRESULT CWorldObject::Destroy() {
    // Comes first, so the tree no longer holds the object while its resources go. If OnDestroy
    // then fails, the object is out of the tree but keeps its name and device, and Create still
    // refuses it.
    DetachFromTree();
    const HRESULT hr = OnDestroy();
    if (FAILED(hr))
        return hr;
    mName.Clear();
    mpDevice = nullptr;
    return S_OK;
}

int32_t CWorldObject::Save(AFile& file, int32_t) {
    file.WriteString(mName);
    uint8_t bytes[28];
    const float values[7] = {mPosition.x, mPosition.y, mPosition.z, mRotation.x, mRotation.y, mRotation.z, mRotation.w};
    for (int i = 0; i < 7; ++i)
        StoreLE32(bytes + 4 * i, std::bit_cast<uint32_t>(values[i]));
    file.Write(bytes, sizeof bytes);
    return 0;
}

HRESULT CWorldObject::Load(CD3dDevice* device, AFile& file, uint32_t recordSize) {
    HRESULT hr = Destroy();
    if (FAILED(hr))
        return hr;
    String name;
    const int32_t nameBytes = file.ReadString(name);
    // The sum is 64-bit so that it cannot wrap. With recordSize 40, nameBytes 12 passes and 13
    // fails; a longer record passes, since kinds append fields.
    if (nameBytes < 0 || uint64_t(nameBytes) + 28 > recordSize)
        return E_FAIL;
    uint8_t bytes[28];
    if (file.Read(bytes, sizeof bytes) != sizeof bytes)
        return E_FAIL;
    float v[7];
    for (int i = 0; i < 7; ++i) {
        v[i] = std::bit_cast<float>(LoadLE32(bytes + 4 * i));
        // Refuses NaN and infinity before they can reach the matrix.
        if (!std::isfinite(v[i]))
            return E_FAIL;
    }
    hr = Create(device, name, Vector3(v[0], v[1], v[2]), Quaternion(v[3], v[4], v[5], v[6]));
    // Create stores the rotation without deriving the heading from it.
    RefreshHeading();
    return hr;
}

CWorldObject* CWorldObject::Clone() { return nullptr; }

HRESULT CWorldObject::CreatePlaced(CWorldObject* fresh, CD3dDevice* device, const String& name,
                                   const Vector3& position, const Quaternion& rotation, CWorldObject** out) {
    *out = nullptr;
    if (!fresh)
        return E_OUTOFMEMORY;
    const HRESULT hr = fresh->Create(device, name, position, rotation);
    if (FAILED(hr)) {
        // Must precede the delete: a failed Create leaves the device set, and the base destructor
        // could no longer reach the kind's OnDestroy.
        fresh->Destroy();
        delete fresh;
        return hr;
    }
    *out = fresh;
    return hr;
}

bool CWorldObject::MoveTo(const Vector3& position) {
    mPosition = position;
    return UpdateMatrix();
}

void CWorldObject::SetPosition(const Vector3& position) { mPosition = position; }

const Vector3& CWorldObject::GetPosition() const { return mPosition; }

bool CWorldObject::RotateTo(const Quaternion& rotation) {
    mRotation = rotation.Normalized();
    RefreshHeading();
    return UpdateMatrix();
}

void CWorldObject::SetRotation(const Quaternion& rotation) { mRotation = rotation; }

const Quaternion& CWorldObject::GetRotation() const { return mRotation; }

bool CWorldObject::MoveBy(const Vector3& delta) {
    mPosition += delta;
    return UpdateMatrix();
}

bool CWorldObject::RotateBy(const Quaternion& q) {
    mRotation = mRotation * q;
    RefreshHeading();
    return UpdateMatrix();
}

const Matrix4& CWorldObject::GetWorldMatrix() const { return mWorld; }

const BoxCorners& CWorldObject::GetCorners() const { return mCorners; }

const Box3* CWorldObject::GetBox() const { return &mBox; }

const String& CWorldObject::GetName() const { return mName; }

bool CWorldObject::QueryFlag() const { return false; }

double CWorldObject::GetDistanceSq(int32_t frame, const Vector3& point) {
    // The frame number alone is the key. If the first call of frame 7 gives 9.0, a second call in
    // that frame gives 9.0 for another point too.
    if (frame != mDistanceFrame) {
        mDistanceFrame = frame;
        mDistanceSq = Vector3::DistanceSq(mPosition, point);
    }
    return mDistanceSq;
}

bool CWorldObject::UpdateTransform() {
    // When a kind's UpdateMatrix answers false, the object stays filed where it was.
    const bool rebuilt = UpdateMatrix();
    if (rebuilt && GetTree())
        GetTree()->Insert(this);
    return rebuilt;
}

bool CWorldObject::TestFootprint(const Point2d&) const { return false; }

CWorldObject* CWorldObject::OnExplosion(const CShellInfo*, const Vector3&) { return nullptr; }

void CWorldObject::OnHit(const Point2d&) {}

bool CWorldObject::IsEditable() const { return mEditable != 0 && mFrozen == 0; }

bool CWorldObject::IsFrozen() const { return mFrozen != 0; }

void CWorldObject::SetFrozen(bool frozen) { mFrozen = frozen ? 1 : 0; }

uint32_t CWorldObject::AttachToTree(CMapQuadTree* tree) { return CMapQuadTreeObject::AttachToTree(tree); }

void CWorldObject::DetachFromTree() { CMapQuadTreeObject::DetachFromTree(); }

void CWorldObject::RenderWithParams(float, float, float, float) {}

int CWorldObject::CollectTextures(NameSet&) { return 0; }

bool CWorldObject::UpdateMatrix() {
    mWorld = Matrix4::FromQuaternion(mRotation);
    // Must follow the assignment above, which replaces the whole matrix.
    mWorld.SetTranslation(mPosition);
    return true;
}

void CWorldObject::RefreshHeading() {
    // Dropping z leaves a heading that is not always unit length: an X axis tilted 60 degrees out
    // of the ground plane gives length 0.5.
    const Vector3 axis = mRotation.Rotate(Vector3::UnitX);
    mHeading[0] = axis.x;
    mHeading[1] = axis.y;
}
