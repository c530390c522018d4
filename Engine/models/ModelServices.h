#pragma once
// How the unit models reach the sound manager (sound indices, positioned
// playback, voice sets) and the particle manager (descriptions, launchers).
// Each function calls its owner directly; a test may put a recording hook in
// its place, and then the hook answers instead. Without the owner the
// answers are "none": no sound set, no sound (-1), nothing played, no
// description, no particle system.

#include <cstdint>
#include <functional>
#include <memory>

#include "Engine/core/String.h"
#include "Engine/math/Matrix.h"
#include "Engine/math/Vector.h"

class CSoundSet;
struct PSData;

// A particle system as a vehicle's model instance drives it: hung on frames
// of the model (attachments), fired on the instance's events.
class AModelParticleSystem {
public:
    virtual ~AModelParticleSystem() = default;
    // The frames whose translations give the aim point, the position and the
    // second point; null: none.
    virtual void SetAttachments(const Matrix4* aim, const Matrix4* position, const Matrix4* second) = 0;
    virtual void SetDirection(const Vector3& direction) = 0;
    // The part of the vehicle it belongs to (compared with a hit's).
    virtual void SetPartKind(int32_t kind) = 0;
    virtual int32_t GetPartKind() const = 0;
    // Emission at the second point (tracks) or between the two points (dust).
    virtual void SetTrackFlag(int32_t on) = 0;
    virtual void SetRandomEmission(int32_t on) = 0;
    // Takes the attached points.
    virtual int UpdateAttachment() = 0;
    virtual Vector3 GetPosition() const = 0;
    virtual Vector3 GetEmitPoint() = 0;
    virtual void SetPosition(const Vector3& position) = 0;
    // Fires at the current world time; with the sound flag its sound plays too.
    virtual uint32_t Fire(bool withSound) = 0;
    // The instance is done with it.
    virtual void SetFinished() = 0;
};

// A launcher of the particle manager (CParticleSystem) as the instances drive it.
std::unique_ptr<AModelParticleSystem> MakeLauncher(PSData* data, double startTime);

struct ModelServiceHooks {
    // The voice set registered under a name (the sound manager's set
    // registry); null for an empty or unknown name. Neither creates nor logs.
    std::function<CSoundSet*(const String& name)> findSoundSet;
    // The sound-table index of a sound name (the sound manager), -1 when the
    // name is unknown or its file unusable.
    std::function<int32_t(const String& name)> getSoundIndex;
    // The particle manager's description of that name; null (and the
    // manager's "GetPSData: '<name>' not found" line) when it has none.
    std::function<PSData*(const String& name)> getPSTemplate;
    // The particle manager's default description for a vehicle's explosion
    // (its destroyed-object default).
    std::function<PSData*()> defaultPSTemplate;
    // A new particle system of a description starting at a world time; null
    // when none can be made.
    std::function<std::unique_ptr<AModelParticleSystem>(PSData* data, double startTime)> createParticleSystem;
    // Takes back a system its instance has finished with (a launcher keeps
    // nothing of what it started, so without this hook it is deleted).
    std::function<void(std::unique_ptr<AModelParticleSystem> system)> releaseParticleSystem;
    // Plays a sound of the sound table once at a position (null: at the
    // listener); 0 when nothing played.
    std::function<int32_t(int32_t index, const Vector3* position)> play3D;
};

ModelServiceHooks& ModelServices();

// The owners' answers (or the hooks').
CSoundSet* FindSoundSet(const String& name);
int32_t GetSoundIndex(const String& name);
PSData* GetPSTemplate(const String& name);
PSData* DefaultPSTemplate();
std::unique_ptr<AModelParticleSystem> CreateParticleSystem(PSData* data, double startTime);
void ReleaseParticleSystem(std::unique_ptr<AModelParticleSystem> system);
int32_t Play3D(int32_t index, const Vector3* position);
