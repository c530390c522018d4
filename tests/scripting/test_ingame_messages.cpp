// Orders, reports and map event markers on an AI world with a level, with
// the voices on the sound test device (each test sound has its own sample
// rate, so the 2D voice tells which one it was given) and the interface's
// console commands recorded.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ailib/MarkerServices.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/scripting/IngameMessages.h"
#include "platform/audio/AilInspect.h"
#include "tests/sound/SoundTestEnv.h"
#include "tests/support/LevelBuilder.h"
#include "tests/units/UnitTestUtil.h"

namespace {

constexpr int32_t kOrder = IngameMessageManager::kOrder;
constexpr int32_t kReport = IngameMessageManager::kReport;

// Sample rates of the test sounds.
constexpr int32_t kBlank = 8000, kOrderVoice = 11025, kReportVoice = 16000, kAlert = 22050;

// Type 12 carries a negative radius and type 18 lies outside 0..17, so both bad cases are read
// together with good rows. Type 4 has no row, which is why its markers later show the default
// duration and no voice.
const char kTypes[] =
    "<MAP_EVENTS>"
    "<EVENT type=\"6\" radius=\"10\" duration=\"5\" USA_sound=\"alert\"/>"
    "<EVENT type=\"5\" radius=\"20\" duration=\"60\" USA_sound=\"alert\"/>"
    "<EVENT type=\"12\" radius=\"-4\" duration=\"7\"/>"
    "<EVENT type=\"18\" radius=\"1\"/>"
    "</MAP_EVENTS>";

// Fixture that puts a message manager on an AI level and records both of its outward effects:
// sounds, read from the 2D voice by sample rate, and console commands, collected as text in
// `commands`. A test acts on `messages`, then asks Voice() or `commands` what that caused.
class MessagesTest : public soundtest::SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        WriteTable({{"ordercome", "order.wav"}, {"reportcome", "report.wav"}, {"alert", "alert.wav"},
                    {"blank", "blank.wav"}});
        WriteAsset("Sounds/order.wav", audiotest::MakeTone(0.5, 440.0, kOrderVoice));
        WriteAsset("Sounds/report.wav", audiotest::MakeTone(0.5, 440.0, kReportVoice));
        WriteAsset("Sounds/alert.wav", audiotest::MakeTone(0.5, 440.0, kAlert));
        WriteAsset("Sounds/blank.wav", audiotest::MakeTone(0.5, 440.0, kBlank));
        Start();
        // A console that already exists is reused and `console` stays null, so the fixture
        // destroys only one it made itself.
        if (!CCmdManager::Instance()) console = std::make_unique<CCmdManager>();
        for (const char16_t* name : {u"gui.mapcase.show", u"gui.toppanel.lowres.autoscan"})
            CCmdManager::Instance()->AddCommand(
                String(name), this,
                [this, name](const WString& arg) { commands.push_back(WideToUtf8(name) + "(" + WideToUtf8(arg) + ")"); },
                WString(), 0, 0);
        // Markers are refused unless mLevelLoaded is set, and activation times and marker expiries
        // are taken from mWorldTime, so both are set before a test body runs.
        level = std::make_unique<aitest::TestLevel>();
        World().mLevelLoaded = true;
        World().mWorldTime = 100.0;
        Quiet();
    }
    // The hooks go before the level. The commands are removed by owner because their callbacks
    // capture this fixture, and a reused console would otherwise keep calling into it after the
    // test.
    void TearDown() override {
        DestroyIngameMessages();
        level.reset();
        if (CCmdManager::Instance()) CCmdManager::Instance()->RemoveOwner(this);
        console.reset();
        SoundTest::TearDown();
    }
    CUnitSet& World() { return level->World(); }

    // The 2D voice holds the blank sound and is free again.
    void Quiet() {
        // The clock moves ten seconds on each side of the blank: first so that an earlier sound
        // has ended, then so that the blank itself has ended before the next event wants the
        // voice.
        sNow = sNow + 10.0;
        manager->Play2D(manager->GetSoundIndex(String(u"blank")), 0);
        sNow = sNow + 10.0;
    }
    // The rate of what the 2D voice was last given; then quiet again.
    int32_t Voice() {
        // A result of kBlank means nothing was played since the last Quiet(). The call resets the
        // voice, so asking twice after one event gives kBlank the second time.
        int32_t channels = 0, rate = 0;
        AilGetSampleFormat(manager->Get2DVoice(), &channels, &rate);
        Quiet();
        return rate;
    }
    static std::vector<int32_t> Ids(const std::vector<IngameMessage*>& list) {
        std::vector<int32_t> ids;
        for (const IngameMessage* m : list) ids.push_back(m->id);
        return ids;
    }
    // The bytes are copied out because the buffer dies with this call. A failed save is recorded
    // as a test failure but does not stop the test.
    static Bytes Saved(IngameMessageManager& m) {
        CSaveBuffer b;
        EXPECT_TRUE(m.Save(&b));
        return {b.GetData(), b.GetData() + b.GetSize()};
    }

    std::unique_ptr<CCmdManager> console;
    std::vector<std::string> commands;
    std::unique_ptr<aitest::TestLevel> level;
    // A plain member, distinct from the manager that CreateIngameMessages makes: while only this
    // one exists, IngameMessages() is null and the hooks are empty.
    IngameMessageManager messages;
};

}  // namespace

