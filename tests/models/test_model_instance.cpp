// Model instances: level of detail by distance, particle systems on the
// model's frames fired by hits, damage, engine states and shots, rocket
// points and their tracers, ground placement, and the picture near and far.

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/graphics/FXScene.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/scene/Tracer.h"
#include "Engine/particles/ParticleManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "Engine/world/WorldValues.h"
#include "tests/models/VehicleTestEnv.h"

using namespace modeltest;

namespace {

// A particle system that records what the instance asks of it.
struct RecordingSystem : AModelParticleSystem {
    explicit RecordingSystem(PSData* d) : data(d) {}
    void SetAttachments(const Matrix4* a, const Matrix4* p, const Matrix4* s) override {
        aim = a, pos = p, second = s;
    }
    void SetDirection(const Vector3& d) override { direction = d; }
    void SetPartKind(int32_t k) override { part = k; }
    int32_t GetPartKind() const override { return part; }
    void SetTrackFlag(int32_t on) override { track = on; }
    void SetRandomEmission(int32_t on) override { random = on; }
    int UpdateAttachment() override {
        if (pos)
            position = pos->GetTranslation();
        return 0;
    }
    Vector3 GetPosition() const override { return position; }
    Vector3 GetEmitPoint() override { return position; }
    void SetPosition(const Vector3& p) override { position = p; }
    uint32_t Fire(bool withSound) override {
        fired.push_back(position);
        sounds += withSound ? 1 : 0;
        return 1;
    }
    void SetFinished() override { finished = true; }

    PSData* data;
    const Matrix4 *aim = nullptr, *pos = nullptr, *second = nullptr;
    Vector3 direction, position;
    int32_t part = -1, track = 0, random = 0, sounds = 0;
    bool finished = false;
    std::vector<Vector3> fired;
};

// A vehicle model that records the levels it is asked to draw.
struct LevelRecorder : AVehicleModel {
    HRESULT Render(int level) override {
        levels.push_back(level);
        return AVehicleModel::Render(level);
    }
    std::vector<int> levels;
};

// A vehicle standing still with a heading and a 6 x 3 footprint.
struct Unit : APlacedUnit {
    float heading = 0.0f;
    Point2d at;
    float GetHeading() const override { return heading; }
    void GetFootprint(OrientedRect& out) const override { out.Set(at, heading, 6.0, 3.0); }
};

class ModelInstanceTest : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        if (IsSkipped())
            return;
        FXScene().worldTime = 100.0;
        FXScene().shadowMode = 0;
        ModelServices().createParticleSystem = [this](PSData* data, double) {
            auto system = std::make_unique<RecordingSystem>(data);
            systems.push_back(system.get());
            return std::unique_ptr<AModelParticleSystem>(std::move(system));
        };
        ModelServices().releaseParticleSystem = [this](std::unique_ptr<AModelParticleSystem> s) {
            released.push_back(std::move(s));
        };
        CTracer::ClearAll();
    }
    void TearDown() override {
        CModelInstance::sTerrain = nullptr;
        FXScene().worldTime = 0.0;
        FXScene().shadowMode = 0;
        CTracer::ClearAll();
        VehicleTest::TearDown();
    }
    // An instance of a model read from a description over a sample mesh.
    std::unique_ptr<CModelInstance> Instance(const std::string& xml, std::shared_ptr<AVehicleModel> model = nullptr) {
        Describe("t", xml);
        if (!model)
            model = std::make_shared<AVehicleModel>();
        EXPECT_TRUE(model->load(String(u"t.xml"), pool.get()));
        model->CollectCrewPoints();
        auto instance = std::make_unique<CModelInstance>();
        instance->SetModel(model);
        return instance;
    }
    RecordingSystem* SystemAt(const AModelParticleSystem* s) const {
        for (RecordingSystem* r : systems)
            if (r == s)
                return r;
        return nullptr;
    }

    std::vector<RecordingSystem*> systems;
    std::vector<std::unique_ptr<AModelParticleSystem>> released;
};

