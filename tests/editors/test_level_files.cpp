// The list of a level's files, walked through the engine as a designer
// drives it on copies of the sample level: a save under a new name carries
// every file over under the same name, byte for byte; a new level holds
// what the list gives it, and once saved every file a load reads; a level
// lacking any one optional file takes nothing of the level loaded before; a
// description naming no sound map or resource map takes the list's names;
// a save after a refused reload or after a play-test, and a save of units
// the AI world cannot build, leave every file as it was; a copied file
// damaged on disk while the level is open is saved as the level read it,
// or the save is refused by name; the export follows a save under a new
// name; a load removes only what the level's saves left behind.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "EditorsTestEnv.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/editors/ParticlesEdit.h"
#include "Engine/interface/LevelFileList.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/units/Unit.h"
#include "Engine/sound/SndMan.h"
#include "Engine/world/World.h"
#include "ailib/RoadGraph.h"
#include "tests/support/LevelFiles.h"

namespace level_files_test {

using namespace edtest;
using testsupport::ChangedLevelFiles;
using testsupport::FileBytes;
using testsupport::LevelFileMap;
using testsupport::ReadFolderFiles;
using testsupport::WriteFileBytes;

constexpr char16_t kFenwick[] = u"Fenwick";

// A list name as a path below the level's folder.
std::string Relative(LevelFile id) {
    std::string name = WideToUtf8(LevelFileText(id));
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// What a loaded level holds of each file that may be missing.
struct Held {
    size_t roadNodes = 0, bonusPoints = 0, aiCovers = 0, editorCovers = 0, aiAreas = 0, editorZones = 0;
    size_t aiPoints = 0, editorPoints = 0, particles = 0, decals = 0;
    size_t placedUnits = 0, spawnedUnits = 0;  // from the unit set file; from the triggers' spawn actions
    std::string aiLevel;  // the level file the AI world last started
    bool operator==(const Held&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Held& h) {
    return out << "roads " << h.roadNodes << ", bonus " << h.bonusPoints << ", covers " << h.aiCovers << "/"
               << h.editorCovers << ", areas " << h.aiAreas << "/" << h.editorZones << ", points " << h.aiPoints
               << "/" << h.editorPoints << ", particles " << h.particles << ", decals " << h.decals << ", units "
               << h.placedUnits << " placed, " << h.spawnedUnits << " spawned, AI level " << h.aiLevel;
}

class LevelFilesTable : public EditorsEngineTest {
protected:
    LevelFilesTable() {
        withUnitSet = true;
        withScripting = true;
    }
    void PrepareAssets() override {
        // The sample with every file of the list a designer's tools write.
        const fs::path fenwick = assets / "World" / "Fenwick";
        WriteFileBytes(fenwick / "particlesys.xml",
                       "<PARTICLE_SOURCES>\n\t<PSS tpl=\"smoke\" x=\"500.000000\" y=\"520.000000\" h=\"3.000000\" "
                       "z=\"0.000000\" dx=\"0.000000\" dy=\"0.000000\" dz=\"1.000000\"/>\n</PARTICLE_SOURCES>\n");
        WriteFileBytes(fenwick / "Scripts" / "AutoSpawn.lua", "function AutoSpawn()\n\nend\n");
    }
    void Started() override {
        world = assets / "World";
        ai = CUnitSet::Instance();
        ASSERT_NE(ai, nullptr);
    }
    void Load(const char16_t* name) {
        const EngineTaskResult r = RunTask(false, name);
        ASSERT_TRUE(r.Succeeded()) << WideToUtf8(name) << ": " << WideToUtf8(r.detail);
    }
    void Save(const char16_t* name) {
        const EngineTaskResult r = RunTask(true, name);
        ASSERT_TRUE(r.Succeeded()) << WideToUtf8(name) << ": " << WideToUtf8(r.detail);
    }
    CParticlesEdit* Particles() const {
        return dynamic_cast<CParticlesEdit*>(CWorld::Instance()->FindEditor(String(u"Particles")));
    }
    Held Now() {
        Held h;
        h.roadNodes = size_t(ai->mRoadGraph.GetRoadNodeCount());
        h.bonusPoints = ai->mBonusPoints.size();
        h.aiCovers = ai->mCovers.size();
        h.editorCovers = Covers().Covers().size();
        h.aiAreas = ai->mSoldierAreas.size() + ai->mVehicleAreas.size() + ai->mOpaqueAreas.size();
        h.editorZones = E().SoldierZones().size() + E().VehicleZones().size() + E().OpaqueZones().size();
        h.aiPoints = ai->mStrategicPoints.size();
        h.editorPoints = Points().Points().size();
        h.particles = Particles()->GetSources().size();
        h.decals = size_t(CDecalMan::Instance()->GetCount());
        for (int list = 0; list < CUnitSet::kKindLists; ++list)
            for (const CUnit* u : ai->kindList(CUnitSet::KindList(list)))
                ++(ai->isPlacedUnit(*u) ? h.placedUnits : h.spawnedUnits);
        h.aiLevel = WideToUtf8(ai->mLevelName);
        return h;
    }

    fs::path world;
    CUnitSet* ai = nullptr;
};

// Each id names its own row; an id outside the table names no file rather
// than another file's.
TEST(LevelFileNames, AnIdNamesItsOwnRowAndOneOutsideTheTableNoFile) {
    for (size_t i = 0; i < kLevelFileCount; ++i)
        EXPECT_EQ(LevelFileNamed(LevelFile(i)).id, LevelFile(i));
    for (const LevelFile bad : {LevelFile::kCount, LevelFile(-1), LevelFile(1000)}) {
        EXPECT_EQ(LevelFileNamed(bad).id, LevelFile::kCount);
        EXPECT_EQ(std::u16string(LevelFileText(bad)), u"");
        EXPECT_EQ(std::u16string(LevelFileLeaf(bad)), u"");
    }
}

// Every file of the list the sample holds comes over under its own name,
// byte for byte, and so do the mission's scripts; a new level holds exactly
// what the list gives a new level.
TEST_F(LevelFilesTable, SaveAsCarriesEveryFileAndANewLevelHoldsWhatTheListGives) {
    Load(kFenwick);
    const std::vector<LevelFileEntry> list = LevelFileList();
    ASSERT_EQ(list.size(), kLevelFileCount);
    for (const LevelFileEntry& entry : list) {
        if (!entry.Name().beside && entry.id != LevelFile::kAreasEditor) {
            EXPECT_TRUE(fs::exists(world / "Fenwick" / Relative(entry.id))) << Relative(entry.id);
        }
    }
    Save(u"Copy");
    EXPECT_EQ(ChangedLevelFiles(ReadFolderFiles(world / "Fenwick"), ReadFolderFiles(world / "Copy")), "");
    EXPECT_EQ(FileBytes(world / "Copy.editor.xml"), FileBytes(world / "Fenwick.editor.xml"));
    std::string description = FileBytes(world / "Fenwick.xml");
    description.replace(description.find("Fenwick\\"), 8, "Copy\\");
    EXPECT_EQ(FileBytes(world / "Copy.xml"), description);
    // The copy is the level being edited now.
    EXPECT_EQ(E().GetLevelName(), u"Copy");

    MakeLevel(u"Fresh", false);
    const LevelInfo info = HeightMapLevelInfo(u"Fresh", u"");
    const LevelDescription& desc = gLevelDescription();
    LevelFileMap expected;
    for (const LevelFileEntry& entry : list)
        if (entry.initial)
            expected[Relative(entry.id)] = entry.initial(info, desc);
    LevelFileMap made = ReadFolderFiles(world / "Fresh");
    for (LevelFile own : {LevelFile::kObjects, LevelFile::kHeightMap})
        EXPECT_EQ(made.erase(Relative(own)), 1u) << Relative(own);
    // The picture the engine draws of every level it makes.
    EXPECT_EQ(made.erase(Relative(LevelFile::kMinimap)), 1u);
    EXPECT_EQ(ChangedLevelFiles(expected, made), "");
    EXPECT_TRUE(fs::exists(world / "Fresh.xml"));
    EXPECT_TRUE(fs::exists(world / "Fresh.editor.xml"));
}

// Each copy lacks one file a level may lack and follows a level that had
// it: what it holds of that file is nothing, the rest is its own.
TEST_F(LevelFilesTable, ALevelLackingAnOptionalFileTakesNothingOfTheLevelBefore) {
    Load(kFenwick);
    const Held fenwick = Now();
    ASSERT_GT(fenwick.roadNodes, 3u);
    ASSERT_GT(fenwick.bonusPoints, 0u);
    ASSERT_GT(fenwick.editorCovers, 0u);
    ASSERT_GT(fenwick.editorZones, 0u);
    ASSERT_GT(fenwick.editorPoints, 0u);
    ASSERT_EQ(fenwick.particles, 1u);
    ASSERT_GT(fenwick.decals, 0u);
    ASSERT_GT(fenwick.placedUnits, 0u);
    // The buildings' door covers join the AI world's covers of any level.
    const size_t doorCovers = fenwick.aiCovers - fenwick.editorCovers;
    const std::string threeRoads =
        "<ROADGRAPH>\n\t<NODES>\n\t\t<PNT x=\"300.00000\" y=\"300.00000\" />\n\t\t<PNT x=\"400.00000\" y=\"320.00000\" "
        "/>\n\t\t<PNT x=\"450.00000\" y=\"380.00000\" />\n\t</NODES>\n\t<VERTICES>\n\t</VERTICES>\n</ROADGRAPH>";

    struct Row {
        const char* level;
        LevelFile lacks;
        std::function<void(Held&)> expect;
    };
    const Row rows[] = {
        // Its own roads, not the level before's.
        {"NoUnitSet", LevelFile::kSoldierSet, [](Held& h) { h.placedUnits = h.aiPoints = 0; h.roadNodes = 3; }},
        {"NoRoads", LevelFile::kRoads, [](Held& h) { h.roadNodes = 0; }},
        {"NoCovers", LevelFile::kCovers, [doorCovers](Held& h) { h.editorCovers = 0; h.aiCovers = doorCovers; }},
        {"NoAreas", LevelFile::kAreas, [](Held& h) { h.aiAreas = h.editorZones = 0; }},
        {"NoPoints", LevelFile::kStrategicPoints, [](Held& h) { h.aiPoints = h.editorPoints = 0; }},
        {"NoBonus", LevelFile::kBonusPoints, [](Held& h) { h.bonusPoints = 0; }},
        {"NoParticles", LevelFile::kParticles, [](Held& h) { h.particles = 0; }},
        {"NoDecals", LevelFile::kDecals, [](Held& h) { h.decals = 0; }},
    };
    for (const Row& row : rows) {
        const fs::path copy = testsupport::CopyLevel(world, "Fenwick", row.level);
        ASSERT_TRUE(fs::remove(copy / Relative(row.lacks))) << Relative(row.lacks);
        if (row.lacks == LevelFile::kSoldierSet)
            WriteFileBytes(copy / Relative(LevelFile::kRoads), threeRoads);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        const std::u16string name = Utf8ToWide(row.level);
        Load(name.c_str());
        Held expected = fenwick;
        expected.aiLevel = std::string(row.level) + ".xml";  // the AI world names a level by its file
        row.expect(expected);
        EXPECT_EQ(Now(), expected);
    }
}

// What a save writes comes from what the open level read or the designer
// placed: not from a file damaged on disk meanwhile, nor from where a
// mission moved the units.
TEST_F(LevelFilesTable, SavesAfterARefusedReloadAndAfterAPlayTestLeaveEveryFileAsItWas) {
    Load(kFenwick);
    const LevelFileMap loaded = testsupport::ReadLevelFiles(world, "Fenwick");
    const fs::path units = world / "Fenwick" / Relative(LevelFile::kSoldierSet);
    WriteFileBytes(units, loaded.at("Fenwick/SoldierSet.xml").substr(0, 200));
    const EngineTaskResult refused = RunTask(false, kFenwick);
    EXPECT_FALSE(refused.Succeeded());
    EXPECT_NE(WideToUtf8(refused.detail).find("SoldierSet.xml"), std::string::npos) << WideToUtf8(refused.detail);
    Save(kFenwick);
    EXPECT_EQ(ChangedLevelFiles(loaded, testsupport::ReadLevelFiles(world, "Fenwick")), "");

    // A play-test: the mission started and run for half a minute.
    ASSERT_TRUE(CCmdManager::Instance()->ExecuteLine(u"soldset.reset", false));
    ASSERT_TRUE(ai->mLuaRunning.load());
    std::vector<std::pair<int32_t, Point2d>> start;
    for (const CUnit* u : ai->mUnits)
        if (u)
            start.emplace_back(u->mID, u->mPosition);
    for (int step = 0; step < 300; ++step) {
        ai->step(0.1);
        ai->checkTriggers();
    }
    size_t moved = 0;
    for (const auto& [id, at] : start)
        if (const CUnit* u = ai->getUnit(id); !u || Distance(u->mPosition, at) > 1.0)
            ++moved;
    ASSERT_GE(moved, 2u) << "the mission moved nothing";
    Save(kFenwick);
    EXPECT_EQ(ChangedLevelFiles(loaded, testsupport::ReadLevelFiles(world, "Fenwick")), "");
}

// A tank of a type no table knows, a squad without squad info and a truck
// without a type load (logged) and the next save writes them as they were
// (each where the writer's order of sides and type names puts it).
TEST_F(LevelFilesTable, UnitsTheAIWorldCannotBuildSurviveTheSave) {
    const fs::path file = world / "Fenwick" / Relative(LevelFile::kSoldierSet);
    std::string units = FileBytes(file);
    const struct {
        const char* section;
        const char* element;
    } added[] = {
        {"</TANKS>", "\t\t<TANK type=\"absent_tank\" id=\"Phantom\" x=\"400\" player=\"1\" y=\"400\" rot=\"0\"/>\n"},
        {"</SQUADS>", "\t\t<SQUAD type=\"absent_squad\" id=\"Ghosts\" x=\"420\" player=\"1\" y=\"410\" rot=\"0\"/>\n"},
        {"</TRUCKS>", "\t\t<TRUCK id=\"Empty\" x=\"430\" player=\"1\" y=\"420\" rot=\"0\"/>\n"},
    };
    for (const auto& a : added) {
        const size_t at = units.find(std::string("\t") + a.section);
        ASSERT_NE(at, std::string::npos) << a.section;
        units.insert(at, a.element);
    }
    WriteFileBytes(file, units);
    Load(kFenwick);
    EXPECT_EQ(ai->getUnitId(String(u"Phantom")), -1);
    EXPECT_EQ(ai->getUnitId(String(u"Ghosts")), -1);
    Save(kFenwick);
    EXPECT_EQ(FileBytes(file), units);
}

// A description without the element that names the sound map or a resource
// map, or with an empty filepath, names the list's file: the placed sounds
// load, the save succeeds, and the reload has the same sounds.
TEST_F(LevelFilesTable, ADescriptionNamingNoSoundOrResourceMapTakesTheListsNames) {
    ASSERT_NE(gSndMan, nullptr);
    auto sounds = [] {
        std::vector<std::pair<std::string, Vector3>> out;
        for (const CStaticSound* s : gSndMan->GetStaticSounds())
            out.emplace_back(s->mId.ToUtf8(), s->mPosition);
        return out;
    };
    Load(kFenwick);
    const auto placed = sounds();
    ASSERT_EQ(placed.size(), 4u);
    const struct {
        const char* level;
        const char* element;
        bool emptyPath;  // else the element is left out
    } rows[] = {
        {"NoSoundMap", "SOUNDMAP", false},       {"NoResources", "RESOURCES", false},
        {"NoDynResources", "DYNRESOURCES", false}, {"EmptySoundMap", "SOUNDMAP", true},
        {"EmptyResources", "RESOURCES", true},
    };
    for (const auto& row : rows) {
        testsupport::CopyLevel(world, "Fenwick", row.level);
        const fs::path description = world / (std::string(row.level) + ".xml");
        std::string text = FileBytes(description);
        const size_t at = text.find(std::string("\t<") + row.element + " ");
        ASSERT_NE(at, std::string::npos) << row.element;
        const size_t end = text.find('\n', at) + 1;
        text.replace(at, end - at, row.emptyPath ? std::string("\t<") + row.element + " filepath=\"\" />\n" : "");
        WriteFileBytes(description, text);
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        const std::u16string name = Utf8ToWide(row.level);
        Load(name.c_str());
        EXPECT_EQ(sounds(), placed);
        const LevelFileMap before = testsupport::ReadLevelFiles(world, row.level);
        Save(name.c_str());
        // The writers write the files the list names, nothing beside them.
        const LevelFileMap after = testsupport::ReadLevelFiles(world, row.level);
        for (const auto& [file, bytes] : after)
            EXPECT_TRUE(before.count(file)) << file << " is new";
        Load(name.c_str());
        EXPECT_EQ(sounds(), placed);
    }
}

// Each copied file damaged on disk while the level is open: the save, and
// a save under a new name, write the file as the open level read it (the
// camera path, which no load reads, as it is), and both levels load. A
// file the open level did not have that turns up damaged refuses both
// saves by its name, every file as it was.
TEST_F(LevelFilesTable, ACopiedFileDamagedWhileTheLevelIsOpenIsSavedAsReadOrRefused) {
    const struct {
        LevelFile file;
        bool judged;  // read by a load
    } rows[] = {{LevelFile::kRoads, true},
                {LevelFile::kBonusPoints, true},
                {LevelFile::kVoices, true},
                {LevelFile::kCameraPath, false},
                {LevelFile::kParticles, true}};
    int n = 0;
    for (const auto& row : rows) {
        const std::string file = Relative(row.file), level = "Damaged" + std::to_string(++n);
        SCOPED_TRACE(file);
        testsupport::CopyLevel(world, "Fenwick", level);
        const std::u16string name = Utf8ToWide(level), copy = Utf8ToWide(level + "Copy");
        Load(name.c_str());
        const std::string read = FileBytes(world / level / file);
        const std::string damaged = read.substr(0, read.size() / 2);
        const std::string kept = row.judged ? read : damaged;

        WriteFileBytes(world / level / file, damaged);
        Save(name.c_str());
        EXPECT_EQ(FileBytes(world / level / file), kept);
        Load(name.c_str());

        WriteFileBytes(world / level / file, damaged);
        const LevelFileMap old = testsupport::ReadLevelFiles(world, level);
        Save(copy.c_str());
        EXPECT_EQ(FileBytes(world / (level + "Copy") / file), kept);
        EXPECT_EQ(ChangedLevelFiles(old, testsupport::ReadLevelFiles(world, level)), "");
        Load(copy.c_str());
        if (!row.judged)
            continue;

        const std::string gone = level + "Gone";
        const std::u16string goneName = Utf8ToWide(gone), goneCopy = Utf8ToWide(gone + "Copy");
        ASSERT_TRUE(fs::remove(testsupport::CopyLevel(world, "Fenwick", gone) / file));
        Load(goneName.c_str());
        WriteFileBytes(world / gone / file, damaged);
        const LevelFileMap before = testsupport::ReadLevelFiles(world, gone);
        for (const std::u16string& target : {goneName, goneCopy}) {
            const EngineTaskResult r = RunTask(true, target.c_str());
            EXPECT_FALSE(r.Succeeded());
            EXPECT_NE(WideToUtf8(r.detail).find(gone + "\\" + WideToUtf8(LevelFileText(row.file))), std::string::npos)
                << WideToUtf8(r.detail);
        }
        EXPECT_EQ(ChangedLevelFiles(before, testsupport::ReadLevelFiles(world, gone)), "");
        EXPECT_FALSE(fs::exists(world / (gone + "Copy")));
        EXPECT_FALSE(fs::exists(world / (gone + "Copy.xml")));
    }
}

// The export after a save under a new name goes to the new name's folder;
// the old level's export stays as it was.
TEST_F(LevelFilesTable, TheExportAfterASaveUnderANewNameGoesUnderTheNewName) {
    const fs::path exports = fs::path(GetStore()->GetWorkFolder()) / ".." / "Brisena" / "Assets" / "World";
    std::error_code ec;
    fs::remove_all(exports / "ExportOld", ec);
    fs::remove_all(exports / "ExportNew", ec);
    testsupport::CopyLevel(world, "Fenwick", "ExportOld");
    Load(u"ExportOld");
    ASSERT_TRUE(CCmdManager::Instance()->ExecuteLine(u"obj.savexml", false));
    const LevelFileMap oldExport = ReadFolderFiles(exports / "ExportOld");
    ASSERT_TRUE(oldExport.count("world.xml"));
    // Changed after the save, so an export over the old one would show.
    Save(u"ExportNew");
    ASSERT_EQ(Particles()->GetSources().size(), 1u);
    Particles()->Select(&Particles()->GetSources().front());
    Particles()->DeleteSelected();
    ASSERT_TRUE(CCmdManager::Instance()->ExecuteLine(u"obj.savexml", false));
    const LevelFileMap newExport = ReadFolderFiles(exports / "ExportNew");
    EXPECT_TRUE(newExport.count("world.xml"));
    EXPECT_NE(newExport.at("particlesys.xml"), oldExport.at("particlesys.xml"));
    EXPECT_EQ(ChangedLevelFiles(oldExport, ReadFolderFiles(exports / "ExportOld")), "");
    fs::remove_all(exports / "ExportOld", ec);
    fs::remove_all(exports / "ExportNew", ec);
}

// A new level, once saved, holds every file of the list a load reads, and
// its load writes nothing to the AI's log.
TEST_F(LevelFilesTable, ANewLevelSavedHoldsEveryFileALoadReadsAndLoadsQuietly) {
    MakeLevel(u"Fresh", false);
    Save(u"Fresh");
    for (const LevelFileEntry& entry : LevelFileList()) {
        // The older editor's zones file only ever comes with a level.
        if (entry.Name().beside || entry.reading == LevelFileReading::kNone || entry.id == LevelFile::kAreasEditor)
            continue;
        EXPECT_TRUE(fs::exists(world / "Fresh" / Relative(entry.id))) << Relative(entry.id);
    }
    const size_t aiLog = LogSize("AI.log");
    Load(u"Fresh");
    EXPECT_EQ(ReadLogLines("AI.log", aiLog), std::vector<std::string>{});
}

// A load removes what the level's saves left beside the files they write
// (temporaries, backups), and nothing else of such a name.
TEST_F(LevelFilesTable, ALoadRemovesOnlyWhatTheLevelsSavesLeft) {
    const struct {
        const char* file;  // below the levels folder
        bool leftover;
    } rows[] = {
        {"Fenwick/readme.~old", false},
        {"Fenwick/data.~12.3", false},
        {"Fenwick/Terrain/notes.txt.~save12.3", false},
        {"Fenwick/Scripts/notes.txt.~old", false},
        {"Fenwick.xml.bak.~old", false},
        {"Other.xml.~old", false},
        {"Fenwick/Terrain/Decals.xml.~old", true},
        {"Fenwick/SoundMap.xml.~save12.3", true},
        {"Fenwick/Terrain/roads.xml.~12.3", true},
        {"Fenwick/Scripts/main.lua.~old", true},
        {"Fenwick/Scripts/Briefing.lua.~save12.4", true},
        {"Fenwick.xml.~save12.3", true},
        {"Fenwick.editor.xml.~old", true},
    };
    for (const auto& row : rows)
        WriteFileBytes(world / row.file, "kept?");
    Load(kFenwick);
    for (const auto& row : rows)
        EXPECT_EQ(fs::exists(world / row.file), !row.leftover) << row.file;
}

}  // namespace level_files_test
