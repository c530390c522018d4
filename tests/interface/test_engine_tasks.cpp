// The engine object's worker threads, with a recording listener and a fake
// level back end in place of the editor manager.

#include <cstring>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/interface/EngineStrings.h"
#include "Engine/interface/SingletonManager.h"
#include "InterfaceTestEnv.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"
#include "tests/support/RequireGfx.h"

using namespace itest;

namespace {

// A level back end that reports like the editor manager and records calls.
class FakeTasks : public ALevelTasks {
public:
    // The fixture keeps this record while the engine owns the FakeTasks, so a test can still set
    // results and read calls after handing the back end over. Only calls is guarded by lock. The
    // results, canSave and gate are plain fields, so set them before the task that reads them is
    // started.
    struct Shared {
        std::mutex lock;
        std::vector<std::string> calls;
        HRESULT newResult = S_OK, loadResult = S_OK, saveResult = S_OK;
        bool canSave = true;
        // Atomic because Run changes it on a worker thread while another thread may be asking
        // LevelLoaded.
        std::atomic<bool> loaded{false};
        // Null lets Run go straight through. When set, the worker stops in Run until the test
        // opens the gate. The pointer does not own the gate, so it must be cleared before the gate
        // goes out of scope.
        Gate* gate = nullptr;
        void Add(std::string c) {
            std::lock_guard<std::mutex> l(lock);
            calls.push_back(std::move(c));
        }
    };
    // Keeps a reference, so the Shared record must outlive this object. The fixture sees to that
    // by declaring shared before engine, which is then destroyed first.
    explicit FakeTasks(Shared& s) : mS(s) {}

    // Sends one BeginProgress and no steps. The start-up test looks for exactly this report just
    // before the final OnTaskDone.
    void LoadEditorResources(CEngineListener* listener) override {
        mS.Add("LoadEditorResources");
        if (listener)
            listener->BeginProgress(EngineText(kTextLoadingResources), 100);
    }
    // Passes replaces as true: a level created with success counts as loaded even when none was
    // loaded before.
    EngineTaskResult NewLevel(LevelInfo* info, CEngineListener* listener) override {
        return Run("NewLevel " + WideToUtf8(info->name), kTextLevelCreation, mS.newResult, listener, true);
    }
    EngineTaskResult LoadLevel(LevelInfo* info, CEngineListener* listener) override {
        return Run("LoadLevel " + WideToUtf8(info->name), kTextLevelLoading, mS.loadResult, listener, true);
    }
    // The sink callback is left unused, so no level file is written here. With replaces false, a
    // successful save puts the loaded flag back to what it was and does not claim a level that was
    // not there.
    EngineTaskResult SaveLevel(const LevelInfo& info, CEngineListener* listener,
                               const std::function<bool(const ALevelFileSink&)>&) override {
        return Run("SaveLevel " + WideToUtf8(info.name), kTextSavingLevel, mS.saveResult, listener, false);
    }
    bool CanSaveLevel(const LevelInfo& info) override {
        mS.Add("CanSaveLevel " + WideToUtf8(info.name));
        return mS.canSave;
    }
    bool LevelLoaded() override { return mS.loaded.load(); }

private:
    // Common body of the three level tasks. The call is recorded first, then progress is reported,
    // the loaded flag goes down, the gate is waited for, and the outcome decides the flag at the
    // end. A null listener only drops the reports.
    EngineTaskResult Run(std::string call, int32_t title, HRESULT hr, CEngineListener* listener, bool replaces) {
        mS.Add(std::move(call));
        if (listener) {
            listener->BeginProgress(EngineText(title), 100);
            listener->StepProgress(50, 100);
        }
        // While the work runs no level may be edited; a failed task leaves
        // the level open before as it was.
        const bool was = mS.loaded.exchange(false);
        // The wait comes after the progress reports and the cleared flag, so a test holding the
        // gate sees the engine in the middle of a task.
        if (mS.gate)
            mS.gate->Wait();
        // The task field is not filled in here, yet the tests expect the right task in the
        // listener's result, so it has to be set by the caller of the back end.
        EngineTaskResult r;
        r.result = hr;
        if (hr < 0) {
            const char16_t why[] = u"objects";
            // Copies the terminator too: seven letters and the zero are eight char16_t, so sizeof
            // gives 16 bytes.
            std::memcpy(r.detail, why, sizeof(why));
        }
        // Worked through: a create that succeeds with was false gives true; a failed load with was
        // true gives true; a successful save with was false stays false.
        mS.loaded.store(hr >= 0 ? (replaces || was) : was);
        return r;
    }
    Shared& mS;
};

// The zeroed record supplies the terminator, which the copy does not write. The name field takes
// 520 bytes (offsets 8 to 528), or 260 characters, so a name may have at most 259.
LevelInfo MakeInfo(const char16_t* name) {
    LevelInfo info{};
    std::u16string n(name);
    std::copy(n.begin(), n.end(), info.name);
    return info;
}

class EngineTasksTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<CEngineImpl>(&window);
        // Ownership of the back end moves to the engine. From here on the test reaches it only
        // through shared.
        engine->SetLevelTasks(std::make_unique<FakeTasks>(shared));
    }
    // Members are destroyed in reverse order, the listener before the engine. Without this wait a
    // worker still running could report to a listener that is already gone.
    void TearDown() override { engine->WaitForTask(); }

    CMemoryWindow window{64, 48};
    FakeTasks::Shared shared;
    std::unique_ptr<CEngineImpl> engine;
    RecordingListener listener;
};

}  // namespace

