// Launchers, the particle manager with its named systems and save block,
// and our particle file with the shipped samples.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/Config.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/LightManager.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/particles/ParticleEmitters.h"
#include "Engine/particles/ParticleFile.h"
#include "Engine/particles/ParticleManager.h"
#include "platform/os/CrtRand.h"
#include "tests/graphics/test_resource_util.h"

namespace {

std::string MainLog() { return testsupport::ReadLog(testsupport::kMainLog); }

std::unique_ptr<ConfigKey> Parse(const std::string& xml) {
    auto key = std::make_unique<ConfigKey>(String(u"PARTICLES"));
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one. After a bad text the key still goes back to the caller,
    // with the xml in the failure message.
    EXPECT_TRUE(key->loadFromBytes(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), String(u"particles.xml")))
        << xml;
    return key;
}

// A burst template with one explosion emitter.
const char* const kSmallFile = R"(<PARTICLES ground="boom" water="splash" destroy="wreck">
  <TEMPLATE name="default"><EMITTER kind="Explosion" count="4" lifetime="1" P6="2"><SIZE v="1"/></EMITTER></TEMPLATE>
  <TEMPLATE name="boom"><EMITTER kind="Explosion" count="8" lifetime="1" P6="3"><SIZE v="1"/></EMITTER></TEMPLATE>
  <TEMPLATE name="splash"><EMITTER kind="Shoot" count="5" lifetime="1" P6="1"/></TEMPLATE>
  <TEMPLATE name="smoke"><EMITTER kind="Smoke" count="10" lifetime="2" P3="1"/></TEMPLATE>
  <TEMPLATE name="snow"><EMITTER kind="SnowFlake" count="10" lifetime="2"/></TEMPLATE>
  <SYSTEM name="boom" template="boom" flash="1"><SOUND id="bang" threshold="0"/></SYSTEM>
  <SYSTEM name="splash" template="splash"/>
  <SYSTEM name="wreck" template="boom"/>
  <SYSTEM name="smoke" template="smoke"/>
  <SYSTEM name="plain"/>
</PARTICLES>)";

// Gives each test a manager filled with the templates and systems of kSmallFile. The template
// library, the light manager, the world time and the water level are global, so SetUp puts them in
// a known state instead of relying on what an earlier test left.
class Particles : public ::testing::Test {
protected:
    void SetUp() override {
        // Names left by another test would make the reader refuse the same names here, as the
        // library keeps the first.
        GetParticleTemplateLibrary().Clear();
        manager = std::make_unique<CParticleManager>(64, 64);
        auto key = Parse(kSmallFile);
        ParticleFileResult result;
        // Only bang resolves, to number 7; other names get -1, the value for an unknown sound.
        ASSERT_TRUE(ReadParticleFile(*key, GetParticleTemplateLibrary(), manager->GetPSDataTable(),
                                     [](const String& name) { return name == String(u"bang") ? 7 : -1; }, &result));
        EXPECT_EQ(result.refused, 0);
        manager->SetDefaults(result.groundDefault, result.waterDefault, result.destroyDefault);
        lights.ReleaseIndex();
        // Instances started by a test get this as their startTime, so 50 tells a started one from
        // the 0 of one only made.
        FXScene().worldTime = 50.0;
        SetWaterLevel(65.0f);
        logStart = MainLog().size();
    }
    void TearDown() override {
        // The manager goes first, while the templates its descriptions point to still exist.
        manager.reset();
        GetParticleTemplateLibrary().Clear();
        lights.ReleaseIndex();
        FXScene().worldTime = 0.0;
    }
    std::string Log() const { return MainLog().substr(logStart); }
    PSData* Data(const char16_t* name) { return manager->GetPSDataTable().Find(String(name)); }

    std::unique_ptr<CParticleManager> manager;
    CLightManager& lights = GetLightManager();
    size_t logStart = 0;
};

