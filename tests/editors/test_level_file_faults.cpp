// The level fault table carried to the scene editors' files: copies of the
// sample level damaged in one of its covers, triggers, strategic points,
// road net, particle sources, unit set or trigger actions file (cut,
// garbage, another root, numbers that are no numbers, negative counts and
// stocks). The load refuses each by its name and the open level keeps its
// unsaved edits, or (the actions file, which needs the templates to be read)
// the level loads, the file is left alone and the next save writes every
// file of the level as it was.

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "EditorsTestEnv.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/editors/Action.h"
#include "Engine/editors/ActionsEdit.h"
#include "Engine/editors/ParticlesEdit.h"
#include "Engine/editors/UnitsEdit.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/interface/LevelDescriptionFile.h"
#include "Engine/interface/LevelFileList.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/sound/SndMan.h"
#include "Engine/world/World.h"
#include "ailib/CoverPoint.h"
#include "ailib/RoadGraph.h"
#include "ailib/StrategicPoint.h"
#include "tests/support/LevelFiles.h"

namespace {

using namespace edtest;

constexpr char16_t kSample[] = u"Fenwick";

using Files = testsupport::LevelFileMap;
using testsupport::ChangedLevelFiles;
using testsupport::FileBytes;
using testsupport::Int32;
using testsupport::ReplacedFirst;
using testsupport::WriteFileBytes;

bool ContainsNoCase(const std::u16string& text, const std::u16string& part) {
    return LowerCopy(text).find(LowerCopy(part)) != std::u16string::npos;
}

// The first `name="..."` (after white space, so "x" is not "dx") given
// another value; after `from` when given.
std::string WithAttribute(std::string text, const std::string& name, const std::string& value,
                          const std::string& from = std::string()) {
    size_t at = from.empty() ? 0 : text.find(from);
    while (at != std::string::npos && (at = text.find(name + "=\"", at)) != std::string::npos &&
           (at == 0 || !std::isspace(uint8_t(text[at - 1]))))
        ++at;
    if (at == std::string::npos)
        return "!no attribute " + name;
    const size_t open = at + name.size() + 2;
    return text.replace(open, text.find('"', open) - open, value);
}

// The first 4 or 8 bytes holding `was` hold `now`.
template <class T>
std::string Patched(std::string bytes, T was, T now) {
    char a[sizeof(T)], b[sizeof(T)];
    std::memcpy(a, &was, sizeof(T));
    std::memcpy(b, &now, sizeof(T));
    const size_t at = bytes.find(std::string(a, sizeof(T)));
    if (at == std::string::npos)
        return "!no such value";
    return bytes.replace(at, sizeof(T), std::string(b, sizeof(T)));
}

// The bytes with one bit of one byte flipped.
std::string Flipped(std::string bytes, size_t at, uint8_t bit) {
    if (at >= bytes.size())
        return "!no byte " + std::to_string(at);
    bytes[at] = char(uint8_t(bytes[at]) ^ bit);
    return bytes;
}

// A triggers list with a Lua trigger "lua1" calling "f" appended, its
// record's region flag given.
std::string WithTriggerAppended(std::string list, uint8_t flag) {
    if (list.size() < 5)
        return "!no list";
    list[1] = char(uint8_t(list[1]) + 1);
    static const uint8_t kLua[] = {0x09, 0, 0, 0, 0x01, 0, 0, 0, 0, 0x09, 0, 0, 0, 0x04, 0, 0, 0, 'l', 0, 'u', 0, 'a', 0,
                                   '1', 0, 0, 1, 0, 0x01, 0, 0, 0, 'f'};
    std::string record(reinterpret_cast<const char*>(kLua), sizeof kLua);
    record[5] = char(flag);
    return list + record;
}

const std::string kRoads =
    "<ROADGRAPH>\n\t<NODES>\n\t\t<PNT x=\"300.00000\" y=\"300.00000\" />\n"
    "\t\t<PNT x=\"400.00000\" y=\"320.00000\" />\n\t</NODES>\n\t<VERTICES>\n"
    "\t\t<VERTEX>\n\t\t\t\t<LINK node=\"1\" />\n\t\t</VERTEX>\n"
    "\t\t<VERTEX>\n\t\t\t\t<LINK node=\"0\" />\n\t\t</VERTEX>\n\t</VERTICES>\n</ROADGRAPH>";
const std::string& kSources = testsupport::kOneParticleSource;

class LevelFileFaults : public EditorsEngineTest {
protected:
    LevelFileFaults() { withUnitSet = true; }
    void Started() override {
        world = assets / "World";
        ASSERT_NE(CUnitSet::Instance(), nullptr);
        ASSERT_NE(CActionsEdit::Current(), nullptr);
        ASSERT_NE(Particles(), nullptr);
    }

    CParticlesEdit* Particles() {
        CWorld* w = CWorld::Instance();
        return w ? dynamic_cast<CParticlesEdit*>(w->mParticlesEditor) : nullptr;
    }
    CRoadGraph& Roads() { return CUnitSet::Instance()->mRoadGraph; }

