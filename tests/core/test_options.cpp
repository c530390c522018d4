/*
 * Compares the option groups with a table that spells out each option's name, type, default, help
 * text and signal number, then drives them through the console. The fixture owns a signal manager
 * and a console, builds five groups on top of them, and lastly adds a receiver that counts
 * signals. A test sends text in as a console variable or command, then looks at the typed value on
 * the group and at the counts. The managers must exist before the groups and the counter, which
 * are built without being handed either, and must outlive them. The last two tests manage group
 * lifetimes themselves: one rebuilds a group at the same address, the other runs start-up creation
 * in a child process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "tests/support/KeepOptions.h"

namespace {

// Picks the item class that the table test casts to, and whether Row::value is compared as float,
// as int32_t or, for kText, not at all.
enum Kind { kFloat, kInt, kText };

// Rows are matched to items by position, so the table must keep the order in which the test walks
// the groups (video, ai, sound, camera, dev) and the order of the items inside each group.
struct Row {
    const char16_t* name;
    Kind kind;
    // One double serves both number kinds and is narrowed before the comparison: 0.3925 is checked
    // as float(0.3925), because the double and the float nearest to it are not equal. Text rows
    // put 0 here and it is not read.
    double value;  // the default of number options
    const char16_t* help;
    // Written as a plain number, not as a sig constant, so renumbering a signal makes the table
    // test fail. 0 marks an option whose change raises nothing.
    int32_t signal;
};

// Every option with its default, help text and change signal; text defaults
// are empty.
const Row kOptions[] = {
    // VideoOptions
    {u"option.video.MaxDrawDist", kFloat, 1000, u"Maximal draw distance for static objects, decals and trees", 0},
    {u"option.video.DrawSilhouette", kInt, 1, u"Draw coloured silhouette of obscured units", 0},
    {u"option.video.Shadow2d", kInt, 0, u"Draw shadow in 2d text", 0},
    {u"option.video.Opacity2d", kFloat, 1, u"Opacity of 2d subsystem [0..1]", 0},
    {u"option.video.GrassDensity", kFloat, 1, u"Density of grass", 0},
    {u"option.video.GrassRenderDistance", kFloat, 64, u"Max render distance for grass", 0},
    {u"option.video.hidetop", kInt, 1, u"Hide top of window", 0},
    {u"option.video.unitradar", kInt, 1, u"Draw unit's radar", 0},
    {u"option.video.psquality", kFloat, 1, u"PS quality (number of particles)", 16},
    {u"option.video.psdepthexplosion", kInt, 1, u"PS quality (\"depth explosion\")", 17},
    {u"option.video.bloom", kInt, 1, u"Bloom enable/disable", 0},
    {u"option.video.renderGrass", kInt, 0, u"Grass render enable/disable", 0},
    {u"option.video.Shadows", kInt, 1, u"Shadows enable/disable", 22},
    {u"option.video.DynLights", kInt, 1, u"Dynamic lighting enable/disable", 22},
    {u"option.video.TexQuality", kInt, 0, u"Textures quality (0-best,1-half,2-quarter), after game restart", 0},
    {u"option.video.TempDecals", kInt, 256, u"Number of temporary decals, after game restart", 0},
    {u"option.video.ShadowMapSize", kInt, 0, u"Size of the shadow map (0->1024, 1->512, 2->256)", 23},
    {u"option.video.Specular", kInt, 1, u"Specular", 24},
    {u"option.video.CoolWater", kInt, 1, u"Cool looking water with surf waves", 25},
    {u"option.video.UseProxy", kInt, 0, u"UseProxy", 0},
    {u"option.video.PureDevice", kInt, 0, u"Create Pure Device", 0},
    {u"option.video.Shaders20", kInt, 1, u"Use shaders of shader model 2.0", 0},
    {u"option.video.SortMaterialVB", kInt, 1, u"Sort VBs", 0},
    {u"option.video.XRes", kInt, 1024, u"Horizontal resolution", 0},
    {u"option.video.YRes", kInt, 768, u"Vertical resolution", 0},
    {u"option.video.HZ", kInt, 60, u"Screen refresh rate in HZ", 0},
    {u"option.video.FS", kInt, 1, u"Full Screen", 0},
    // AIOptions
    {u"option.ai.collision.velfactor", kFloat, 5, u"Collision velosity factor", 0},
    {u"option.ai.armament.shellspeed", kFloat, 400, u"Shell speed", 0},
    {u"option.ai.armament.rocketspeed", kFloat, 150, u"Rocket speed", 0},
    {u"option.ai.minefield.density", kFloat, 7, u"Minefield density", 0},
    {u"option.ai.minefield.hits", kInt, 70, u"Minefield mine hitpoints", 0},
    {u"option.ai.minefield.detonateD", kFloat, 7, u"Minefield detonate dispersion", 0},
    {u"option.ai.minefield.detonateMinR", kFloat, 7, u"Minefield detonate minimum shell radius", 0},
    {u"option.ai.vehicle.dykelimits", kFloat, 0.3925, u"Dyked vehicle rotate limit", 0},
    {u"option.ai.vehicle.attackpen", kFloat, 5, u"Vehicle attack speed penalty", 0},
    {u"option.ai.vehicle.hurtpen", kFloat, 5, u"Vehicle hurt speed penalty", 0},
    {u"option.ai.human.rotatevel", kFloat, 9, u"Human rotate velosity", 0},
    {u"option.ai.human.landingvel", kFloat, 2.5, u"Human landing velosity", 0},
    {u"option.ai.illumfactor.human", kFloat, 0.5, u"Human illumination factor", 0},
    {u"option.ai.illumfactor.vehicle", kFloat, 0.5, u"Vehicle illumination factor", 0},
    {u"option.ai.discfactor.human", kInt, 100, u"Human discover factor", 0},
    {u"option.ai.discfactor.vehicle", kInt, 100, u"Vehicle discover factor", 0},
    {u"option.ai.rpg.factor.shot", kFloat, 1, u"RPG skill shot factor", 0},
    {u"option.ai.rpg.factor.drive", kFloat, 1, u"RPG skill drive factor", 0},
    {u"option.ai.rpg.factor.vigilance", kFloat, 0.1, u"RPG skill vigilance factor", 0},
    {u"option.ai.rpg.factor.hide", kFloat, 1, u"RPG skill hide factor", 0},
    {u"option.ai.rpg.factor.repair", kFloat, 1, u"RPG skill repair factor", 0},
    {u"option.ai.rpg.factor.cure", kFloat, 1, u"RPG skill cure factor", 0},
    {u"option.ai.rpg.prof.shot", kInt, 4, u"RPG profesion shot level", 0},
    {u"option.ai.rpg.prof.drive", kInt, 7, u"RPG profesion drive level", 0},
    {u"option.ai.rpg.prof.vigilance", kInt, 9, u"RPG profesion vigilance level", 0},
    {u"option.ai.rpg.prof.hide", kInt, 10, u"RPG profesion hide level", 0},
    {u"option.ai.rpg.prof.repair", kInt, 9, u"RPG profesion repair level", 0},
    {u"option.ai.rpg.prof.cure", kInt, 9, u"RPG profesion cure level", 0},
    {u"option.ai.rpg.level.shot.min", kFloat, 20, u"RPG user shot level", 0},
    {u"option.ai.rpg.level.shot.max", kFloat, 80, u"RPG user shot level", 0},
    {u"option.ai.rpg.level.drive.min", kFloat, 2, u"RPG user drive level", 0},
    {u"option.ai.rpg.level.drive.max", kFloat, 37, u"RPG user drive level", 0},
    {u"option.ai.rpg.level.vigilance.min", kFloat, 50, u"RPG user vigilance level", 0},
    {u"option.ai.rpg.level.vigilance.max", kFloat, 250, u"RPG user vigilance level", 0},
    {u"option.ai.rpg.level.hide.min", kFloat, 0, u"RPG user hide level", 0},
    {u"option.ai.rpg.level.hide.max", kFloat, 3000, u"RPG user hide level", 0},
    {u"option.ai.rpg.level.repair.min", kFloat, 0.2, u"RPG user repair level", 0},
    {u"option.ai.rpg.level.repair.max", kFloat, 10, u"RPG user repair level", 0},
    {u"option.ai.rpg.level.cure.min", kFloat, 0.2, u"RPG user cure level", 0},
    {u"option.ai.rpg.level.cure.max", kFloat, 10, u"RPG user cure level", 0},
    {u"option.ai.infant.behquanttime", kFloat, 2, u"Infantry behaviour quantization step time", 0},
    {u"option.ai.infant.danquanttime", kFloat, 2, u"Infantry danger quantization step time", 0},
    {u"option.ai.infant.attackquanttime", kFloat, 5, u"Infantry attack quantization step time", 0},
    {u"option.ai.infant.coverfindrad", kFloat, 20, u"Infantry find cover radius", 0},
    {u"option.ai.infant.buildbonus", kFloat, 2, u"Infantry in building cover bonus", 0},
    {u"option.ai.infant.vehbonus", kFloat, 2, u"Infantry in vehicle cover bonus", 0},
    {u"option.ai.maxquant", kInt, 30, u"Maximum unit count for quant update", 0},
    {u"option.ai.pathsimplify", kInt, 1, u"Simplify path", 0},
    {u"option.ai.mineprice", kFloat, 10, u"Ammo price for one mine", 0},
    {u"option.ai.howitzerKoeff", kFloat, 100, u"Pi//2 - k//(x-100)", 0},
    {u"option.ai.script.memory", kInt, 64, u"Memory limit of the mission script, MB (1..4096)", 0},
    // SoundOptions
    {u"option.sound.nosound", kInt, 0, u"No Sound (acts at game startup)", 0},
    {u"option.sound.music.enabled", kInt, 1, u"Background music (0/1)", 21},
    {u"option.sound.music.volume", kInt, 20, u"Background music volume (0..100)", 18},
    {u"option.sound.volume", kInt, 50, u"Sound volume (0..100)", 20},
    {u"option.sound.voice.volume", kInt, 70, u"Voice volume (0..100)", 20},
    {u"option.sound.master.volume", kInt, 50, u"Master Sound volume (0..100)", 20},
    {u"option.sound.mixerchannels", kInt, 32, u"Mixer channels (8..128)", 0},
    {u"option.sound.equipment.visibleonly", kInt, 0, u"Only visible equipment can be heard (0/1)", 0},
    // CameraOptions
    {u"option.camera.movespeed", kFloat, 100, u"Move camera speed", 21},
    {u"option.camera.rotatespeed", kFloat, 0.25, u"Rotate camera speed", 21},
    {u"option.mouse.sens", kFloat, 1, u"Mouse sensetivity on screen", 0},
    // DevOptions
    {u"option.dev.skipclips", kInt, 0, u"Skip start clips", 0},
    {u"option.dev.skipsomepanics", kInt, 0, u"Skip panic in level def., main menu, ...", 0},
    {u"option.dev.startlevel", kText, 0, u" Load level bypassing the main menu (works only at the start of the game, doesn't react to changes thru console)", 0},
    {u"option.dev.window_rect_render", kInt, 0, u"Rendered rectangles of GUI windows", 0},
    {u"option.dev.controls_rect_render", kInt, 0, u"Rendered rectangles of GUI controls", 0},
    {u"option.dev.auto_gs_server", kInt, 0, u"Automaticaly create GameSpy server", 0},
    {u"option.dev.auto_gs_client", kInt, 0, u"Automaticaly connect to GameSpy server", 0},
};

// Counts every signal raised, by id.
struct SignalCounter : CSignalReceiver {
    // Subscribes to the whole id range, last id included, so that a signal nobody expected still
    // shows up in Total(). The signal manager must already be alive.
    SignalCounter() {
        for (int32_t id = kSignalFirst; id <= kSignalLast; ++id)
            CSignalManager::Instance()->Subscribe(id, this, &SignalCounter::OnSignal);
    }
    // operator[] starts a new id at 0, so the first signal makes its count 1.
    void OnSignal(int32_t id) { ++raised[id]; }
    int Total() const {
        // Reading raised[id] in a check may add an entry for an id that was not raised. Such an
        // entry holds 0 and leaves the sum as it was.
        int n = 0;
        for (const auto& [id, count] : raised)
            n += count;
        return n;
    }
    std::map<int32_t, int> raised;
};

// Each test gets a fresh fixture object, so option values and console entries changed by one test
// do not reach the next.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture's own managers must be the current instances. If another one were still
        // registered, groups and console calls could end up on different objects, so SetUp stops
        // here and the test body is not run.
        ASSERT_EQ(CSignalManager::Instance(), &signals);
        ASSERT_EQ(CCmdManager::Instance(), &console);
        video = std::make_unique<VideoOptions>();
        sound = std::make_unique<SoundOptions>();
        camera = std::make_unique<CameraOptions>();
        ai = std::make_unique<AIOptions>();
        dev = std::make_unique<DevOptions>();
        // Built after the groups, so the count starts from 0 with the groups already in place.
        counter = std::make_unique<SignalCounter>();
    }
    void TearDown() override {
        // Runs in the reverse order of SetUp while both managers are still alive. Resetting a
        // pointer that a test has already emptied does nothing, so tests may destroy a group
        // early.
        counter.reset();
        dev.reset();
        ai.reset();
        camera.reset();
        sound.reset();
        video.reset();
    }
    // Goes in as console text, so parsing is tested along with storing. The result tells whether
    // the console knew the variable, not whether the value changed or was well formed: "junk" for
    // a number still gives true.
    bool Set(const char16_t* name, const char16_t* value) { return console.SetVariable(String(name), value); }

    // Declared before the groups, and therefore destroyed after them, since members are destroyed
    // in reverse order of declaration.
    CSignalManager signals;
    CCmdManager console;
    std::unique_ptr<VideoOptions> video;
    std::unique_ptr<SoundOptions> sound;
    std::unique_ptr<CameraOptions> camera;
    std::unique_ptr<AIOptions> ai;
    std::unique_ptr<DevOptions> dev;
    std::unique_ptr<SignalCounter> counter;
};

TEST_F(OptionsTest, EveryOptionHasItsNameDefaultHelpSignalAndConsoleEntries) {
    ASSERT_EQ(VideoOptions::Instance(), video.get());
    ASSERT_EQ(AIOptions::Instance(), ai.get());
    ASSERT_EQ(SoundOptions::Instance(), sound.get());
    ASSERT_EQ(CameraOptions::Instance(), camera.get());
    ASSERT_EQ(DevOptions::Instance(), dev.get());

    std::vector<OptionItem*> items;
    // The casts give the braced list one element type; pointers to five different classes would
    // not deduce to a single initializer_list.
    for (const OptionGroup* group : {static_cast<OptionGroup*>(video.get()), static_cast<OptionGroup*>(ai.get()),
                                     static_cast<OptionGroup*>(sound.get()), static_cast<OptionGroup*>(camera.get()),
                                     static_cast<OptionGroup*>(dev.get())}) {
        // Names() and Items() are parallel lists. Their sizes are asserted first because the loop
        // uses one index for both.
        ASSERT_EQ(group->Names().size(), group->Items().size());
        for (size_t i = 0; i < group->Items().size(); ++i) {
            EXPECT_EQ(group->Names()[i], group->Items()[i]->GetName());
            items.push_back(group->Items()[i]);
        }
    }
    // The per-group counts add up to the table's size: 27 + 51 + 8 + 3 + 7 = 96. When an option is
    // added, its group's count and the table change together.
    EXPECT_EQ(video->Items().size(), 27u);
    EXPECT_EQ(ai->Items().size(), 51u);  // with the script memory limit
    EXPECT_EQ(sound->Items().size(), 8u);
    EXPECT_EQ(camera->Items().size(), 3u);
    EXPECT_EQ(dev->Items().size(), 7u);
    // Fatal on purpose: the next loop indexes kOptions with positions from items and would run
    // past the table if items were longer.
    ASSERT_EQ(items.size(), std::size(kOptions));

    for (size_t i = 0; i < items.size(); ++i) {
        const Row& row = kOptions[i];
        const OptionItem* item = items[i];
        // Adds the option's name to a failure message inside the loop, which would otherwise show
        // only values.
        SCOPED_TRACE(String(row.name).ToUtf8());
        EXPECT_EQ(item->GetName(), WString(row.name));
        EXPECT_EQ(item->GetSignal(), row.signal);
        switch (row.kind) {
        case kFloat: {
            // The cast doubles as the type check: an item of another class gives null, and the
            // fatal assert stops before it is dereferenced.
            auto* f = dynamic_cast<const FloatOptionItem*>(item);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->Default(), float(row.value));
            // Straight after construction the current value must equal the default as well, so
            // both are checked against the same row.
            EXPECT_EQ(f->Value(), float(row.value));
            break;
        }
        case kInt: {
            auto* n = dynamic_cast<const IntOptionItem*>(item);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->Default(), int32_t(row.value));
            EXPECT_EQ(n->Value(), int32_t(row.value));
            break;
        }
        case kText: {
            auto* t = dynamic_cast<const StringOptionItem*>(item);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->Default(), u"");
            EXPECT_EQ(t->Value(), u"");
            break;
        }
        }
        WString help;
        ASSERT_TRUE(console.HasVariable(String(row.name)));
        ASSERT_TRUE(console.GetHelp(String(row.name), help));
        EXPECT_EQ(help, WString(row.help));
        // The reset command's name is the option's name plus ".reset", and its help text is built
        // from the same name, so the table needs no column for it.
        const String reset(WString(row.name) + u".reset");
        ASSERT_TRUE(console.GetHelp(reset, help));
        EXPECT_EQ(help, WString(row.name) + u" -- reset to default value");
    }

    // One variable and one reset command each, all public with flag 1.
    const auto entries = console.List();
    // With 96 options this expects 192 entries. A stray or doubled registration shows here even
    // though each lookup by name above succeeds.
    EXPECT_EQ(entries.size(), 2 * std::size(kOptions));
    for (const auto& e : entries) {
        EXPECT_EQ(e.registrationFlag, 1);
        EXPECT_EQ(e.developerOnly, 0);
    }
    // The counter subscribed after the groups were built, so this shows that reading values and
    // help raises nothing; it says nothing about construction.
    EXPECT_EQ(counter->Total(), 0);
}

TEST_F(OptionsTest, ChangeRaisesTheSignalOnceAndResetRestoresTheDefault) {
    FloatOptionItem& speed = camera->MoveSpeed;
    // 100 is already the default, so the call succeeds without a signal: being set is not the same
    // as being changed.
    EXPECT_TRUE(Set(u"option.camera.movespeed", u"100"));
    EXPECT_EQ(counter->Total(), 0);
    EXPECT_TRUE(Set(u"option.camera.movespeed", u"50"));
    EXPECT_EQ(speed.Value(), 50.0f);
    EXPECT_EQ(counter->raised[sigMusicCamera], 1);
    // "50.0" differs from "50" as text but parses to the same float. The comparison is between
    // values, so the count stays at 1.
    EXPECT_TRUE(Set(u"option.camera.movespeed", u"50.0"));
    EXPECT_EQ(counter->raised[sigMusicCamera], 1);

    // Subscribers hear about a reset that changes the value, and only then.
    EXPECT_TRUE(console.ExecuteLine(u"option.camera.movespeed.reset", false));
    EXPECT_EQ(speed.Value(), 100.0f);
    EXPECT_EQ(counter->raised[sigMusicCamera], 2);
    // The extra word does not keep the command from being run. The value is already back at 100,
    // so this second reset raises nothing and the count stays at 2.
    EXPECT_TRUE(console.ExecuteLine(u"option.camera.movespeed.reset ignored", false));
    EXPECT_EQ(counter->raised[sigMusicCamera], 2);
    // The total equals the count for sigMusicCamera, so no other signal was raised along the way.
    EXPECT_EQ(counter->Total(), 2);
}

TEST_F(OptionsTest, SignalsFollowTheTable) {
    // Each value must differ from that option's default, or no signal would come: music.volume
    // goes from 20 to 30, rotatespeed from 0.25 to 1. Every option appears once, so values left
    // over from earlier cases do not matter.
    const struct {
        const char16_t* name;
        const char16_t* value;
        int32_t signal;
    } cases[] = {
        {u"option.video.psquality", u"0.5", sigPsQuality},
        {u"option.video.psdepthexplosion", u"0", sigPsDepthExplosion},
        {u"option.sound.music.volume", u"30", sigMusicVolume},
        {u"option.sound.volume", u"10", sigSoundVolume},
        {u"option.sound.voice.volume", u"10", sigSoundVolume},
        {u"option.sound.master.volume", u"10", sigSoundVolume},
        {u"option.sound.music.enabled", u"0", sigMusicCamera},
        {u"option.camera.rotatespeed", u"1", sigMusicCamera},
        {u"option.video.Shadows", u"0", sigShadowsLights},
        {u"option.video.DynLights", u"0", sigShadowsLights},
        {u"option.video.ShadowMapSize", u"2", sigShadowMapSize},
        {u"option.video.Specular", u"0", sigSpecular},
        {u"option.video.CoolWater", u"0", sigCoolWater},
    };
    for (const auto& c : cases) {
        // Several options share a signal, such as the three that raise sigSoundVolume, so counts
        // are cleared to judge each case alone.
        counter->raised.clear();
        EXPECT_TRUE(Set(c.name, c.value));
        // A total of 1 together with 1 for the expected id rules out both a repeated signal and an
        // additional one of another kind.
        EXPECT_EQ(counter->Total(), 1) << String(c.name).ToUtf8();
        EXPECT_EQ(counter->raised[c.signal], 1) << String(c.name).ToUtf8();
    }
    counter->raised.clear();
    // Both options have signal 0 in the table. Neither changing them nor resetting XRes from 800
    // to 1024 may be heard by the counter, which listens to the whole range.
    EXPECT_TRUE(Set(u"option.video.XRes", u"800"));
    EXPECT_TRUE(Set(u"option.video.TexQuality", u"2"));
    EXPECT_TRUE(console.ExecuteLine(u"option.video.XRes.reset", false));
    EXPECT_EQ(video->XRes.Value(), 1024);
    EXPECT_EQ(video->TexQuality.Value(), 2);
    EXPECT_EQ(counter->Total(), 0);
}

TEST_F(OptionsTest, SubscribersReadTheNewValue) {
    // Reads the option from inside the handler, so the value must be stored before the signal is
    // raised. With the opposite order seen would be the old value, 0; without a call it would stay
    // -1.
    struct Reader : CSignalReceiver {
        int32_t seen = -1;
        void OnSignal(int32_t) { seen = VideoOptions::Instance()->ShadowMapSize.Value(); }
    } reader;
    signals.Subscribe(sigShadowMapSize, &reader, &Reader::OnSignal);
    // 3 lies outside the 0 to 2 named in the help text and is still stored as given: the item does
    // not limit its range.
    EXPECT_TRUE(Set(u"option.video.ShadowMapSize", u"3"));
    // Checked right after Set returns, so the handler has to run within the call and not at some
    // later time.
    EXPECT_EQ(reader.seen, 3);
}

TEST_F(OptionsTest, NegativeZeroEqualsZeroAndMalformedTextsUseTheirPrefix) {
    FloatOptionItem& hideMin = ai->RpgLevelHideMin;
    // -0.0f == 0.0f is true, so the value check alone cannot tell the two zeros apart; signbit
    // shows that the stored zero is the positive one.
    EXPECT_TRUE(Set(u"option.ai.rpg.level.hide.min", u"-0"));
    EXPECT_EQ(hideMin.Value(), 0.0f);
    EXPECT_FALSE(std::signbit(hideMin.Value()));

    // Parsing stops at the first character that does not belong to the number, so "250metres"
    // gives 250.
    EXPECT_TRUE(Set(u"option.video.MaxDrawDist", u"250metres"));
    EXPECT_EQ(video->MaxDrawDist.Value(), 250.0f);
    // With no number at the start the result is 0. The default is 1, so this counts as a change
    // and raises the signal once.
    EXPECT_TRUE(Set(u"option.video.psquality", u"junk"));
    EXPECT_EQ(video->PsQuality.Value(), 0.0f);
    EXPECT_EQ(counter->raised[sigPsQuality], 1);
}

TEST_F(OptionsTest, TextOptionTakesTheUnquotedText) {
    // Blanks outside the quotes and the pair of quotes itself are dropped, while the blank inside
    // stays. Single quotes work the same way, so the second call arrives at the same text.
    EXPECT_TRUE(Set(u"option.dev.startlevel", u"  \"Level One\"  "));
    EXPECT_EQ(dev->StartLevel.Value(), u"Level One");
    EXPECT_TRUE(Set(u"option.dev.startlevel", u"'Level One'"));
    EXPECT_EQ(dev->StartLevel.Value(), u"Level One");
    EXPECT_TRUE(console.ExecuteLine(u"option.dev.startlevel.reset", false));
    EXPECT_EQ(dev->StartLevel.Value(), u"");
    EXPECT_EQ(counter->Total(), 0);
}

TEST_F(OptionsTest, DestroyingAGroupRemovesItsConsoleEntries) {
    ASSERT_TRUE(console.HasVariable(String(u"option.mouse.sens")));
    // Destroying the group must clear its Instance() and take both the variables and the reset
    // commands out of the console. A variable left behind would still refer to a destroyed item.
    camera.reset();
    EXPECT_EQ(CameraOptions::Instance(), nullptr);
    EXPECT_FALSE(console.HasVariable(String(u"option.mouse.sens")));
    EXPECT_FALSE(console.HasCommand(String(u"option.camera.movespeed.reset")));
    EXPECT_FALSE(console.SetVariable(String(u"option.camera.movespeed"), u"5"));
    // The other groups keep their entries: removal is limited to what the destroyed group
    // registered.
    EXPECT_TRUE(console.HasVariable(String(u"option.video.XRes")));
}

// A test's kept values go back to the groups they were read from, and only
// to them: a group made again where a released one stood is another group.
TEST_F(OptionsTest, KeptValuesGoBackOnlyToTheGroupsTheyWereReadFrom) {
    // The fixture's group has to go first, so that the one built below becomes
    // VideoOptions::Instance().
    video.reset();
    ASSERT_EQ(VideoOptions::Instance(), nullptr);
    // A new byte array is aligned only for types up to this limit, so a more strictly aligned
    // VideoOptions could not be built in it.
    static_assert(alignof(VideoOptions) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    const auto storage = std::make_unique<std::byte[]>(sizeof(VideoOptions));
    // Built in raw storage so that a second group can be made at exactly the same address. The
    // unique_ptr frees only bytes, so each group needs an explicit destructor call.
    auto* first = new (storage.get()) VideoOptions();
    ASSERT_EQ(VideoOptions::Instance(), first);
    VideoOptions* again = nullptr;
    {
        // Takes the values as they stand here, before the changes below, and puts them back when
        // the block ends.
        testsupport::KeepOptions keep;
        first->XRes.Set(800);
        camera->MoveSpeed.Set(7.0f);
        // Old and new group share one address, so a pointer comparison cannot tell them apart;
        // keep has to recognise in another way that its group is gone.
        first->~VideoOptions();
        again = new (storage.get()) VideoOptions();
        ASSERT_EQ(static_cast<void*>(again), static_cast<void*>(first));
        ASSERT_EQ(VideoOptions::Instance(), again);
        // 1600 differs from the default and kept value 1024 and from the 800 set on the first
        // group, so any wrongful restore would be visible.
        again->XRes.Set(1600);
    }
    EXPECT_EQ(again->XRes.Value(), 1600) << "the group made again is not the one kept";
    EXPECT_EQ(camera->MoveSpeed.Value(), camera->MoveSpeed.Default()) << "a group kept gets its values back";
    // Must run before storage is released at the end of the test, and while the fixture's managers
    // still exist.
    again->~VideoOptions();
}

// The start-up groups stay for the rest of the process, so this runs in a
// child process of its own.
TEST(OptionGroupsDeathTest, StartUpCreatesEachGroupOnceAndKeepsIt) {
    // In this style the child starts the test program afresh and runs only this test, instead of
    // continuing from a fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code. A second CreateOptionGroups must leave the same
    // VideoOptions in place and the console at 192 entries; a repeated registration would change
    // either. _Exit then ends the child without running destructors, so the local managers are not
    // torn down beneath groups that are still alive.
    EXPECT_EXIT(
        {
            CSignalManager signals;
            CCmdManager console;
            CreateOptionGroups();
            VideoOptions* video = VideoOptions::Instance();
            CreateOptionGroups();
            const bool ok = video && video == VideoOptions::Instance() && SoundOptions::Instance() &&
                            CameraOptions::Instance() && AIOptions::Instance() && DevOptions::Instance() &&
                            console.List().size() == 2 * std::size(kOptions) &&
                            console.SetVariable(String(u"option.video.FS"), u"0") && video->FS.Value() == 0;
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