TEST(ParticleSoundChoice, ThresholdsAreLowerBoundsInOrder) {
    const std::vector<PSSound> three = {{10, 0.0f}, {11, 0.5f}, {12, 0.8f}};
    // A draw picks the last sound whose threshold lies strictly below it: 0.6 passes 0 and 0.5 but
    // not 0.8, so sound 11; exactly 0.5 does not pass 0.5, so sound 10; 0 does not even pass 0, so
    // the answer is -1 for silence.
    struct Case {
        float draw;
        int32_t sound;
    } cases[] = {{0.6f, 11}, {0.9f, 12}, {0.0f, -1}, {0.5f, 10}, {1.0f, 12}, {0.0001f, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(CParticleSystem::ChooseSound(three, c.draw), c.sound) << c.draw;
    // One choice plays whatever its threshold; none plays nothing.
    EXPECT_EQ(CParticleSystem::ChooseSound({{4, 0.99f}}, 0.0f), 4);
    EXPECT_EQ(CParticleSystem::ChooseSound({}, 0.5f), -1);
}

TEST_F(Particles, FileFillsTheLibraryAndTable) {
    EXPECT_EQ(GetParticleTemplateLibrary().Count(), 5u);
    EXPECT_EQ(manager->GetPSDataTable().Count(), 5u);
    PSData* boom = Data(u"boom");
    ASSERT_NE(boom, nullptr);
    EXPECT_EQ(boom->flash, 1);
    ASSERT_EQ(boom->sounds.size(), 1u);
    EXPECT_EQ(boom->sounds[0].index, 7);
    EXPECT_EQ(boom->tmpl, GetParticleTemplateLibrary().Find(String(u"boom")));
    // A system that names no template is accepted with a null one; the default template is put in
    // later, by the launcher.
    EXPECT_EQ(Data(u"plain")->tmpl, nullptr);
    EXPECT_EQ(manager->GetGroundDefault(), boom);
    EXPECT_EQ(manager->GetWaterDefault(), Data(u"splash"));
    EXPECT_EQ(manager->GetDestroyDefault(), Data(u"wreck"));
    EXPECT_EQ(GetPSTemplate(manager.get(), String(u"missing")), nullptr);
    EXPECT_NE(Log().find("GetPSData: 'missing' not found\n"), std::string::npos);
    EXPECT_EQ(GetPSTemplate(nullptr, String(u"boom")), nullptr);
}

TEST_F(Particles, FireStartsAnInstanceAndAFlashLight) {
    CParticleSystem launcher(Data(u"boom"), 1.0, manager.get());
    launcher.SetPosition(Vector3(10, 20, 30));
    const uint32_t handle = launcher.Fire(false);
    ASSERT_NE(handle, 0u);
    CParticleInstance* inst = manager->GetPool().Get(handle);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->position, Vector3(10, 20, 30));
    // The launcher's direction replaces the (1, 1, 1) an instance has after a reset; nothing set
    // it here, so (0, 0, 1) is the launcher's own start value.
    EXPECT_EQ(inst->direction, Vector3(0, 0, 1));
    EXPECT_EQ(inst->startTime, 50.0);
    EXPECT_EQ(inst->templateName, String(u"boom"));
    EXPECT_EQ(inst->emitterCount, 1);
    ASSERT_EQ(lights.GetLightCount(), 1);
    const CDynLight* light = lights.GetFirstLight();
    EXPECT_EQ(light->mExpires, 1);
    EXPECT_NEAR(light->mEnd - light->mStart, 0.3, 1e-12);
    EXPECT_EQ(light->mColor[1], 0.8f);
    // The light sits one unit above the launcher: z is 30 + 1.
    EXPECT_EQ(light->mLightPosition[2], 31.0f);
    EXPECT_EQ(light->mLightPosition[3], 1.0f);

    // No flash for a description without one; a template-less description
    // takes "default".
    CParticleSystem plain(Data(u"plain"), 0.0, manager.get());
    ASSERT_NE(plain.mTemplate, nullptr);
    EXPECT_EQ(plain.mTemplate, GetParticleTemplateLibrary().Find(String(u"default")));
    EXPECT_NE(plain.Start(true, 3.0), 0u);
    EXPECT_EQ(lights.GetLightCount(), 1);

    // Each firing starts a new instance.
    EXPECT_NE(launcher.Fire(false), handle);
}

TEST_F(Particles, WithoutATemplateNothingStarts) {
    GetParticleTemplateLibrary().Clear();
    // A local description is used because those in the manager's table still point to templates
    // that have just left the library.
    PSData lonely;
    lonely.name = String(u"lonely");
    CParticleSystem launcher(&lonely, 0.0, manager.get());
    EXPECT_EQ(launcher.mTemplate, nullptr);
    // The constructor reports the missing template, before any firing; the test matches this text,
    // so its wording, number included, has to stay as it is.
    EXPECT_NE(Log().find("psystem(34) : PS template not found"), std::string::npos) << Log();
    EXPECT_EQ(launcher.Fire(true), 0u);
    EXPECT_EQ(manager->GetPool().GetUsedCount(), 0);
}

TEST_F(Particles, AFullPoolStartsNothingAndAddsNoLight) {
    CParticleManager small(2, 4);  // one usable slot
    CParticleSystem launcher(Data(u"boom"), 0.0, &small);
    EXPECT_NE(launcher.Fire(false), 0u);
    EXPECT_EQ(launcher.Fire(false), 0u);
    // The boom system has its flash on, so a count of 1 shows that the light is added only after a
    // slot was obtained.
    EXPECT_EQ(lights.GetLightCount(), 1);
}

TEST_F(Particles, AttachmentsAndEmitPoints) {
    CParticleSystem launcher(Data(u"smoke"), 0.0, manager.get());
    launcher.SetPosition(Vector3(1, 2, 3));
    Vector3 out;
    // Between two points, without the second source: the position.
    launcher.mEmitBetween = 1;
    EXPECT_EQ(launcher.GetEmitPoint(out), Vector3(1, 2, 3));
    launcher.mEmitAtSecond = 1;
    // Even with both flags set there is no second point before attachments are given, so no
    // spreading takes place.
    EXPECT_EQ(launcher.GetEmitPoint(out), Vector3(1, 2, 3));

    Matrix4 pos, second, aim;
    // The translation is in row 3 of the matrix, so pos stands at (10, 0, 0), second at (20, 0, 0)
    // and aim at (10, 5, 0).
    pos.m[3][0] = 10;
    second.m[3][0] = 20;
    aim.m[3][0] = 10;
    aim.m[3][1] = 5;
    launcher.SetAttachments(&aim, &pos, &second);
    // UpdateAttachment takes the points from the matrices and derives the direction from them: aim
    // minus position is (0, 5, 0), normalised to (0, 1, 0).
    EXPECT_EQ(launcher.UpdateAttachment(), 0);
    EXPECT_EQ(launcher.mPosition, Vector3(10, 0, 0));
    EXPECT_EQ(launcher.mSecondPoint, Vector3(20, 0, 0));
    EXPECT_EQ(launcher.mDirection, Vector3(0, 1, 0));
    // Spread between the two points by one draw.
    CrtSrand(9);
    // The same seed is set twice: once to learn the draw the launcher is going to make, and once
    // more so that it really makes it.
    const float e = float(CrtRand()) / 32767.0f;
    CrtSrand(9);
    launcher.GetEmitPoint(out);
    // e weights the first point: e = 0.25 would give 10 * 0.25 + 20 * 0.75 = 17.5.
    EXPECT_NEAR(out.x, 10 * e + 20 * (1 - e), 1e-4);
    // The direction is taken afresh from the emitted point to the aim; for x = 17.5 it would be
    // (-7.5, 5, 0).
    EXPECT_EQ(launcher.mDirection, Vector3(10, 5, 0) - out);  // not normalised
    // With spreading off and the second source still on, the second point itself comes back.
    launcher.mEmitBetween = 0;
    EXPECT_EQ(launcher.GetEmitPoint(out), Vector3(20, 0, 0));
}

TEST_F(Particles, ImpactsAtTheWaterLevel) {
    // ground and water are system names, tmpl is the template expected and placedZ the expected
    // height. The fixture sets the level to 65: an impact with z <= 65 takes the water system and
    // is placed at 65, a higher one takes the ground system and keeps its z. A name not in the
    // table falls back to the manager's default for that case.
    struct Case {
        float z;
        const char16_t* ground;
        const char16_t* water;
        const char* tmpl;
        float placedZ;
    } cases[] = {
        {65.0f, u"boom", u"splash", "splash", 65.0f},  // exactly at the level: water
        {66.0f, u"boom", u"splash", "boom", 66.0f},
        {10.0f, u"boom", u"splash", "splash", 65.0f},  // below: placed on the water
        {80.0f, u"nothing", u"splash", "boom", 80.0f}, // the ground default
        {20.0f, u"boom", u"nothing", "splash", 65.0f}, // the water default
    };
    for (const Case& c : cases) {
        const uint32_t handle = manager->SpawnImpact(String(c.ground), String(c.water), Vector3(5, 6, c.z));
        CParticleInstance* inst = manager->GetPool().Get(handle);
        ASSERT_NE(inst, nullptr) << c.z;
        EXPECT_EQ(inst->templateName.ToUtf8(), c.tmpl) << c.z;
        EXPECT_EQ(inst->position, Vector3(5, 6, c.placedZ));
    }
    // Without descriptions or defaults: the log line and nothing else.
    CParticleManager bare(8, 8);
    const uint16_t used = bare.GetPool().GetUsedCount();
    EXPECT_EQ(bare.SpawnImpact(String(u"a"), String(u"b"), Vector3(0, 0, 100)), 0u);
    EXPECT_EQ(bare.GetPool().GetUsedCount(), used);
    EXPECT_NE(Log().find("Ground_Explosion not found\n"), std::string::npos);
}

TEST_F(Particles, SpawnAtFiresTheDestroyedDefaultOnce) {
    manager->SpawnAt(Vector3(1, 1, 1));
    EXPECT_EQ(manager->GetPool().GetUsedCount(), 1);
    CParticleManager bare(8, 8);
    bare.SpawnAt(Vector3(1, 1, 1));
    EXPECT_EQ(bare.GetPool().GetUsedCount(), 0);
    EXPECT_NE(Log().find("SpawnAt: no particle system for destroyed objects"), std::string::npos);
}

TEST_F(Particles, NamedSystems) {
    EXPECT_EQ(manager->AddNamed(String(u"smoke"), String(u"chimney"), Vector3(1, 2, 3)), 1);
    const uint32_t first = manager->GetNamed().at(String(u"chimney"));
    CParticleInstance* a = manager->GetPool().Get(first);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->direction, Vector3(0, 0, 1));
    EXPECT_EQ(a->emitters[0]->mStopped, 0);

    // Again under the same name: the first is stopped, the name holds the second.
    EXPECT_EQ(manager->AddNamed(String(u"smoke"), String(u"chimney"), Vector3(4, 5, 6)), 1);
    const uint32_t second = manager->GetNamed().at(String(u"chimney"));
    EXPECT_NE(second, first);
    // Replacing only stops the old emitters. The instance keeps its slot in the pool, so the
    // pointer can still be read.
    EXPECT_EQ(a->emitters[0]->mStopped, 1);
    EXPECT_EQ(manager->GetNamed().size(), 1u);

    // An unknown name stops nothing; a missing description makes nothing.
    EXPECT_EQ(manager->StopNamed(String(u"nobody")), 1);
    EXPECT_EQ(manager->GetNamed().size(), 1u);
    const uint16_t used = manager->GetPool().GetUsedCount();
    // The result is 1 here too, so it does not tell whether a system was made; the used count and
    // the stored handle do.
    EXPECT_EQ(manager->AddNamed(String(u"missing"), String(u"chimney"), Vector3()), 1);
    EXPECT_EQ(manager->GetPool().GetUsedCount(), used);
    EXPECT_EQ(manager->GetNamed().at(String(u"chimney")), second);

    EXPECT_EQ(manager->StopNamed(String(u"chimney")), 1);
    EXPECT_TRUE(manager->GetNamed().empty());
    // The name is gone, but the stopped instance stays in the pool under its handle.
    EXPECT_EQ(manager->GetPool().Get(second)->emitters[0]->mStopped, 1);

    manager->AddNamed(String(u"smoke"), String(u"a"), Vector3());
    manager->AddNamed(String(u"boom"), String(u"b"), Vector3());
    EXPECT_EQ(manager->ClearNamed(), 1);
    EXPECT_TRUE(manager->GetNamed().empty());
}

