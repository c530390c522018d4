/*
 * Starts, names, stops and saves particle effects on top of the instance pool and the table of
 * system descriptions. One-off effects go through a short-lived CParticleSystem that fires into
 * the pool; named ones also leave their handle in mNamed, through which they are later stopped,
 * replaced or saved. Handles are looked up again on each use, so one that has died is simply
 * passed over. InstallParticleManager fills the library and table before anything is looked up in
 * them, and ReleaseParticleManager takes both down again.
 */
#include "Engine/particles/ParticleManager.h"

#include <cmath>
#include <new>

#include "Engine/core/Logger.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/particles/ParticleFile.h"
#include "Engine/particles/ParticleTemplate.h"
#include "Engine/sound/SndMan.h"

// ---------------------------------------------------------------- flash sprites

FlashSpriteList::FlashSpriteList(uint32_t size) : records(new (std::nothrow) ParticleVertex[size]) {
    // A failed allocation leaves a capacity of 0, so Add turns every record away without touching
    // the null array.
    capacity = records ? size : 0;
}

// Returns 0 and drops the record once the list is full; the array does not grow.
int FlashSpriteList::Add(const ParticleVertex& record) {
    if (count >= capacity)
        return 0;
    records[count++] = record;
    return 1;
}

namespace {

// The four records of a flash quad over the corners (ua, va), (ub, va),
// (ua, vb), (ub, vb).
void AddFlashQuad(FlashSpriteList& list, const Vector3& at, float size, float alpha, const Vector3& extra,
                  const float rect[4]) {
    const float corners[4][2] = {{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[0], rect[3]}, {rect[2], rect[3]}};
    for (const auto& uv : corners) {
        ParticleVertex v{};
        v.position[0] = at.x;
        v.position[1] = at.y;
        v.position[2] = at.z;
        v.size = size;
        v.colour[0] = v.colour[1] = v.colour[2] = 1.0f;
        v.colour[3] = alpha;
        v.u = uv[0];
        v.v = uv[1];
        v.extra[0] = extra.x;
        v.extra[1] = extra.y;
        v.extra[2] = extra.z;
        list.Add(v);
    }
}

// The one manager and its owner: made by InstallParticleManager, null before that and after
// ReleaseParticleManager.
std::unique_ptr<CParticleManager> gManager;

}  // namespace

// ---------------------------------------------------------------- manager

CParticleManager::CParticleManager(uint32_t poolSlots, uint32_t flashRecords)
    : mPool(poolSlots), mFlashSprites(flashRecords) {}

CParticleManager::~CParticleManager() = default;

// Looks the names up once and keeps the pointers, so the table must be filled first. A default may
// end up null, which SpawnImpact and SpawnAt check for.
void CParticleManager::SetDefaults(const String& ground, const String& water, const String& destroy) {
    mGroundDefault = mPSData.Find(ground);
    mWaterDefault = mPSData.Find(water);
    mDestroyDefault = mPSData.Find(destroy);
}

// Emission ends but the slot stays taken until the pool is reset.
void CParticleManager::StopHandle(uint32_t handle) {
    if (CParticleInstance* instance = mPool.Get(handle))
        instance->Stop();
}

uint32_t CParticleManager::SpawnImpact(const String& groundName, const String& waterName, const Vector3& point) {
    Vector3 p = point;
    const float water = GetWaterLevel();
    PSData* data = nullptr;
    // A point exactly at water level counts as water. With the level at 10, a hit at height 12
    // uses the ground system where it is, while one at 7 uses the water system raised to 10.
    if (p.z > water) {
        data = GetPSTemplate(this, groundName);
        if (!data)
            data = mGroundDefault;
    } else {
        p.z = water;
        data = GetPSTemplate(this, waterName);
        if (!data)
            data = mWaterDefault;
    }
    if (!data) {
        CLogger::Instance().Write(String(u"Ground_Explosion not found\n"), kLogMain);
        return 0;
    }
    CParticleSystem launcher(data, FXScene().worldTime, this);
    launcher.SetPosition(p);
    // The handle refers to the pool's instance, so it stays usable after the launcher is gone.
    return launcher.Fire(true);
}

void CParticleManager::SpawnAt(const Vector3& point) {
    if (!mDestroyDefault) {
        CLogger::Instance().Write(String(u"SpawnAt: no particle system for destroyed objects\n"), kLogMain);
        return;
    }
    // The launcher goes once fired; its instance lives on in the pool.
    const double t = FXScene().worldTime;
    CParticleSystem launcher(mDestroyDefault, t, this);
    launcher.SetPosition(point);
    launcher.Start(true, t);
}