    void PlaceCover(double x, double y) {
        ASSERT_EQ(engine->SetSubEditor(2, 1), 1);
        At(x, y);
        CoverParams p{1.5f, 1};
        ASSERT_EQ(engine->PlaceCover(&p), 1);
    }
    void PlaceCircle(double x, double y) {
        ASSERT_EQ(engine->SetSubEditor(3, 1), 1);
        PlaceCircleTrigger(x, y);
    }
    void PlacePoint(double x, double y) {
        ASSERT_EQ(engine->SetSubEditor(4, 1), 1);
        StrategicPointParams p{};
        p.food = 100;
        p.ammo = 50;
        p.fuel = 25;
        for (const Point2d c : {Point2d{x, y}, Point2d{x + 40, y}, Point2d{x + 20, y + 40}}) {
            At(c.x, c.y);
            ASSERT_EQ(engine->PlaceStrategicPoint(&p, 0), 1);
        }
        ASSERT_EQ(engine->PlaceStrategicPoint(&p, 1), 1);
    }
    void ReadSources(const std::string& text) {
        ASSERT_TRUE(Particles()->ReadSources(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }

    // The sample level with a cover, a circle trigger moving a unit to
    // (50, 60) and a strategic point, saved; a road of two nodes and a
    // particle source in its files as paths.save and particles.save write
    // them.
    void PrepareSample() {
        ASSERT_TRUE(RunTask(false, kSample).Succeeded());
        PlaceCover(300, 300);
        PlaceCircle(320, 300);
        const ActionTemplate* move = CActionsEdit::Current()->FindTemplate(u"Move unit");
        ASSERT_NE(move, nullptr);
        std::unique_ptr<CAction> action = move->CreateAction();
        auto* order = dynamic_cast<CMoveUnitAction*>(action.get());
        ASSERT_NE(order, nullptr);
        order->SetFinish(50, 60);
        CTriggersEdit::ActionList* list = Triggers().FindActions(Triggers().Triggers().Get(0));
        ASSERT_NE(list, nullptr);
        list->push_back(std::move(action));
        PlacePoint(200, 200);
        const EngineTaskResult saved = RunTask(true, kSample);
        ASSERT_TRUE(saved.Succeeded()) << WideToUtf8(saved.detail);
        WriteFileBytes(world / "Fenwick/Terrain/roads.xml", kRoads);
        WriteFileBytes(world / "Fenwick/particlesys.xml", kSources);
        for (const char* file : {"Terrain/Covers", "Triggers", "Actions.bin", "StrategicPoints.xml", "SoldierSet.xml"})
            ASSERT_TRUE(fs::exists(world / "Fenwick" / file)) << file;
    }

    // A copy of the sample under another name.
    fs::path Copy(const std::string& name) { return testsupport::CopyLevel(world, "Fenwick", name); }
    static Files Snapshot(const fs::path& folder) { return testsupport::ReadFolderFiles(folder); }

    // What the open level holds of each kind.
    struct Held {
        size_t covers, triggers, points, roads, sources, objects;
        bool operator==(const Held&) const = default;
    };
    Held Now() {
        return Held{Covers().Covers().size(),
                    size_t(Triggers().Triggers().GetCount()),
                    Points().Points().size(),
                    size_t(Roads().GetRoadNodeCount()),
                    Particles()->GetSources().size(),
                    E().Objects().size()};
    }

    fs::path world;
};

}  // namespace

TEST_F(LevelFileFaults, DamagedEditorFilesAreRefusedByNameAndTheOpenLevelKeepsItsEdits) {
    PrepareSample();
    const std::string covers = FileBytes(world / "Fenwick/Terrain/Covers");
    const std::string triggers = FileBytes(world / "Fenwick/Triggers");
    const std::string points = FileBytes(world / "Fenwick/StrategicPoints.xml");
    const std::string soldiers = FileBytes(world / "Fenwick/SoldierSet.xml");
    const std::string tank = "<TANK type=\"battle_tank\" x=\"100\" y=\"100\" rot=\"0\" player=\"1\"/>";
    // Into the level's own tank section: a second one is a fault of its own.
    const auto withTank = [&](const std::string& element) {
        std::string text = soldiers;
        return text.insert(text.find("<TANKS>") + 7, element);
    };
    const auto withSection = [&](const std::string& element) {
        std::string text = soldiers;
        return text.insert(text.rfind("</SOLDIER_SET>"), element);
    };
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* level;
        const char* file;  // relative to the level's folder
        std::string bytes;
        const char16_t* named;
    };
    const Row rows[] = {
        {"CutCovers", "Terrain/Covers", covers.substr(0, covers.size() - 5), u"Terrain\\Covers"},
        {"GarbageCovers", "Terrain/Covers", std::string(777, 'x'), u"Terrain\\Covers"},
        {"NegativeCovers", "Terrain/Covers", Int32(-5) + covers.substr(4), u"Terrain\\Covers"},
        {"CoversAfterTheLast", "Terrain/Covers", covers + "more", u"Terrain\\Covers"},
        {"NaNCover", "Terrain/Covers", Patched(covers, 300.0f, nanF), u"Terrain\\Covers"},
        {"CutTriggers", "Triggers", triggers.substr(0, triggers.size() * 7 / 10), u"Triggers"},
        {"GarbageTriggers", "Triggers", "garbage and more garbage", u"Triggers"},
        {"NegativeTriggers", "Triggers", std::string(1, '\0') + Int32(-1), u"Triggers"},
        {"NaNTrigger", "Triggers", Patched(triggers, 320.0, std::nan("")), u"Triggers"},
        // A Lua trigger flagged as a region (its region calls would reach a
        // shape it has not), one unflagged (the editor saves named region
        // triggers alone), a region trigger unflagged (bit 0 of byte 10:
        // the first one's flag, which the next save took to drop it).
        {"LuaFlaggedRegion", "Triggers", WithTriggerAppended(triggers, 1), u"Triggers"},
        {"LuaTrigger", "Triggers", WithTriggerAppended(triggers, 0), u"Triggers"},
        {"RegionUnflagged", "Triggers", Flipped(triggers, 10, 0x01), u"Triggers"},
        {"CutPoints", "StrategicPoints.xml", points.substr(0, points.size() * 6 / 10), u"StrategicPoints.xml"},
        {"OtherRootPoints", "StrategicPoints.xml", "<BONUS_POINTS/>", u"StrategicPoints.xml"},
        {"NaNPoint", "StrategicPoints.xml", WithAttribute(points, "x", "nan"), u"StrategicPoints.xml"},
        {"InfinitePoint", "StrategicPoints.xml", WithAttribute(points, "y", "inf"), u"StrategicPoints.xml"},
        {"NaNCorner", "StrategicPoints.xml", WithAttribute(points, "x", "nan", "<PNT"), u"StrategicPoints.xml"},
        {"MalformedStock", "StrategicPoints.xml", WithAttribute(points, "Food", "12abc"), u"StrategicPoints.xml"},
        {"NegativeStock", "StrategicPoints.xml", WithAttribute(points, "Ammo", "-5"), u"StrategicPoints.xml"},
        {"CutRoads", "Terrain/roads.xml", kRoads.substr(0, kRoads.size() / 2), u"roads.xml"},
        {"OtherRootRoads", "Terrain/roads.xml", "<ROADS><NODES/></ROADS>", u"roads.xml"},
        {"NaNRoad", "Terrain/roads.xml", WithAttribute(kRoads, "x", "nan"), u"roads.xml"},
        {"MalformedRoad", "Terrain/roads.xml", WithAttribute(kRoads, "y", "300,5"), u"roads.xml"},
        {"MalformedLink", "Terrain/roads.xml", WithAttribute(kRoads, "node", "1abc"), u"roads.xml"},
        // Links the AI world would drop, and paths.save with them.
        {"LinkToNone", "Terrain/roads.xml", WithAttribute(kRoads, "node", "-1"), u"roads.xml"},
        {"LinkBeyond", "Terrain/roads.xml", WithAttribute(kRoads, "node", "2"), u"roads.xml"},
        {"LinkToItself", "Terrain/roads.xml", WithAttribute(kRoads, "node", "0"), u"roads.xml"},
        {"LinkTwice", "Terrain/roads.xml",
         ReplacedFirst(kRoads, "<LINK node=\"1\" />", "<LINK node=\"1\" /><LINK node=\"1\" />"), u"roads.xml"},
        {"CutSources", "particlesys.xml", kSources.substr(0, kSources.size() / 2), u"particlesys.xml"},
        {"OtherRootSources", "particlesys.xml", "<SOURCES><PSS tpl=\"smoke\"/></SOURCES>", u"particlesys.xml"},
        {"NaNSource", "particlesys.xml", WithAttribute(kSources, "x", "nan"), u"particlesys.xml"},
        {"MalformedSource", "particlesys.xml", WithAttribute(kSources, "dz", "1.0.0"), u"particlesys.xml"},
        {"CutBonus", "BonusPoints.xml", FileBytes(world / "Fenwick/BonusPoints.xml").substr(0, 60), u"BonusPoints.xml"},
        {"GarbageBonus", "BonusPoints.xml", std::string(90, 'x'), u"BonusPoints.xml"},
        {"NaNBonus", "BonusPoints.xml", WithAttribute(FileBytes(world / "Fenwick/BonusPoints.xml"), "x", "nan"),
         u"BonusPoints.xml"},
        {"CutSoldiers", "SoldierSet.xml", soldiers.substr(0, soldiers.size() / 2), u"SoldierSet.xml"},
        {"GarbageSoldiers", "SoldierSet.xml", std::string(300, '\x7f'), u"SoldierSet.xml"},
        {"OtherRootSoldiers", "SoldierSet.xml", "<UNIT_SET players=\"2\"/>", u"SoldierSet.xml"},
        {"MalformedPlayers", "SoldierSet.xml", WithAttribute(soldiers, "players", "2abc"), u"SoldierSet.xml"},
        {"NaNTank", "SoldierSet.xml", withTank(WithAttribute(tank, "x", "nan")), u"SoldierSet.xml"},
        {"MalformedTank", "SoldierSet.xml", withTank(WithAttribute(tank, "y", "300,5")), u"SoldierSet.xml"},
        {"LetteredTank", "SoldierSet.xml", withTank(WithAttribute(tank, "rot", "12abc")), u"SoldierSet.xml"},
        {"NegativePlayer", "SoldierSet.xml", withTank(WithAttribute(tank, "player", "-1")), u"SoldierSet.xml"},
        {"TanksTwice", "SoldierSet.xml", withSection("<TANKS>" + tank + "</TANKS>"), u"SoldierSet.xml"},
    };
    for (const Row& row : rows) {
        ASSERT_NE(row.bytes.rfind("!no ", 0), 0u) << row.level << ": the damage was not made";
        WriteFileBytes(Copy(row.level) / row.file, row.bytes);
    }

