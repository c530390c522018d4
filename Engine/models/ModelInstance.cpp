/*
 * Binds one vehicle to the model shared by its type and turns that vehicle's state into effects.
 * Setup resolves rocket points and particle systems from the model's frames and sorts the systems
 * into lists by event. Setters such as QueueShot, SetHitEvent and SetEventFlag only record
 * requests; Update recomputes the frames with the vehicle's world matrix and then fires what is
 * recorded. Shots still pending after that leave through FireQueuedShots. Draw stamps the time
 * that decides whether a later hit is worth recording.
 */
#include "Engine/models/ModelInstance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/SkinnedMesh.h"
#include "Engine/math/MathFuncs.h"
#include "Engine/math/Quaternion.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/scene/Tracer.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "Engine/world/World.h"
#include "Engine/world/WorldValues.h"
#include "platform/os/CrtRand.h"

CTerrainMesh* CModelInstance::sTerrain = nullptr;

static_assert(CModelInstance::kMaxRocketPoints == AVehicleModel::kMaxRocketPoints);

namespace {

// World time, the one clock behind the timers here, so intervals and the stamps compared with them
// share a base.
double Now() { return FXScene().worldTime; }

int32_t ShadowMode() {
    const CWorld* world = CWorld::Instance();
    return world ? world->GetShadowMode() : FXScene().shadowMode;
}

const CTerrainMesh* Ground() {
    // A terrain set through sTerrain wins over the manager's; with neither the result is null and
    // callers fall back to flat ground at height 0.
    if (CModelInstance::sTerrain)
        return CModelInstance::sTerrain;
    const CTerrainManager* terrain = CTerrainManager::Instance();
    return terrain ? terrain->GetMesh() : nullptr;
}

float GroundHeight(float x, float y) {
    const CTerrainMesh* ground = Ground();
    return ground ? ground->GetHeight(x, y) : 0.0f;
}

// The event list an (event, "Start") pair joins; -1 for none.
int EventListOf(const String& event) {
    // The order must match the EventList enum, because the index found here is used directly as
    // the list number: "Hollow" is at 8, which is Pierce (7) + hit kind 1.
    static const String kNames[CModelInstance::kLists] = {
        String(u"Idle"),   String(u"TurnOn"), String(u"Working"),   String(u"Stop"),  String(u"Engine"),
        String(u"Turret"), String(u"FuelFlame"), String(u"Pierce"), String(u"Hollow"), String(u"Explo")};
    for (int i = 0; i < CModelInstance::kLists; ++i)
        if (event == kNames[i])
            return i;
    return -1;
}

// The attachment is refreshed first so that the system fires from where its frames are now, not
// from where they were at its last update.
void UpdateAndFire(CModelInstance::ListedSystem& listed) {
    listed.system->UpdateAttachment();
    listed.system->Fire(true);
}

}  // namespace

// Half-angle form without trigonometry: for unit vectors s = sqrt(2 + 2cos θ) = 2cos(θ/2), and the
// cross product has length sin θ, so dividing it by s leaves the axis times sin(θ/2). At 90
// degrees the dot product is 0, s is 1.414, and both w and the length of the vector part are
// 0.707.
Quaternion QuaternionRotationArc(const Vector3& from, const Vector3& to) {
    const Vector3 a = from.Normalized(), b = to.Normalized();
    const float s2 = 2.0f + 2.0f * a.Dot(b);
    // Opposite vectors have no single arc (and the terrain's normal never points down).
    if (!(s2 > 1e-12f))
        return Quaternion();
    const float s = std::sqrt(s2);
    const Vector3 c = Cross(a, b);
    return Quaternion(c.x / s, c.y / s, c.z / s, s / 2.0f);
}

CModelInstance::CModelInstance() = default;

CModelInstance::~CModelInstance() {
    // The event lists hold plain pointers to these systems, so no list may be used once this loop
    // has run.
    for (std::unique_ptr<AModelParticleSystem>& system : mOwned) {
        system->SetFinished();
        ReleaseParticleSystem(std::move(system));  // deleted here when no one takes it back
    }
}