TEST_F(MessagesTest, OrdersSortByTheirOrderAndEachKindCountsItsOwnIds) {
    // Ids 0..3 get the sort orders 5, 3, 5, 1. Ascending, that is id 3 (1), id 1 (3), then the two
    // fives in the order they were added, 0 before 2.
    const int32_t sortOrders[] = {5, 3, 5, 1};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(messages.AddMessage(kOrder, u"o", u"text", sortOrders[i]), i);
    EXPECT_EQ(Ids(messages.OrdersBySortOrder()), (std::vector<int32_t>{3, 1, 0, 2}));
    // The first report gets id 0 although four orders exist, since each kind has its own counter.
    // A '|' becomes a line break in the text but stays as it is in the title.
    EXPECT_EQ(messages.AddMessage(kReport, u"Bridge|held", u"Hold the|bridge", 9), 0);
    const IngameMessage* report = messages.FindReport(0);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->title, u"Bridge|held");
    EXPECT_EQ(report->text, u"Hold the\nbridge");
    EXPECT_EQ(report->sortOrder, 9);
    EXPECT_TRUE(messages.ActiveReports().empty());

    // Kind 0 names the report, not the order of the same id.
    messages.FlagMessage(kReport, 0, 2, false);
    EXPECT_EQ(messages.FindReport(0)->outcome, 2);
    EXPECT_EQ(messages.FindOrder(0)->outcome, 0);
    // Kinds other than 0 and 1 do nothing.
    messages.FlagMessage(7, 0, 1, true);
    messages.AppendStategicPoint(7, 0, 3);
    EXPECT_EQ(messages.Find(7, 0), nullptr);
    EXPECT_TRUE(messages.FindOrder(0)->strategicPoints.empty());

    messages.Clear();
    EXPECT_TRUE(messages.Orders().empty() && messages.OrdersBySortOrder().empty());
    // Clear also resets the counters, so the next order is 0 again and not 4.
    EXPECT_EQ(messages.AddMessage(kOrder, u"", u"", 0), 0);
}