    // The sample open again with one unsaved item of each kind.
    ASSERT_TRUE(RunTask(false, kSample).Succeeded());
    const Held saved = Now();
    ASSERT_GE(saved.covers, 1u);
    ASSERT_GE(saved.triggers, 1u);
    ASSERT_GE(saved.points, 1u);
    PlaceCover(500, 400);
    PlaceCircle(520, 400);
    PlacePoint(540, 400);
    Roads().Clear();
    Roads().AddNode({10, 10});
    std::string two = kSources;
    two.insert(two.find("</PARTICLE_SOURCES>"), "\t<PSS tpl=\"fire\" x=\"360\" y=\"310\" z=\"5\" />\n");
    ReadSources(two);
    const Held edited = Now();
    EXPECT_EQ(edited.covers, saved.covers + 1);
    EXPECT_EQ(edited.triggers, saved.triggers + 1);
    EXPECT_EQ(edited.points, saved.points + 1);
    EXPECT_EQ(edited.sources, 2u);
    const Files disk = Snapshot(world);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        const std::u16string level = Utf8ToWide(row.level);
        const EngineTaskResult refused = RunTask(false, level.c_str());
        EXPECT_FALSE(refused.Succeeded());
        EXPECT_TRUE(ContainsNoCase(refused.detail, level + u"\\")) << WideToUtf8(refused.detail);
        EXPECT_TRUE(ContainsNoCase(refused.detail, row.named)) << WideToUtf8(refused.detail);
        EXPECT_TRUE(engine->IsReady());
        EXPECT_EQ(E().GetLevelName(), kSample);
        EXPECT_TRUE(Now() == edited);
    }
    // No refused load wrote a file (a changed file is named with its level).
    EXPECT_EQ(ChangedLevelFiles(disk, Snapshot(world)), "");

    // The next save writes the sample's edits and nothing of the others.
    ASSERT_TRUE(RunTask(true, kSample).Succeeded());
    Files after = Snapshot(world);
    Files before = disk;
    std::erase_if(after, [](const auto& f) { return f.first.rfind("Fenwick", 0) == 0; });
    std::erase_if(before, [](const auto& f) { return f.first.rfind("Fenwick", 0) == 0; });
    EXPECT_EQ(ChangedLevelFiles(before, after), "");
    ASSERT_TRUE(RunTask(false, kSample).Succeeded());
    EXPECT_EQ(Covers().Covers().size(), edited.covers);
    EXPECT_EQ(size_t(Triggers().Triggers().GetCount()), edited.triggers);
    EXPECT_EQ(Points().Points().size(), edited.points);
}

