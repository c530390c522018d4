#pragma once
// The particle effects of the running world: the pool of live instances,
// the table of particle-system descriptions, the weather instances "snow"
// and "rain", the named systems that mission scripts create and that are
// saved with the world, the default descriptions for shell impacts and
// destroyed objects, muzzle-flash sprites and tracked flights.
//
// The engine start-up makes the one manager with InstallParticleManager
// (before the world), which also reads the particle file into the template
// library and the description table. Nothing draws particles or calls the
// emitters' Update yet: a drawing side would update every live instance of
// the pool each frame and draw the records of FillVertices and the flash
// sprites.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/math/Vector.h"
#include "Engine/particles/ParticleEffect.h"
#include "Engine/particles/ParticleInstance.h"
#include "Engine/particles/ParticleSystem.h"

class CCamera;
class CSaveBuffer;

// A fixed list of flash-sprite records; records that do not fit are dropped.
struct FlashSpriteList {
    explicit FlashSpriteList(uint32_t capacity);
    // 1 when the record was added, 0 when the list is full.
    int Add(const ParticleVertex& record);
    void Clear() { count = 0; }
    uint32_t capacity = 0;
    uint32_t count = 0;
    std::unique_ptr<ParticleVertex[]> records;
};

// A machine-gun burst in flight, as the vehicle weapons record it.
struct TrackedFlight {
    Vector3 start;
    Vector3 travel;
    double startTime = 0.0;
    double arrivalTime = 0.0;
    double speed = 0.0;
    double value1 = 0.0;  // the weapon code sets 6.0
    int32_t value2 = 0;   // 1
    float value3 = 0.0f;  // 0.025
    int32_t value4 = 0;   // 1
};

class CParticleManager {
public:
    // Slots of the instance pool (slot 0 unused), flash records, and the
    // names of the default descriptions when the particle file names none.
    static constexpr uint32_t kPoolSlots = 2048;
    static constexpr uint32_t kFlashRecords = 4096;
    static constexpr const char16_t* kGroundDefault = u"impact_ground";
    static constexpr const char16_t* kWaterDefault = u"impact_water";
    static constexpr const char16_t* kDestroyDefault = u"object_destroyed";

    explicit CParticleManager(uint32_t poolSlots = kPoolSlots, uint32_t flashRecords = kFlashRecords);
    ~CParticleManager();
    CParticleManager(const CParticleManager&) = delete;
    CParticleManager& operator=(const CParticleManager&) = delete;

    // Resolves the default descriptions by name in the table (null for a
    // name it lacks).
    void SetDefaults(const String& ground, const String& water, const String& destroy);

    // A shell's impact: above the water level the ground description (or
    // the ground default), at or below it the water one placed on the
    // water. The new instance's handle, or 0.
    uint32_t SpawnImpact(const String& groundName, const String& waterName, const Vector3& point);
    // A destroyed object's explosion point, with the destroyed-object default.
    void SpawnAt(const Vector3& point);
    // Muzzle flash: a glow and a streak along from -> to.
    void AddFlashSprites(const Vector3& from, const Vector3& to);
    void AddTracked(const TrackedFlight& flight);
    // A named system (a mission script's); one of that name before is
    // stopped. Returns 1.
    int AddNamed(const String& description, const String& name, const Vector3& point);
    int StopNamed(const String& name);
    int ClearNamed();
    // Every instance destroyed; the weather instances made again, not started.
    void Reset();
    // The named-system block of the world save stream.
    bool Save(CSaveBuffer& buffer);
    bool Load(CSaveBuffer& buffer);

    // The camera whose view direction orients the flash sprites; without one
    // the flash is taken as seen from the side.
    void SetViewCamera(const CCamera* camera) { mViewCamera = camera; }

    CParticleInstancePool& GetPool() { return mPool; }
    CPSDataTable& GetPSDataTable() { return mPSData; }
    const FlashSpriteList& GetFlashSprites() const { return mFlashSprites; }
    FlashSpriteList& FlashSprites() { return mFlashSprites; }
    const std::map<String, uint32_t>& GetNamed() const { return mNamed; }
    const std::vector<TrackedFlight>& GetTracked() const { return mTracked; }
    uint32_t GetSnowHandle() const { return mSnowHandle; }
    uint32_t GetRainHandle() const { return mRainHandle; }
    PSData* GetGroundDefault() const { return mGroundDefault; }
    PSData* GetWaterDefault() const { return mWaterDefault; }
    PSData* GetDestroyDefault() const { return mDestroyDefault; }
    // What the drawing side lists each frame; Reset empties it.
    std::vector<CParticleInstance*>& DrawList() { return mDrawList; }

private:
    void StopHandle(uint32_t handle);

    std::vector<CParticleInstance*> mDrawList;
    CParticleInstancePool mPool;
    uint32_t mSnowHandle = 0;
    uint32_t mRainHandle = 0;
    FlashSpriteList mFlashSprites;
    std::map<String, uint32_t> mNamed;  // ordered by the names' hashes
    CPSDataTable mPSData;
    PSData* mGroundDefault = nullptr;
    PSData* mWaterDefault = nullptr;
    PSData* mDestroyDefault = nullptr;
    std::vector<TrackedFlight> mTracked;
    const CCamera* mViewCamera = nullptr;
};

// The manager the start-up installed, or null.
CParticleManager* GetParticleManager();

// Makes the manager (once) and reads the particle file ("particles.xml"
// through the file store, or the path given) into the template library and
// the manager's description table, resolving sound names through the
// sound manager. Returns the manager; a missing or broken file is logged
// and leaves the library and table as far as they were read.
CParticleManager* InstallParticleManager(const String& particleFile = String(u"particles.xml"));
// Destroys the manager and empties the template library.
void ReleaseParticleManager();