TEST_F(EngineTasksTest, EachTaskReportsItsStepsAndItsOutcome) {
    struct Case {
        const char* what;
        EngineTask task;
        HRESULT hr;
        // The number in the last line tells the tasks apart: 1 is create, 2 is load and 3 is save.
        std::vector<std::string> calls;
    } cases[] = {
        {"create", kTaskCreateLevel, S_OK,
         {"BeginProgress Level creation 100", "StepProgress 50 100", "OnTaskDone 1 ok"}},
        {"create fails", kTaskCreateLevel, E_FAIL,
         {"BeginProgress Level creation 100", "StepProgress 50 100", "OnTaskDone 1 failed"}},
        {"load", kTaskLoadLevel, S_OK, {"BeginProgress Level laden 100", "StepProgress 50 100", "OnTaskDone 2 ok"}},
        {"load fails", kTaskLoadLevel, E_INVALIDARG,
         {"BeginProgress Level laden 100", "StepProgress 50 100", "OnTaskDone 2 failed"}},
        {"save", kTaskSaveLevel, S_OK, {"BeginProgress Saving level 100", "StepProgress 50 100", "OnTaskDone 3 ok"}},
        {"save fails", kTaskSaveLevel, E_FAIL,
         {"BeginProgress Saving level 100", "StepProgress 50 100", "OnTaskDone 3 failed"}},
    };
    shared.loaded = true;  // a level to save
    // The rows share one engine and run in order. Failed rows leave the loaded flag as it was, so
    // the save rows at the end still have a level.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listener.Clear();
        // All three results are set, although a row uses just one, and this happens before the
        // start because the worker reads them without a lock.
        shared.newResult = shared.loadResult = shared.saveResult = c.hr;
        const LevelInfo info = MakeInfo(u"alpha");
        const bool started = c.task == kTaskCreateLevel ? engine->CreateLevel(&info, &listener)
                             : c.task == kTaskLoadLevel ? engine->LoadLevel(&info, &listener)
                                                        : engine->SaveLevel(&info, &listener);
        ASSERT_TRUE(started);
        ASSERT_TRUE(listener.WaitDone());
        // OnTaskDone arrives from the task itself, so the task may still count as running when
        // WaitDone returns. The next row would then be refused, hence the second wait.
        engine->WaitForTask();
        EXPECT_EQ(listener.Calls(), c.calls);
        const EngineTaskResult r = listener.Results().at(0);
        EXPECT_EQ(r.task, c.task);
        EXPECT_EQ(r.result, c.hr);
        // The text comes from Run, which writes a detail only for a negative result; success must
        // leave it empty.
        EXPECT_EQ(std::u16string(r.detail), c.hr < 0 ? u"objects" : u"");
    }
}