TEST_F(LevelFileFaults, ADamagedActionsFileIsRefusedByNameAndTheOpenLevelKeepsItsEdits) {
    PrepareSample();
    const std::string actions = FileBytes(world / "Fenwick/Actions.bin");
    struct Row {
        const char* level;
        std::string bytes;
    };
    const Row rows[] = {
        {"CutActions", actions.substr(0, actions.size() - 3)},
        {"GarbageActions", "garbage and more garbage"},
        {"NegativeActions", Int32(-1)},
        {"NaNActions", Patched(actions, 50.0, std::nan(""))},
        {"TrailingActions", actions + "xyz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        ASSERT_NE(row.bytes.rfind("!no ", 0), 0u) << "the damage was not made";
        ASSERT_TRUE(RunTask(false, kSample).Succeeded());
        PlaceCover(100, 100);
        const Held before = Now();
        const fs::path folder = Copy(row.level);
        WriteFileBytes(folder / "Actions.bin", row.bytes);
        const std::u16string level = Utf8ToWide(row.level);
        const EngineTaskResult loaded = RunTask(false, level.c_str());
        EXPECT_FALSE(loaded.Succeeded());
        EXPECT_TRUE(ContainsNoCase(loaded.detail, u"Actions.bin")) << WideToUtf8(loaded.detail);
        EXPECT_TRUE(ContainsNoCase(loaded.reason, u"damaged")) << WideToUtf8(loaded.reason);
        EXPECT_EQ(E().GetLevelName(), kSample);
        EXPECT_TRUE(Now() == before);
    }
}

// A trigger renamed in the triggers file (bit 0 of byte 22, a letter of
// "bridge"), or in Actions.bin's copy of its name: the actions name no
// trigger of the level. The level loads, saying which lists are kept
// aside; every save writes them as they were, the other lists as edited,
// and a trigger given the name again takes its actions back.
TEST_F(LevelFileFaults, ATriggerRenamedOnOneSideKeepsItsActionsAsideUntilTheNameComesBack) {
    const std::string triggers = FileBytes(world / "Fenwick/Triggers");
    const std::string actions = FileBytes(world / "Fenwick/Actions.bin");
    ASSERT_EQ(triggers.substr(22, 2), std::string("b\0", 2));
    ASSERT_EQ(actions.substr(8, 2), std::string("b\0", 2));
    ASSERT_TRUE(RunTask(false, kSample).Succeeded());
    const size_t spawns = Triggers().FindActions(Triggers().Triggers().Get(0))->size();
    ASSERT_GT(spawns, 0u);
    const struct {
        const char* level;
        const char* file;
        std::string bytes;
        const char16_t* aside;
    } rows[] = {
        {"RenamedTrigger", "Triggers", Flipped(triggers, 22, 0x01), u"bridge"},
        {"RenamedActions", "Actions.bin", Flipped(actions, 8, 0x01), u"cridge"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        const fs::path folder = Copy(row.level);
        WriteFileBytes(folder / row.file, row.bytes);
        const std::u16string level = Utf8ToWide(row.level);
        const EngineTaskResult loaded = RunTask(false, level.c_str());
        ASSERT_TRUE(loaded.Succeeded()) << WideToUtf8(loaded.detail);
        EXPECT_EQ(loaded.result, S_FALSE);
        EXPECT_TRUE(ContainsNoCase(loaded.detail, u"Actions.bin")) << WideToUtf8(loaded.detail);
        EXPECT_TRUE(ContainsNoCase(loaded.detail, std::u16string(u"\"") + row.aside + u"\"")) << WideToUtf8(loaded.detail);
        EXPECT_FALSE(Triggers().ActionsUnread());
        ASSERT_EQ(Triggers().ActionsAside(), std::vector<WString>{row.aside});
        ASSERT_EQ(Triggers().Triggers().GetCount(), 3);
        EXPECT_EQ(Triggers().FindActions(Triggers().Triggers().Get(0))->size(), 0u);
        // Four triggers placed and saved: the list aside stays, as it was.
        for (int i = 0; i < 4; ++i)
            PlaceCircle(150 + 20 * i, 150);
        ASSERT_TRUE(RunTask(true, level.c_str()).Succeeded());
        ASSERT_TRUE(RunTask(false, level.c_str()).Succeeded());
        ASSERT_EQ(Triggers().ActionsAside(), std::vector<WString>{row.aside});
        ASSERT_EQ(Triggers().Triggers().GetCount(), 7);
        // The trigger given the name of the list aside takes it back; the
        // next save writes it as that trigger's.
        Triggers().Select(Triggers().Triggers().Get(0));
        ASSERT_TRUE(Triggers().RenameCurrent(row.aside));
        EXPECT_EQ(Triggers().FindActions(Triggers().Triggers().Get(0))->size(), spawns);
        EXPECT_TRUE(Triggers().ActionsAside().empty());
        ASSERT_TRUE(RunTask(true, level.c_str()).Succeeded());
        const EngineTaskResult again = RunTask(false, level.c_str());
        ASSERT_EQ(again.result, S_OK) << WideToUtf8(again.detail);
        EXPECT_TRUE(Triggers().ActionsAside().empty());
        EXPECT_EQ(Triggers().FindActions(Triggers().Triggers().Get(0))->size(), spawns);
        EXPECT_EQ(Triggers().Triggers().Get(0)->mName, row.aside);
    }
}

namespace {

// The bytes with one bit of one byte flipped: the '<' of the second element
// (the first when there is one) becomes '=', stray text; or the first digit
// of the first value that is all number becomes a letter. Empty when the
// file has no such place.
std::string FlipElementStart(std::string bytes) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == '<' && std::isalpha(uint8_t(bytes[i + 1])))
            starts.push_back(i);
    if (starts.empty())
        return {};
    bytes[starts[std::min<size_t>(1, starts.size() - 1)]] ^= 0x01;
    return bytes;
}

std::string FlipDigit(std::string bytes) {
    for (size_t open = bytes.find("=\""); open != std::string::npos; open = bytes.find("=\"", open + 1)) {
        const size_t close = bytes.find('"', open + 2);
        if (close == std::string::npos)
            break;
        const std::string value = bytes.substr(open + 2, close - open - 2);
        if (value.find_first_of("0123456789") == std::string::npos ||
            value.find_first_not_of(" +-.;0123456789") != std::string::npos)
            continue;
        bytes[open + 2 + value.find_first_of("0123456789")] ^= 0x40;
        return bytes;
    }
    return {};
}

}  // namespace

// One flipped byte in any XML file of the level, where an element starts or
// inside a number. A file the load reads is refused by its name, the open
// level keeping its unsaved edit; the camera path, which the load does not
// read, loads and the next save keeps every byte of the level.
TEST_F(LevelFileFaults, OneFlippedByteInAnyXmlFileIsRefusedByNameOrKeptByTheNextSave) {
    PrepareSample();
    struct Row {
        std::string level, file;  // the file below the levels folder
        bool read;
    };
    std::vector<Row> rows;
    std::vector<std::string> files = {"Fenwick.xml", "Fenwick.editor.xml"};
    for (const auto& [name, bytes] : Snapshot(world / "Fenwick"))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".xml")
            files.push_back("Fenwick/" + name);
    int serial = 0;
    for (const std::string& file : files)
        for (auto flip : {&FlipElementStart, &FlipDigit}) {
            const std::string damaged = flip(FileBytes(world / file));
            if (damaged.empty())
                continue;
            const std::string level = "Flip" + std::to_string(++serial);
            Copy(level);
            std::string target = file;
            target.replace(0, 7, level);
            WriteFileBytes(world / target, damaged);
            rows.push_back({level, target, file.find("camera_path") == std::string::npos});
        }
    // Every XML file of the sample the list names, both ways where it can.
    ASSERT_GE(rows.size(), 20u);

    ASSERT_TRUE(RunTask(false, kSample).Succeeded());
    PlaceCover(500, 400);
    const Held edited = Now();
    const Files disk = Snapshot(world);
    for (const Row& row : rows) {
        if (!row.read)
            continue;
        SCOPED_TRACE(row.file);
        const std::u16string level = Utf8ToWide(row.level);
        const EngineTaskResult refused = RunTask(false, level.c_str());
        EXPECT_FALSE(refused.Succeeded());
        std::u16string named = Utf8ToWide(row.file);
        std::replace(named.begin(), named.end(), u'/', u'\\');
        EXPECT_TRUE(ContainsNoCase(refused.detail, named)) << WideToUtf8(refused.detail);
        EXPECT_EQ(E().GetLevelName(), kSample);
        EXPECT_TRUE(Now() == edited);
    }
    EXPECT_EQ(ChangedLevelFiles(disk, Snapshot(world)), "");
    for (const Row& row : rows) {
        if (row.read)
            continue;
        SCOPED_TRACE(row.file);
        const std::u16string level = Utf8ToWide(row.level);
        const Files before = testsupport::ReadLevelFiles(world, row.level);
        ASSERT_TRUE(RunTask(false, level.c_str()).Succeeded());
        const EngineTaskResult saved = RunTask(true, level.c_str());
        ASSERT_TRUE(saved.Succeeded()) << WideToUtf8(saved.detail);
        EXPECT_EQ(ChangedLevelFiles(before, testsupport::ReadLevelFiles(world, row.level)), "");
    }
}