void CModelInstance::SetModel(std::shared_ptr<AVehicleModel> model) {
    mModel = std::move(model);
    Setup();
}

int CModelInstance::Setup() {
    if (!mModel)
        return 1;
    const AVehicleModel& model = *mModel;
    const std::shared_ptr<const AVehicleModel::InstanceFrames> frames = model.GetInstanceFrames();
    // Slots, points and directions get the same length, capped at kMaxRocketPoints, so an index
    // below mRocketPointCount is valid in all three. A model with 102 rocket frames gives 99.
    const size_t rockets = std::min(frames->rockets.size() + size_t(mRocketPointCount), size_t(kMaxRocketPoints));
    mRocketPoints.reserve(rockets);
    mRocketDirs.reserve(rockets);
    mShotSlots.resize(rockets);
    for (const AVehicleModel::InstanceFrames::Rocket& rocket : frames->rockets) {
        if (mRocketPointCount >= kMaxRocketPoints)
            break;
        mRocketPoints.push_back(rocket.point);
        mRocketDirs.push_back(rocket.dir);
        ++mRocketPointCount;
    }

    static const String kUp(u"$UP"), kStart(u"Start"), kShot(u"Shot"), kAutoStart(u"AutoStart"), kDust(u"Dust");
    // Entries and their bound frames are parallel arrays matched by index. An entry without a
    // position frame, or with an aim other than "$UP" whose frame is missing, gets no system.
    for (size_t i = 0; i < model.mPSEntries.size() && i < frames->entries.size(); ++i) {
        const PSEntry& entry = model.mPSEntries[i];
        const AVehicleModel::InstanceFrames::Entry& bound = frames->entries[i];
        const Matrix4* pos = bound.pos;
        if (!pos)
            continue;
        const Matrix4* pos1 = bound.pos1;
        const bool up = entry.aim == kUp;
        const Matrix4* aim = bound.aim;
        if (!up && !aim)
            continue;
        std::unique_ptr<AModelParticleSystem> owned = CreateParticleSystem(entry.tmpl, Now());
        if (!owned)
            continue;  // no particle manager: no system
        // Stays valid while mOwned grows: the vector moves its unique_ptrs, not the systems they
        // own.
        AModelParticleSystem* system = owned.get();
        mOwned.push_back(std::move(owned));
        system->SetAttachments(aim, pos, pos1);
        if (up)
            system->SetDirection(Vector3(0.0f, 0.0f, 1.0f));
        const int32_t kind = PartKind(entry.par);
        system->SetPartKind(kind);
        if (kind == 3)
            system->SetTrackFlag(1);
        // Each list stores its own copy, so a system in two lists has a separate lastFire in each,
        // while the system itself is shared.
        const ListedSystem listed{0.0, system};
        mSystems.push_back(listed);
        const auto shot = entry.events.find(kShot);
        // The order of entries matters here: Update pairs the i-th system of this list with rocket
        // point i.
        if (shot != entry.events.end() && shot->second.str() == kStart.str())
            mShotSystems.push_back(listed);
        for (const auto& [event, handler] : entry.events) {
            // For "AutoStart" the event's presence is enough, whatever its handler; the named
            // event lists also require the handler "Start".
            if (event.str() == kAutoStart.str())
                mAutoStartSystems.push_back(listed);
            const int list = EventListOf(event);
            if (list >= 0 && handler == kStart)
                mEventLists[list].push_back(listed);
        }
        const auto dust = entry.events.find(kDust);
        if (dust != entry.events.end() && dust->second.str() == kDust.str())
            system->SetRandomEmission(1);
    }
    return 1;
}