// The ready flag through the tasks: cleared when a level task starts, set
// at its end exactly when a level can be edited (creation included).
TEST_F(EngineTasksTest, ReadyFlagTable) {
    EXPECT_FALSE(engine->IsReady());  // construction

    // The during value is checked while the gate is closed, the after value once the task has
    // ended. Order matters: the first row creates the level that the two failing rows are expected
    // to keep.
    struct Row {
        const char* what;
        EngineTask task;
        HRESULT hr;
        bool during;
        bool after;
    } rows[] = {
        {"create", kTaskCreateLevel, S_OK, false, true},
        {"load", kTaskLoadLevel, S_OK, false, true},
        {"save", kTaskSaveLevel, S_OK, false, true},
        {"failed save keeps the level", kTaskSaveLevel, E_FAIL, false, true},
        {"failed load keeps the level open before", kTaskLoadLevel, E_FAIL, false, true},
        {"create again", kTaskCreateLevel, S_OK, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Gate rowGate;
        shared.gate = &rowGate;
        shared.newResult = shared.loadResult = shared.saveResult = r.hr;
        listener.Clear();
        const LevelInfo info = MakeInfo(u"beta");
        const bool started = r.task == kTaskCreateLevel ? engine->CreateLevel(&info, &listener)
                             : r.task == kTaskLoadLevel ? engine->LoadLevel(&info, &listener)
                                                        : engine->SaveLevel(&info, &listener);
        ASSERT_TRUE(started);
        // The worker may not have reached Run yet, so the flag has to be down by the time the
        // starting call returns. The closed gate keeps the task from raising it again before this
        // check.
        EXPECT_EQ(engine->IsReady(), r.during);
        rowGate.Open();
        ASSERT_TRUE(listener.WaitDone());
        engine->WaitForTask();
        EXPECT_EQ(engine->IsReady(), r.after);
        // rowGate dies at the end of this pass. The pointer is cleared after WaitForTask, when the
        // worker no longer reads it.
        shared.gate = nullptr;
    }
}

TEST_F(EngineTasksTest, ASecondTaskIsRefusedWhileOneRuns) {
    Gate gate;
    // Holds the load inside Run, so that the four calls below are sure to meet a running task.
    shared.gate = &gate;
    const LevelInfo info = MakeInfo(u"gamma");
    ASSERT_TRUE(engine->LoadLevel(&info, &listener));
    EXPECT_TRUE(engine->TaskRunning());
    const LevelInfo other = MakeInfo(u"delta");
    EXPECT_FALSE(engine->CreateLevel(&other, &listener));
    EXPECT_FALSE(engine->LoadLevel(&other, &listener));
    EXPECT_FALSE(engine->SaveLevel(&other, &listener));
    // Start-up counts as a task like the others and is refused by the same rule.
    EXPECT_FALSE(engine->Start(128, 128, 256, 256));
    gate.Open();
    shared.gate = nullptr;
    ASSERT_TRUE(listener.WaitDone());
    engine->WaitForTask();
    // Only the first task ran, and the refused ones left the record alone.
    std::vector<std::string> calls;
    {
        std::lock_guard<std::mutex> l(shared.lock);
        calls = shared.calls;
    }
    // No "CanSaveLevel delta" in the list either: a save refused for a running task is turned down
    // before the back end is asked.
    EXPECT_EQ(calls, std::vector<std::string>{"LoadLevel gamma"});
    LevelInfo back{};
    engine->GetLevelInfo(&back);
    EXPECT_EQ(std::u16string(back.name), u"gamma");
    // Once it ended, the next one runs.
    EXPECT_TRUE(engine->CreateLevel(&other, &listener));
    // The listener was not cleared after the load, so the create is its second OnTaskDone.
    ASSERT_TRUE(listener.WaitDone(2));
}

TEST_F(EngineTasksTest, CreateLevelCopiesAllButTheEngineSlot) {
    // A record with its engine slot set, from an earlier load.
    LevelInfo first = MakeInfo(u"old");
    // Serves as a recognisable value that is not null. This test compares the pointer and calls
    // nothing through it.
    first.engine = reinterpret_cast<CEngine*>(engine.get());
    // Without a listener there is no OnTaskDone to wait for, so WaitForTask is the way to learn
    // that the load ended.
    ASSERT_TRUE(engine->LoadLevel(&first, nullptr));
    engine->WaitForTask();

    LevelInfo dialog = MakeInfo(u"fresh");
    const std::u16string style = u"summer/town", weather = u"rain", map = u"maps/h.tga";
    std::copy(style.begin(), style.end(), dialog.style);
    std::copy(weather.begin(), weather.end(), dialog.weather);
    std::copy(map.begin(), map.end(), dialog.heightMapPath);
    dialog.mode = 1;
    dialog.sizeIndex = 2;
    dialog.date = LevelDate{1944, 6, 0, 6, 5, 30, 15, 0};
    // Null here and set in the stored record, so the last check can tell the cases apart: a plain
    // copy of everything would give null back.
    dialog.engine = nullptr;
    dialog.players = 3;
    dialog.sides[0] = 0;
    dialog.sides[1] = 1;
    dialog.sides[2] = 1;
    dialog.newFormat = 1;
    ASSERT_TRUE(engine->CreateLevel(&dialog, &listener));
    ASSERT_TRUE(listener.WaitDone());
    engine->WaitForTask();

    LevelInfo back{};
    engine->GetLevelInfo(&back);
    EXPECT_EQ(std::u16string(back.name), u"fresh");
    EXPECT_EQ(std::u16string(back.style), style);
    EXPECT_EQ(std::u16string(back.weather), weather);
    EXPECT_EQ(std::u16string(back.heightMapPath), map);
    EXPECT_EQ(back.mode, 1);
    EXPECT_EQ(back.sizeIndex, 2);
    // Compares the date as one block of bytes, so a part that was not copied shows up whichever it
    // is.
    EXPECT_EQ(std::memcmp(&back.date, &dialog.date, sizeof(LevelDate)), 0);
    EXPECT_EQ(back.players, 3);
    EXPECT_EQ(back.sides[1], 1);
    EXPECT_EQ(back.sides[2], 1);
    EXPECT_EQ(back.newFormat, 1);
    EXPECT_EQ(back.engine, reinterpret_cast<CEngine*>(engine.get()));  // the previous record's
}

TEST_F(EngineTasksTest, ARefusedSaveStartsNothingAndKeepsTheRecord) {
    shared.loaded = true;
    shared.canSave = false;
    const LevelInfo info = MakeInfo(u"no_editor_file");
    EXPECT_FALSE(engine->SaveLevel(&info, &listener));
    EXPECT_FALSE(engine->TaskRunning());
    LevelInfo back{};
    engine->GetLevelInfo(&back);
    // The engine is new and its record starts zeroed, so this name can only come from the refused
    // call: the record is taken over before the back end says no.
    EXPECT_EQ(std::u16string(back.name), u"no_editor_file");
    // A refused save sends no report at all. A caller that gets false must not wait for
    // OnTaskDone.
    EXPECT_TRUE(listener.Calls().empty());
}

TEST(EngineRecords, OffsetsOfTheSharedRecords) {
    EXPECT_EQ(offsetof(LevelInfo, mode), 0u);
    EXPECT_EQ(offsetof(LevelInfo, sizeIndex), 4u);
    EXPECT_EQ(offsetof(LevelInfo, name), 8u);
    // The four text fields take 520 bytes each, from 8 to 528, 1048, 1568 and 2088.
    EXPECT_EQ(offsetof(LevelInfo, style), 528u);
    EXPECT_EQ(offsetof(LevelInfo, weather), 1048u);
    EXPECT_EQ(offsetof(LevelInfo, heightMapPath), 1568u);
    EXPECT_EQ(offsetof(LevelInfo, date), 2088u);
    EXPECT_EQ(offsetof(LevelInfo, engine), 2104u);
    // On 64 bit the engine slot takes 8 bytes; the fields after it move by 4.
    const size_t grow = sizeof(void*) - 4;
    EXPECT_EQ(offsetof(LevelInfo, players), 2108u + grow);
    EXPECT_EQ(offsetof(LevelInfo, sides), 2112u + grow);
    EXPECT_EQ(offsetof(LevelInfo, newFormat), 2144u + grow);
    // newFormat ends the record: 2144 + 4 = 2148 on 32 bit and 2148 + 4 = 2152 on 64 bit, which is
    // a multiple of 8 and needs no padding at the end.
    EXPECT_EQ(sizeof(LevelInfo), sizeof(void*) == 8 ? 2152u : 2148u);
    EXPECT_EQ(offsetof(StaticObjectParams, damageState), sizeof(void*) * 2);
    EXPECT_EQ(offsetof(StaticObjectParams, position), sizeof(void*) * 2 + 20);
    EXPECT_EQ(sizeof(DecalParams), 16u);
    EXPECT_EQ(sizeof(CoverParams), 8u);
    EXPECT_EQ(sizeof(SoundEmitterInfo), 532u);
    EXPECT_EQ(offsetof(SoundEmitterInfo, soundIndex), 520u);
    EXPECT_EQ(sizeof(TriggerParams), 548u);
    EXPECT_EQ(sizeof(StrategicPointParams), 1572u);
}

TEST(EngineExports, CreateAndDeleteInstance) {
    CMemoryWindow window(16, 16);
    CEngine* engine = ENGINE_CreateInstsnce(&window);
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->IsReady());
    EXPECT_EQ(engine->GetLevelList(), nullptr);
    LevelInfo info;
    // Filled with a pattern so that the zeros checked below must have been written by
    // GetLevelInfo.
    std::memset(&info, 0x5A, sizeof(info));
    engine->GetLevelInfo(&info);
    EXPECT_EQ(info.name[0], 0);  // the record starts zeroed
    EXPECT_EQ(info.engine, nullptr);
    ENGINE_DeleteInstsnce(engine);
}