TEST_F(MessagesTest, ActivationsSortNewestFirstAndPlayTheArrivalVoice) {
    for (int32_t i = 0; i < 3; ++i) messages.AddMessage(kReport, u"r", u"t", 0);
    // The times do not follow the call order: ids 0, 1, 2 become active at 10, 30, 20. Sorting by
    // time gives 1, 2, 0, while newest call first would give 2, 1, 0, so the two rules can be told
    // apart.
    const struct {
        double time;
        int32_t id;
    } activations[] = {{10, 0}, {30, 1}, {20, 2}};
    for (const auto& a : activations) {
        World().mWorldTime = a.time;
        messages.ActivateMessage(kReport, a.id, true, 0, 0.0);
        EXPECT_EQ(Voice(), kReportVoice);
    }
    EXPECT_EQ(Ids(messages.ActiveReports()), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(messages.FindReport(1)->activationTime, 30.0);
    EXPECT_EQ(messages.FindReport(1)->activationDate[0], 0);  // no world: no clock

    messages.AppendTexture(kReport, 1, u"arrow", 0.5f, 2.0f, 3.0f, {4, 5});
    messages.AppendStategicPoint(kReport, 1, 7);
    ASSERT_EQ(messages.FindReport(1)->textures.size(), 1u);
    // Deactivating takes the report off the active list and drops its textures, but keeps its
    // strategic points.
    messages.ActivateMessage(kReport, 1, false, 0, 0.0);
    EXPECT_EQ(Voice(), kBlank);  // deactivating plays nothing
    EXPECT_EQ(Ids(messages.ActiveReports()), (std::vector<int32_t>{2, 0}));
    EXPECT_TRUE(messages.FindReport(1)->textures.empty());
    EXPECT_EQ(messages.FindReport(1)->strategicPoints, std::vector<int32_t>{7});

    // A missing message still gets its voice, then the log line; an order the order voice.
    const size_t before = MainLog().size();
    messages.ActivateMessage(kOrder, 4, true, 0, 2.5);
    EXPECT_EQ(Voice(), kOrderVoice);
    // Report 2 is active already: the voice plays again, and the log notes that the flag was set
    // before.
    messages.ActivateMessage(kReport, 2, true, 0, 0.0);
    EXPECT_EQ(Voice(), kReportVoice);
    messages.AppendTexture(kOrder, 9, u"x", 1.0f, 1.0f, 1.0f, {1, 2});
    messages.AppendStategicPoint(kReport, 9, 3);
    const std::string log = MainLog().substr(before);
    for (const char* line :
         {"[IngameMessageManager::ActivateMessage] Order #4 not found to set flag 'on' with dialog tiumeout 2.500000",
          "[IngameMessageManager::ActivateMessage] Report #2 already has flag 'on'",
          "[IngameMessageManager::AppendTexture] Order #9 not found to set texture 'x' at x=1.000000, y=2.000000, "
          "angle=1.000000",
          "[IngameMessageManager::AppendStategicPoint] Report #9 not found to append strategic object #3"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(MessagesTest, FlaggingAnOrderOpensTheMapCaseAndAWinClearsTheSecondFlag) {
    messages.AddMessageEx(kOrder, u"o", u"t", 0, 0, 1, 0, 0.0);
    messages.AddMessageEx(kReport, u"r", u"t", 0, 0, 1, 0, 0.0);
    // The rows run in order on the same two messages, both created with the second flag at 1. An
    // outcome of 2 leaves that flag alone, an outcome of 1 clears it, and a report opens no map
    // case even when asked to.
    const struct {
        int32_t kind, id, outcome;
        bool map;
        std::vector<std::string> commands;
        int32_t secondFlag;
    } cases[] = {
        {kReport, 0, 1, true, {}, 0},
        {kOrder, 0, 2, true, {"gui.mapcase.show()"}, 1},
        {kOrder, 0, 1, false, {}, 0},
        {kOrder, 0, 1, true, {"gui.mapcase.show()"}, 0},
        {kOrder, 5, 1, true, {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind * 100 + c.outcome);
        commands.clear();
        messages.FlagMessage(c.kind, c.id, c.outcome, c.map);
        EXPECT_EQ(commands, c.commands);
        // Order 5 does not exist, so Find gives null and the -1 in its row is never compared.
        if (const IngameMessage* m = messages.Find(c.kind, c.id)) {
            EXPECT_EQ(m->outcome, c.outcome);
            EXPECT_EQ(m->secondFlag, c.secondFlag);
        }
    }
    EXPECT_NE(MainLog().find("[IngameMessageManager::FlagMessage] Order #5 not found to set flag win"),
              std::string::npos);
}

TEST_F(MessagesTest, MarkersMergeNearbyEventsAndExpiredOnesLeave) {
    MapEventMarkers& markers = messages.mMarkers;
    // The size leaves out the terminating zero of the string literal.
    ASSERT_TRUE(markers.ReadTypes(reinterpret_cast<const uint8_t*>(kTypes), sizeof kTypes - 1));
    EXPECT_EQ(markers.mTypes[12].radius, MapEventMarkers::kDefaultRadius);  // a negative radius is refused
    EXPECT_EQ(markers.mTypes[12].duration, 7.0);
    CTestUnit* own = level->AddUnit(kUnitSoldier, 1, {300, 300});
    CTestUnit* other = level->AddUnit(kUnitSoldier, 2, {400, 400});
    // Each step builds on the markers left by the one before. The expiry is world time plus the
    // type's duration: type 6 at 100 gives 105, renewed at 102 gives 107; type 5 at 103 gives 163.
    // Type 4 has no row in kTypes, and its 124 at time 104 shows a default duration of 20.
    const struct {
        double time;
        int32_t type;
        Point2d at;
        int32_t unit;  // -1: AddAtPoint
        bool force;
        size_t count;
        double lastExpiry;
        int32_t voice;
        std::vector<std::string> commands;
    } steps[] = {
        {100, 6, {0, 0}, -1, false, 1, 105, kAlert, {}},
        {102, 6, {3, 0}, -1, false, 1, 107, kBlank, {}},  // 3 m away, within 10: renewed
        {102, 6, {20, 0}, -1, false, 2, 107, kAlert, {}},
        {103, 5, {50, 50}, -1, false, 3, 163, kAlert, {"gui.toppanel.lowres.autoscan(1)"}},
        {104, 5, {55, 50}, -1, false, 3, 164, kBlank, {}},  // renewed, nothing run
        {104, 4, {}, other->mID, false, 3, 164, kBlank, {}},   // another player's unit
        {104, 4, {}, other->mID, true, 4, 124, kBlank, {}},    // forced; type 4 has no voice here
        {104, 4, {}, own->mID, false, 5, 124, kBlank, {}},
        {104, 4, {}, 99999, true, 5, 124, kBlank, {}},          // no such unit
        {104, 18, {0, 0}, -1, false, 5, 124, kBlank, {}},
        {104, -1, {0, 0}, -1, false, 5, 124, kBlank, {}},
        // At 108 the type-6 markers have expired: they leave, and the event is new again.
        {108, 6, {1, 0}, -1, false, 4, 113, kAlert, {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.time << " type " << s.type);
        World().mWorldTime = s.time;
        commands.clear();
        // A unit of -1 selects the point call. For the other rows the marker's place comes from
        // the unit and `at` is not used.
        if (s.unit < 0)
            markers.AddAtPoint(s.type, s.at);
        else
            markers.AddAtUnit(s.type, s.unit, s.force);
        // In the last step both type-6 markers, which ended at 107, leave and one is added: 5 - 2
        // + 1 = 4. The type-5 marker (164) and the two of type 4 (124) stay.
        ASSERT_EQ(markers.mMarkers.size(), s.count);
        EXPECT_EQ(markers.mMarkers.back().expiry, s.lastExpiry);
        EXPECT_EQ(Voice(), s.voice);
        EXPECT_EQ(commands, s.commands);
    }
    EXPECT_EQ(markers.mMarkers.back().position.x, 1.0);
    EXPECT_NE(MainLog().find("[MapEventMarkers] marker type 18 is not 0..17: ignored"), std::string::npos);
    EXPECT_NE(MainLog().find("[MapEventMarkers] marker type -1 is not 0..17: ignored"), std::string::npos);

    // Without a level nothing is marked.
    World().mLevelLoaded = false;
    markers.AddAtPoint(6, {500, 500});
    EXPECT_EQ(markers.mMarkers.size(), 4u);
}

TEST_F(MessagesTest, TheRecordReloadsToTheSameBytesAndRefusesWhatItCannotHold) {
    // The record holds both kinds, an empty and a non-ASCII text, an active message of each kind,
    // a texture, a strategic point and a marker, so the byte comparison below covers every one of
    // these parts.
    messages.AddMessage(kOrder, u"o1", u"a|b", 4);
    messages.AddMessage(kOrder, u"o2", u"", 1);
    messages.AddMessage(kReport, u"r", u"Ж", 0);
    messages.AddMessage(kReport, u"r2", u"", 0);
    World().mWorldTime = 12.0;
    messages.ActivateMessage(kReport, 1, true, 0, 0);
    messages.ActivateMessage(kOrder, 0, true, 0, 0);
    messages.AppendTexture(kOrder, 0, u"map", 1.5f, 2.0f, 0.5f, {3, 4});
    messages.AppendStategicPoint(kOrder, 1, 2);
    // Type 17 is the highest one accepted. This marker's type forms the last four bytes of the
    // record, which the damage table relies on when it writes 18 there.
    messages.mMarkers.mMarkers.push_back({50.0, {1, 2}, 17});
    const Bytes bytes = Saved(messages);

    IngameMessageManager loaded;
    CSaveBuffer in;
    AssignBytes(in, bytes);
    ASSERT_TRUE(loaded.Load(&in));
    EXPECT_EQ(in.Remaining(), 0u);
    // Saving the loaded manager again must give the same bytes, so a field lost or reordered by
    // Load shows up without a check of its own.
    EXPECT_EQ(Saved(loaded), bytes);
    EXPECT_EQ(Ids(loaded.OrdersBySortOrder()), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(Ids(loaded.ActiveReports()), std::vector<int32_t>{1});
    EXPECT_EQ(loaded.NextOrderId(), 2);
    EXPECT_EQ(loaded.AddMessage(kReport, u"", u"", 0), 2);

    // Every cut is refused and leaves the manager empty.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CSaveBuffer part;
        part.Assign(bytes.data(), uint32_t(cut));
        IngameMessageManager m;
        // The old order shows that a failed Load also clears what was there before, down to the id
        // counter, instead of leaving a mix of old and partly read data.
        m.AddMessage(kOrder, u"old", u"", 0);
        ASSERT_FALSE(m.Load(&part)) << cut;
        EXPECT_TRUE(m.Orders().empty() && m.Reports().empty() && m.mMarkers.mMarkers.empty());
        EXPECT_EQ(m.NextOrderId(), 0);
    }
    // Damaged fields. Offsets: version 0, counters 1 and 5, order count 9,
    // presence 13, the first order's version 14 and id 15.
    const struct {
        // Numbers are stored low byte first. A counter of 1 is refused because order 1 exists and
        // ids must stay below the counter; {0xFF, 0xFF, 0xFF, 0x7F} claims 2147483647 orders;
        // writing 1 over the first order's id makes it collide with the second. A new field before
        // these offsets shifts them all.
        size_t offset;
        std::vector<uint8_t> bytes;
        const char* what;
    } damage[] = {
        {0, {1}, "a newer version"},
        {1, {1, 0, 0, 0}, "an order id at the counter"},
        {1, {0xFF, 0xFF, 0xFF, 0xFF}, "a negative counter"},
        {9, {0xFF, 0xFF, 0xFF, 0x7F}, "more orders than bytes"},
        {13, {0}, "an absent order"},
        {15, {1, 0, 0, 0}, "two orders of id 1"},
        {bytes.size() - 4, {18, 0, 0, 0}, "a marker of type 18"},
    };
    for (const auto& d : damage) {
        SCOPED_TRACE(d.what);
        // Each row damages a fresh copy, so only one fault is present at a time.
        Bytes bad = bytes;
        std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + std::ptrdiff_t(d.offset));
        CSaveBuffer b;
        AssignBytes(b, bad);
        IngameMessageManager m;
        EXPECT_FALSE(m.Load(&b));
    }
}

TEST_F(MessagesTest, TheManagerFillsTheHooksWhileItExists) {
    EXPECT_EQ(IngameMessages(), nullptr);
    EXPECT_FALSE(AIWorld().clearMessages || AIWorld().saveMessages || MarkerServices().add);
    WriteAsset("Sounds/MapEvents.xml", std::string(kTypes));
    ASSERT_TRUE(CreateIngameMessages());
    // A second create fails while a manager exists and leaves the first one in place.
    EXPECT_FALSE(CreateIngameMessages());
    IngameMessageManager* m = IngameMessages();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mMarkers.mTypes[6].radius, 10.0);
    ASSERT_TRUE(AIWorld().clearMessages && AIWorld().saveMessages && AIWorld().loadMessages);

    // Units and points reach it through the marker seam.
    CTestUnit* own = level->AddUnit(kUnitSoldier, 1, {10, 10});
    AddMapMarker(kMarkerUnitUnderFire, own->mID, false);
    AddMapMarkerAtPoint(kMarkerLowResources, {0, 0});
    EXPECT_EQ(m->mMarkers.mMarkers.size(), 2u);
    EXPECT_EQ(Voice(), kAlert);
    m->AddMessage(kOrder, u"o", u"t", 0);
    CSaveBuffer b;
    // The round trip goes through the hooks alone: save, clear, then load from the same buffer
    // brings the order back.
    ASSERT_TRUE(AIWorld().saveMessages(b));
    AIWorld().clearMessages();
    EXPECT_TRUE(m->Orders().empty() && m->mMarkers.mMarkers.empty());
    ASSERT_TRUE(AIWorld().loadMessages(b));
    EXPECT_EQ(m->Orders().size(), 1u);

    DestroyIngameMessages();
    EXPECT_EQ(IngameMessages(), nullptr);
    EXPECT_FALSE(AIWorld().clearMessages || AIWorld().saveMessages || AIWorld().loadMessages);
    EXPECT_FALSE(MarkerServices().add || MarkerServices().addAtPoint);
    AddMapMarker(kMarkerUnitUnderFire, own->mID, false);  // nothing to reach, nothing happens
    // Destroying when no manager is left must be accepted; the fixture's TearDown counts on that
    // too.
    DestroyIngameMessages();

    // Without the types file every type keeps the defaults.
    std::filesystem::remove(Assets() / "Sounds" / "MapEvents.xml");
    // A missing types file does not make creation fail: the types keep their defaults and one log
    // line tells why.
    ASSERT_TRUE(CreateIngameMessages());
    EXPECT_EQ(IngameMessages()->mMarkers.mTypes[6].radius, MapEventMarkers::kDefaultRadius);
    EXPECT_EQ(IngameMessages()->mMarkers.mTypes[6].duration, MapEventMarkers::kDefaultDuration);
    EXPECT_NE(MainLog().find("[MapEventMarkers] Sounds/MapEvents.xml not read"), std::string::npos);
}

// The sample asset tree's types file names every type once.
TEST_F(MessagesTest, TheSampleTypesFileSetsEveryType) {
    std::ifstream file(std::string(TEST_DATA_DIR) + "/Assets/Sounds/MapEvents.xml", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    const size_t before = MainLog().size();
    ASSERT_TRUE(messages.mMarkers.ReadTypes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    // An unchanged log size means that no row of the sample file was complained about.
    EXPECT_EQ(MainLog().size(), before);
    EXPECT_EQ(messages.mMarkers.mTypes[6].radius, 10.0);
    EXPECT_EQ(messages.mMarkers.mTypes[14].radius, 150.0);
    EXPECT_EQ(messages.mMarkers.mTypes[5].duration, 60.0);
}