int CModelInstance::Update(const Matrix4& world) {
    // A shadow pass leaves before anything is consumed, so pending hits and shots wait for the
    // next call.
    if (ShadowMode() != 0 || !mModel)
        return 0;
    // The model and its frames are shared by all vehicles of the type, so the frames hold this
    // vehicle's positions only until another instance updates. Everything below that reads a frame
    // therefore has to come after UpdateFrames and within this call.
    mModel->ApplyControllers(3);
    // A model without meshes has no frames to follow.
    if (CSkinnedMesh* mesh = mModel->mMeshLods[3])
        mesh->UpdateFrames(world);
    HandleHit();
    FireDamageEffects();

    for (int i = 0; i < mRocketPointCount; ++i) {
        ShotSlot& slot = mShotSlots[i];
        if (!slot.pending)
            continue;
        const Vector3 s = mRocketPoints[i]->GetTranslation();
        const Vector3 u = (mRocketDirs[i]->GetTranslation() - s).Normalized();
        FireShot(s, u, slot.target, slot.time);
        slot.pending = 0;
        // There may be fewer shot systems than rocket points; the remaining points fire a tracer
        // without a launch effect.
        if (size_t(i) < mShotSystems.size())
            UpdateAndFire(mShotSystems[size_t(i)]);
    }

    const double now = Now();
    for (ListedSystem& listed : mEventLists[mEngineState]) {
        listed.system->UpdateAttachment();
        // Limits the repeat rate regardless of frame rate: at a steady 60 frames a second, every
        // fifth frame fires (83 ms).
        if (now - listed.lastFire > 0.08) {
            listed.system->Fire(true);
            listed.lastFire = now;
        }
    }
    return 0;
}

// Builds the two inner points of the curve. p1 lies along the launch direction at 0.34 of the
// distance; p2 lies at 66% of the straight line, raised by as much as p1 stands above the line's
// 34% point. From (0,0,0) to (100,0,0) at 45 degrees up, p1 is (24,0,24) and p2 is (66,0,24).
void CModelInstance::FireShot(const Vector3& s, const Vector3& u, const Vector3& t, double time) {
    const float length = (t - s).Length();
    const Vector3 c1 = s * 0.66f + t * 0.34f;
    const Vector3 c2 = s * 0.34f + t * 0.66f;
    const Vector3 p1 = s + u * (0.34f * length);
    const Vector3 p2 = c2 + Vector3(0.0f, 0.0f, p1.z - c1.z);
    CTracer::Fire(s, p1, p2, t, Now(), time);
}

void CModelInstance::FireQueuedShots(const Point2d& position) {
    if (mRocketPointCount == 0)
        return;
    const float x = float(position.x), y = float(position.y);
    const Vector3 s(x, y, GroundHeight(x, y));
    for (int i = 0; i < mRocketPointCount; ++i) {
        ShotSlot& slot = mShotSlots[i];
        if (!slot.pending)
            continue;
        const Vector3 d = slot.target - s;
        // 45 degrees up toward the target.
        const Vector3 u = Vector3(d.x, d.y, std::sqrt(d.x * d.x + d.y * d.y)).Normalized();
        FireShot(s, u, slot.target, slot.time);
        slot.pending = 0;
    }
}

void CModelInstance::QueueShot(int i, const Vector3& target, double time) {
    if (i < 0 || i >= mRocketPointCount)
        return;
    // One slot per point: a new shot replaces one still pending there.
    mShotSlots[i] = ShotSlot{1, target, time};
}

void CModelInstance::SetHitEvent(int kind, int partKind, const Point2d& point) {
    // The range check on kind keeps Pierce + mHitKind inside the three hit lists. Only one hit is
    // held, so a second before the next Update overwrites the first.
    if (Now() - mLastDrawTime > 1.0 || kind < 0 || kind > 2)
        return;
    mHitKind = kind;
    mHitPartKind = partKind;
    mHitPoint = point;
    mHitPending = true;
}

// Fires the one system of the hit's kind and part that is nearest in the ground plane; height is
// ignored. The pending flag is cleared first, so a hit without a matching system is dropped rather
// than retried.
void CModelInstance::HandleHit() {
    if (!mHitPending)
        return;
    mHitPending = false;
    ListedSystem* nearest = nullptr;
    float best = FLT_MAX;
    for (ListedSystem& listed : mEventLists[Pierce + mHitKind]) {
        if (listed.system->GetPartKind() != mHitPartKind)
            continue;
        listed.system->UpdateAttachment();
        const Vector3 p = listed.system->GetPosition();
        const float dx = p.x - float(mHitPoint.x), dy = p.y - float(mHitPoint.y);
        const float d2 = dx * dx + dy * dy;
        if (d2 < best) {
            best = d2;
            nearest = &listed;
        }
    }
    if (nearest)
        nearest->system->Fire(true);
}

