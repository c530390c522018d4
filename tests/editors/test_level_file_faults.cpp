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
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

#include "EditorsTestEnv.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/editors/Action.h"
#include "Engine/editors/ActionsEdit.h"
#include "Engine/editors/ParticlesEdit.h"
#include "Engine/world/World.h"
#include "ailib/CoverPoint.h"
#include "ailib/RoadGraph.h"

namespace {

using namespace edtest;

constexpr char16_t kSample[] = u"Fenwick";

using Files = std::map<std::string, std::string>;

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string Differences(const Files& now, const Files& before) {
    std::string out;
    for (const auto& [name, bytes] : now) {
        const auto it = before.find(name);
        out += it == before.end() ? "extra " + name + "\n" : it->second != bytes ? "changed " + name + "\n" : "";
    }
    for (const auto& [name, bytes] : before)
        if (!now.count(name))
            out += "missing " + name + "\n";
    return out;
}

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
        Write(world / "Fenwick/Terrain/roads.xml", kRoads);
        Write(world / "Fenwick/particlesys.xml", kSources);
        for (const char* file : {"Terrain/Covers", "Triggers", "Actions.bin", "StrategicPoints.xml", "SoldierSet.xml"})
            ASSERT_TRUE(fs::exists(world / "Fenwick" / file)) << file;
    }

    // A copy of the sample under another name.
    fs::path Copy(const std::string& name) {
        std::string description = Bytes(world / "Fenwick.xml");
        description.replace(description.find("Fenwick\\"), 8, name + "\\");
        Write(world / (name + ".xml"), description);
        Write(world / (name + ".editor.xml"), Bytes(world / "Fenwick.editor.xml"));
        fs::copy(world / "Fenwick", world / name, fs::copy_options::recursive);
        return world / name;
    }
    Files Snapshot(const fs::path& folder) const {
        Files out;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                out[fs::relative(e.path(), folder).generic_string()] = Bytes(e.path());
        return out;
    }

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
    const std::string covers = Bytes(world / "Fenwick/Terrain/Covers");
    const std::string triggers = Bytes(world / "Fenwick/Triggers");
    const std::string points = Bytes(world / "Fenwick/StrategicPoints.xml");
    const std::string soldiers = Bytes(world / "Fenwick/SoldierSet.xml");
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
        Write(Copy(row.level) / row.file, row.bytes);
    }

    // The sample open again with one unsaved item of each kind.
    ASSERT_TRUE(RunTask(false, kSample).Succeeded());
    const Held saved = Now();
    ASSERT_EQ(saved.covers, 1u);
    ASSERT_EQ(saved.triggers, 1u);
    ASSERT_EQ(saved.points, 1u);
    PlaceCover(500, 400);
    PlaceCircle(520, 400);
    PlacePoint(540, 400);
    Roads().Clear();
    Roads().AddNode({10, 10});
    std::string two = kSources;
    two.insert(two.find("</PARTICLE_SOURCES>"), "\t<PSS tpl=\"fire\" x=\"360\" y=\"310\" z=\"5\" />\n");
    ReadSources(two);
    const Held edited = Now();
    EXPECT_EQ(edited.covers, 2u);
    EXPECT_EQ(edited.triggers, 2u);
    EXPECT_EQ(edited.points, 2u);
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
        EXPECT_EQ(Differences(Snapshot(world), disk), "");
    }

    // The next save writes the sample's edits and nothing of the others.
    ASSERT_TRUE(RunTask(true, kSample).Succeeded());
    Files after = Snapshot(world);
    Files before = disk;
    std::erase_if(after, [](const auto& f) { return f.first.rfind("Fenwick", 0) == 0; });
    std::erase_if(before, [](const auto& f) { return f.first.rfind("Fenwick", 0) == 0; });
    EXPECT_EQ(Differences(after, before), "");
    ASSERT_TRUE(RunTask(false, kSample).Succeeded());
    EXPECT_EQ(Covers().Covers().size(), 2u);
    EXPECT_EQ(Triggers().Triggers().GetCount(), 2);
    EXPECT_EQ(Points().Points().size(), 2u);
}

TEST_F(LevelFileFaults, AnActionsFileThatCannotBeReadIsLeftAsItWasByTheNextSave) {
    PrepareSample();
    const std::string actions = Bytes(world / "Fenwick/Actions.bin");
    struct Row {
        const char* level;
        std::string bytes;
    };
    const Row rows[] = {
        {"CutActions", actions.substr(0, actions.size() - 3)},
        {"GarbageActions", "garbage and more garbage"},
        {"NegativeActions", Int32(-1)},
        {"NaNActions", Patched(actions, 50.0, std::nan(""))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        ASSERT_NE(row.bytes.rfind("!no ", 0), 0u) << "the damage was not made";
        const fs::path folder = Copy(row.level);
        Write(folder / "Actions.bin", row.bytes);
        const Files before = Snapshot(folder);
        const std::u16string level = Utf8ToWide(row.level);
        ASSERT_TRUE(RunTask(false, level.c_str()).Succeeded());
        EXPECT_TRUE(Triggers().ActionsUnread());
        ASSERT_EQ(Triggers().Triggers().GetCount(), 1);
        EXPECT_TRUE(Triggers().FindActions(Triggers().Triggers().Get(0))->empty());
        const EngineTaskResult saved = RunTask(true, level.c_str());
        ASSERT_TRUE(saved.Succeeded()) << WideToUtf8(saved.detail);
        EXPECT_EQ(Differences(Snapshot(folder), before), "");
    }
}