TEST_F(Particles, ResetMakesTheWeatherAndStalesTheHandles) {
    manager->AddNamed(String(u"smoke"), String(u"a"), Vector3());
    manager->AddTracked(TrackedFlight{});
    // A null entry is enough to make the draw list non-empty; Reset has to empty the list without
    // following it.
    manager->DrawList().push_back(nullptr);
    manager->Reset();
    EXPECT_TRUE(manager->DrawList().empty());
    EXPECT_TRUE(manager->GetTracked().empty());
    CParticleInstance* snow = manager->GetPool().Get(manager->GetSnowHandle());
    ASSERT_NE(snow, nullptr);
    EXPECT_EQ(snow->templateName, String(u"snow"));
    EXPECT_EQ(snow->startTime, 0.0);  // made, not started
    EXPECT_EQ(manager->GetRainHandle(), 0u);  // no "rain" template here
    // Named entries are left, but stale: the save block counts none.
    EXPECT_EQ(manager->GetNamed().size(), 1u);
    // The pool refuses handles from before its reset, so Save leaves the entry out and writes only
    // the four-byte count, 0.
    CSaveBuffer buffer;
    ASSERT_TRUE(manager->Save(buffer));
    ASSERT_EQ(buffer.GetSize(), 4u);
    EXPECT_EQ(buffer.GetData()[0], 0);
}