// Every XML file of a level, each with a tag its readers would not read as
// written: a misspelt attribute name, a missing closing quote, a missing attribute its reader needs, a number whole to a double
// but not to the int field that holds it, a triple with blanks before ';',
// an attribute given twice; the description also with a section given
// twice, a file name that is no plain name in the level's folder, and a
// level path or size that the files they name would be blamed for.
// Each is refused by its name and the open level keeps its unsaved edit; the
// camera path, which no load reads, loads and the next save keeps it.
TEST_F(LevelFileFaults, TagsTheReadersWouldNotReadAsWrittenAreRefusedByName) {
    PrepareSample();
    struct Row {
        const char* file;  // below the level's folder; "<desc>" and "<editor>" the files beside it
        const char* from;
        std::string to;
    };
    const std::vector<Row> rows = {
        // The description.
        {"<desc>", "season=", "seasox="},
        {"<desc>", "month=\"7\" ", "month=\"7 "},
        {"<desc>", "<LEVELPATH path=", "<LEVELPATH />\r\n\t<LOADER filepath="},
        {"<desc>", "year=\"1944\"", "year=\"1.944e3\""},
        {"<desc>", "month=\"7\"", "month=\"7.0\""},
        {"<desc>", "day=\"12\"", "day=\"1.2e1\""},
        {"<desc>", "hour=\"14\"", "hour=\"1.4e1\""},
        {"<desc>", "minute=\"30\"", "minute=\"3.0e1\""},
        {"<desc>", "sec=\"0\"", "sec=\"0.0\""},
        {"<desc>", "scale=\"1\"", "scale=\"1.0\""},
        {"<desc>", "size_verts=\"256\"", "size_verts=\"2.56e2\""},
        {"<desc>", "num=\"0\"", "num=\"0.0\""},
        {"<desc>", "num=\"0\"", "num=\"0\" USSR=\"1.0\""},
        {"<desc>", "pos=\"684.00;490.00;188.00;\"", "pos=\"684.00 ;490.00 ;188.00 ;\""},
        {"<desc>", "<TIME ", "<TIMES "},
        // A tag that gives an attribute twice; a section given twice, the
        // reader taking the first and a save writing one.
        {"<desc>", "year=\"1944\"", "year=\"1944\" year=\"1999\""},
        {"<desc>", "<TIME ", "<TIME year=\"1999\" />\r\n\t<TIME "},
        {"<desc>", "<CAMERA ", "<CAMERA pos=\"1.00;2.00;3.00;\" />\r\n\t<CAMERA "},
        {"<desc>", "<LIMITS ", "<LIMITS xmin=\"0\" />\r\n\t<LIMITS "},
        {"<desc>", "<SOUNDMAP ", "<SOUNDMAP filepath=\"Voices.xml\" />\r\n\t<SOUNDMAP "},
        {"<desc>", "</LEVEL>", "\t<LEVELPATH path=\"Other\\\" />\r\n</LEVEL>"},
        // File names with a folder part, or naming a folder.
        {"<desc>", "\"SoundMap.xml\"", "\"Sub/SoundMap.xml\""},
        {"<desc>", "\"SoundMap.xml\"", "\"Scripts\""},
        {"<desc>", "\"DynResources.xml\"", "\"Sub\\DynResources.xml\""},
        {"<desc>", "\"Voices.xml\"", "\"..\""},
        {"<desc>", "<TRIGGERS filepath=\"Triggers\"", "<TRIGGERS filepath=\"Scripts\""},
        {"<desc>", "<AREAS filepath=\"Areas\"", "<AREAS filepath=\".\""},
        // The level path and the size, whose damage the files they name
        // would show.
        {"<desc>", "<LEVELPATH path=\"", "<LEVELPATH path=\"x"},
        {"<desc>", "size_verts=\"256\"", "size_verts=\"512\""},
        {"<desc>", "size_verts=\"256\"", "size_verts=\"356\""},
        // The editor file.
        {"<editor>", "id=", "ib="},
        {"<editor>", "id=\"summer\" ", "id=\"summer "},
        {"<editor>", "<STYLE id=\"summer\" />", "<STYLE />"},
        {"<editor>", "new_format=\"1\"", "new_format=\"1.0\""},
        {"<editor>", "new_format=\"1\"", "new_format=\"1\" new_format=\"0\""},
        {"<editor>", "id=\"summer\"", "id=\"summer\" id=\"winter\""},
        // The decals.
        {"Terrain/Decals.xml", "UScale=", "UScalx="},
        {"Terrain/Decals.xml", "Texture=\"water\"", "Texture=\"water"},
        {"Terrain/Decals.xml", "<RIVER", "<RIVERS"},
        {"Terrain/Decals.xml", "Texture=\"water\"", "Texture=\"water\" Texture=\"mud\""},
        // The placed sounds.
        {"SoundMap.xml", "Delta=", "Delat="},
        {"SoundMap.xml", "Id=\"amb_birds\"", "Id=\"amb_birds"},
        {"SoundMap.xml", " Position=\"530.02;640.00;10.00;\"", ""},
        {"SoundMap.xml", "Period=\"60\"", "Period=\"6.0e1\""},
        {"SoundMap.xml", "Delta=\"10\"", "Delta=\"1.0e1\""},
        {"SoundMap.xml", "Position=\"530.02;640.00;10.00;\"", "Position=\"530.02 ;640.00 ;10.00 ;\""},
        {"SoundMap.xml", "Id=\"amb_birds\"", "Id=\"amb_birds\" Id=\"wind\""},
        // The strategic points.
        {"StrategicPoints.xml", "Ammo=", "Ammx="},
        {"StrategicPoints.xml", "ScreenShot=\"ScreenShot\"", "ScreenShot=\"ScreenShot"},
        {"StrategicPoints.xml", "Visible=\"0\"", "Visible=\"0.0\""},
        {"StrategicPoints.xml", "ScreenShot=\"ScreenShot\"", "ScreenShot=\"ScreenShot\" ScreenShot=\"Other\""},
        // The bonus points.
        {"BonusPoints.xml", "BonusTextID=", "BonusTextIX="},
        {"BonusPoints.xml", "x=\"545.00\"", "x=\"545.00"},
        {"BonusPoints.xml", "Visible=\"0\"", "Visible=\"0.0\""},
        {"BonusPoints.xml", "Visible=\"0\"", "Visible=\"0\" Visible=\"1\""},
        // The unit set.
        {"SoldierSet.xml", "script=", "scripx="},
        {"SoldierSet.xml", "includes=\"fenwick.lua\"", "includes=\"fenwick.lua"},
        {"SoldierSet.xml", " rot=\"210\"", ""},
        {"SoldierSet.xml", "players=\"2\"", "players=\"2.0\""},
        {"SoldierSet.xml", "player=\"2\"", "player=\"2.0e0\""},
        {"SoldierSet.xml", "charge=\"1000\"", "charge=\"1.0e3\""},
        {"SoldierSet.xml", "player2side=\"axis\"", "player2side=\"axes\""},
        {"SoldierSet.xml", "<SQUADS>", "<SQUADZ>"},
        {"SoldierSet.xml", "script=\"main.lua\"", "script=\"main.lua\" script=\"other.lua\""},
        // The road net.
        {"Terrain/roads.xml", "y=\"300.00000\"", "yy=\"300.00000\""},
        {"Terrain/roads.xml", "x=\"300.00000\"", "x=\"300.00000"},
        {"Terrain/roads.xml", " node=\"1\"", ""},
        {"Terrain/roads.xml", "node=\"1\"", "node=\"1.0\""},
        {"Terrain/roads.xml", "<NODES>", "<NODE>"},
        {"Terrain/roads.xml", "x=\"300.00000\"", "x=\"300.00000\" x=\"1.00000\""},
        // The particle sources.
        {"particlesys.xml", "dz=", "dq="},
        {"particlesys.xml", "tpl=\"smoke\"", "tpl=\"smoke"},
        {"particlesys.xml", "tpl=\"smoke\" ", ""},
        {"particlesys.xml", "tpl=\"smoke\"", "tpl=\"smoke\" tpl=\"fire\""},
        // The voices and the resource maps: their tags alone.
        {"Voices.xml", "<VOICES/>", "<VOICES x=\"1/>"},
        {"Resources.xml", "id=\"pine\"", "id=\"pine"},
        {"Voices.xml", "<VOICES/>", "<VOICES x=\"1\" x=\"2\"/>"},
        {"Resources.xml", "id=\"pine\"", "id=\"pine\" id=\"oak\""},
        {"DynResources.xml", "filepath=", "filepath=\"a\" filepath="},
    };
    // Every int field of the description, the editor file, the sound map,
    // the point files, the unit set and the road net has its row above.
    std::vector<std::pair<std::string, std::string>> damaged;  // level, file below the levels folder
    int serial = 0;
    for (const Row& row : rows) {
        const std::string level = "Tag" + std::to_string(++serial);
        Copy(level);
        const std::string file = row.file == std::string("<desc>")     ? level + ".xml"
                                 : row.file == std::string("<editor>") ? level + ".editor.xml"
                                                                       : level + "/" + row.file;
        const std::string bytes = ReplacedFirst(FileBytes(world / file), row.from, row.to);
        ASSERT_NE(bytes.rfind("!no ", 0), 0u) << file << ": " << bytes;
        WriteFileBytes(world / file, bytes);
        damaged.emplace_back(level, file);
    }
    // The camera path is read by its commands alone.
    Copy("TagCamera");
    const std::string cameraPath = "TagCamera/camera_path.xml";
    WriteFileBytes(world / cameraPath, ReplacedFirst(FileBytes(world / cameraPath), "t=\"0.0\"", "t=\"0.0"));

    ASSERT_TRUE(RunTask(false, kSample).Succeeded());
    PlaceCover(500, 400);
    const Held edited = Now();
    const Files disk = Snapshot(world);
    for (const auto& [level, file] : damaged) {
        SCOPED_TRACE(file);
        const std::u16string name = Utf8ToWide(level);
        const EngineTaskResult refused = RunTask(false, name.c_str());
        EXPECT_FALSE(refused.Succeeded());
        std::u16string named = Utf8ToWide(file);
        std::replace(named.begin(), named.end(), u'/', u'\\');
        EXPECT_TRUE(ContainsNoCase(refused.detail, named)) << WideToUtf8(refused.detail);
        EXPECT_EQ(E().GetLevelName(), kSample);
        EXPECT_TRUE(Now() == edited);
    }
    EXPECT_EQ(ChangedLevelFiles(disk, Snapshot(world)), "");
    const Files before = testsupport::ReadLevelFiles(world, "TagCamera");
    ASSERT_TRUE(RunTask(false, u"TagCamera").Succeeded());
    ASSERT_TRUE(RunTask(true, u"TagCamera").Succeeded());
    EXPECT_EQ(ChangedLevelFiles(before, testsupport::ReadLevelFiles(world, "TagCamera")), "");
}