// The flag stays set, and its effects keep repeating, until ClearEventFlag; i selects the list
// EngineDamage + i.
void CModelInstance::SetEventFlag(int i) {
    if (i >= 0 && i < 3)
        mDamageFlags[i] = 1;
}

void CModelInstance::ClearEventFlag(int i) {
    if (i >= 0 && i < 3)
        mDamageFlags[i] = 0;
}

void CModelInstance::FireDamageEffects() {
    const double now = Now();
    for (int i = 0; i < 3; ++i) {
        // The 0.1 s limit is kept per damage flag, so all systems of one list fire together.
        if (!mDamageFlags[i] || !(now - mDamageFireTimes[i] > 0.1))
            continue;
        mDamageFireTimes[i] = now;
        for (ListedSystem& listed : mEventLists[EngineDamage + i]) {
            listed.system->UpdateAttachment();
            Vector3 p = listed.system->GetEmitPoint();
            // Scatters the point by up to 0.25 on each axis: a random value of 0 gives -0.25 and
            // 32767 gives +0.25.
            p.x += (float(CrtRand()) / 32767.0f - 0.5f) * 0.5f;
            p.y += (float(CrtRand()) / 32767.0f - 0.5f) * 0.5f;
            p.z += (float(CrtRand()) / 32767.0f - 0.5f) * 0.5f;
            listed.system->SetPosition(p);
            listed.system->Fire(true);
        }
    }
}

void CModelInstance::StartParticleSystems() {
    for (ListedSystem& listed : mAutoStartSystems)
        UpdateAndFire(listed);
}

HRESULT CModelInstance::Draw(double squaredDistance, bool check) {
    // Stamped before the early exits, so a vehicle whose model is not loaded yet still counts as
    // drawn for SetHitEvent.
    mLastDrawTime = Now();
    if (!mModel)
        return 0;
    const float* dist = WorldValues().lodDistance;
    int level = 3;
    // Compares squares to avoid a root; the first limit not reached wins, so the distances are
    // expected in ascending order. With limits 50, 100 and 200, a squared distance of 14400 (120
    // units) gives level 2; beyond the last limit it is level 3.
    for (int k = 0; k < 3; ++k) {
        const double limit = double(dist[k]) * double(dist[k]);
        if (squaredDistance < limit) {
            level = k;
            break;
        }
    }
    if (check && !mModel->IsLoaded())
        return 0;
    return mModel->Render(level);
}

// Leaves mLastDrawTime alone, so drawing this way does not make the vehicle count as drawn for
// hits.
HRESULT CModelInstance::DrawLod(int level) {
    if (!mModel || !mModel->IsLoaded())
        return 0;
    return mModel->Render(level);
}

const Matrix4* CModelInstance::PlaceOnGround(const APlacedUnit& unit, const Point2d& position) {
    const Matrix4 heading = Matrix4::RotationZ(unit.GetHeading());
    OrientedRect footprint;
    unit.GetFootprint(footprint);
    const CTerrainMesh* ground = Ground();
    const Vector3 normal = ground ? ground->GetNormalUnderRect(footprint) : Vector3(0.0f, 0.0f, 1.0f);
    const Matrix4 tilt = Matrix4::FromQuaternion(QuaternionRotationArc(Vector3(0.0f, 0.0f, 1.0f), normal));
    // With row vectors the left factor applies first: the unit turns about the vertical and is
    // then tilted onto the slope. The reverse order would turn the slope with the heading.
    mWorldMatrix = heading * tilt;
    const float x = float(position.x), y = float(position.y);
    mWorldMatrix.SetTranslation(Vector3(x, y, GroundHeight(x, y)));
    // Points at the member, which the next call overwrites.
    return &mWorldMatrix;
}

void CModelInstance::SetEngineState(int state) {
    if (state >= Idle && state <= Stop)
        mEngineState = state;
}