TEST_F(Particles, SaveAndLoadTheNamedBlock) {
    manager->AddNamed(String(u"smoke"), String(u"north"), Vector3(1, 2, 3));
    manager->AddNamed(String(u"boom"), String(u"south"), Vector3(4, 5, 6));
    CSaveBuffer out;
    ASSERT_TRUE(manager->Save(out));

    CParticleManager other(64, 8);
    CSaveBuffer in;
    ASSERT_TRUE(in.Assign(out.GetData(), out.GetSize()));
    ASSERT_TRUE(other.Load(in));
    EXPECT_EQ(in.Remaining(), 0u);
    ASSERT_EQ(other.GetNamed().size(), 2u);
    CParticleInstance* north = other.GetPool().Get(other.GetNamed().at(String(u"north")));
    ASSERT_NE(north, nullptr);
    EXPECT_EQ(north->templateName, String(u"smoke"));
    EXPECT_EQ(north->position, Vector3(1, 2, 3));
    // The start time is the world time at loading, as the block holds only the template name, the
    // name and the position of each system.
    EXPECT_EQ(north->startTime, 50.0);
    EXPECT_EQ(north->direction, Vector3(1, 1, 1));  // loaded systems keep the reset direction
    CSaveBuffer again;
    ASSERT_TRUE(other.Save(again));
    EXPECT_EQ(std::vector<uint8_t>(again.GetData(), again.GetData() + again.GetSize()),
              std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()));
}

// A named-system block written by hand.
std::vector<uint8_t> Block(uint32_t count, const std::vector<std::pair<std::u16string, std::u16string>>& records) {
    // A block is a count, then for each record the template name, the system name and three
    // floats. The layout has to match what Load reads, or the tests below would fail for the wrong
    // reason.
    CSaveBuffer b;
    b.Write4(count);
    float z = 0;
    for (const auto& [tmpl, name] : records) {
        b.WriteString(String(tmpl));
        b.WriteString(String(name));
        b.Write12(1.0f, 2.0f, z += 1);
    }
    return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetSize());
}

