/*
 * Routes the models' requests for sounds and particle effects to the sound and particle managers.
 * Each request first looks for its hook in the single ModelServices table and, if one is set, lets
 * it answer alone; otherwise the manager is asked, and a missing manager gives an empty answer.
 * Particle systems reach the instances through a thin adapter that owns a CParticleSystem and
 * forwards the calls to it.
 */
#include "Engine/models/ModelServices.h"

#include "Engine/particles/ParticleManager.h"
#include "Engine/particles/ParticleSystem.h"
#include "Engine/sound/SndMan.h"
#include "Engine/sound/SoundSet.h"

namespace {

// CParticleSystem as the model instances drive it: the part kind is the
// launcher's event code, the track flag its emission at the second point
// and the dust flag its emission between the two points.
class CModelParticleSystem : public AModelParticleSystem {
public:
    CModelParticleSystem(PSData* data, double startTime) : mSystem(data, startTime) {}
    void SetAttachments(const Matrix4* aim, const Matrix4* position, const Matrix4* second) override {
        mSystem.SetAttachments(aim, position, second);
    }
    void SetDirection(const Vector3& direction) override { mSystem.mDirection = direction; }
    void SetPartKind(int32_t kind) override { mSystem.mEventCode = kind; }
    int32_t GetPartKind() const override { return mSystem.mEventCode; }
    void SetTrackFlag(int32_t on) override { mSystem.mEmitAtSecond = on; }
    void SetRandomEmission(int32_t on) override { mSystem.mEmitBetween = on; }
    int UpdateAttachment() override { return mSystem.UpdateAttachment(); }
    Vector3 GetPosition() const override { return mSystem.mPosition; }
    Vector3 GetEmitPoint() override {
        Vector3 point;
        return mSystem.GetEmitPoint(point);
    }
    void SetPosition(const Vector3& position) override { mSystem.SetPosition(position); }
    uint32_t Fire(bool withSound) override { return mSystem.Fire(withSound); }
    // What it started lives on in the manager's pool; nothing to flag.
    void SetFinished() override {}

private:
    CParticleSystem mSystem;
};

}  // namespace

// Created on first use and shared by all callers, so a hook set here stays in force until it is
// replaced or cleared.
ModelServiceHooks& ModelServices() {
    static ModelServiceHooks hooks;
    return hooks;
}

std::unique_ptr<AModelParticleSystem> MakeLauncher(PSData* data, double startTime) {
    // Without a manager no launcher is made, so callers must expect null even for a valid
    // description.
    if (!data || !GetParticleManager())
        return nullptr;
    return std::make_unique<CModelParticleSystem>(data, startTime);
}

CSoundSet* FindSoundSet(const String& name) {
    const auto& find = ModelServices().findSoundSet;
    // An empty name is answered here and never reaches the hook.
    if (find)
        return name.IsEmpty() ? nullptr : find(name);
    return CSoundSetRegistry::Find(name);
}

int32_t GetSoundIndex(const String& name) {
    const auto& get = ModelServices().getSoundIndex;
    if (get)
        return get(name);
    return gSndMan ? gSndMan->GetSoundIndex(name) : -1;
}

PSData* GetPSTemplate(const String& name) {
    const auto& get = ModelServices().getPSTemplate;
    if (get)
        return get(name);
    // Calls the two-argument overload that takes the manager, not this function again.
    return GetPSTemplate(GetParticleManager(), name);
}

PSData* DefaultPSTemplate() {
    const auto& get = ModelServices().defaultPSTemplate;
    if (get)
        return get();
    const CParticleManager* manager = GetParticleManager();
    return manager ? manager->GetDestroyDefault() : nullptr;
}

std::unique_ptr<AModelParticleSystem> CreateParticleSystem(PSData* data, double startTime) {
    const auto& create = ModelServices().createParticleSystem;
    if (create)
        return data ? create(data, startTime) : nullptr;
    return MakeLauncher(data, startTime);
}

// Takes ownership in either case: without a hook, the parameter's destructor deletes the system on
// return.
void ReleaseParticleSystem(std::unique_ptr<AModelParticleSystem> system) {
    const auto& release = ModelServices().releaseParticleSystem;
    if (release && system)
        release(std::move(system));
}

int32_t Play3D(int32_t index, const Vector3* position) {
    const auto& play = ModelServices().play3D;
    if (play)
        return index >= 0 ? play(index, position) : 0;
    return gSndMan ? gSndMan->Play3D(index, position) : 0;
}