void CParticleManager::AddFlashSprites(const Vector3& from, const Vector3& to) {
    Vector3 d = to - from;
    const float length = d.Length();
    // Equal or non-finite points have no direction, and dividing by their distance would put
    // infinity or NaN into the sprites.
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    d *= 1.0f / length;
    // The dot product of the view direction and the flash direction; without a camera it is 0, as
    // if seen from the side.
    const float a = mViewCamera ? mViewCamera->mDirection.Dot(d) : 0.0f;
    const float glow[4] = {0.999f, 0.124f, 0.881f, 0.004f};
    // Fades as a grows: alpha is 0.65 at a = 0 and 0 at a = 1.
    AddFlashQuad(mFlashSprites, from, 1.0f, (1.0f - a) * 0.65f, Vector3(1, 1, 1), glow);
    const float streak[4] = {0.894f, 0.319f, 0.864f, 0.165f};
    // Here the sign of a does not matter: alpha is 2.25 at a = 0 and 0.75 at a = 1 or -1. The
    // extra vector is a point 10 units along the flash, so a flash from the origin along (0, 0.6,
    // 0.8) carries (0, 6, 8).
    AddFlashQuad(mFlashSprites, from, -2.0f, (1.5f - std::fabs(a)) * 1.5f, from + d * 10.0f, streak);
}

void CParticleManager::AddTracked(const TrackedFlight& flight) { mTracked.push_back(flight); }

// Starts a system under a name, replacing the one that held it. The description is looked up
// first, so an unknown one leaves the running effect alone. The result is 1 on every path and does
// not tell whether anything started.
int CParticleManager::AddNamed(const String& description, const String& name, const Vector3& point) {
    PSData* data = GetPSTemplate(this, description);
    if (!data) {
        CLogger::Instance().Write(
            String(Format(u"AddNamed: '%s' not started, no particle system '%s'\n", name.c_str(), description.c_str())),
            kLogMain);
        return 1;
    }
    CParticleSystem launcher(data, 0.0, this);
    const auto it = mNamed.find(name);
    if (it != mNamed.end()) {
        // The old effect must be stopped before its handle is dropped, as the map is the way
        // StopNamed finds it.
        StopHandle(it->second);
        mNamed.erase(it);
    }
    launcher.mDirection = Vector3(0, 0, 1);
    launcher.SetPosition(point);
    const uint32_t handle = launcher.Fire(true);
    // With the pool full the name gets no entry, although the effect that held it has already been
    // stopped.
    if (handle)
        mNamed[name] = handle;
    return 1;
}

int CParticleManager::StopNamed(const String& name) {
    const auto it = mNamed.find(name);
    if (it != mNamed.end()) {
        StopHandle(it->second);
        mNamed.erase(it);
    }
    return 1;
}

// Stops all named effects before forgetting their handles; particles already out run their course.
int CParticleManager::ClearNamed() {
    for (const auto& [name, handle] : mNamed)
        StopHandle(handle);
    mNamed.clear();
    return 1;
}

void CParticleManager::Reset() {
    mDrawList.clear();
    // Kills every handle, those in mNamed included: the names stay in the map, but Get gives null
    // for them from now on. The weather instances therefore have to be taken anew below.
    mPool.Reset();
    mTracked.clear();
    const CParticleTemplateLibrary& library = GetParticleTemplateLibrary();
    uint32_t* const handles[2] = {&mSnowHandle, &mRainHandle};
    const char16_t* const names[2] = {u"snow", u"rain"};
    for (int i = 0; i < 2; ++i) {
        const CParticleTemplate* tmpl = library.Find(String(names[i]));
        if (!tmpl)
            continue;
        const uint32_t handle = mPool.Take();
        if (handle)
            tmpl->Instantiate(mPool.GetOrSpare(handle));
        *handles[i] = handle;
    }
}