TEST_F(Particles, LoadSkipsMissingTemplatesAndStopsAtTheEnd) {
    // The library has no template called gone; its record is skipped and Load still returns true,
    // so a missing template does not cost the other systems.
    const std::vector<uint8_t> block = Block(3, {{u"smoke", u"one"}, {u"gone", u"two"}, {u"boom", u"three"}});
    CSaveBuffer in;
    ASSERT_TRUE(in.Assign(block.data(), uint32_t(block.size())));
    manager->AddNamed(String(u"smoke"), String(u"old"), Vector3());
    ASSERT_TRUE(manager->Load(in));
    EXPECT_EQ(in.Remaining(), 0u);  // the skipped record was consumed
    EXPECT_EQ(manager->GetNamed().size(), 2u);
    EXPECT_EQ(manager->GetNamed().count(String(u"two")), 0u);
    EXPECT_EQ(manager->GetNamed().count(String(u"old")), 0u);  // cleared first

    // Cut inside the second record: false, the first kept.
    const std::vector<uint8_t> two = Block(2, {{u"smoke", u"one"}, {u"boom", u"three"}});
    CSaveBuffer cut;
    // Each record ends in 12 bytes of position. With 5 cut off, 7 remain for the last one, so its
    // names can be read but its place cannot, and it is not made.
    ASSERT_TRUE(cut.Assign(two.data(), uint32_t(two.size() - 5)));
    EXPECT_FALSE(manager->Load(cut));
    EXPECT_EQ(manager->GetNamed().size(), 1u);
    EXPECT_EQ(manager->GetNamed().count(String(u"one")), 1u);

    // A count the bytes cannot hold fails before anything is made.
    const std::vector<uint8_t> lying = Block(0x7FFFFFFF, {{u"smoke", u"one"}});
    CSaveBuffer big;
    ASSERT_TRUE(big.Assign(lying.data(), uint32_t(lying.size())));
    // The count promises 0x7FFFFFFF records and the bytes hold one. An unchanged pool shows that
    // the count was held against the bytes left before the first record was made.
    const uint16_t used = manager->GetPool().GetUsedCount();
    EXPECT_FALSE(manager->Load(big));
    EXPECT_EQ(manager->GetPool().GetUsedCount(), used);
    CSaveBuffer empty;
    ASSERT_TRUE(empty.Assign(lying.data(), 2));
    EXPECT_FALSE(manager->Load(empty));
}

// A text stored as it is, zero units included.
void WriteRawText(CSaveBuffer& b, const std::u16string& text) {
    // A count of 16-bit units, then each unit with its low byte first. The text is bounded by its
    // length, not by a terminator, so a zero unit can lie inside it.
    b.Write4(uint32_t(text.size()));
    for (char16_t unit : text) {
        b.Write1(uint8_t(unit & 0xFF));
        b.Write1(uint8_t(unit >> 8));
    }
}

// A record whose template name or name holds U+0000 is reported and
// skipped whole: cut at the zero it would name another system.
TEST_F(Particles, LoadReportsAndSkipsATextWithAZeroUnit) {
    // The lengths 5 and 6 are given because a string built from the literal alone would stop at
    // the zero unit.
    const struct {
        std::u16string tmpl, name;
        bool kept;
    } records[] = {
        {u"smoke", u"one", true},
        {u"smoke", std::u16string(u"two\0x", 5), false},
        {std::u16string(u"smoke\0", 6), u"three", false},
        {u"boom", u"four", true},
    };
    CSaveBuffer b;
    b.Write4(uint32_t(std::size(records)));
    for (const auto& r : records) {
        WriteRawText(b, r.tmpl);
        WriteRawText(b, r.name);
        b.Write12(1.0f, 2.0f, 3.0f);
    }
    CSaveBuffer in;
    ASSERT_TRUE(in.Assign(b.GetData(), b.GetSize()));
    ASSERT_TRUE(manager->Load(in));
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(manager->GetNamed().size(), 2u);
    for (const char16_t* name : {u"one", u"four"})
        EXPECT_EQ(manager->GetNamed().count(String(name)), 1u) << WideToUtf8(name);
    for (const char16_t* name : {u"two", u"three"})
        EXPECT_EQ(manager->GetNamed().count(String(name)), 0u) << WideToUtf8(name);
    // Records are counted from 0, so the second entry is record 1, and the name is shown only up
    // to its zero unit.
    EXPECT_NE(Log().find("record 1 holds U+0000 in its name (\"two\"); skipped"), std::string::npos) << Log();
    EXPECT_NE(Log().find("record 2 holds U+0000 in its template name (\"smoke\"); skipped"), std::string::npos);
}

// A camera looking along a fixed direction.
class FixedCamera : public CCamera {
public:
    bool AcceptEyeTarget(Vector3&, Vector3&) override { return true; }
    void OnReject() override {}
};

TEST_F(Particles, FlashSpritesFaceTheView) {
    FixedCamera camera;
    camera.mDirection = Vector3(1, 0, 0);
    manager->SetViewCamera(&camera);
    manager->AddFlashSprites(Vector3(3, 3, 3), Vector3(3, 3, 3));  // no direction: nothing
    EXPECT_EQ(manager->GetFlashSprites().count, 0u);
    manager->AddFlashSprites(Vector3(0, 0, 0), Vector3(5, 0, 0));  // along the view
    // A reference to the manager's own list: later calls add to it, so the counts and records
    // below are read live.
    const FlashSpriteList& list = manager->GetFlashSprites();
    // One flash takes eight records; the checks show two groups of four with different colour[3]
    // and size, the second starting at record 4.
    ASSERT_EQ(list.count, 8u);
    EXPECT_EQ(list.records[0].colour[3], 0.0f);
    EXPECT_EQ(list.records[0].size, 1.0f);
    EXPECT_EQ(list.records[0].u, 0.999f);
    EXPECT_EQ(list.records[3].v, 0.004f);
    EXPECT_EQ(list.records[4].colour[3], 0.75f);
    EXPECT_EQ(list.records[4].size, -2.0f);
    EXPECT_EQ(list.records[4].extra[0], 10.0f);
    EXPECT_EQ(list.records[7].u, 0.864f);
    // Across the view.
    manager->AddFlashSprites(Vector3(0, 0, 0), Vector3(0, 2, 0));
    // The second flash starts at record 8. Its direction (0, 2, 0) is at right angles to the view,
    // and its groups, from 8 and from 12, get other colour[3] values than those of the flash along
    // the view, so the angle matters.
    EXPECT_FLOAT_EQ(list.records[8].colour[3], 0.65f);
    EXPECT_FLOAT_EQ(list.records[12].colour[3], 2.25f);
    // A full list drops what does not fit.
    for (int i = 0; i < 20; ++i)
        manager->AddFlashSprites(Vector3(0, 0, 0), Vector3(1, 1, 1));
    EXPECT_EQ(list.count, list.capacity);
    // The camera is a local and the manager lives until TearDown, so the pointer is taken back
    // first.
    manager->SetViewCamera(nullptr);
}