// ---- the initialisation thread, on the real start-up

class EngineStartTest : public EngineTasksTest {
protected:
    void SetUp() override {
        REQUIRE_GFX();
        PrepareWorkFolder();
        // The hooks are global. They are reset here and in TearDown so that a setting such as
        // noGraphics does not reach another test.
        GetStartupHooks() = StartupHooks{};
        EngineTasksTest::SetUp();
    }
    void TearDown() override {
        // gtest calls TearDown even when SetUp ended early. Then the base SetUp has made no
        // engine, and there is nothing to wait for or shut down.
        if (!engine)
            return;
        EngineTasksTest::TearDown();
        // ShutdownThenStartAgain has already shut the engine down when it gets here, so a repeated
        // Shutdown must be harmless.
        engine->Shutdown();
        GetStartupHooks() = StartupHooks{};
    }
};

TEST_F(EngineStartTest, InitialisationReportsAndTheEditorThreadDraws) {
    // Start takes no listener argument, so it is set beforehand or the first reports would be
    // missed.
    engine->SetListener(&listener);
    ASSERT_TRUE(engine->Start(128, 128, 256, 256));
    EXPECT_FALSE(engine->Start(128, 128, 256, 256));  // one start-up per engine object
    ASSERT_TRUE(listener.WaitDone());
    engine->WaitForTask();
    const auto calls = listener.Calls();
    // Stops the test on a short list, where size() - 3 could wrap round to a huge index.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front(), "EndProgress Initialize");
    EXPECT_EQ(calls[1], "SetStatusText Signal Manager");
    EXPECT_EQ(calls[calls.size() - 3], "EndProgress (null)");
    // Comes from FakeTasks::LoadEditorResources, which places the editor's resources after the
    // managers' start-up and before the outcome.
    EXPECT_EQ(calls[calls.size() - 2], "BeginProgress Loading resources 100");
    EXPECT_EQ(calls.back(), "OnTaskDone 0 ok");
    EXPECT_TRUE(engine->HasDeviceObjects());
    EXPECT_FALSE(engine->IsReady());  // start-up never sets it

    // Every text the listener was given can still be read after the task.
    for (const char16_t* text : listener.Texts())
        EXPECT_GT(std::u16string(text).size(), 0u);

    // The device was made on the initialisation thread; this thread draws.
    GfxDevice* device = CD3dDevice::Instance()->GetDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->BeginScene(), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0), S_OK);
    device->EndScene();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(window.Pixel(10, 10) & 0xFFFFFF, 0x336699u);
    // The last pixel of the 64 by 48 window: together with the one above it shows that the clear
    // reached the far corner. The mask drops the top byte of 0xFF336699.
    EXPECT_EQ(window.Pixel(63, 47) & 0xFFFFFF, 0x336699u);
    device->ReleaseThreadContext();
}

