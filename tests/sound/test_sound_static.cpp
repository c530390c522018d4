// The level's placed ambient sounds: reading and writing the sound map,
// next play times, sound off, refused paths and a failed save.

#include <cmath>

#include "Engine/graphics/ResourceManager.h"
#include "Engine/scene/LevelDescription.h"
#include "platform/os/CrtRand.h"
#include "tests/core/FileSizeLimit.h"
#include "tests/sound/SoundTestEnv.h"

using namespace soundtest;

namespace {

// Follows placed sounds from the level's XML map into the manager's records and back to the file.
// The fixture aims the global level description at a Meadow folder among the assets and sets up a
// ground and two known sounds; tests write a map there, load it, and compare the records or the
// saved bytes. Loading looks ids up in the sound table, takes heights from the ground and reports
// each step to a listener, whose calls are kept as text. Next play times are checked against a
// second copy of the random sequence.
struct Progress : AProgressListener {
    std::vector<std::string> calls;
    void BeginProgress(const char16_t* text, int range) override {
        // A null text is how loading ends its progress, with a range of -1; it is kept as
        // "(none)".
        calls.push_back("begin " + (text ? WideToUtf8(text) : std::string("(none)")) + " " + std::to_string(range));
    }
    void StepProgress(int done, int total) override {
        calls.push_back("step " + std::to_string(done) + "/" + std::to_string(total));
    }
};

class StaticSoundTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        ground = std::make_unique<Ground>(Assets());
        // Copied before the lines below change the global, and put back after the base class has
        // torn down.
        saved = gLevelDescription();
        gLevelDescription().levelPath = String(u"Meadow\\");
        gLevelDescription().soundMapFile = String(u"SoundMap.xml");
        WriteTable({{"amb_wind", "wind.wav"}, {"amb_bell", "bell.wav"}});
        WriteTone("wind.wav", 0.5);
        WriteTone("bell.wav", 0.5);
    }
    void TearDown() override {
        SoundTest::TearDown();
        gLevelDescription() = saved;
    }
    fs::path MapFile() const { return Assets() / "World" / "Meadow" / "SoundMap.xml"; }
    void WriteMap(const std::string& text) { WriteAsset("World/Meadow/SoundMap.xml", text); }
    std::string ReadMap() const {
        // Binary mode keeps the carriage returns, which the comparisons of saved files count on. A
        // missing file reads as an empty string.
        std::ifstream in(MapFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::vector<CStaticSound*>& Records() const { return manager->GetStaticSounds(); }

    LevelDescription saved;
};

// The C runtime's sequence from a seed, as the engine's CrtRand draws it.
struct ReferenceRand {
    // The state wraps at 32 bits and each draw gives 15 of them: seed 1 yields 41, then 18467.
    uint32_t state;
    int Next() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }
};

}  // namespace

TEST_F(StaticSoundTest, RecordsReadTheirPositionPeriodAndDelta) {
    // Position holds x, y and the elevation above ground, not a height z. A missing or zero Period
    // or Delta becomes 10. An unreadable position becomes zero with a line in the log, and the
    // record stays.
    WriteMap("<STATIC_SOUNDS>\n"
             "<SOUND Id=\"AMB_Wind\" Position=\"10;20;5;\" Period=\"7\" Delta=\"0\" />\n"
             "<BIRDS Id=\"amb_bell\" Position=\"1.5;2.25;0.5;\" />\n"
             "<SOUND Id=\"nothing\" Position=\"bad\" Period=\"0\" Delta=\"3\" />\n"
             "</STATIC_SOUNDS>\n");
    CSndMan& m = Start();
    Progress progress;
    ASSERT_EQ(m.LoadStaticSounds(&progress), 1);
    ASSERT_EQ(Records().size(), 3u);
    const struct {
        const char* id;
        int32_t index;
        Vector3 at;
        float elevation;
        int32_t period, delta;
    } expected[] = {
        {"amb_wind", 0, {10, 20, 0}, 5.0f, 7, 10},
        {"amb_bell", 1, {1.5f, 2.25f, 0}, 0.5f, 10, 10},  // another element name reads the same
        {"nothing", -1, {0, 0, 0}, 0.0f, 10, 3},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].id);
        const CStaticSound& r = *Records()[i];
        EXPECT_EQ(WideToUtf8(r.mId.str()), expected[i].id);
        EXPECT_EQ(r.mSoundIndex, expected[i].index);
        EXPECT_EQ(r.mPosition.x, expected[i].at.x);
        EXPECT_EQ(r.mPosition.y, expected[i].at.y);
        EXPECT_EQ(r.mPosition.z, ground->Height(r.mPosition.x, r.mPosition.y));
        EXPECT_GT(r.mPosition.z, 1.0f);  // the sample level's ground, not a flat zero
        EXPECT_EQ(r.mElevation, expected[i].elevation);
        EXPECT_EQ(r.mPeriod, expected[i].period);
        EXPECT_EQ(r.mDelta, expected[i].delta);
    }
    EXPECT_NE(MainLog().find("Impossible to load vector3 Position"), std::string::npos);
    const std::vector<std::string> calls = {"begin Loading sounds 3", "step 1/3", "step 2/3", "step 3/3",
                                            "begin (none) -1"};
    EXPECT_EQ(progress.calls, calls);
}

