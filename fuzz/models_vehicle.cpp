// Vehicle model descriptions from hostile bytes (no meshes, no resource
// manager): the particle-system section and the rest of the description
// are read as the model's load reads them, for a vehicle and an aircraft.
// Afterwards every part and map entry points into the model's own
// controllers, the period lists match their name lists, and the model's
// operations run on what was read.
#include <cstdint>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/Assert.h"
#include "Engine/core/Config.h"
#include "Engine/models/ModelServices.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/VehicleModel.h"

namespace {

PSData* Fake(int i) {
    static char storage[4];
    return reinterpret_cast<PSData*>(&storage[i]);
}

bool Owned(const AVehicleModel& m, const CBoneController* c) {
    return !c || (!m.mControllers.empty() && c >= &m.mControllers.front() && c <= &m.mControllers.back());
}

void CheckModel(AVehicleModel& m) {
    for (const auto& [name, controller] : m.mControllerMap) Check(Owned(m, controller) && controller);
    const CBoneController* singles[] = {m.mCorps, m.mTurret, m.mCannon, m.mBarrel, m.mSupportLeft, m.mSupportRight};
    for (const CBoneController* c : singles) Check(Owned(m, c));
    for (int i = 0; i < 20; ++i) Check(Owned(m, m.mWheelLeft[i]) && Owned(m, m.mWheelRight[i]));
    Check(m.mCrewMoveAnims.size() == m.mCrewMoveBackAnims.size());
    Check(m.mCrewFireAnims.size() == m.mCrewFirePeriods.size());
    Check(m.mCrewLoadAnims.size() == m.mCrewLoadPeriods.size());
    Check(m.mPassLoadAnims.size() == m.mPassLoadPeriods.size());
    Check(m.mPassFirePeriods.empty() || m.mPassFirePeriods.size() == m.mPassFireAnims.size());
    for (const PSEntry& e : m.mPSEntries) Check(e.tmpl != nullptr);
    Check(m.mBoomTemplate != nullptr);
    for (float travel : {0.0f, 1.5f, -1e30f}) {
        m.SetLeftTrack(travel);
        m.SetRightTrack(travel);
    }
    float offset[4];
    m.TrackTextureOffset(offset);
    for (int level = -1; level <= 4; ++level) {
        m.ApplyControllers(level);
        m.Render(level);
        m.FindFrame(level, String(u"crew_01"));
    }
    m.CollectCrewPoints();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    // Every description without a mesh would print the assertion report.
    gAssertEnabled = 0;
    ModelServices().getPSTemplate = [](const String& name) -> PSData* {
        return name.Length() % 2 ? Fake(1) : nullptr;
    };
    ModelServices().defaultPSTemplate = [] { return Fake(0); };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CModelsPool pool;
    pool.mDefaultVehInfo = std::make_unique<CVehicleInfo>();
    pool.mDefaultVehInfo->mRocketsPerSalvo = size % 3 == 0 ? 4 : 0;
    pool.mDefaultVehInfo->mPiercing.mFirst = 50.0f;
    pool.mDefaultVehInfo->mMgInterval = 0.1;
    const String path(u"fuzz.xml");
    for (int kind = 0; kind < 2; ++kind) {
        std::shared_ptr<AVehicleModel> model =
            kind ? std::make_shared<APlaneModel>() : std::make_shared<AVehicleModel>();
        Check(model->TakeRecord(path, &pool));
        Check(model->mDeathShell != nullptr);
        ConfigKey key(String(u"MODEL"));
        const bool loaded = key.loadFromBytes(data, size, path);
        model->ReadPSSets(key, loaded, path);
        if (model->ReadDescription(key, loaded, path)) Check(loaded);
        CheckModel(*model);
    }
    return 0;
}
