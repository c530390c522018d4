// Sound sets (chance, choice and the shared cooldowns), their registry, and
// the command voice lists.

#include "Engine/core/Config.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/sound/SoundSet.h"
#include "platform/os/CrtRand.h"
#include "tests/sound/SoundTestEnv.h"

using namespace soundtest;

namespace {

// Tests how a sound is chosen: CSoundSet draws one for an event, the registry finds a set by name,
// and CNationVoices picks from the list of the player's side. The choice rests on shared state
// that the fixture puts in a known condition: the cooldown table common to the sets, the C
// runtime's random sequence and the service hooks. Tests steer the draw through CrtSrand and the
// time through sNow. Sounds appear as indices in table order, from 0 for "usa" to 3 for " spaced".
class SoundSetTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        WriteTable({{"usa", "usa.wav"}, {"ger", "ger.wav"}, {"ussr", "ussr.wav"}, {" spaced", "spaced.wav"},
                    {"gone", "gone.wav"}});
        // Lengths tell which sound the 2D voice was given.
        WriteTone("usa.wav", 0.2);
        WriteTone("ger.wav", 0.3);
        WriteTone("ussr.wav", 0.4);
        WriteTone("spaced.wav", 0.1);
        Start();
        // The table is static and outlives the sets, so a cooldown from an earlier test could
        // still block its event.
        std::fill(CSoundSet::CooldownTable(), CSoundSet::CooldownTable() + CSoundSet::kEvents, 0.0);
        CrtSrand(1);
    }
    void TearDown() override {
        // The last test's hooks refer to its local variables, so they must not outlive it.
        UnitServices() = UnitServiceHooks();
        SoundTest::TearDown();
    }
    static std::vector<int32_t> Parse(const char16_t* text) {
        // The 99 must vanish in each case, which shows that ParseList replaces the list, even for
        // a null text.
        std::vector<int32_t> list = {99};
        CNationVoices::ParseList(text, &list);
        return list;
    }
};

}  // namespace

TEST_F(SoundSetTest, VoiceListsSplitAtSemicolonsAndKeepOnlyKnownSounds) {
    // Names match without regard to case, and the result keeps the order of the text, not of the
    // table.
    const struct {
        const char16_t* text;
        std::vector<int32_t> expected;
    } cases[] = {
        {u"usa;;ger", {0, 1}},
        {u";", {}},
        {u"", {}},
        {nullptr, {}},
        {u"USSR;gone;nothing;usa", {2, 0}},  // "gone" has no file
        {u" usa", {}},                       // looked up with its blank
        {u"usa; spaced;", {0, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? WideToUtf8(c.text) : "(none)");
        EXPECT_EQ(Parse(c.text), c.expected);
    }
    CNationVoices::ParseList(u"usa", nullptr);  // no list: nothing happens
}

TEST_F(SoundSetTest, PickTakesOneDrawForTheChanceAndTheChoice) {
    CSoundSet set(String(u"tank"));
    CSoundSet::Slot& slot = set.GetSlot(5);
    slot.indices = {0, 1, 2};
    slot.probability = 0.25f;
    int accepted = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        CrtSrand(seed);
        // The value the runtime draws first after this seed. Seed 1 gives 41, which is within
        // 25000, and 41 % 3 = 2 selects the third sound; a second draw for the choice would break
        // the match.
        const int r = int(((seed * 214013u + 2531011u) >> 16) & 0x7FFF);
        const int32_t picked = set.Pick(5, false);
        if (r % 100000 <= 25000) {
            EXPECT_EQ(picked, slot.indices[size_t(r) % 3]) << seed;
            ++accepted;
        } else {
            EXPECT_EQ(picked, -1) << seed;
        }
    }
    EXPECT_GT(accepted, 250);  // r runs to 32767: about three in four pass
    for (int32_t event : {-1, 24}) {
        EXPECT_EQ(set.Pick(event, true), -1);
        EXPECT_EQ(set.IsPositioned(event), 0);
        EXPECT_EQ(set.GetPriority(event), 0);
    }
}