TEST_F(StaticSoundTest, ANewLevelsFileHoldsNoRecordsAndAMissingOneIsNoMap) {
    CSndMan& m = Start();
    Progress progress;
    // 0 means no map and leaves the listener untouched; a map with the right root but no sounds
    // gives 1 and still reports a range of 0.
    EXPECT_EQ(m.LoadStaticSounds(&progress), 0);  // no file
    EXPECT_TRUE(progress.calls.empty());
    WriteMap("<OTHER/>\n");
    EXPECT_EQ(m.LoadStaticSounds(&progress), 0);
    EXPECT_TRUE(progress.calls.empty());
    WriteMap("<STATIC_SOUNDS/>\n");
    EXPECT_EQ(m.LoadStaticSounds(&progress), 1);
    EXPECT_TRUE(Records().empty());
    const std::vector<std::string> calls = {"begin Loading sounds 0", "begin (none) -1"};
    EXPECT_EQ(progress.calls, calls);
    EXPECT_EQ(m.LoadStaticSounds(nullptr), 1);
}

TEST_F(StaticSoundTest, NextPlayTimesFollowTheCRuntimeSequence) {
    CSndMan& m = Start();
    sNow = 500.0;
    for (uint32_t seed : {1u, 2u, 77u, 12345u}) {
        // AddStaticSound draws the play time, so both sequences have to start from the same seed
        // before it.
        SCOPED_TRACE(seed);
        CrtSrand(seed);
        ReferenceRand reference{seed};
        auto* r = new CStaticSound;
        r->mId = String(u"amb_wind");
        r->mPeriod = 10;
        r->mDelta = 10;
        ASSERT_EQ(m.AddStaticSound(r), r);
        // Seed 1 draws 41 and 18467, so a = 1, b = 2 and the time is 500 + 10 + 1 + 1 + 2 = 514.
        // The bounds below come from a and b at 0, and at 9 and 14.
        const int a = reference.Next() % 10, b = reference.Next() % 15;
        EXPECT_EQ(r->mNextPlayTime, 500.0 + 10 + a + 1 + b);
        EXPECT_GE(r->mNextPlayTime, 511.0);
        EXPECT_LE(r->mNextPlayTime, 534.0);
    }
    // Hostile periods and spreads neither divide by zero nor overflow.
    for (int32_t value : {0, -1, -2147483647 - 1, 2147483647}) {
        SCOPED_TRACE(value);
        auto* r = new CStaticSound;
        r->mPeriod = value;
        r->mDelta = value;
        ASSERT_EQ(m.AddStaticSound(r), r);
        EXPECT_TRUE(std::isfinite(r->mNextPlayTime));
        // For the largest period this bound is 2147484147, more than an int32 holds, so the sum
        // has to be made in double.
        EXPECT_GE(r->mNextPlayTime, 500.0 + double(value));
        EXPECT_LE(r->mNextPlayTime, 500.0 + double(value) + 2147483648.0 + 15.0);
    }
    EXPECT_EQ(m.AddStaticSound(nullptr), nullptr);
}

