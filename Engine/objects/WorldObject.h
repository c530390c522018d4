#pragma once
// The base of everything placed in a level: static models, trees, decals.
// It holds the kind (type id), the name (the model's resource id), position
// and rotation, the world matrix and bounds derived from them, and is its own
// item of the map quadtree. Kinds supply their resources (OnCreate,
// OnDestroy), drawing (Render) and bounds (UpdateMatrix).
//
// Ownership: an object belongs to one list (the world's object list, the
// editor manager's lists or a placed unit record) and is deleted through the
// virtual destructor after Destroy. The quadtree never owns it; Destroy takes
// it out of its tree, and the destructor does so too as a last resort.
//
// Saved base record (little-endian): int32 name length in UTF-16 units, the
// units, position (3 float32), rotation (4 float32 x, y, z, w). Kinds append
// their own fields; the object chunk writes size and type id around it.

#include <cstdint>
#include <set>

#include "Engine/core/File.h"
#include "Engine/core/String.h"
#include "Engine/math/Box.h"
#include "Engine/math/Ground2d.h"
#include "Engine/math/MapQuadTree.h"
#include "Engine/math/Matrix.h"
#include "Engine/math/Quaternion.h"
#include "Engine/math/Vector.h"
#include "platform/gfx/GfxDefs.h"

class CD3dDevice;
class CShellInfo;

using NameSet = std::set<String>;

// Type ids: the String hash (CRC-32 of the UTF-16LE name) of each kind's type
// name, except the terrain's and the gaia objects' fixed ids.
enum WorldObjectType : uint32_t {
    kObjectUnassigned = 0,
    kObjectSimple = 0x64C5F2FEu,    // "SimpleObject"
    kObjectTree = 0xE6D6164Cu,      // "Tree"
    kObjectRoad = 0x0988A898u,      // "Road"
    kObjectRiver = 0x5D45770Au,     // "River"
    kObjectSpot = 0x9DBF7D2Au,      // "Spot"
    kObjectTempSpot = 0x408464CFu,  // "TempSpot"
    kObjectWater = 0x254106F0u,     // "Water"
    kObjectTerrain = 0x4F46C0A5u,   // fixed, not a hash
    kObjectGaia = 0xAA7E7EAAu,      // fixed, not a hash
};

// "UNASSIGNED" for 0, the names above, "UNKNOWN" for the gaia id and any
// other id.
const char16_t* GetObjectTypeName(uint32_t typeId);

class CWorldObject : public CMapQuadTreeObject {
public:
    CWorldObject();
    ~CWorldObject() override;
    CWorldObject(const CWorldObject&) = delete;
    CWorldObject& operator=(const CWorldObject&) = delete;

    // E_FAIL when already created or without a device. Stores the values,
    // runs OnCreate (its failure is returned, the device stays set until
    // Destroy), UpdateTransform, then files the object in the map manager's
    // quadtree when there is one.
    virtual HRESULT Create(CD3dDevice* device, const String& name, const Vector3& position,
                           const Quaternion& rotation);
    // Leaves the tree, runs OnDestroy, forgets name and device.
    virtual HRESULT Destroy();
    // Writes the base record; the flag is for the kinds. Returns 0.
    virtual int32_t Save(AFile& file, int32_t flag);
    // Destroys, reads the base record (E_FAIL when short or not finite, the
    // object left destroyed) and creates again. recordSize bounds the read.
    virtual HRESULT Load(CD3dDevice* device, AFile& file, uint32_t recordSize);
    virtual CWorldObject* Clone();

    // Moves and turns rebuild the matrix only; re-filing is UpdateTransform.
    virtual bool MoveTo(const Vector3& position);
    virtual void SetPosition(const Vector3& position);
    virtual const Vector3& GetPosition() const;
    // Normalises, refreshes the heading.
    virtual bool RotateTo(const Quaternion& rotation);
    virtual void SetRotation(const Quaternion& rotation);
    virtual const Quaternion& GetRotation() const;
    virtual bool MoveBy(const Vector3& delta);
    // rotation = rotation × q (D3DX order), not normalised.
    virtual bool RotateBy(const Quaternion& q);
    virtual const Matrix4& GetWorldMatrix() const;
    virtual const BoxCorners& GetCorners() const;
    // The world box: the quadtree's key.
    const Box3* GetBox() const override;
    virtual const String& GetName() const;
    virtual bool QueryFlag() const;
    // Squared distance to point, computed once per frame number (a first
    // call with frame 0 answers the initial 0).
    virtual double GetDistanceSq(int32_t frame, const Vector3& point);
    // UpdateMatrix, then re-files the object when it is in a tree.
    virtual bool UpdateTransform();
    virtual bool TestFootprint(const Point2d& point) const;
    virtual void Render() = 0;
    // What an explosion or hit does; the kinds that react answer themselves.
    virtual CWorldObject* OnExplosion(const CShellInfo* shell, const Vector3& point);
    virtual void OnHit(const Point2d& point);
    virtual HRESULT OnCreate() = 0;
    virtual HRESULT OnDestroy() = 0;
    // Editable and not frozen.
    virtual bool IsEditable() const;
    virtual bool IsFrozen() const;
    virtual void SetFrozen(bool frozen);
    uint32_t AttachToTree(CMapQuadTree* tree) override;
    void DetachFromTree() override;
    virtual void RenderWithParams(float a, float b, float c, float d);
    virtual int CollectTextures(NameSet& names);
    // The base: the quaternion's rotation with the position as translation;
    // true. Kinds rebuild corners and box after it.
    virtual bool UpdateMatrix();
    // The order value of decals, by which the map manager sorts roads and
    // spots; 0 for the other kinds.
    virtual float GetDrawOrder() const { return 0.0f; }

    uint32_t GetTypeId() const { return mTypeId; }
    // Grows with every object made in the process: the order in which
    // objects were made, the same from run to run (selections follow it).
    uint64_t GetSerial() const { return mSerial; }
    CD3dDevice* GetDevice() const { return mpDevice; }
    bool IsCreated() const { return mpDevice != nullptr; }
    // x and y of the local X axis turned by the rotation.
    float GetHeadingX() const { return mHeading[0]; }
    float GetHeadingY() const { return mHeading[1]; }

    // Creates a freshly made object (null: E_OUTOFMEMORY) on device at a
    // place into *out; one that cannot be created is destroyed and freed,
    // *out null, and its creation result returned.
    static HRESULT CreatePlaced(CWorldObject* fresh, CD3dDevice* device, const String& name,
                                const Vector3& position, const Quaternion& rotation, CWorldObject** out);

protected:
    void RefreshHeading();

    uint32_t mTypeId = kObjectUnassigned;
    CD3dDevice* mpDevice = nullptr;
    String mName;
    Vector3 mPosition;
    Quaternion mRotation;
    Matrix4 mWorld;
    BoxCorners mCorners;
    Box3 mBox;
    float mHeading[2] = {0.0f, 0.0f};
    int32_t mDistanceFrame = 0;
    double mDistanceSq = 0.0;
    int32_t mEditable = 0;
    int32_t mFrozen = 1;

private:
    const uint64_t mSerial;
};