// A distance on a limit's square falls into the farther level.
TEST_F(ModelInstanceTest, LevelByDistance) {
    auto model = std::make_shared<LevelRecorder>();
    auto instance = Instance("<MODEL model=\"battle_tank\" death=\"1\"/>", model);
    ASSERT_EQ(WorldValues().lodDistance[0], 70.0f);
    const struct {
        double d2;
        int level;
    } cases[] = {{0, 0}, {4899, 0}, {4900, 1}, {19599, 1}, {19600, 2}, {62499, 2}, {62500, 3}, {1e12, 3}};
    for (const auto& c : cases) {
        model->levels.clear();
        FXScene().worldTime += 1.0;
        EXPECT_EQ(instance->Draw(c.d2, false), S_OK);
        EXPECT_EQ(model->levels, std::vector<int>{c.level}) << c.d2;
        EXPECT_EQ(instance->mLastDrawTime, FXScene().worldTime);
    }
    model->levels.clear();
    instance->DrawLod(2);
    instance->Draw(0, true);
    EXPECT_EQ(model->levels, (std::vector<int>{2, 0}));
    CModelInstance bare;
    EXPECT_EQ(bare.Draw(0, false), 0);
    EXPECT_EQ(bare.Update(Matrix4::Identity), 0);
}

TEST_F(ModelInstanceTest, SystemsFromTheEntries) {
    auto instance = Instance(
        "<MODEL model=\"battle_tank\" death=\"1\"><PS_SET>"
        "<PS_SET pos=\"exhaust\" aim=\"$UP\" par=\"Engine\" template=\"smoke\"><ON event=\"Stop\" handler=\"Start\"/>"
        "<ON event=\"Engine\" handler=\"Start\"/></PS_SET>"
        "<PS_SET pos=\"track_left\" pos1=\"track_left_end\" aim=\"$UP\" par=\"Track\" template=\"dust\">"
        "<ON event=\"Dust\" handler=\"Dust\"/><ON event=\"AutoStart\" handler=\"x\"/></PS_SET>"
        "<PS_SET pos=\"muzzle\" aim=\"turret\" par=\"Turret\" template=\"fire\"><ON event=\"Shot\" handler=\"Start\"/>"
        "</PS_SET>"
        "<PS_SET pos=\"no_frame\" aim=\"$UP\" template=\"smoke\"/>"
        "<PS_SET pos=\"exhaust\" aim=\"no_frame\" template=\"smoke\"/>"
        "<PS_SET pos=\"exhaust\" aim=\"$UP\" par=\"Wheels\" template=\"smoke\"><ON event=\"Idle\" handler=\"Stop\"/>"
        "</PS_SET></PS_SET></MODEL>");
    // The two entries whose frames the level-3 mesh lacks get no system.
    ASSERT_EQ(systems.size(), 4u);
    ASSERT_EQ(instance->mSystems.size(), 4u);
    AVehicleModel* model = instance->getAModel();
    RecordingSystem* exhaust = systems[0];
    EXPECT_EQ(exhaust->data, FakeTemplate(1));
    EXPECT_EQ(exhaust->pos, &model->FindFrame(3, String(u"exhaust"))->combined);
    EXPECT_EQ(exhaust->aim, nullptr);
    EXPECT_EQ(exhaust->second, nullptr);
    EXPECT_EQ(exhaust->direction, Vector3(0, 0, 1));
    EXPECT_EQ(exhaust->part, 4);
    RecordingSystem* dust = systems[1];
    EXPECT_EQ(dust->part, 3);
    EXPECT_EQ(dust->track, 1);
    EXPECT_EQ(dust->random, 1);
    EXPECT_EQ(dust->second, &model->FindFrame(3, String(u"track_left_end"))->combined);
    RecordingSystem* muzzle = systems[2];
    EXPECT_EQ(muzzle->part, 1);
    EXPECT_EQ(muzzle->aim, &model->FindFrame(3, String(u"turret"))->combined);
    EXPECT_EQ(systems[3]->part, 0);
    EXPECT_EQ(instance->mEventLists[CModelInstance::Stop].size(), 1u);
    EXPECT_EQ(instance->mEventLists[CModelInstance::EngineDamage].size(), 1u);
    EXPECT_TRUE(instance->mEventLists[CModelInstance::Idle].empty());  // handler "Stop" joins nothing
    EXPECT_EQ(instance->mAutoStartSystems.size(), 1u);
    ASSERT_EQ(instance->mShotSystems.size(), 1u);
    EXPECT_EQ(instance->mShotSystems[0].system, muzzle);

    instance->StartParticleSystems();
    EXPECT_EQ(dust->fired.size(), 1u);
    EXPECT_EQ(dust->sounds, 1);

    // The engine's state list is refreshed every frame and re-fired every 0.08 s.
    EXPECT_EQ(instance->mEngineState, CModelInstance::Stop);
    for (int i = 0; i < 10; ++i) {
        instance->Update(Matrix4::Identity);
        FXScene().worldTime += 0.05;
    }
    EXPECT_EQ(exhaust->fired.size(), 5u);
    instance->SetEngineState(7);
    EXPECT_EQ(instance->mEngineState, CModelInstance::Stop);
    instance->SetEngineState(CModelInstance::Working);
    EXPECT_EQ(instance->mEngineState, CModelInstance::Working);

    // Destroyed: every system finished and handed back.
    instance.reset();
    EXPECT_EQ(released.size(), 4u);
    for (const auto& s : released)
        EXPECT_TRUE(static_cast<RecordingSystem*>(s.get())->finished);
}