namespace {

// A value as written back: the same text, or the same number to the
// writer's two decimals.
bool SameValue(std::u16string_view read, std::u16string_view written) {
    if (read == written)
        return true;
    // A triple number by number.
    if (const size_t cut = read.find(u';'); cut != std::u16string_view::npos) {
        const size_t other = written.find(u';');
        return other != std::u16string_view::npos && SameValue(read.substr(0, cut), written.substr(0, other)) &&
               SameValue(read.substr(cut + 1), written.substr(other + 1));
    }
    ConfigNode n{String(u"N")};
    n.attributes[String(u"a")] = String(WString(read));
    n.attributes[String(u"b")] = String(WString(written));
    double a = 0, b = 0;
    return n.readNumber(String(u"a"), a) == ConfigNumber::kRead && n.readNumber(String(u"b"), b) == ConfigNumber::kRead &&
           std::fabs(a - b) <= 0.0051 + 1e-6 * std::fabs(a);
}

// The attributes of the root and of the element after it (its first child).
std::vector<AttributeMap> FirstTwo(const ConfigKey& key) {
    std::vector<AttributeMap> out{key.root.attributes};
    if (!key.root.children.empty())
        out.push_back(key.root.children.front().attributes);
    return out;
}

bool LoadKey(const std::string& bytes, const char16_t* root, bool strict, ConfigKey& key) {
    key = ConfigKey(String(root));
    key.strict = strict;
    return key.loadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), String(u"sweep.xml"));
}