TEST_F(SoundSetTest, ACooldownBlocksItsEventInEverySetAndForceSkipsOnlyTheChance) {
    CSoundSet a(String(u"a")), b(String(u"b"));
    for (CSoundSet* s : {&a, &b})
        for (int32_t e : {3, 4}) {
            s->GetSlot(e).indices = {1};
            s->GetSlot(e).cooldown = 5.0;
        }
    a.GetSlot(3).probability = 1.0f;
    b.GetSlot(4).probability = 1.0f;
    a.GetSlot(6).probability = 1.0f;  // an event without sounds
    a.GetSlot(6).cooldown = 50.0;
    sNow = 1000.0;
    // Blocks event 3 until 1005 for both sets, as they share the table.
    EXPECT_EQ(a.Pick(3, false), 1);
    EXPECT_EQ(b.Pick(3, true), -1);  // blocked in the other set, force or not
    EXPECT_EQ(b.Pick(4, false), 1);  // other events are free
    EXPECT_EQ(a.Pick(6, true), -1);
    EXPECT_EQ(CSoundSet::CooldownTable()[6], 0.0);  // no sound: no cooldown
    // A refused pick must not prolong the wait: this one leaves the end at 1005.0, a moment that
    // already counts as free.
    sNow = 1004.9;
    EXPECT_EQ(a.Pick(3, false), -1);
    sNow = 1005.0;
    EXPECT_EQ(b.Pick(3, true), 1);  // probability 0, forced, cooldown over
    EXPECT_EQ(b.Pick(3, true), -1);  // once per cooldown
}

TEST_F(SoundSetTest, TheRegistryFindsSetsByNameAndNothingWithoutIt) {
    EXPECT_EQ(CSoundSetRegistry::Find(String(u"tank")), nullptr);  // no registry
    CSoundSetRegistry registry;
    // The global points at a local object, so it has to be cleared before the test returns.
    gSoundSetRegistry = &registry;
    auto* tank = new CSoundSet(String(u"tank"));
    registry.Add(tank);
    registry.Add(new CSoundSet(String(u"squad")));
    EXPECT_EQ(CSoundSetRegistry::Find(String(u"tank")), tank);
    EXPECT_EQ(CSoundSetRegistry::Find(String(u"TANK")), nullptr);  // names match exactly
    EXPECT_EQ(CSoundSetRegistry::Find(String()), nullptr);
    tank->GetSlot(2).positioned = 1;
    tank->GetSlot(2).priority = 7;
    EXPECT_EQ(tank->IsPositioned(2), 1);
    EXPECT_EQ(tank->GetPriority(2), 7);
    registry.Clear();
    EXPECT_EQ(registry.GetCount(), 0u);
    EXPECT_EQ(CSoundSetRegistry::Find(String(u"squad")), nullptr);
    gSoundSetRegistry = nullptr;
}

TEST_F(SoundSetTest, CommandVoicesPlayTheListOfThePlayersSide) {
    ConfigKey key(String(u"COMMANDS"));
    const std::string text =
        "<COMMANDS><C id='SoldReinf' USA_sound='usa' GER_sound='ger;gone' USSR_sound='ussr'/></COMMANDS>";
    ASSERT_TRUE(key.loadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), String(u"Commands.xml")));
    CNationVoices voices;
    voices.Load(key.root.children[0]);
    EXPECT_EQ(voices.GetList(kNationUsa), std::vector<int32_t>{0});
    EXPECT_EQ(voices.GetList(kNationGer), std::vector<int32_t>{1});
    EXPECT_EQ(voices.GetList(kNationUssr), std::vector<int32_t>{2});

    int32_t side = 0;
    bool ussr = false;
    UnitServices().currentPlayer = [] { return 3; };
    // The hooks capture side and ussr by reference, so each case changes their answers without new
    // hooks. A player other than 3 gets -5, which is none of the sides tried below.
    UnitServices().playerSide = [&](int32_t player) { return player == 3 ? side : -5; };
    UnitServices().sideZeroIsUssr = [&] { return ussr; };
    // Side 0 is USA or USSR depending on the hook, side 1 is GER either way, and the other sides
    // tried have no voice.
    const struct {
        int32_t side;
        bool ussr;
        int32_t lengthMs;  // of the sound given to the 2D voice; 0 none
    } cases[] = {{0, false, 200}, {0, true, 400}, {1, false, 300}, {1, true, 300}, {2, false, 0}, {-1, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        side = c.side;
        ussr = c.ussr;
        sNow += 10.0;  // the previous voice has ended
        // Without this the length left from the previous case could pass for the new one, and the
        // cases without a sound expect 0.
        AIL_set_sample_file(manager->Get2DVoice(), nullptr, 0, 0);  // empties it
        EXPECT_EQ(voices.PlayRandom(9), c.lengthMs ? 1 : 0);
        int32_t total = -1;
        AIL_sample_ms_position(manager->Get2DVoice(), &total, nullptr);
        EXPECT_EQ(total, c.lengthMs);
    }
    EXPECT_EQ(NationOfSide(0, true), kNationUssr);
    voices.GetList(kNationGer).clear();
    // Side 1 played above, so the cleared list is what makes the result 0.
    side = 1;
    sNow += 10.0;
    EXPECT_EQ(voices.PlayRandom(9), 0);  // an empty list plays nothing
}