// ---------------------------------------------------------------- the file

TEST(ParticleFile, RefusesWhatWouldBreakTheArithmetic) {
    // Each text is one emitter for a template of its own. The count may be 1 to 4096, the lifetime
    // has to be finite and above 0, the kind has to match in case, and NaN or infinity is refused
    // in the parameters and curve keys tried here.
    struct Case {
        const char* emitter;
        bool accepted;
    } cases[] = {
        {R"(<EMITTER kind="Smoke" count="10" lifetime="2"/>)", true},
        {R"(<EMITTER kind="Dust" count="10" lifetime="2"/>)", false},
        {R"(<EMITTER kind="smoke" count="10" lifetime="2"/>)", false},
        {R"(<EMITTER count="10" lifetime="2"/>)", false},
        {R"(<EMITTER kind="Smoke" count="0" lifetime="2"/>)", false},
        {R"(<EMITTER kind="Smoke" count="-3" lifetime="2"/>)", false},
        {R"(<EMITTER kind="Smoke" count="4096" lifetime="2"/>)", true},
        {R"(<EMITTER kind="Smoke" count="4097" lifetime="2"/>)", false},
        {R"(<EMITTER kind="Smoke" count="10" lifetime="0"/>)", false},
        {R"(<EMITTER kind="Smoke" count="10" lifetime="-1"/>)", false},
        {R"(<EMITTER kind="Smoke" count="10" lifetime="nan"/>)", false},
        {R"(<EMITTER kind="Smoke" count="10" lifetime="inf"/>)", false},
        {R"(<EMITTER kind="Smoke" count="10" lifetime="2" P4="nan"/>)", false},
        {R"(<EMITTER kind="Smoke" count="10" lifetime="2" u1="inf"/>)", false},
        {R"(<EMITTER kind="Smoke" count="10" lifetime="2"><SIZE v="nan"/></EMITTER>)", false},
        {R"(<EMITTER kind="Smoke" count="10" lifetime="2"><COLOUR r="nan"/></EMITTER>)", false},
        // P7 is a damping base raised to a time in three kinds: never negative there.
        {R"(<EMITTER kind="Explosion" count="10" lifetime="2" P6="3" P7="-0.5"/>)", false},
        {R"(<EMITTER kind="Sparkle" count="10" lifetime="2" P6="3" P7="-0.1"/>)", false},
        {R"(<EMITTER kind="BlowUp" count="10" lifetime="2" P1="3" P2="1" P3="1" P7="-2"/>)", false},
        {R"(<EMITTER kind="Explosion" count="10" lifetime="2" P6="3" P7="0"/>)", true},
        {R"(<EMITTER kind="BlowUp" count="10" lifetime="2" P1="3" P2="1" P3="1" P7="0.5"/>)", true},
        {R"(<EMITTER kind="Shoot" count="10" lifetime="2" P6="3" P7="-1"/>)", true},
        {R"(<EMITTER kind="Smoke" count="10" lifetime="2" P7="-1"/>)", true},
    };
    for (const Case& c : cases) {
        // A new library for each case, since the name t would be refused as a duplicate the second
        // time.
        CParticleTemplateLibrary library;
        CPSDataTable table;
        ParticleFileResult result;
        auto key = Parse(std::string("<PARTICLES><TEMPLATE name=\"t\">") + c.emitter + "</TEMPLATE></PARTICLES>");
        ASSERT_TRUE(ReadParticleFile(*key, library, table, nullptr, &result));
        const CParticleTemplate* tmpl = library.Find(String(u"t"));
        // A refused emitter does not take its template with it: t is still found, with slot 0
        // empty.
        ASSERT_NE(tmpl, nullptr) << c.emitter;
        EXPECT_EQ(tmpl->descs[0] != nullptr, c.accepted) << c.emitter;
        EXPECT_EQ(result.refused, c.accepted ? 0 : 1) << c.emitter;
        if (!c.accepted)
            continue;
        // What is accepted moves and draws with numbers only.
        CParticleInstance inst;
        tmpl->Instantiate(&inst);
        inst.SetDirection(Vector3(0, 0, 1));
        inst.Start(0.0);
        ASSERT_EQ(inst.emitterCount, 1);
        CParticleEffect* e = inst.emitters[0];
        std::vector<ParticleVertex> records(e->RecordCapacity());
        for (double dt : {0.3, 0.3}) {
            e->Update(dt);
            // FillVertices takes the pointer by reference and moves it on, so each pass hands it a
            // fresh copy of the start.
            ParticleVertex* out = records.data();
            const int triangles = e->FillVertices(out);
            // Two records are written for each triangle counted, so 10 triangles mean 20 records
            // to check.
            for (int i = 0; i < 2 * triangles; ++i)
                EXPECT_TRUE(RecordIsFinite(records[size_t(i)])) << c.emitter << " record " << i;
        }
    }

    // Key counts: 24 sizes and 32 colours fit, one more does not.
    auto keys = [](int sizes, int colours) {
        std::string e = R"(<EMITTER kind="Fire" count="3" lifetime="1">)";
        for (int i = 0; i < sizes; ++i)
            e += "<SIZE v=\"" + std::to_string(i) + "\"/>";
        for (int i = 0; i < colours; ++i)
            e += "<COLOUR r=\"1\"/>";
        return e + "</EMITTER>";
    };
    for (const auto& [sizes, colours, ok] : {std::tuple{24, 32, true}, {25, 0, false}, {0, 33, false}}) {
        CParticleTemplateLibrary library;
        CPSDataTable table;
        auto key = Parse("<PARTICLES><TEMPLATE name=\"t\">" + keys(sizes, colours) + "</TEMPLATE></PARTICLES>");
        ReadParticleFile(*key, library, table, nullptr, nullptr);
        const ParticleEmitterDesc* d = library.Find(String(u"t"))->descs[0].get();
        EXPECT_EQ(d != nullptr, ok) << sizes << " " << colours;
        if (d) {
            EXPECT_EQ(d->sizeCurve.keyCount, uint32_t(sizes));
            EXPECT_EQ(d->colourCurve.keyCount, uint32_t(colours));
        }
    }
}