// The start tags of bytes, [first, last] of each.
std::vector<std::pair<size_t, size_t>> StartTags(const std::string& bytes, size_t count) {
    std::vector<std::pair<size_t, size_t>> tags;
    for (size_t i = 0; i + 1 < bytes.size() && tags.size() < count; ++i)
        if (bytes[i] == '<' && std::isalpha(uint8_t(bytes[i + 1]))) {
            const size_t end = bytes.find('>', i);
            tags.emplace_back(i, end);
            i = end;
        }
    return tags;
}

}  // namespace

// Every byte of the first two tags of each XML file of the sample changed in
// turn to a letter, a blank and a quote, put through the load's judge of
// that file and its reader, then its writer: each is refused, or the
// reader takes it and the writer writes back what the damaged text says,
// never a default in place of a value (and what it writes its judge passes).
// Judge, reader and writer alone: no level load per byte.
TEST_F(LevelFileFaults, EveryByteOfTheFirstTagsIsRefusedOrWrittenBackAsItReads) {
    ASSERT_TRUE(RunTask(false, kSample).Succeeded());
    const std::vector<LevelFileEntry> list = LevelFileList();
    LevelFileCheck check;
    check.levelName = kSample;
    const fs::path level = world / "Fenwick";
    // The first two elements of a writer's text, which its own judge passes.
    const auto written = [&](LevelFile id, const char16_t* root, const std::string& text,
                             std::vector<AttributeMap>& out) {
        WString why;
        EXPECT_TRUE(list[size_t(id)].judge(check, reinterpret_cast<const uint8_t*>(text.data()), text.size(), why))
            << WideToUtf8(why) << "\n" << text;
        ConfigKey key;
        if (!LoadKey(text, root, true, key))
            return false;
        out = FirstTwo(key);
        return true;
    };
    // Read by a key as the game's reader takes it; no writer.
    const auto readAlone = [](const char16_t* root) {
        return [root](const std::string& bytes, std::vector<AttributeMap>& out) {
            ConfigKey key;
            if (!LoadKey(bytes, root, false, key))
                return false;
            out = FirstTwo(key);
            return true;
        };
    };
    struct Kind {
        std::string file;  // below the levels folder
        LevelFile id;
        const char16_t* root;
        std::string bytes;
        std::function<bool(const std::string& bytes, std::vector<AttributeMap>& out)> readWrite;
    };
    const std::string sources = kSources;
    const std::vector<Kind> kinds = {
        {"Fenwick.xml", LevelFile::kDescription, u"LEVEL", {},
         [&](const std::string& bytes, std::vector<AttributeMap>& out) {
             ConfigKey key;
             ParsedLevelDescription parsed;
             if (!LoadKey(bytes, u"LEVEL", false, key) || !ParseLevelDescription(key, u"Fenwick.xml", parsed))
                 return false;
             std::vector<WString> materials;
             for (const String& t : parsed.desc.terrainTextures)
                 if (!t.IsEmpty())
                     materials.push_back(t.str());
             const LevelDescription& d = parsed.desc;
             return written(LevelFile::kDescription, u"LEVEL",
                            BuildLevelFile(d, {parsed.seasonWord}, materials, d.cameraPos, d.cameraTarget), out);
         }},
        {"Fenwick.editor.xml", LevelFile::kEditorFile, u"EDITOR", {},
         [&](const std::string& bytes, std::vector<AttributeMap>& out) {
             ConfigKey key;
             if (!LoadKey(bytes, u"EDITOR", false, key))
                 return false;
             WriteFileBytes(world / "Fenwick.editor.xml", bytes);
             E().LoadStyle(WString());
             return written(LevelFile::kEditorFile, u"EDITOR", BuildEditorFile(E().GetStyleChain(), E().IsNewFormat()),
                            out);
         }},
        {"Fenwick/Terrain/Decals.xml", LevelFile::kDecals, u"DECAL_SET", {},
         [&](const std::string& bytes, std::vector<AttributeMap>& out) {
             CDecalMan* decals = CDecalMan::Instance();
             if (decals->LoadXmlBytes(gLevelDescription(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                      bytes.size()) != S_OK)
                 return false;
             return written(LevelFile::kDecals, u"DECAL_SET", decals->FormatXml(), out);
         }},
        {"Fenwick/SoundMap.xml", LevelFile::kSoundMap, u"STATIC_SOUNDS", {},
         [&](const std::string& bytes, std::vector<AttributeMap>& out) {
             WriteFileBytes(level / "SoundMap.xml", bytes);
             gSndMan->ClearStaticSounds();
             if (gSndMan->LoadStaticSounds(nullptr) != 1 || !gSndMan->SaveStaticSounds())
                 return false;
             return written(LevelFile::kSoundMap, u"STATIC_SOUNDS", FileBytes(level / "SoundMap.xml"), out);
         }},
        {"Fenwick/StrategicPoints.xml", LevelFile::kStrategicPoints, u"STRATEGIC_POINTS", {},
         [&](const std::string& bytes, std::vector<AttributeMap>& out) {
             WriteFileBytes(level / "StrategicPoints.xml", bytes);
             if (!Points().Load(WString()))
                 return false;
             return written(LevelFile::kStrategicPoints, u"STRATEGIC_POINTS", StrategicPointsFileText(Points().Points()),
                            out);
         }},
        {"Fenwick/BonusPoints.xml", LevelFile::kBonusPoints, u"BONUS_POINTS", {},
         [&](const std::string& bytes, std::vector<AttributeMap>& out) {
             // Copied as it is: what the AI world's reader holds.
             std::vector<BonusPointEntry> read;
             WString why;
             if (!ParseBonusPoints(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), read, why) ||
                 read.empty())
                 return false;
             const BonusPointEntry& b = read.front();
             out = {AttributeMap{},
                    AttributeMap{{String(u"Name"), String(b.name)},
                                 {String(u"ObjectID"), String(b.objectId)},
                                 {String(u"ScreenShot"), String(b.screenShot)},
                                 {String(u"BonusTextID"), String(b.bonusTextId)},
                                 {String(u"Visible"), String(Format(u"%d", b.visible))},
                                 {String(u"x"), String(Format(u"%f", b.position.x))},
                                 {String(u"y"), String(Format(u"%f", b.position.y))}}};
             return true;
         }},
        {"Fenwick/SoldierSet.xml", LevelFile::kSoldierSet, u"SOLDIER_SET", {},
         [&](const std::string& bytes, std::vector<AttributeMap>& out) {
             SoldierSetHead head;
             if (!ParseSoldierSet(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), head))
                 return false;
             const std::string text = CUnitsEdit::SoldierSetText(*CUnitSet::Instance(),
                                                                 reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
             return written(LevelFile::kSoldierSet, u"SOLDIER_SET", text, out);
         }},
        {"Fenwick/Terrain/roads.xml", LevelFile::kRoads, u"ROADGRAPH", {},
         [&](const std::string& bytes, std::vector<AttributeMap>& out) {
             CRoadGraph roads;
             if (!roads.ReadRoadsXmlBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
                 return false;
             return written(LevelFile::kRoads, u"ROADGRAPH", roads.RoadsXmlText(), out);
         }},
        {"particlesys.xml", LevelFile::kParticles, u"PARTICLE_SOURCES", sources,
         [&](const std::string& bytes, std::vector<AttributeMap>& out) {
             if (!Particles()->ReadSources(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
                 return false;
             return written(LevelFile::kParticles, u"PARTICLE_SOURCES", WideToUtf8(Particles()->SourcesText()), out);
         }},
        {"Fenwick/Voices.xml", LevelFile::kVoices, u"VOICES", {}, readAlone(u"VOICES")},
        {"Fenwick/Resources.xml", LevelFile::kResources, u"RESOURCE_MAP", {}, readAlone(u"RESOURCE_MAP")},
        {"Fenwick/DynResources.xml", LevelFile::kDynResources, u"RESOURCE_MAP", {}, readAlone(u"RESOURCE_MAP")},
    };
    size_t refused = 0, kept = 0;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.file);
        const std::string original = kind.bytes.empty() ? FileBytes(world / kind.file) : kind.bytes;
        const LevelFileEntry& entry = list[size_t(kind.id)];
        ASSERT_TRUE(entry.judge) << "the load judges it";
        for (const auto& [first, last] : StartTags(original, 2)) {
            for (size_t at = first; at <= last; ++at)
                for (const char now : {'q', ' ', '"'}) {
                    if (original[at] == now)
                        continue;
                    std::string bytes = original;
                    bytes[at] = now;
                    SCOPED_TRACE(bytes.substr(first, last - first + 1));
                    WString why;
                    if (!entry.judge(check, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), why)) {
                        EXPECT_FALSE(why.empty());
                        ++refused;
                        continue;
                    }
                    ++kept;
                    ConfigKey judged;
                    ASSERT_TRUE(LoadKey(bytes, kind.root, true, judged)) << WideToUtf8(judged.error);
                    const std::vector<AttributeMap> damaged = FirstTwo(judged);
                    std::vector<AttributeMap> back;
                    ASSERT_TRUE(kind.readWrite(bytes, back)) << "the reader takes what the judge passed";
                    ASSERT_GE(back.size(), damaged.size());
                    for (size_t e = 0; e < damaged.size(); ++e)
                        for (size_t i = 0; i < damaged[e].size(); ++i) {
                            const std::u16string_view name = damaged[e].nameAt(i);
                            // A source's z is the height its h gives, written beside it for
                            // readers that take z where h reads 0.
                            if (kind.id == LevelFile::kParticles && name == u"z" &&
                                !SameValue(judged.root.children.front().getAttributeOr(String(u"h"), String(u"0")).str(),
                                           u"0"))
                                continue;
                            const size_t found = back[e].indexOf(String(WString(name)));
                            ASSERT_LT(found, back[e].size()) << WideToUtf8(WString(name)) << " is not written back";
                            // The sound map's reader takes a period or spread of 0 as 10.
                            if (kind.id == LevelFile::kSoundMap && (name == u"Period" || name == u"Delta") &&
                                SameValue(damaged[e].valueAt(i), u"0") && back[e].valueAt(found) == u"10")
                                continue;
                            EXPECT_TRUE(SameValue(damaged[e].valueAt(i), back[e].valueAt(found)))
                                << WideToUtf8(WString(name)) << "=\"" << WideToUtf8(WString(damaged[e].valueAt(i)))
                                << "\" came back as \"" << WideToUtf8(WString(back[e].valueAt(found))) << "\"";
                        }
                }
        }
        // Put back as it was, and read so.
        std::vector<AttributeMap> back;
        if (kind.bytes.empty()) {
            WriteFileBytes(world / kind.file, original);
            EXPECT_TRUE(kind.readWrite(original, back));
            WriteFileBytes(world / kind.file, original);
        }
    }
    // Both ways, many times.
    EXPECT_GT(refused, 1000u);
    EXPECT_GT(kept, 200u);
}