bool CParticleManager::Save(CSaveBuffer& buffer) {
    // The count is written ahead of the records, so it must come from the same test the second
    // loop uses; otherwise Load would read too many or too few records.
    uint32_t live = 0;
    for (const auto& [name, handle] : mNamed)
        live += mPool.Get(handle) != nullptr;
    if (!buffer.Write4(live))
        return false;
    for (const auto& [name, handle] : mNamed) {
        const CParticleInstance* instance = mPool.Get(handle);
        if (!instance)
            continue;
        // The order, template name, name, position, is the one Load reads. The template's name is
        // stored, not the system description's, so Load can instantiate it without the table.
        if (!buffer.WriteString(instance->templateName) || !buffer.WriteString(name) ||
            !buffer.Write12(instance->position))
            return false;
    }
    return true;
}

bool CParticleManager::Load(CSaveBuffer& buffer) {
    // Runs before anything is read, so the named effects of before are stopped even when the
    // buffer turns out bad.
    ClearNamed();
    uint32_t count = 0;
    if (!buffer.Read4(count))
        return false;
    // A record holds two text counts and a position at the least.
    constexpr uint32_t kSmallestRecord = 4 + 4 + 12;
    // Dividing avoids the overflow that count * 20 could run into. With 50 bytes left at most 2
    // records fit, so a count of 3 is refused before the loop begins.
    if (count > buffer.Remaining() / kSmallestRecord) {
        LOG_ERROR(kLogMain, String(Format(u"Named particle systems: %u records cannot fit in %u bytes\n", count,
                                          buffer.Remaining())));
        return false;
    }
    const CParticleTemplateLibrary& library = GetParticleTemplateLibrary();
    const double now = FXScene().worldTime;
    for (uint32_t i = 0; i < count; ++i) {
        String tmplName, name;
        Vector3 position;
        bool zeroInTemplate = false, zeroInName = false;
        if (!buffer.ReadString(tmplName, zeroInTemplate) || !buffer.ReadString(name, zeroInName) ||
            !buffer.Read12(position))
            return false;
        // Our own saves never hold a text with U+0000; cut there, the record
        // would name another system.
        if (zeroInTemplate || zeroInName) {
            LOG_ERROR(kLogMain, String(Format(u"Named particle systems: record %u holds U+0000 in its %s "
                                              u"(\"%s\"); skipped\n",
                                              i, zeroInTemplate ? u"template name" : u"name",
                                              (zeroInTemplate ? tmplName : name).c_str())));
            continue;
        }
        const CParticleTemplate* tmpl = library.Find(tmplName);
        // The record has been read in full by now, so skipping it leaves the buffer at the start
        // of the next one.
        if (!tmpl)
            continue;
        const uint32_t handle = mPool.Take();
        if (!handle)
            continue;
        tmpl->Instantiate(mPool.GetOrSpare(handle));
        CParticleInstance* instance = mPool.Get(handle);
        instance->position = position;
        // Must follow Instantiate, because Start resumes the emitters the instance holds at that
        // moment. No age is saved, so the effect begins afresh at the current world time.
        instance->Start(now);
        mNamed[name] = handle;
    }
    return true;
}

// ---------------------------------------------------------------- installation

CParticleManager* GetParticleManager() { return gManager.get(); }

// Can be called again: an existing manager is kept and the file is read into it. The order
// matters, since SetDefaults searches the table and Reset searches the library for "snow" and
// "rain", both of which the load fills.
CParticleManager* InstallParticleManager(const String& particleFile) {
    if (!gManager)
        gManager = std::make_unique<CParticleManager>();
    ParticleFileResult result;
    const ParticleSoundResolver sounds = [](const String& name) {
        // Without a sound manager every name gives -1, so sound indices are only found if gSndMan
        // exists before this call.
        return gSndMan ? gSndMan->GetSoundIndex(name) : int32_t(-1);
    };
    // The return value is not needed: after a failed load the default names in result are empty
    // and the built-in ones are used.
    LoadParticleFile(particleFile, GetParticleTemplateLibrary(), gManager->GetPSDataTable(), sounds, &result);
    gManager->SetDefaults(
        result.groundDefault.IsEmpty() ? String(CParticleManager::kGroundDefault) : result.groundDefault,
        result.waterDefault.IsEmpty() ? String(CParticleManager::kWaterDefault) : result.waterDefault,
        result.destroyDefault.IsEmpty() ? String(CParticleManager::kDestroyDefault) : result.destroyDefault);
    gManager->Reset();
    return gManager.get();
}

void ReleaseParticleManager() {
    // The manager goes first, because its table points at templates and its emitters at
    // descriptions, which must not be freed under them.
    gManager.reset();
    GetParticleTemplateLibrary().Clear();
}