TEST_F(StaticSoundTest, ARecordSavesAsItsExactLine) {
    // The input differs from the line expected below: the id is lowered, 20.254 is rounded to two
    // decimals, and the line gets a tab and CRLF.
    WriteMap("<STATIC_SOUNDS><SOUND Id=\"Amb_Wind\" Position=\"10.5;20.254;5;\" Period=\"60\" Delta=\"10\"/>"
             "</STATIC_SOUNDS>");
    CSndMan& m = Start();
    ASSERT_EQ(m.LoadStaticSounds(nullptr), 1);
    ASSERT_TRUE(m.SaveStaticSounds());
    EXPECT_EQ(ReadMap(),
              "<STATIC_SOUNDS>\r\n"
              "\t<SOUND Id=\"amb_wind\" Position=\"10.50;20.25;5.00;\" Period=\"60\" Delta=\"10\" />\r\n"
              "</STATIC_SOUNDS>\r\n");
}

TEST_F(StaticSoundTest, SaveAndLoadKeepEveryRecordAndAnyId) {
    fs::create_directories(MapFile().parent_path());  // the level's folder
    CSndMan& m = Start();
    // The coordinates are exact both in binary and with two decimals, so EXPECT_EQ can compare
    // them; 123.45 is not, hence the float comparison for elevations. The ids hold what XML has to
    // escape: quotes, markup signs, and a tab and newline that a parser would turn into blanks if
    // left raw.
    const struct {
        const char16_t* id;
        Vector3 at;
        float elevation;
        int32_t period, delta;
    } records[] = {
        {u"amb_wind", {100.25f, 200.5f, 0}, 10.0f, 60, 10},
        {u"quote\" amp& lt< gt> apos'", {1, 2, 0}, 0.0f, 1, 2},
        {u"\u0437\u0432\u0443\u043a \U0001F50A", {-3.75f, 4, 0}, 2.5f, 2147483647, -5},
        {u"tab\tand\nline", {0, 0, 0}, 123.45f, 10, 10},
        {u"", {5, 5, 0}, 1.0f, 3, 4},
    };
    for (const auto& r : records) {
        auto* s = new CStaticSound;
        s->mId = String(r.id);
        s->mPosition = r.at;
        s->mElevation = r.elevation;
        s->mPeriod = r.period;
        s->mDelta = r.delta;
        ASSERT_EQ(m.AddStaticSound(s), s);
    }
    ASSERT_TRUE(m.SaveStaticSounds());
    const std::string first = ReadMap();
    // Loading adds to the records, so without this there would be ten instead of five.
    m.GetSoundEditor().DeleteAll();
    ASSERT_EQ(m.LoadStaticSounds(nullptr), 1);
    ASSERT_EQ(Records().size(), std::size(records));
    for (size_t i = 0; i < std::size(records); ++i) {
        SCOPED_TRACE(i);
        const CStaticSound& r = *Records()[i];
        EXPECT_EQ(r.mId, String(records[i].id).Lower());
        EXPECT_EQ(r.mPosition.x, records[i].at.x);
        EXPECT_EQ(r.mPosition.y, records[i].at.y);
        EXPECT_FLOAT_EQ(r.mElevation, records[i].elevation);
        EXPECT_EQ(r.mPeriod, records[i].period);
        EXPECT_EQ(r.mDelta, records[i].delta);
    }
    EXPECT_EQ(Records()[0]->mSoundIndex, 0);
    ASSERT_TRUE(m.SaveStaticSounds());
    EXPECT_EQ(ReadMap(), first);
}

