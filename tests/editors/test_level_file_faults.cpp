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
#include "Engine/world/World.h"
#include "ailib/CoverPoint.h"
#include "ailib/RoadGraph.h"
#include "tests/support/LevelFiles.h"

namespace {

using namespace edtest;

constexpr char16_t kSample[] = u"Fenwick";

using Files = testsupport::LevelFileMap;
using testsupport::ChangedLevelFiles;
using testsupport::FileBytes;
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

std::string Int32(int32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = char(uint32_t(v) >> (8 * i) & 0xff);
    return out;
}

const std::string kRoads =
    "<ROADGRAPH>\n\t<NODES>\n\t\t<PNT x=\"300.00000\" y=\"300.00000\" />\n"
    "\t\t<PNT x=\"400.00000\" y=\"320.00000\" />\n\t</NODES>\n\t<VERTICES>\n"
    "\t\t<VERTEX>\n\t\t\t\t<LINK node=\"1\" />\n\t\t</VERTEX>\n"
    "\t\t<VERTEX>\n\t\t\t\t<LINK node=\"0\" />\n\t\t</VERTEX>\n\t</VERTICES>\n</ROADGRAPH>";
const std::string kSources =
    "<PARTICLE_SOURCES>\n\t<PSS tpl=\"smoke\" x=\"350.000000\" y=\"310.000000\" h=\"2.000000\" dx=\"0.000000\" "
    "dy=\"0.000000\" dz=\"1.000000\" />\n</PARTICLE_SOURCES>\n";

class LevelFileFaults : public EditorsEngineTest {
protected:
    void SetUp() override {
        withUnitSet = true;
        EditorsEngineTest::SetUp();
        if (HasFatalFailure())
            return;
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
        TriggerParams p{};
        p.shape = 3;
        p.side = 3;
        p.player = -1;
        p.radius = 10;
        p.unitMask = 1;
        At(x, y);
        ASSERT_EQ(engine->PlaceTrigger(&p, 0), 1);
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
    const std::string tank = "<TANKS><TANK type=\"battle_tank\" x=\"100\" y=\"100\" rot=\"0\" player=\"1\"/></TANKS>";
    const auto withTank = [&](const std::string& element) {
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
        EXPECT_EQ(ChangedLevelFiles(disk, Snapshot(world)), "");
    }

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

TEST_F(LevelFileFaults, AnActionsFileThatCannotBeReadIsLeftAsItWasByTheNextSave) {
    PrepareSample();
    const int32_t triggers = Triggers().Triggers().GetCount();
    // The first trigger's list, the move order added to it last.
    const size_t first = Triggers().FindActions(Triggers().Triggers().Get(0))->size();
    const std::string actions = FileBytes(world / "Fenwick/Actions.bin");
    struct Row {
        const char* level;
        std::string bytes;
        size_t firstRead;  // actions of the first trigger taken before reading stopped
    };
    const Row rows[] = {
        {"CutActions", actions.substr(0, actions.size() - 3), first},
        {"GarbageActions", "garbage and more garbage", 0},
        {"NegativeActions", Int32(-1), 0},
        {"NaNActions", Patched(actions, 50.0, std::nan("")), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        ASSERT_NE(row.bytes.rfind("!no ", 0), 0u) << "the damage was not made";
        const fs::path folder = Copy(row.level);
        WriteFileBytes(folder / "Actions.bin", row.bytes);
        const Files before = Snapshot(folder);
        const std::u16string level = Utf8ToWide(row.level);
        ASSERT_TRUE(RunTask(false, level.c_str()).Succeeded());
        EXPECT_TRUE(Triggers().ActionsUnread());
        ASSERT_EQ(Triggers().Triggers().GetCount(), triggers);
        EXPECT_EQ(Triggers().FindActions(Triggers().Triggers().Get(0))->size(), row.firstRead);
        const EngineTaskResult saved = RunTask(true, level.c_str());
        ASSERT_TRUE(saved.Succeeded()) << WideToUtf8(saved.detail);
        EXPECT_EQ(ChangedLevelFiles(before, Snapshot(folder)), "");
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