// A hit fires only the nearest system of its kind and part; not after a second without drawing.
TEST_F(ModelInstanceTest, Hits) {
    const std::string impact = "<ON event=\"Pierce\" handler=\"Start\"/><ON event=\"Explo\" handler=\"Start\"/>";
    auto instance = Instance(
        "<MODEL model=\"battle_tank\" death=\"1\"><PS_SET>"
        "<PS_SET pos=\"crew_01\" aim=\"$UP\" par=\"Corps\" template=\"smoke\">" + impact + "</PS_SET>"
        "<PS_SET pos=\"passenger_02\" aim=\"$UP\" par=\"Corps\" template=\"smoke\">" + impact + "</PS_SET>"
        "<PS_SET pos=\"crew_01\" aim=\"$UP\" par=\"Turret\" template=\"smoke\">" + impact + "</PS_SET>"
        "</PS_SET></MODEL>");
    ASSERT_EQ(systems.size(), 3u);
    instance->Update(Matrix4::Identity);
    const Vector3 crew = instance->getAModel()->FindFrame(3, String(u"crew_01"))->combined.GetTranslation();

    instance->Draw(0, false);
    FXScene().worldTime += 1.5;
    instance->SetHitEvent(0, 2, Point2d{crew.x, crew.y});
    EXPECT_FALSE(instance->mHitPending);
    instance->Update(Matrix4::Identity);
    for (RecordingSystem* s : systems)
        EXPECT_TRUE(s->fired.empty());

    instance->Draw(0, false);
    FXScene().worldTime += 0.5;
    instance->SetHitEvent(0, 2, Point2d{crew.x + 0.1, crew.y});
    EXPECT_TRUE(instance->mHitPending);
    instance->Update(Matrix4::Identity);
    EXPECT_FALSE(instance->mHitPending);
    EXPECT_EQ(systems[0]->fired.size(), 1u);
    EXPECT_EQ(systems[0]->sounds, 1);
    EXPECT_TRUE(systems[1]->fired.empty());
    EXPECT_TRUE(systems[2]->fired.empty());  // another part

    instance->SetHitEvent(1, 2, Point2d{crew.x, crew.y});  // no "Hollow" list
    instance->Update(Matrix4::Identity);
    EXPECT_EQ(systems[0]->fired.size(), 1u);
    instance->SetHitEvent(5, 2, Point2d{crew.x, crew.y});
    EXPECT_FALSE(instance->mHitPending);
}