TEST_F(StaticSoundTest, WithSoundOffTheRecordsSurviveALoadAndASave) {
    // Already in the exact form a save writes, so the result can be compared byte for byte.
    const std::string map =
        "<STATIC_SOUNDS>\r\n"
        "\t<SOUND Id=\"amb_wind\" Position=\"10.00;20.00;5.00;\" Period=\"60\" Delta=\"10\" />\r\n"
        "\t<SOUND Id=\"amb_bell\" Position=\"30.50;40.25;0.00;\" Period=\"7\" Delta=\"3\" />\r\n"
        "</STATIC_SOUNDS>\r\n";
    WriteMap(map);
    SoundOptions::Instance()->NoSound.Set(1);
    CSndMan& m = Create();
    ASSERT_EQ(m.Init(), 1);
    ASSERT_FALSE(m.IsInitialised());
    ASSERT_EQ(m.LoadStaticSounds(nullptr), 1);
    ASSERT_EQ(Records().size(), 2u);
    // No index is found while sound is off, but the ids stay in the records, and the save writes
    // those.
    for (const CStaticSound* r : Records()) EXPECT_EQ(r->mSoundIndex, -1);
    ASSERT_TRUE(m.SaveStaticSounds());
    EXPECT_EQ(ReadMap(), map);
    m.ClearStaticSounds();
    EXPECT_TRUE(Records().empty());
}

TEST_F(StaticSoundTest, AFailedSaveLeavesTheOldFileWhole) {
    std::string map = "<STATIC_SOUNDS>\r\n";
    // Forty lines of at least 76 bytes make about 3 kB, well past the limit of 512, so the limited
    // save cannot finish.
    for (int i = 0; i < 40; ++i)
        map += "\t<SOUND Id=\"amb_wind\" Position=\"" + std::to_string(i) + ".00;1.00;2.00;\" Period=\"60\" Delta=\"10\" />\r\n";
    map += "</STATIC_SOUNDS>\r\n";
    WriteMap(map);
    CSndMan& m = Start();
    ASSERT_EQ(m.LoadStaticSounds(nullptr), 1);
    // The change makes old and new contents differ, so the file shows which of them it holds.
    Records()[0]->mElevation = 99.0f;
    {
        // The limit ends with this block, which lets the second save succeed.
        ScopedFileSizeLimit limit(512);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(m.SaveStaticSounds());
    }
    EXPECT_EQ(ReadMap(), map);  // (the log, limited too, cannot tell)
    EXPECT_TRUE(m.SaveStaticSounds());
    EXPECT_NE(ReadMap().find("99.00;"), std::string::npos);
}

TEST_F(StaticSoundTest, ASoundMapNameLeavingTheLevelFolderIsRefused) {
    // A valid map one folder up: were the first name followed, the load would return 1 and add a
    // record.
    WriteAsset("World/escape.xml", std::string("<STATIC_SOUNDS><SOUND Id=\"amb_wind\"/></STATIC_SOUNDS>"));
    CSndMan& m = Start();
    for (const char16_t* name : {u"..\\escape.xml", u"C:\\maps\\SoundMap.xml", u"/etc/SoundMap.xml"}) {
        SCOPED_TRACE(WideToUtf8(name));
        gLevelDescription().soundMapFile = String(name);
        EXPECT_EQ(m.LoadStaticSounds(nullptr), 0);
        EXPECT_FALSE(m.SaveStaticSounds());
    }
    EXPECT_TRUE(Records().empty());
    // Three names, each refused once on loading and once on saving.
    EXPECT_EQ(Count(MainLog(), "refused"), 6u);
    EXPECT_FALSE(fs::exists(Assets() / "World" / "Meadow" / "SoundMap.xml"));
}

TEST_F(StaticSoundTest, LoadingAddsToTheRecordsAndClearingEmptiesTheSelection) {
    WriteMap("<STATIC_SOUNDS><SOUND Id=\"amb_wind\"/></STATIC_SOUNDS>");
    CSndMan& m = Start();
    ASSERT_EQ(m.LoadStaticSounds(nullptr), 1);
    ASSERT_EQ(m.LoadStaticSounds(nullptr), 1);
    ASSERT_EQ(Records().size(), 2u);
    m.GetSoundEditor().Select(Records()[1]);
    EXPECT_EQ(m.GetSoundEditor().GetSelection(), Records()[1]);
    // The selection points at one of these records, so it has to be dropped along with them.
    m.ClearStaticSounds();
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(m.GetSoundEditor().GetSelection(), nullptr);
}