TEST_F(EngineStartTest, AFailedStartUpReportsAndSkipsTheLaterSteps) {
    // Set after SetUp, which resets the hooks, and before Start. Start itself still returns true;
    // the failure arrives through OnTaskDone.
    GetStartupHooks().noGraphics = true;
    engine->SetListener(&listener);
    ASSERT_TRUE(engine->Start(128, 128, 256, 256));
    ASSERT_TRUE(listener.WaitDone());
    engine->WaitForTask();
    const EngineTaskResult r = listener.Results().at(0);
    EXPECT_EQ(r.task, kTaskInitialise);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_EQ(std::u16string(r.detail), u"the start-up of the managers failed");
    std::lock_guard<std::mutex> l(shared.lock);
    EXPECT_TRUE(shared.calls.empty());  // no editor resources
    EXPECT_FALSE(engine->HasDeviceObjects());
}

// A second Start is refused while the engine is up, as the test above shows, but after Shutdown
// the same object can start again.
TEST_F(EngineStartTest, ShutdownThenStartAgain) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        listener.Clear();
        engine->SetListener(&listener);
        ASSERT_TRUE(engine->Start(64, 64, 128, 128));
        ASSERT_TRUE(listener.WaitDone());
        engine->WaitForTask();
        EXPECT_TRUE(listener.Results().at(0).Succeeded());
        engine->Shutdown();
        // The device singleton must be gone after each round, or the next round would begin with
        // the old one.
        EXPECT_EQ(CD3dDevice::Instance(), nullptr);
        EXPECT_FALSE(engine->HasDeviceObjects());
    }
}