// A damage flag held for one second of world time fires about ten times,
// each at a slightly different point.
TEST_F(ModelInstanceTest, DamageEffects) {
    auto instance = Instance("<MODEL model=\"battle_tank\" death=\"1\"><PS_SET>"
                             "<PS_SET pos=\"engine\" aim=\"$UP\" par=\"Engine\" template=\"smoke\">"
                             "<ON event=\"Engine\" handler=\"Start\"/></PS_SET></PS_SET></MODEL>");
    ASSERT_EQ(systems.size(), 1u);
    instance->SetEventFlag(0);
    instance->SetEventFlag(7);  // outside the three flags: nothing
    for (int i = 0; i < 50; ++i) {
        instance->Update(Matrix4::Identity);
        FXScene().worldTime += 0.02;
    }
    const std::vector<Vector3>& fired = systems[0]->fired;
    EXPECT_GE(fired.size(), 9u);
    EXPECT_LE(fired.size(), 11u);
    const Vector3 engine = instance->getAModel()->FindFrame(3, String(u"engine"))->combined.GetTranslation();
    for (size_t i = 0; i < fired.size(); ++i) {
        EXPECT_LE(std::fabs(fired[i].x - engine.x), 0.25f);
        EXPECT_LE(std::fabs(fired[i].z - engine.z), 0.25f);
        if (i > 0) {
            EXPECT_NE(fired[i], fired[i - 1]);
        }
    }
    instance->ClearEventFlag(0);
    const size_t before = fired.size();
    for (int i = 0; i < 10; ++i) {
        instance->Update(Matrix4::Identity);
        FXScene().worldTime += 0.05;
    }
    EXPECT_EQ(fired.size(), before);
}