// The units editor's save of the unit set carries the type list over as it
// was read: every shape of what may lie inside an entry (CR LF TAB, a
// comment, a processing instruction, a declaration, CDATA, a space) is
// written so that the unit set's check passes it, and the level loads again.
TEST_F(LevelFileFaults, TheUnitsEditorsSaveOfTheUnitSetPassesItsCheck) {
    const std::string entry = "<SQUAD type=\"rifle_squad\" side=\"0\" x=\"0\" y=\"0\" rot=\"0\"/>";
    const struct {
        const char* what;
        const char* inside;
    } rows[] = {
        {"CR LF", "\r\n"},
        {"TAB", "\t"},
        {"a space", " "},
        {"a comment", "<!-- default -->"},
        {"a processing instruction", "<?editor keep?>"},
        {"a declaration", "<!ENTITY x>"},
        {"CDATA", "<![CDATA[ ]]>"},
    };
    const std::vector<LevelFileEntry> list = LevelFileList();
    LevelFileCheck check;
    check.levelName = kSample;
    int serial = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string level = "Leaf" + std::to_string(++serial);
        const fs::path folder = Copy(level);
        std::string shaped = entry;
        shaped.replace(shaped.size() - 2, 2, std::string(">") + row.inside + "</SQUAD>");
        const std::string bytes = ReplacedFirst(FileBytes(folder / "SoldierSet.xml"), entry, shaped);
        ASSERT_NE(bytes.rfind("!no ", 0), 0u);
        WriteFileBytes(folder / "SoldierSet.xml", bytes);
        const std::u16string name = Utf8ToWide(level);
        ASSERT_TRUE(RunTask(false, name.c_str()).Succeeded());
        auto* units = dynamic_cast<CUnitsEdit*>(CWorld::Instance()->FindEditor(String(u"Units")));
        ASSERT_NE(units, nullptr);
        for (const char16_t* line : {u"uniteditor.savexml 0", u"uniteditor.savelua 0"}) {
            SCOPED_TRACE(WideToUtf8(line));
            ASSERT_TRUE(CCmdManager::Instance()->ExecuteLine(WString(line), false));
            const std::string saved = FileBytes(folder / "SoldierSet.xml");
            WString why;
            EXPECT_TRUE(list[size_t(LevelFile::kSoldierSet)].judge(
                check, reinterpret_cast<const uint8_t*>(saved.data()), saved.size(), why))
                << WideToUtf8(why) << "\n" << saved;
            EXPECT_NE(saved.find("type=\"rifle_squad\""), std::string::npos);
            const EngineTaskResult again = RunTask(false, name.c_str());
            EXPECT_TRUE(again.Succeeded()) << WideToUtf8(again.detail);
        }
    }
}
