/*
 * Keeps the particle descriptions in a name table and fires them through launchers. A launcher
 * copies its settings from the description when it is made, and Start then works in a fixed order:
 * sound, pool slot, filling from the template, placing, starting, flash light. Start reads the
 * launcher's position and direction as they stand, so a launcher bound to bone matrices needs
 * UpdateAttachment first. The description, the manager, the template and the matrices are held as
 * plain pointers and must outlive the launcher.
 */
#include "Engine/particles/ParticleSystem.h"

#include "Engine/core/Logger.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/scene/LightManager.h"
#include "Engine/particles/ParticleManager.h"
#include "Engine/particles/ParticleTemplate.h"
#include "Engine/sound/SndMan.h"
#include "platform/os/CrtRand.h"

// ---------------------------------------------------------------- table

bool CPSDataTable::Add(std::unique_ptr<PSData> data) {
    if (!data || data->name.IsEmpty()) {
        LOG_ERROR(kLogMain, String(u"Particle system without a name refused\n"));
        return false;
    }
    if (mData.count(data->name)) {
        LOG_ERROR(kLogMain,
                  String(Format(u"Particle system '%s' defined twice: the first is kept\n", data->name.c_str())));
        return false;
    }
    // The key is a copy of its own, so it does not depend on the description once ownership has
    // moved into the map.
    const String name = data->name;
    mData.emplace(name, std::move(data));
    return true;
}

PSData* CPSDataTable::Find(const String& name) const {
    const auto it = mData.find(name);
    return it == mData.end() ? nullptr : it->second.get();
}

PSData* CPSDataTable::GetPSData(const String& name) const {
    PSData* data = Find(name);
    if (!data)
        CLogger::Instance().Write(String(Format(u"GetPSData: '%s' not found\n", name.c_str())), kLogMain);
    return data;
}

PSData* GetPSTemplate(CParticleManager* manager, const String& name) {
    return manager ? manager->GetPSDataTable().GetPSData(name) : nullptr;
}

// ---------------------------------------------------------------- launcher

CParticleSystem::CParticleSystem(PSData* data, double t, CParticleManager* manager)
    : mData(data), mManager(manager ? manager : GetParticleManager()) {
    // The choice is made once, here: a "default" template added to the library later does not
    // reach a launcher that already exists.
    mTemplate = data->tmpl ? data->tmpl : GetParticleTemplateLibrary().Find(String(u"default"));
    if (!mTemplate) {
        CLogger& log = CLogger::Instance();
        log.Write(String(Format(u"%s(%d) : ", u"psystem", 34)), kLogMain);
        log.Write(String(u"PS template not found"), kLogMain);
        log.Write(String(u"\n"), kLogMain);
    }
    mStartTime = t;
    mCount = data->count;
    for (int i = 0; i < 3; ++i)
        mTimes[i] = data->times[i];
    mName = data->name;
    mFlash = data->flash;
}

// The list order decides, so thresholds should ascend. With thresholds 0, 0.5 and 0.8, a draw of
// 0.6 passes the first two and the second sound is chosen. The comparison is strict: a draw of
// exactly 0 passes no threshold of 0 and gives -1.
int32_t CParticleSystem::ChooseSound(const std::vector<PSSound>& sounds, float draw) {
    if (sounds.empty())
        return -1;
    if (sounds.size() == 1)
        return sounds[0].index;
    int32_t chosen = -1;
    for (const PSSound& s : sounds)
        if (s.threshold < draw)
            chosen = s.index;
    return chosen;
}

uint32_t CParticleSystem::Start(bool withSound, double t) {
    if (withSound && !mData->sounds.empty()) {
        // A random number is used up only when there is a choice; a single sound ignores the draw.
        const float draw = mData->sounds.size() > 1 ? float(CrtRand()) / float(kCrtRandMax) : 0.0f;
        const int32_t sound = ChooseSound(mData->sounds, draw);
        if (gSndMan && sound >= 0)
            gSndMan->Play3D(sound, &mPosition);
    }
    // The sound has already been played at this point, so a launcher without a template or manager
    // can be heard although it returns 0.
    if (!mTemplate || !mManager)
        return 0;
    CParticleInstancePool& pool = mManager->GetPool();
    const uint32_t handle = pool.Take();
    if (handle)
        mTemplate->Instantiate(pool.GetOrSpare(handle));
    CParticleInstance* instance = pool.Get(handle);
    if (!instance)
        return 0;
    instance->position = mPosition;
    instance->SetDirection(mDirection);
    instance->Start(t);
    if (mFlash == 1) {
        CLightManager& lights = GetLightManager();
        CDynLight* light = lights.AddLight(1, 0.3);
        const float colour[4] = {1.0f, 0.8f, 0.6f, 1.0f};
        const float position[4] = {mPosition.x, mPosition.y, mPosition.z + 1.0f, 1.0f};
        lights.SetLightColor(light, colour);
        lights.SetLightPosition(light, position);
    }
    return handle;
}

uint32_t CParticleSystem::Fire(bool withSound) { return Start(withSound, FXScene().worldTime); }

void CParticleSystem::SetAttachments(const Matrix4* aim, const Matrix4* position, const Matrix4* second) {
    mAimSource = aim;
    mPosSource = position;
    mSecondSource = second;
}

namespace {

// The translation lies in the fourth row, as in matrices that multiply row vectors.
Vector3 TranslationOf(const Matrix4& m) { return Vector3(m.m[3][0], m.m[3][1], m.m[3][2]); }

}  // namespace

// The position is taken first because the direction is measured from it: with the position at the
// origin and the aim at (0, 3, 4) the direction becomes (0, 0.6, 0.8). A point without a source
// keeps its last value.
int CParticleSystem::UpdateAttachment() {
    if (mPosSource)
        mPosition = TranslationOf(*mPosSource);
    if (mSecondSource)
        mSecondPoint = TranslationOf(*mSecondSource);
    if (mAimSource) {
        const Vector3 d = (TranslationOf(*mAimSource) - mPosition).Normalized();
        // An aim on the position itself gives no direction: keep the last.
        if (d.LengthSq() > 0.0f)
            mDirection = d;
    }
    return 0;
}

Vector3& CParticleSystem::GetEmitPoint(Vector3& out) {
    // Emitting between the points wins over emitting at the second one; both need the second
    // source, and without it the position is used.
    if (mSecondSource && mEmitBetween) {
        // e weighs the position: 1 gives the position, 0 the second point, and 0.25 a point three
        // quarters of the way to the second.
        const float e = float(CrtRand()) / float(kCrtRandMax);
        out = mPosition * e + mSecondPoint * (1.0f - e);
    } else if (mEmitAtSecond && mSecondSource) {
        out = mSecondPoint;
    } else {
        out = mPosition;
    }
    // The full offset from the emission point to the aim is stored here, not a unit vector as in
    // UpdateAttachment.
    if (mAimSource)
        mDirection = TranslationOf(*mAimSource) - out;
    return out;
}