// fire_rocket_1 and fire_rocket_3 (with _dir frames) give points 0 and 1;
// shots for slots the model lacks are ignored; the tracer follows the shot curve.
TEST_F(ModelInstanceTest, RocketPointsAndShots) {
    auto instance = Instance("<MODEL model=\"rockets\" death=\"1\"/>");
    AVehicleModel* model = instance->getAModel();
    ASSERT_EQ(instance->mRocketPointCount, 2);
    EXPECT_EQ(instance->mRocketPoints[0], &model->FindFrame(3, String(u"fire_rocket_1"))->combined);
    EXPECT_EQ(instance->mRocketDirs[0], &model->FindFrame(3, String(u"fire_rocket_1_dir"))->combined);
    EXPECT_EQ(instance->mRocketPoints[1], &model->FindFrame(3, String(u"fire_rocket_3"))->combined);

    instance->QueueShot(2, Vector3(1, 2, 3), 5.0);
    instance->QueueShot(-1, Vector3(1, 2, 3), 5.0);
    for (const auto& slot : instance->mShotSlots)
        EXPECT_EQ(slot.pending, 0);

    // From rocket point 1: the mesh's quarter turn puts it at (0, 1, 1) and
    // its direction frame at (0, 2, 2).
    instance->QueueShot(0, Vector3(0, 21, 1), 104.0);
    FXScene().shadowMode = 1;  // the shadow pass consumes nothing
    instance->Update(Matrix4::Identity);
    EXPECT_EQ(instance->mShotSlots[0].pending, 1);
    EXPECT_TRUE(gTracers.empty());
    FXScene().shadowMode = 0;
    instance->Update(Matrix4::Identity);
    EXPECT_EQ(instance->mShotSlots[0].pending, 0);
    ASSERT_EQ(gTracers.size(), 1u);
    const CTracer& t = *gTracers.back();
    const float expected[4][3] = {{0, 1, 1}, {0, 5.80833f, 5.80833f}, {0, 14.2f, 5.80833f}, {0, 21, 1}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(t.mPoints[i][k], expected[i][k], 1e-4) << i << " " << k;
    EXPECT_EQ(t.mStartTime, 100.0);

    // Left-overs leave from the ground point at 45 degrees: S (0, 0, 0), T (30, 40, 0).
    instance->QueueShot(1, Vector3(30, 40, 0), 104.0);
    instance->FireQueuedShots(Point2d{0, 0});
    ASSERT_EQ(gTracers.size(), 2u);
    const CTracer& g = *gTracers.back();
    const float ground[4][3] = {{0, 0, 0}, {7.21249f, 9.61665f, 12.0208f}, {19.8f, 26.4f, 12.0208f}, {30, 40, 0}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(g.mPoints[i][k], ground[i][k], 1e-4) << i << " " << k;
    instance->FireQueuedShots(Point2d{0, 0});
    EXPECT_EQ(gTracers.size(), 2u);  // nothing pending any more
}

// Instances of one model bind the frames the model resolved once; a model
// whose level-3 mesh changes resolves them again.
TEST_F(ModelInstanceTest, InstancesShareTheFramesTheirModelResolved) {
    auto first = Instance("<MODEL model=\"rockets\" death=\"1\"><PS_SET>"
                          "<PS_SET pos=\"fire_rocket_3\" aim=\"fire_rocket_3_dir\" template=\"smoke\">"
                          "<ON event=\"Shot\" handler=\"Start\"/></PS_SET></PS_SET></MODEL>");
    AVehicleModel* model = first->getAModel();
    const auto table = model->GetInstanceFrames();
    EXPECT_EQ(model->GetInstanceFrames(), table);
    ASSERT_EQ(table->rockets.size(), 2u);
    ASSERT_EQ(table->entries.size(), 1u);

    CModelInstance second;
    second.SetModel(first->mModel);
    ASSERT_EQ(second.mRocketPointCount, 2);
    EXPECT_EQ(second.mRocketPoints, first->mRocketPoints);
    EXPECT_EQ(second.mRocketDirs, first->mRocketDirs);
    EXPECT_EQ(second.mShotSlots.size(), 2u);
    ASSERT_EQ(second.mShotSystems.size(), 1u);
    EXPECT_NE(second.mShotSystems[0].system, first->mShotSystems[0].system);  // its own system

    CSkinnedMesh* const mesh = model->mMeshLods[3];
    model->mMeshLods[3] = nullptr;
    CModelInstance bare;
    bare.SetModel(first->mModel);
    EXPECT_EQ(bare.mRocketPointCount, 0);
    EXPECT_TRUE(bare.mShotSlots.empty());
    EXPECT_TRUE(bare.mSystems.empty());
    model->mMeshLods[3] = mesh;
}

// A shot from a rocket point fires the shot list's system of the same number.
TEST_F(ModelInstanceTest, ShotSystems) {
    auto instance = Instance("<MODEL model=\"rockets\" death=\"1\"><PS_SET>"
                             "<PS_SET pos=\"fire_rocket_1\" aim=\"fire_rocket_1_dir\" template=\"smoke\">"
                             "<ON event=\"Shot\" handler=\"Start\"/></PS_SET>"
                             "<PS_SET pos=\"fire_rocket_3\" aim=\"fire_rocket_3_dir\" template=\"smoke\">"
                             "<ON event=\"Shot\" handler=\"Start\"/></PS_SET></PS_SET></MODEL>");
    ASSERT_EQ(instance->mShotSystems.size(), 2u);
    instance->QueueShot(1, Vector3(0, -20, 1), 104.0);
    instance->Update(Matrix4::Identity);
    EXPECT_TRUE(systems[0]->fired.empty());
    ASSERT_EQ(systems[1]->fired.size(), 1u);
    EXPECT_EQ(systems[1]->fired[0], instance->mRocketPoints[1]->GetTranslation());
}

// On a slope rising along x: the tilt follows the slope, the heading turns
// about the vertical, and the vehicle stands at the ground height.
TEST_F(ModelInstanceTest, PlaceOnGround) {
    CTerrainMesh ground;
    ASSERT_TRUE(ground.AllocSamples(64));
    for (int j = 0; j <= 64; ++j)
        for (int i = 0; i <= 64; ++i)
            ground.GetSamples()[size_t(j) * 65 + size_t(i)] = int16_t(i);  // height x / 4
    ASSERT_TRUE(ground.Init(nullptr, 64, 64, 4.0f, 65535.0f));
    CModelInstance::sTerrain = &ground;

    CModelInstance instance;
    Unit unit;
    unit.at = Point2d{100, 100};
    const float k = 1.0f / std::sqrt(1.0f + 0.0625f);
    const struct {
        float heading;
        Vector3 x, y;  // the images of the unit's own x and y axes
    } cases[] = {
        {0.0f, Vector3(k, 0, 0.25f * k), Vector3(0, 1, 0)},
        {1.5707963f, Vector3(0, 1, 0), Vector3(-k, 0, -0.25f * k)},
    };
    for (const auto& c : cases) {
        unit.heading = c.heading;
        const Matrix4* m = instance.PlaceOnGround(unit, unit.at);
        ASSERT_EQ(m, &instance.mWorldMatrix);
        const Vector3 up(m->m[2][0], m->m[2][1], m->m[2][2]);
        EXPECT_NEAR(up.x, -0.25f * k, 1e-5);
        EXPECT_NEAR(up.y, 0.0f, 1e-5);
        EXPECT_NEAR(up.z, k, 1e-5);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(m->m[0][i], (&c.x.x)[i], 1e-5) << c.heading;
            EXPECT_NEAR(m->m[1][i], (&c.y.x)[i], 1e-5) << c.heading;
        }
        EXPECT_NEAR(m->GetTranslation().x, 100.0f, 1e-5);
        EXPECT_NEAR(m->GetTranslation().y, 100.0f, 1e-5);
        EXPECT_NEAR(m->GetTranslation().z, 25.0f, 1e-4);
    }
    // Without any terrain: level, at height 0.
    CModelInstance::sTerrain = nullptr;
    const Matrix4* flat = instance.PlaceOnGround(unit, Point2d{3, 4});
    EXPECT_NEAR(flat->m[2][2], 1.0f, 1e-6);
    EXPECT_EQ(flat->GetTranslation(), Vector3(3, 4, 0));
}

TEST_F(ModelInstanceTest, PoolBindsInstancesThatKeepTheirModel) {
    Describe("battle_tank", ReadFile(fs::path(TEST_DATA_DIR) / "Assets" / "Models" / "battle_tank.xml"));
    std::unique_ptr<CModelInstance> a(pool->CreateModelInstance(String(u"battle_tank"), 1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Count(MainLog(), "CreateModelInstance: battle_tank\n"), 1u);
    std::unique_ptr<CModelInstance> b(pool->CreateModelInstance(String(u"battle_tank"), 4));
    EXPECT_EQ(a->getAModel(), b->getAModel());  // cached by name whatever the kind
    EXPECT_EQ(dynamic_cast<APlaneModel*>(a->getAModel()), nullptr);
    EXPECT_EQ(a->getAModel()->mCrewPoints.size(), 3u);
    EXPECT_EQ(Count(MainLog(), "CreateModelInstance: battle_tank\n"), 1u);
    EXPECT_FALSE(systems.empty());  // the sample description's effects

    pool->ClearModels();  // as after every resource map
    EXPECT_EQ(a->mModel.use_count(), 2);
    a->Update(Matrix4::Identity);
    a->Draw(0, false);
    std::unique_ptr<CModelInstance> c(pool->CreateModelInstance(String(u"battle_tank"), 1));
    EXPECT_NE(c->getAModel(), a->getAModel());  // a fresh model; the old one lives on for a and b

    EXPECT_EQ(pool->CreateModelInstance(String(u"no_such_type"), 1), nullptr);
    EXPECT_EQ(Count(MainLog(), "CreateModelInstance: no_such_type\n"), 1u);
}

// With the particle manager of the sample tree and no recording hooks, the
// instance drives real launchers.
TEST_F(ModelInstanceTest, RealLaunchers) {
    ModelServices() = ModelServiceHooks();
    Write("particles.xml", ReadFile(fs::path(TEST_DATA_DIR) / "Assets" / "particles.xml"));
    ASSERT_NE(InstallParticleManager(), nullptr);
    Describe("battle_tank", ReadFile(fs::path(TEST_DATA_DIR) / "Assets" / "Models" / "battle_tank.xml"));
    {
        std::unique_ptr<CModelInstance> instance(pool->CreateModelInstance(String(u"battle_tank"), 1));
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->getAModel()->mBoomTemplate,
                  GetPSTemplate(GetParticleManager(), String(u"object_destroyed")));
        ASSERT_FALSE(instance->mSystems.empty());
        instance->SetEventFlag(0);
        instance->SetEngineState(CModelInstance::Working);
        instance->Draw(0, false);
        instance->Update(Matrix4::Identity);
        instance->SetHitEvent(0, 1, Point2d{0, 0});
        instance->Update(Matrix4::Identity);
        instance->StartParticleSystems();
        EXPECT_GT(GetParticleManager()->GetPool().GetUsedCount(), 0);
    }
    ReleaseParticleManager();
}

// The bones belong to the meshes, which levels (1 and 2 share one here) and
// models (two types made from one mesh) share: a tank drawn after another
// shows its own turret, not the one drawn last.
TEST_F(ModelInstanceTest, TwoTanksKeepTheirOwnTurretsOnSharedBones) {
    CSkinnedMesh::sEffect = nullptr;
    const std::string tank = ReadFile(fs::path(TEST_DATA_DIR) / "Assets" / "Models" / "battle_tank.xml");
    for (const char* type : {"battle_tank", "tank_a", "tank_b"})
        Describe(type, tank);
    GfxDevice* d = device->GetDevice();
    TopView(12.0f);
    // One tank with its turret turned by yaw, drawn at a level.
    auto picture = [&](CModelInstance& instance, int level, float yaw) {
        AVehicleModel* model = instance.getAModel();
        EXPECT_NE(model->mTurret, nullptr);
        model->mTurret->mChannels[CBoneController::RotateY].value = yaw;
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        d->BeginScene();
        EXPECT_EQ(instance.DrawLod(level), S_OK);
        d->EndScene();
        return BackPixels();
    };
    const struct {
        const char* what;
        const char16_t* first;
        const char16_t* second;
        int firstLevel, secondLevel;
    } cases[] = {
        {"one type, levels 1 and 2 on one mesh", u"battle_tank", u"battle_tank", 1, 2},
        {"two types on one mesh, both near", u"tank_a", u"tank_b", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CModelInstance> near(pool->CreateModelInstance(String(c.first), 1));
        std::unique_ptr<CModelInstance> far(pool->CreateModelInstance(String(c.second), 1));
        ASSERT_NE(near, nullptr);
        ASSERT_NE(far, nullptr);
        ASSERT_EQ(near->getAModel()->mMeshLods[c.firstLevel], far->getAModel()->mMeshLods[c.secondLevel]);
        const std::vector<uint32_t> straight = picture(*near, c.firstLevel, 0.0f);
        const std::vector<uint32_t> turned = picture(*far, c.secondLevel, 1.5707963f);
        ASSERT_NE(turned, straight);  // the turret shows its turn
        EXPECT_EQ(picture(*near, c.firstLevel, 0.0f), straight);
        EXPECT_EQ(picture(*far, c.secondLevel, 1.5707963f), turned);
    }
}

// The sample tank through Draw: near shows the full level with its wheels,
// far the reduced level without them.
TEST_F(ModelInstanceTest, NearAndFarInThePicture) {
    CSkinnedMesh::sEffect = nullptr;
    Describe("battle_tank", ReadFile(fs::path(TEST_DATA_DIR) / "Assets" / "Models" / "battle_tank.xml"));
    std::unique_ptr<CModelInstance> instance(pool->CreateModelInstance(String(u"battle_tank"), 1));
    ASSERT_NE(instance, nullptr);
    GfxDevice* d = device->GetDevice();
    TopView(8.0f);  // 8 x 8 units
    // Lit pixels in the two bands beside the hull where the wheels stand out
    // (the quarter turn lays the vehicle's width along the screen's x).
    auto wheelPixels = [&](double d2) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        d->BeginScene();
        instance->Draw(d2, false);
        d->EndScene();
        const std::vector<uint32_t> px = BackPixels();
        int lit = 0, hull = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const float wx = (x + 0.5f) / kSize * 8.0f - 4.0f, wy = (y + 0.5f) / kSize * 8.0f - 4.0f;
                const bool red = (px[size_t(y * kSize + x)] & 0x00FF0000) > 0x00800000;
                if (std::fabs(wx) > 1.3f && std::fabs(wx) < 1.5f && std::fabs(wy) < 1.5f)
                    lit += red ? 1 : 0;
                if (std::fabs(wx) < 1.0f && std::fabs(wy) < 1.5f)
                    hull += red ? 1 : 0;
            }
        EXPECT_GT(hull, 400) << d2;
        return lit;
    };
    EXPECT_GT(wheelPixels(10.0 * 10.0), 40);
    EXPECT_EQ(wheelPixels(300.0 * 300.0), 0);
}

}  // namespace
