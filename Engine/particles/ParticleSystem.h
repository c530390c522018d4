#pragma once
// Particle-system descriptions and their launchers. A description (PSData)
// names a template, the sounds that may play when it fires (sound-table
// indices with thresholds) and whether a short flash light goes with it. A
// launcher (CParticleSystem) fires a description: it plays one of the
// sounds at its position, takes an instance from the particle manager's
// pool, fills it from the template, places and starts it and adds the flash
// light. Each firing starts an independent instance; the launcher keeps no
// reference to it. Unit models keep launchers bound to bone matrices
// (attachments).

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/math/Matrix.h"
#include "Engine/math/Vector.h"

class CParticleManager;
class CParticleTemplate;

struct PSSound {
    int32_t index = -1;      // in the sound table; -1 plays nothing
    float threshold = 0.0f;  // the choice is taken when a draw is above it
};

struct PSData {
    String name;
    // Copied into the launcher; nothing reads them.
    uint32_t count = 0;
    double times[3] = {0, 0, 0};
    std::vector<PSSound> sounds;
    int32_t flash = 0;                  // 1: a flash light when fired
    CParticleTemplate* tmpl = nullptr;  // null: the library's "default"
};

// The descriptions by name (ordered by the names' hashes); owns them.
class CPSDataTable {
public:
    // Takes the description; false (and it is freed) for an empty or taken name.
    bool Add(std::unique_ptr<PSData> data);
    // The description, or null after the log line "GetPSData: '<name>' not found".
    PSData* GetPSData(const String& name) const;
    // The description, or null; logs nothing.
    PSData* Find(const String& name) const;
    void Clear() { mData.clear(); }
    size_t Count() const { return mData.size(); }
    const std::map<String, std::unique_ptr<PSData>>& Entries() const { return mData; }

private:
    std::map<String, std::unique_ptr<PSData>> mData;
};

// The unit models' lookup: the manager's description of that name, or null
// (logged by GetPSData); null without a manager.
PSData* GetPSTemplate(CParticleManager* manager, const String& name);

class CParticleSystem {
public:
    // data must not be null. Without a template (neither the description's
    // nor "default") two log lines are written; Start then returns 0. The
    // instances come from the given manager's pool (null: the installed one).
    CParticleSystem(PSData* data, double t, CParticleManager* manager = nullptr);

    // Plays a sound when asked, then starts a new instance at world time t:
    // its handle, or 0 when nothing was started.
    uint32_t Start(bool withSound, double t);
    // Start at the current world time.
    uint32_t Fire(bool withSound);

    // The bone matrices whose translations give the aim point, the position
    // and the second point; null: none.
    void SetAttachments(const Matrix4* aim, const Matrix4* position, const Matrix4* second);
    void SetPosition(const Vector3& position) { mPosition = position; }
    // Takes the attached points; returns 0.
    int UpdateAttachment();
    // The emission point: between the two attachment points, at the second,
    // or the position; aims the direction from it when an aim is attached.
    Vector3& GetEmitPoint(Vector3& out);

    // The sound a set of choices plays for a draw: with one choice that
    // one, otherwise the last whose threshold lies below the draw (-1 none).
    static int32_t ChooseSound(const std::vector<PSSound>& sounds, float draw);

    PSData* mData = nullptr;
    CParticleManager* mManager = nullptr;
    CParticleTemplate* mTemplate = nullptr;
    Vector3 mPosition;
    double mStartTime = 0.0;
    uint32_t mCount = 0;
    double mTimes[3] = {0, 0, 0};
    Vector3 mSecondPoint;
    const Matrix4* mPosSource = nullptr;
    const Matrix4* mSecondSource = nullptr;
    const Matrix4* mAimSource = nullptr;
    int32_t mEventCode = 0;
    int32_t mEmitBetween = 0;
    int32_t mEmitAtSecond = 0;
    int32_t mFlash = 0;
    float mDistance = 0.0f;
    String mName;
    Vector3 mDirection{0, 0, 1};
};