TEST(ParticleFile, TemplatesAndSystems) {
    std::string many = "<TEMPLATE name=\"many\">";
    for (int i = 0; i < 17; ++i)
        many += R"(<EMITTER kind="Shoot" count="2" lifetime="1"/>)";
    many += "</TEMPLATE>";
    // The first four emitters of heavy come to 4 * 4096 = 16384 particles, so even one more is too
    // many. After it come a second many, a template without a name, a NaN scale and a duration of
    // 0, all refused. The system s3 names a template that is written after it.
    const std::string xml = "<PARTICLES>" + many + R"(
        <TEMPLATE name="heavy"><EMITTER kind="Fire" count="4096" lifetime="1"/><EMITTER kind="Fire" count="4096" lifetime="1"/>
          <EMITTER kind="Fire" count="4096" lifetime="1"/><EMITTER kind="Fire" count="4096" lifetime="1"/>
          <EMITTER kind="Fire" count="1" lifetime="1"/></TEMPLATE>
        <TEMPLATE name="many"/>
        <TEMPLATE/>
        <TEMPLATE name="odd" scale="nan"/>
        <TEMPLATE name="brief" duration="0"/>
        <TEMPLATE name="kept" scale="2" scale2="3" duration="7"/>
        <SYSTEM name="s1" template="kept" flash="1"><SOUND id="a" threshold="0.5"/><SOUND id="b" threshold="nan"/><SOUND id="zz"/></SYSTEM>
        <SYSTEM name="s2" template="absent"/>
        <SYSTEM template="kept"/>
        <SYSTEM name="s1"/>
        <SYSTEM name="s3" template="late" flash="7"/>
        <TEMPLATE name="late"/>
    </PARTICLES>)";
    CParticleTemplateLibrary library;
    CPSDataTable table;
    ParticleFileResult result;
    auto key = Parse(xml);
    const auto resolve = [](const String& n) { return n == String(u"a") ? 3 : n == String(u"b") ? 4 : -1; };
    ASSERT_TRUE(ReadParticleFile(*key, library, table, resolve, &result));
    const CParticleTemplate* many16 = library.Find(String(u"many"));
    ASSERT_NE(many16, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_NE(many16->descs[i], nullptr);
    const CParticleTemplate* heavy = library.Find(String(u"heavy"));
    EXPECT_NE(heavy->descs[3], nullptr);
    EXPECT_EQ(heavy->descs[4], nullptr);  // past 16384 particles
    EXPECT_EQ(library.Find(String(u"odd")), nullptr);
    EXPECT_EQ(library.Find(String(u"brief")), nullptr);
    const CParticleTemplate* kept = library.Find(String(u"kept"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->scale, 2.0);
    EXPECT_EQ(kept->scale2, 3.0);
    EXPECT_EQ(kept->duration, 7.0);
    EXPECT_EQ(library.Find(String(u"heavy"))->duration, 1.7976931348623157e308);
    EXPECT_EQ(result.templates, 4);  // many, heavy, kept and late

    PSData* s1 = table.Find(String(u"s1"));
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->flash, 1);
    ASSERT_EQ(s1->sounds.size(), 2u);  // the one without a number is refused
    EXPECT_EQ(s1->sounds[0].index, 3);
    EXPECT_EQ(s1->sounds[0].threshold, 0.5f);
    // The entry keeps its place in the choice, so a draw that picks it plays nothing instead of
    // passing to another sound.
    EXPECT_EQ(s1->sounds[1].index, -1);  // unknown: stays silent
    // A template that is named but not found refuses the whole system, unlike a system that names
    // none.
    EXPECT_EQ(table.Find(String(u"s2")), nullptr);
    PSData* s3 = table.Find(String(u"s3"));
    ASSERT_NE(s3, nullptr);  // templates are read before systems
    EXPECT_EQ(s3->tmpl, library.Find(String(u"late")));
    EXPECT_EQ(s3->flash, 0);
    EXPECT_EQ(result.systems, 2);
    // A lower bound only. The text holds ten things that are turned away: two emitters, four
    // templates, one sound and three systems.
    EXPECT_GE(result.refused, 8);

    // Not a particle file.
    auto other = std::make_unique<ConfigKey>(String(u"OTHER"));
    EXPECT_FALSE(ReadParticleFile(*other, library, table, nullptr, nullptr));
    EXPECT_EQ(ParticleKindOfName(String(u"BlowUp")), 7);
    EXPECT_EQ(ParticleKindOfName(String(u"SnowFlake")), 1);
    EXPECT_EQ(ParticleKindOfName(String(u"Snow")), 2);
}

