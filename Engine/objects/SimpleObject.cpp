/*
 * Draws a placed model with its damage variants and keeps the ground areas and cover points
 * belonging to each damage state. OnCreate loads the models and builds the rest from their named
 * dummies, so it has to run first. The areas are owned here and lent to the shared area trees:
 * SetDamageState takes back what is lent and lends the new state's, while moving and turning carry
 * the points of all states along. Explosions and hits lead through Break to the next state, with
 * bursts and a short collapse. The gaia variant differs only in its type id and in where its
 * models are looked up.
 */
#include "Engine/objects/SimpleObject.h"

#include <algorithm>

#include <bit>
#include <cmath>
#include <limits>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Options.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/GaiaMesh.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/math/MathFuncs.h"
#include "Engine/particles/ParticleManager.h"
#include "ailib/AreaPolygon.h"
#include "ailib/aarmament.h"
#include "ailib/DoorCoverPoint.h"

namespace {

// Bounds the searches for explosion, door and window dummies; BuildAreas does not use it and runs
// until a number is missing.
constexpr int kMaxNumberedDummies = 100;

const Matrix4* Dummy(const CMesh* mesh, const String& name) { return mesh ? mesh->FindDummy(name) : nullptr; }

// Digits come out last first, so they are buffered and appended backwards; the do loop gives 0 its
// one digit. With minDigits 2, 3 becomes "03" and 120 stays "120".
void AppendNumber(WString& text, unsigned value, int minDigits) {
    char16_t digits[12];
    int n = 0;
    do {
        digits[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value);
    for (int k = n; k < minDigits; ++k)
        text += u'0';
    while (n)
        text += digits[--n];
}

// The dummy prefix, a, '_', b as two digits at least ("h0_03"; no a when
// a < 0: "door0_03"). A level load asks for tens of thousands of these, so
// the names are built by hand, and a mesh without dummies is not asked.
const Matrix4* NumberedDummy(const CMesh* mesh, std::u16string_view prefix, int a, int b) {
    if (!mesh || mesh->mDummies.empty())
        return nullptr;
    WString name(prefix);
    if (a >= 0)
        AppendNumber(name, unsigned(a), 1);
    name += u'_';
    AppendNumber(name, unsigned(b), 2);
    return mesh->FindDummy(String(std::move(name)));
}

Vector3 DummyPosition(const Matrix4& m) { return m.GetTranslation(); }

// |y| of a dummy as a count, for "bombs"; a value that is not a number
// keeps the default.
int32_t CountFromDummy(float y, int32_t fallback) {
    const double a = std::fabs(double(y));
    if (std::isnan(a))
        return fallback;
    // Clamped before the cast, because converting a double beyond the range of int32_t is
    // undefined. Fractions are cut off: -3.7 gives 3, and 1e12 gives 2147483647.
    if (a >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(a);
}

// Changes only the points; an area filed in a tree needs a Rebuild afterwards, which is left to
// the caller.
void ShiftPolygon(CAreaPolygon& area, double dx, double dy) {
    for (int i = 0; i < area.GetCount(); ++i) {
        Point2d p = area.GetPoint(i);
        p.x += dx;
        p.y += dy;
        area.SetPoint(i, p);
    }
}

float BuildBonus() {
    const AIOptions* ai = AIOptions::Instance();
    return ai ? ai->InfantBuildBonus.Value() : 2.0f;
}

}  // namespace

CSimpleObject::CSimpleObject() {
    mTypeId = kObjectSimple;
    mEditable = 1;
    mFrozen = 0;
}

// Lent areas must leave the shared trees before the lists that own them are destroyed, or the
// trees would keep dangling pointers.
CSimpleObject::~CSimpleObject() { TakeBackAreas(); }

CWorldObject* CSimpleObject::CreateInstance() { return new (std::nothrow) CSimpleObject(); }

// ModelKind, IsModelDefined and NewSameKind are what the gaia kind replaces; FetchModel and Clone
// work through them.
int CSimpleObject::ModelKind() const { return rtMesh; }

bool CSimpleObject::IsModelDefined(const String& id) const {
    const CResourceManager* rm = CResourceManager::Instance();
    return rm && rm->IsDefined(id);
}

CSimpleObject* CSimpleObject::NewSameKind() const { return new (std::nothrow) CSimpleObject(); }

// Any kind but the two bounding ones gets the opaque list. state is not checked and must lie
// between 0 and kMaxStates - 1.
CSimpleObject::AreaList& CSimpleObject::Areas(int state, int32_t kind) {
    switch (kind) {
    case kAreaVehicleBounding: return mVehicleAreas[state];
    case kAreaSoldierBounding: return mSoldierAreas[state];
    default: return mOpaqueAreas[state];
    }
}

const std::vector<std::unique_ptr<CAreaPolygon>>& CSimpleObject::GetAreas(int state, int32_t kind) const {
    // The cast only saves a second switch; Areas itself changes nothing.
    return const_cast<CSimpleObject*>(this)->Areas(state, kind);
}

// The limits are squares, which spares a root: level 0 below 70 units, level 1 from 70 to below
// 250, level 2 from there on.
unsigned CSimpleObject::LodForDistanceSq(float distanceSq) {
    if (distanceSq < 4900.0f)
        return 0;
    if (distanceSq < 62500.0f)
        return 1;
    return 2;
}

CMesh* CSimpleObject::FetchModel(const String& id, bool requireDefined) {
    CResourceManager* rm = CResourceManager::Instance();
    if (!rm)
        return nullptr;
    // Asked before GetResource, so probing for a variant that does not exist costs no load
    // attempt.
    if (requireDefined && !IsModelDefined(id))
        return nullptr;
    CResource* resource = nullptr;
    const HRESULT hr = rm->GetResource(ModelKind(), id, &resource);
    // The first model may be the manager's fallback mesh; the variants must
    // really load.
    if (requireDefined && FAILED(hr))
        return nullptr;
    // Holds only while ModelKind names a resource kind whose class derives from CMesh; an override
    // must keep to that.
    return static_cast<CMesh*>(resource);
}

// Translations sit in row 3, so the left factor acts first: the model's axes are swapped, then the
// object's placement is applied.
Matrix4 CSimpleObject::ModelToWorld() const { return Matrix4::AxisSwap * mWorld; }

// The order matters: the models come first because their dummies drive the rest, then the world
// matrix that places points and areas, and SetDamageState last, as it lends the areas just built.
// Only a missing first model is a failure.
HRESULT CSimpleObject::OnCreate() {
    mStateCount = 0;
    for (CMesh*& m : mModels)
        m = nullptr;
    mModels[0] = FetchModel(mName, false);
    if (!mModels[0])
        return E_FAIL;
    mStateCount = 1;
    // Variants have to be consecutive: without "_d1" the loop ends and "_d2" is not tried, so
    // mModels has no gap below mStateCount.
    for (int variant = 1; variant < kMaxStates; ++variant) {
        CMesh* model = FetchModel(String(mName.str() + (variant == 1 ? u"_d1" : u"_d2")), true);
        if (!model)
            break;
        mModels[variant] = model;
        mStateCount = variant + 1;
    }

    // These dummies carry a number in their y coordinate: "bombs" at y = -4 sets mHitsToBreak to
    // 4, and "maxdist" at y = 3 gives a draw distance of 300, kept squared as 90000. Without the
    // dummy the earlier value stays.
    if (const Matrix4* bombs = Dummy(mModels[0], String(u"bombs")))
        mHitsToBreak = CountFromDummy(DummyPosition(*bombs).y, mHitsToBreak);
    if (const Matrix4* maxdist = Dummy(mModels[0], String(u"maxdist"))) {
        const double d = std::fabs(double(DummyPosition(*maxdist).y)) * 100.0;
        if (std::isfinite(d))
            mDrawDistanceSq = d * d;
    }

    // The base version is enough here: the points and areas below need mWorld, not the corners and
    // footprint this class's override adds.
    CWorldObject::UpdateMatrix();
    const Matrix4 m = ModelToWorld();
    for (int state = 0; state < kMaxStates; ++state) {
        mExplosionPoints[state].clear();
        if (!mModels[state])
            continue;
        // Numbers start at 1 and the first gap ends the search: state 0 uses explosion0_01,
        // explosion0_02 and so on, state 1 starts at explosion1_01.
        for (int j = 1; j <= kMaxNumberedDummies; ++j) {
            const Matrix4* d = NumberedDummy(mModels[state], u"explosion", state, j);
            if (!d)
                break;
            mExplosionPoints[state].push_back(m.TransformPoint(DummyPosition(*d)));
        }
    }

    // Has to precede BuildAreas, which clears the lists and so frees the areas; any still filed in
    // a tree would be left dangling.
    TakeBackAreas();
    BuildAreas(kAreaVehicleBounding, u"v");
    BuildAreas(kAreaSoldierBounding, u"s");
    BuildAreas(kAreaOpaque, u"h");
    BuildDoorCovers();
    mDamageState = 0;
    SetDamageState(0);
    return S_OK;
}

// Reads outlines from numbered dummies: with prefix "v", v0_01, v0_02 and so on form contour 0 and
// v1_01 begins contour 1. The first contour without a point 1 ends the search for that state.
void CSimpleObject::BuildAreas(int32_t kind, const char16_t* prefix) {
    for (int state = 0; state < kMaxStates; ++state) {
        AreaList& list = Areas(state, kind);
        list.clear();
        const CMesh* model = mModels[state];
        if (!model)
            continue;
        for (int contour = 0;; ++contour) {
            std::vector<Vector3> points;
            for (int j = 1;; ++j) {
                const Matrix4* d = NumberedDummy(model, prefix, contour, j);
                if (!d)
                    break;
                points.push_back(DummyPosition(*d));
            }
            if (points.empty())
                break;
            // Fewer than three points enclose nothing; this contour is left out, but the following
            // ones are still read.
            if (points.size() < 3)
                continue;
            auto area = std::make_unique<CAreaPolygon>(kind, false);
            // For example, a dummy at x 2, z 5 becomes (-5, 2) before mWorld places it; its height
            // y is dropped.
            for (const Vector3& p : points) {
                // (x, z) turned by +90 degrees onto the ground, then placed.
                const Vector3 w = mWorld.TransformPoint(Vector3(-p.z, p.x, 0.0f));
                area->AddPoint(Point2d{w.x, w.y});
            }
            list.push_back(std::move(area));
        }
    }
}

// Makes one cover point per window, tied to the nearest door of the same state's model; a model
// without doors gets none, as a cover needs a door to refer to. SetDamageState decides afterwards
// which state's covers are active.
void CSimpleObject::BuildDoorCovers() {
    const Matrix4 m = ModelToWorld();
    const float bonus = BuildBonus();
    for (int state = 0; state < kMaxStates; ++state) {
        // A state without a model keeps no covers from an earlier model either.
        mDoorCovers[state].clear();
        const CMesh* model = mModels[state];
        if (!model)
            continue;
        // Doors and windows on the ground in world coordinates, as the
        // soldiers walk to them.
        std::vector<Point2d> doors;
        for (int j = 1; j <= kMaxNumberedDummies; ++j) {
            const Matrix4* d = NumberedDummy(model, u"door0", -1, j);
            if (!d)
                break;
            const Vector3 p = m.TransformPoint(DummyPosition(*d));
            doors.push_back(Point2d{p.x, p.y});
        }
        if (doors.empty())
            continue;
        for (int j = 1; j <= kMaxNumberedDummies; ++j) {
            const Matrix4* d = NumberedDummy(model, u"win0", -1, j);
            if (!d)
                break;
            const Vector3 w = m.TransformPoint(DummyPosition(*d));
            size_t nearest = 0;
            double best = std::numeric_limits<double>::infinity();
            for (size_t k = 0; k < doors.size(); ++k) {
                const double dx = doors[k].x - w.x, dy = doors[k].y - w.y;
                // Squared ground distance is enough for comparing, and height is left out. The
                // strict test below keeps the lower-numbered door on a tie.
                const double dist = dx * dx + dy * dy;
                if (dist < best) {
                    best = dist;
                    nearest = k;
                }
            }
            mDoorCovers[state].push_back(
                std::make_unique<CDoorCoverPoint>(Point2d{w.x, w.y}, doors[nearest], bonus, 2, double(w.z)));
        }
    }
}

// True only when the requested state exists and was applied. A negative state is ignored; one past
// the last is clamped, so with two states a request for 5 gives state 1 and false. Break relies on
// that false to stop at the last state.
bool CSimpleObject::SetDamageState(int32_t state) {
    if (state < 0)
        return false;
    if (state >= mStateCount) {
        mDamageState = mStateCount > 0 ? mStateCount - 1 : 0;
        return false;
    }
    for (int s = 0; s < kMaxStates; ++s)
        for (auto& cover : mDoorCovers[s])
            cover->mActive = (s == state);
    // Must come before LendAreas: it walks the areas of every state and would pull the newly lent
    // ones out again.
    TakeBackAreas();
    mDamageState = state;
    LendAreas(state);
    return true;
}

void CSimpleObject::LendAreas(int state) {
    const AreaHooks& hooks = AreaServices();
    const int32_t order[3] = {kAreaOpaque, kAreaSoldierBounding, kAreaVehicleBounding};
    // Goes with order index by index, so both arrays must be changed together. A flag of 0 keeps
    // that kind out of the trees while its areas stay in the lists.
    const int32_t flags[3] = {mUseOpaque, mUseSoldier, mUseVehicle};
    for (int k = 0; k < 3; ++k) {
        if (!flags[k])
            continue;
        for (auto& area : Areas(state, order[k])) {
            if (hooks.addObjectContour)
                hooks.addObjectContour(area.get());
            // Rebuilt before filing, because MoveTo and RotateTo change the points of areas
            // outside a tree without rebuilding them.
            area->Rebuild();
            area->FileInKindTree();
            // Set only when an area has really gone out, so with nothing lent TakeBackAreas
            // returns at once.
            mAreasLent = true;
        }
    }
}

// May be called repeatedly, as by OnDestroy and then the destructor: the second call finds the
// flag cleared and does nothing.
void CSimpleObject::TakeBackAreas() {
    if (!mAreasLent)
        return;
    const AreaHooks& hooks = AreaServices();
    // Every state's areas: a clamped state change may have left the lent
    // ones behind the current state.
    const int32_t kinds[3] = {kAreaVehicleBounding, kAreaSoldierBounding, kAreaOpaque};
    for (int state = 0; state < kMaxStates; ++state)
        for (int32_t kind : kinds)
            for (auto& area : Areas(state, kind)) {
                area->Remove();
                if (hooks.removeObjectContour)
                    hooks.removeObjectContour(area.get());
            }
    mAreasLent = false;
}

// Covers every state, not just the current one, so the areas of states not yet reached follow the
// object too.
void CSimpleObject::ForEachArea(const std::function<void(CAreaPolygon&)>& visit) {
    for (int state = 0; state < kMaxStates; ++state) {
        for (auto& a : mVehicleAreas[state]) visit(*a);
        for (auto& a : mSoldierAreas[state]) visit(*a);
        for (auto& a : mOpaqueAreas[state]) visit(*a);
    }
}

// Only stores the flags; areas already lent stay as they are until RelendAreas or SetDamageState
// lends anew.
void CSimpleObject::SetFlags(int32_t opaque, int32_t soldier, int32_t vehicle) {
    mUseOpaque = opaque;
    mUseSoldier = soldier;
    mUseVehicle = vehicle;
}

// The inner max keeps the bounds in order, since std::clamp is undefined when the upper one is
// below the lower.
void CSimpleObject::SetHitCount(int32_t hits) { mHitsTaken = std::clamp(hits, 0, std::max(mHitsToBreak, 0)); }

// Applies flags changed through SetFlags by taking everything back and lending it again; an object
// with nothing lent is left alone.
void CSimpleObject::RelendAreas() {
    if (!mAreasLent)
        return;
    TakeBackAreas();
    LendAreas(mDamageState);
}

// Lists the covers of all states, active or not. mIndex is the place in the caller's list, which
// may already hold others: with 10 in it, the first cover here gets 10. The pointers stay owned by
// this object and end when its covers are rebuilt.
void CSimpleObject::CollectDoorCovers(std::vector<CCoverPoint*>& list) {
    for (int state = 0; state < kMaxStates; ++state)
        for (auto& cover : mDoorCovers[state]) {
            cover->mIndex = int32_t(list.size());
            list.push_back(cover.get());
        }
}

// The base call refreshes mWorld and so comes first. The model's box is then transformed and boxed
// again, so the footprint's sides are extents along the world axes and change as the object turns:
// a 10 by 2 box turned by 45 degrees measures about 8.5 each way.
bool CSimpleObject::UpdateMatrix() {
    CWorldObject::UpdateMatrix();
    const CMesh* model = mModels[mDamageState];
    mCorners.FromBox(model ? model->mBox : Box3());
    mCorners.Transform(mWorld);
    mBox = mCorners.Bounds();
    const double length = double(mBox.max.x) - mBox.min.x;
    const double width = double(mBox.max.y) - mBox.min.y;
    mFootprint.Set(Point2d{mPosition.x, mPosition.y}, 0.0f, length, width);
    return true;
}

bool CSimpleObject::TestFootprint(const Point2d& point) const { return mFootprint.Contains(point); }

bool CSimpleObject::MoveTo(const Vector3& position) {
    // The areas hold world points and are shifted by the difference, so mPosition must still be
    // the old place here.
    const double dx = double(position.x) - mPosition.x;
    const double dy = double(position.y) - mPosition.y;
    ForEachArea([&](CAreaPolygon& area) {
        ShiftPolygon(area, dx, dy);
        // Lent areas stay findable where they now are.
        if (area.GetTree())
            area.Rebuild();
    });
    mPosition = position;
    return UpdateMatrix();
}

bool CSimpleObject::RotateTo(const Quaternion& rotation) {
    // The areas' points already contain the old rotation, so they are turned only by the
    // difference, the old inverse times the new: from 30 to 50 degrees about the vertical they
    // turn by 20. mRotation must therefore stay unchanged until they are done.
    Quaternion inverse;
    QuaternionInverse(&inverse, &mRotation);
    const Quaternion target = rotation.Normalized();
    const Matrix4 turn = Matrix4::FromQuaternion(inverse * target);
    const double px = mPosition.x, py = mPosition.y;
    ForEachArea([&](CAreaPolygon& area) {
        for (int i = 0; i < area.GetCount(); ++i) {
            const Point2d p = area.GetPoint(i);
            // Turns about the object's own position. Only the offset from it passes through float;
            // the position is subtracted and added back in double.
            const Vector3 v = turn.TransformNormal(Vector3(float(p.x - px), float(p.y - py), 0.0f));
            area.SetPoint(i, Point2d{v.x + px, v.y + py});
        }
        if (area.GetTree())
            area.Rebuild();
    });
    mRotation = target;
    RefreshHeading();
    return UpdateMatrix();
}

void CSimpleObject::Render() {
    const float* eye = FXScene().eye;
    const float d = Vector3::DistanceSq(Vector3(eye[0], eye[1], eye[2]), mPosition);
    if (double(d) > mDrawDistanceSq)
        return;
    const unsigned lod = LodForDistanceSq(d);
    CMesh* model = mModels[mDamageState];
    if (!model)
        return;
    model->QueueLOD(lod);
    // For kCollapseSeconds after Break the previous state's model is drawn as well. The test for a
    // state above 0 keeps the index mDamageState - 1 valid.
    if (mDamageState > 0 && mCollapsing) {
        const double t = FXScene().worldTime - mCollapseStart;
        if (t > kCollapseSeconds) {
            mCollapsing = 0;
            return;
        }
        CMesh* previous = mModels[mDamageState - 1];
        AMaterialEffect* effect = GetMaterialServices().effect;
        if (!previous || !effect)
            return;
        Matrix4 sinking = mWorld;
        // Free fall from rest: about 1.2 units down after half a second, 4.9 after one. Only the
        // copy sinks, so mWorld and what is derived from it stay put.
        sinking.m[3][2] -= float(4.9 * t * t);
        effect->SetWorld(sinking);
        previous->QueueLOD(lod);
    }
}

void CSimpleObject::RenderMap() {
    const float* eye = FXScene().eye;
    const float d = Vector3::DistanceSq(Vector3(eye[0], eye[1], eye[2]), mPosition);
    if (double(d) > mDrawDistanceSq)
        return;
    // Uses Render's distance limit and detail levels, but a collapsing previous model is not drawn
    // here.
    if (CMesh* model = mModels[mDamageState])
        model->QueueLODEditor(LodForDistanceSq(d));
}

// Breaks at the mHitsToBreak-th explosion, or at once when the power is above 80; exactly 80 is an
// ordinary hit. With mHitsToBreak 3, two blasts of 50 are only counted and the third breaks. The
// count then starts again for the next state.
void CSimpleObject::TakeExplosion(double power) {
    ++mHitsTaken;
    if (mHitsTaken < mHitsToBreak && !(power > 80.0))
        return;
    mHitsTaken = 0;
    Break();
}

CWorldObject* CSimpleObject::OnExplosion(const CShellInfo* shell, const Vector3&) {
    if (shell)
        TakeExplosion(shell->mPower);
    return nullptr;
}

// Matters only to objects that break at a single hit, and is not counted. A count already at 1,
// which SetHitCount can set, blocks it.
void CSimpleObject::OnHit(const Point2d&) {
    if (mHitsToBreak == 1 && mHitsTaken != 1)
        Break();
}

void CSimpleObject::Break() {
    // Kept from before the change, as the bursts belong to the explosion points of the state being
    // left. At the last state SetDamageState refuses, and neither bursts nor collapse begin.
    const int left = mDamageState;
    if (!SetDamageState(mDamageState + 1))
        return;
    if (CParticleManager* particles = GetParticleManager())
        for (const Vector3& p : mExplosionPoints[left])
            particles->SpawnAt(p);
    mCollapseStart = FXScene().worldTime;
    mCollapsing = 1;
}

int32_t CSimpleObject::Save(AFile& file, int32_t flag) {
    CWorldObject::Save(file, flag);
    // Only the low byte of flag decides: 0 appends 16 bytes, the damage state and the three area
    // flags. The 1 used inside unit chunks leaves them out, and Load then stops after the base
    // data.
    if ((flag & 0xFF) == 0) {
        uint8_t bytes[16];
        const int32_t values[4] = {mDamageState, mUseOpaque, mUseSoldier, mUseVehicle};
        for (int i = 0; i < 4; ++i)
            StoreLE32(bytes + 4 * i, uint32_t(values[i]));
        file.Write(bytes, sizeof bytes);
    }
    return 0;
}

HRESULT CSimpleObject::Load(CD3dDevice* device, AFile& file, uint32_t recordSize) {
    const uint32_t start = file.Tell();
    const HRESULT hr = CWorldObject::Load(device, file, recordSize);
    if (FAILED(hr))
        return hr;
    // How much the base class read is measured, not assumed. The fields behind it are optional: 4
    // bytes left restore the damage state alone, 16 also the area flags.
    const uint32_t used = file.Tell() - start;
    uint32_t left = recordSize > used ? recordSize - used : 0;
    if (left < 4)
        return hr;
    uint8_t bytes[16];
    if (file.Read(bytes, 4) != 4)
        return hr;
    left -= 4;
    const int32_t state = int32_t(LoadLE32(bytes));
    if (left >= 12 && file.Read(bytes + 4, 12) == 12)
        SetFlags(int32_t(LoadLE32(bytes + 4)), int32_t(LoadLE32(bytes + 8)), int32_t(LoadLE32(bytes + 12)));
    // Comes after SetFlags, because it lends the areas by those flags.
    SetDamageState(state);
    return hr;
}

// The copy shares kind, name, position and rotation; damage state, hit count and area flags are
// not carried over. It stays null if CreatePlaced hands nothing back.
CWorldObject* CSimpleObject::Clone() {
    CWorldObject* copy = nullptr;
    CreatePlaced(NewSameKind(), mpDevice, mName, mPosition, mRotation, &copy);
    return copy;
}

HRESULT CSimpleObject::OnDestroy() {
    for (CMesh*& m : mModels)
        m = nullptr;
    // The areas leave the trees here but stay allocated until the next BuildAreas or the
    // destructor.
    TakeBackAreas();
    mStateCount = 0;
    mDamageState = 0;
    return S_OK;
}

int CSimpleObject::CollectTextures(NameSet& names) {
    int count = 0;
    for (CMesh* m : mModels)
        if (m)
            count += m->CollectTextures(names);
    return count;
}

// Shows the undamaged model whatever the current state is.
void CSimpleObject::RenderWithParams(float a, float b, float c, float d) {
    if (mModels[0])
        mModels[0]->RenderThumbnail(a, b, c, d);
}

// ---- gaia variant ------------------------------------------------------------------------------

CGaiaSimpleObject::CGaiaSimpleObject() { mTypeId = kObjectGaia; }

CGaiaSimpleObject::~CGaiaSimpleObject() = default;

CWorldObject* CGaiaSimpleObject::CreateInstance() { return new (std::nothrow) CGaiaSimpleObject(); }

int CGaiaSimpleObject::ModelKind() const { return rtGaia; }

bool CGaiaSimpleObject::IsModelDefined(const String& id) const {
    const CResourceManager* rm = CResourceManager::Instance();
    String path;
    // Gaia models count as defined when an alias path exists for them; the path itself is needed
    // only for the call and is dropped.
    return rm && rm->GetAliasPath(rtGaia, id, path);
}

CSimpleObject* CGaiaSimpleObject::NewSameKind() const { return new (std::nothrow) CGaiaSimpleObject(); }

namespace {

template <class Kind>
HRESULT MakeObject(const String& id, CWorldObject** out) {
    // Gives each kind a plain function that fits the resource manager's slots below. The object
    // starts with default position and rotation, so the caller has to place it.
    return CWorldObject::CreatePlaced(new (std::nothrow) Kind(), CD3dDevice::Instance(), id, Vector3(), Quaternion(),
                                      out);
}

}  // namespace

// Must run before the resource manager is asked to make a simple or gaia object; running it again
// just stores the same functions.
void RegisterSimpleObjectCreators() {
    CResourceManager::sObjectFactories.simple = MakeObject<CSimpleObject>;
    CResourceManager::sObjectFactories.gaia = MakeObject<CGaiaSimpleObject>;
}