// Every shipped template loads, fills an instance and runs until its
// emitters end (continuous ones after Stop).
TEST(ParticleSamples, EveryShippedTemplateRunsToItsEnd) {
    CStore store(std::string(TEST_DATA_DIR) + "/Work");
    // InstallParticleManager finds its file through gStore, so the global points to the test's
    // store during that call only. It is put back before the first ASSERT, since a failing one
    // leaves the function and the store is a local.
    CStore* saved = gStore;
    gStore = &store;
    GetParticleTemplateLibrary().Clear();
    CParticleManager* manager = InstallParticleManager();
    gStore = saved;
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(GetParticleManager(), manager);
    EXPECT_EQ(InstallParticleManager(), manager);  // once
    const CParticleTemplateLibrary& library = GetParticleTemplateLibrary();
    for (const char16_t* name : {u"default", u"snow", u"rain", u"smoke", u"fire", u"dust"})
        EXPECT_NE(library.Find(String(name)), nullptr) << String(name).ToUtf8();
    for (const char16_t* name : {u"smoke", u"fire", u"dust"})
        EXPECT_NE(manager->GetPSDataTable().Find(String(name)), nullptr) << String(name).ToUtf8();
    EXPECT_NE(manager->GetGroundDefault(), nullptr);
    EXPECT_NE(manager->GetWaterDefault(), nullptr);
    EXPECT_NE(manager->GetDestroyDefault(), nullptr);
    EXPECT_NE(manager->GetPool().Get(manager->GetSnowHandle()), nullptr);
    EXPECT_NE(manager->GetPool().Get(manager->GetRainHandle()), nullptr);

    // A fixed seed makes the emitters' random draws, and so the frame counts, the same on each
    // run.
    CrtSrand(1);
    for (const auto& [name, tmpl] : library.Templates()) {
        CParticleInstance inst;
        ASSERT_EQ(tmpl->Instantiate(&inst), 1);
        EXPECT_GT(inst.emitterCount, 0) << name.ToUtf8();
        inst.position = Vector3(100, 100, 70);
        inst.SetDirection(Vector3(0, 0, 1));
        inst.weatherStrength = 0.5f;
        inst.Start(0.0);
        std::vector<ParticleVertex> records;
        int frames = 0, drawn = 0;
        bool running = true;
        // Each frame is 1/30 second: Stop comes after 10 seconds, and after 100 seconds the loop
        // gives up, so a template that does not end fails the check below instead of hanging the
        // test.
        for (; running && frames < 3000; ++frames) {
            if (frames == 300)
                inst.Stop();
            // Set again by any emitter whose Update returns non-zero; the loop ends after the
            // first frame in which none does.
            running = false;
            for (int i = 0; i < inst.emitterCount; ++i) {
                CParticleEffect* e = inst.emitters[i];
                running |= e->Update(1.0 / 30) != 0;
                records.resize(e->RecordCapacity());
                ParticleVertex* out = records.data();
                const int triangles = e->FillVertices(out);
                drawn += triangles;
                // The pointer was moved past the last record written; its distance from the start
                // has to be twice the triangle count.
                ASSERT_EQ(size_t(out - records.data()), size_t(triangles) * 2) << name.ToUtf8();
                for (ParticleVertex* v = records.data(); v < out; ++v)
                    ASSERT_TRUE(std::isfinite(v->position[0]) && std::isfinite(v->size) && std::isfinite(v->colour[3]))
                        << name.ToUtf8();
            }
        }
        EXPECT_FALSE(running) << name.ToUtf8() << " still running after " << frames << " frames";
        EXPECT_GT(drawn, 0) << name.ToUtf8();
    }
    // Releasing also empties the library that the reference above stands for, so all use of its
    // templates has to be over by now.
    ReleaseParticleManager();
    EXPECT_EQ(GetParticleManager(), nullptr);
    EXPECT_EQ(GetParticleTemplateLibrary().Count(), 0u);
}

}  // namespace
