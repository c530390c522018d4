// Faults injected into whole saves and loads of the sample level through the
// engine object: every file's write, every rename of the commit, every
// folder sync, a full disk and a write-protected target fail the save and
// leave every file of the asset tree's levels folder byte-identical, and the
// level loads again with its objects, units and zones; a commit cut off half
// way is undone by the next open. Damaged files of each kind are refused by
// the load with their name, and the open level keeps its unsaved edit (the
// scene editors' files have their table in tests/editors). A save draws the
// minimap only when what it shows changed.

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include "Engine/core/CmdManager.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/EngineImpl.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/LevelSave.h"
#include "Engine/interface/MinimapFile.h"
#include "Engine/interface/SingletonManager.h"
#include "Engine/decals/Decal.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/world/World.h"
#include "InterfaceTestEnv.h"
#include "ailib/AreaPolygon.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/Image.h"
#include "platform/os/Window.h"
#include "tests/support/LevelFiles.h"
#include "tests/support/RequireGfx.h"

using namespace itest;

namespace {

constexpr char16_t kSample[] = u"Fenwick";

using Files = testsupport::LevelFileMap;
using testsupport::ChangedLevelFiles;
using testsupport::FileBytes;
using testsupport::WriteFileBytes;

bool ContainsNoCase(const std::u16string& text, const std::u16string& part) {
    return LowerCopy(text).find(LowerCopy(part)) != std::u16string::npos;
}

LevelInfo Named(const char16_t* name) {
    LevelInfo info{};
    std::u16string n(name);
    std::copy(n.begin(), n.end(), info.name);
    info.newFormat = 1;
    info.players = 2;
    info.sides[1] = 1;
    return info;
}

// What a reload must bring back.
struct Contents {
    std::vector<std::pair<std::u16string, Vector3>> objects;
    size_t units = 0;
    size_t zones = 0;
    bool operator==(const Contents& o) const {
        if (objects.size() != o.objects.size() || units != o.units || zones != o.zones)
            return false;
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i].first != o.objects[i].first ||
                Vector3::DistanceSq(objects[i].second, o.objects[i].second) > 1e-4f)
                return false;
        return true;
    }
};

class LevelFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GFX();
        static int serial = 0;
        assets = itest::CopySampleAssets("fault_assets" + std::to_string(++serial));
        world = assets / "World";
        GetStartupHooks() = StartupHooks{};
        LevelHooks() = LevelHookSet{};
        engine = StartEngineWithHooks(&window, listener);
        ASSERT_TRUE(engine);
    }
    void TearDown() override {
        CLevelSaveTransaction::sFailWrite = nullptr;
        CLevelSaveTransaction::sFailRename = nullptr;
        CLevelSaveTransaction::sFailSync = nullptr;
        if (!engine)
            return;
        engine->Shutdown();
        engine.reset();
        LevelHooks() = LevelHookSet{};
        std::error_code ec;
        if (!mounted.empty())
            ::umount2(mounted.c_str(), MNT_DETACH);
        fs::remove_all(assets, ec);
    }

    CEditorManager& E() { return *GetEditorManager(); }

    EngineTaskResult Task(bool (CEngineImpl::*slot)(const LevelInfo*, CEngineListener*), const LevelInfo& info) {
        listener.Clear();
        EngineTaskResult none;
        none.result = E_FAIL;
        if (!(engine.get()->*slot)(&info, &listener))
            return none;
        if (!listener.WaitDone())
            return none;
        engine->WaitForTask();
        return listener.Results().at(0);
    }
    EngineTaskResult Load(const char16_t* name) { return Task(&CEngineImpl::LoadLevel, Named(name)); }
    EngineTaskResult Save(const char16_t* name) { return Task(&CEngineImpl::SaveLevel, Named(name)); }

    // Every file of the levels folder, hidden leftovers included.
    Files Snapshot() const { return testsupport::ReadFolderFiles(world); }
    Contents Now() {
        Contents c;
        for (CWorldObject* o : E().Objects())
            c.objects.push_back({o->GetName().str(), o->GetPosition()});
        c.units = E().Units().size();
        c.zones = E().VehicleZones().size();
        return c;
    }

    // An edit that every save must write: a crate placed near (x, y).
    CWorldObject* PlaceCrate(float x, float y) {
        engine->MoveCameraTo(x, y);
        engine->UpdateCursor(0, 32, 24);
        char16_t crate[] = u"crate";
        StaticObjectParams params{};
        return engine->PlaceObject(crate, &params) == 1 ? E().Objects().back() : nullptr;
    }
    // The sample level with a unit, a zone and a crate more, saved.
    void PrepareSample() {
        ASSERT_TRUE(Load(kSample).Succeeded());
        ASSERT_NE(PlaceCrate(500, 400), nullptr);
        engine->UpdateCursor(0, 20, 30);
        EditorUnitInfo tank{};
        tank.kind = EditorUnitInfo::kKindVehicle;
        SetUnitText(tank.name, u"battle_tank 7");
        char16_t type[] = u"battle_tank";
        ASSERT_EQ(engine->PlaceUnit(type, &tank), 1);
        auto zone = std::make_unique<CAreaPolygon>(kAreaVehicleBounding, true);
        for (const Point2d p : {Point2d{300, 300}, Point2d{360, 300}, Point2d{330, 350}})
            zone->AddPoint(p);
        zone->Rebuild();
        E().VehicleZones().push_back(std::move(zone));
        const EngineTaskResult saved = Save(kSample);
        ASSERT_TRUE(saved.Succeeded()) << WideToUtf8(saved.detail);
    }

    // A small file system for the sample level's folder, filled but for a
    // few KB; false where this machine may not mount.
    bool MountFullDisk() {
        const fs::path level = world / "Fenwick";
        const fs::path keep = assets / "keep";
        uintmax_t used = 0;
        for (const auto& e : fs::recursive_directory_iterator(level))
            used += e.is_regular_file() ? (e.file_size() + 4095) / 4096 * 4096 + 4096 : 4096;
        fs::rename(level, keep);
        fs::create_directories(level);
        const std::string options = "size=" + std::to_string(used + 256 * 1024) + ",mode=0755";
        if (::mount("tmpfs", level.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            fs::remove(level);
            fs::rename(keep, level);
            return false;
        }
        mounted = level.string();
        fs::copy(keep, level, fs::copy_options::recursive);
        fs::remove_all(keep);
        // Fill it up, but for one small block.
        std::ofstream filler(level / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), std::streamsize(block.size())))
            filler.flush();
        filler.close();
        fs::resize_file(level / "filler", fs::file_size(level / "filler") - 4096);
        return true;
    }

    fs::path assets, world;
    std::string mounted;
    CMemoryWindow window{64, 48};
    RecordingListener listener;
    std::unique_ptr<CEngineImpl> engine;
};

}  // namespace

TEST_F(LevelFaultsTest, EveryFailingStepOfASaveLeavesEveryFileAsItWas) {
    PrepareSample();
    // The files, renames and folders of one whole save, recorded.
    std::vector<WString> writes, renames;
    std::vector<std::string> folders;
    CLevelSaveTransaction::sFailWrite = [&writes](const WString& p) {
        writes.push_back(p);
        return false;
    };
    CLevelSaveTransaction::sFailRename = [&renames](const WString& p) {
        renames.push_back(p);
        return false;
    };
    CLevelSaveTransaction::sFailSync = [&folders](const std::string& f) {
        if (f.find(".~journal") == std::string::npos && std::find(folders.begin(), folders.end(), f) == folders.end())
            folders.push_back(f);
        return false;
    };
    ASSERT_NE(PlaceCrate(520, 420), nullptr);
    ASSERT_TRUE(Save(kSample).Succeeded());
    CLevelSaveTransaction::sFailWrite = nullptr;
    CLevelSaveTransaction::sFailRename = nullptr;
    CLevelSaveTransaction::sFailSync = nullptr;
    ASSERT_GE(writes.size(), 10u);
    EXPECT_EQ(renames, writes);  // one rename per file, in order
    ASSERT_GE(folders.size(), 2u);
    const Files saved = Snapshot();
    const Contents base = Now();
    for (const char* f : {"Fenwick/Terrain/mask2.bmp", "Fenwick/Terrain/units", "Fenwick/MiniMap.png"})
        EXPECT_TRUE(saved.count(f)) << f;
    // The minimap is one of the save's files.
    EXPECT_NE(std::find(writes.begin(), writes.end(), WString(u"World\\Fenwick\\MiniMap.png")), writes.end());

    struct Row {
        std::string what;
        std::function<void()> arm;
        std::u16string named;  // what the outcome must name
        std::function<void()> disarm;
    };
    std::vector<Row> rows;
    for (const WString& w : writes)
        rows.push_back({"write " + WideToUtf8(w), [w] { CLevelSaveTransaction::sFailWrite = [w](const WString& p) { return p == w; }; },
                        w.substr(w.rfind(u'\\') + 1), [] { CLevelSaveTransaction::sFailWrite = nullptr; }});
    for (const WString& r : renames)
        rows.push_back({"rename " + WideToUtf8(r), [r] { CLevelSaveTransaction::sFailRename = [r](const WString& p) { return p == r; }; },
                        r.substr(r.rfind(u'\\') + 1), [] { CLevelSaveTransaction::sFailRename = nullptr; }});
    for (const std::string& f : folders)
        rows.push_back({"sync " + f, [f] { CLevelSaveTransaction::sFailSync = [f](const std::string& p) { return p == f; }; },
                        u"", [] { CLevelSaveTransaction::sFailSync = nullptr; }});
    for (const char* file : {"Fenwick/Terrain/objects", "Fenwick/Terrain/heightmap.raw"}) {
        const fs::path path = world / file;
        rows.push_back({std::string("write-protected ") + file, [path] { fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); },
                        Utf8ToWide(path.filename().string()), [path] { fs::permissions(path, fs::perms(0644)); }});
    }

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NE(PlaceCrate(540, 440), nullptr);  // unsaved
        row.arm();
        const EngineTaskResult failed = Save(kSample);
        row.disarm();
        EXPECT_FALSE(failed.Succeeded());
        EXPECT_TRUE(ContainsNoCase(failed.detail, row.named)) << WideToUtf8(failed.detail);
        EXPECT_TRUE(engine->IsReady());
        EXPECT_EQ(ChangedLevelFiles(saved, Snapshot()), "");
        ASSERT_TRUE(Load(kSample).Succeeded());
        EXPECT_TRUE(Now() == base);
    }
}

TEST_F(LevelFaultsTest, AFullDiskFailsTheSaveAndChangesNothing) {
    PrepareSample();
    const Contents base = Now();
    // Where this machine lets the test mount a small file system the disk
    // is really full; elsewhere the height map's write fails as it would.
    const bool full = MountFullDisk();
    if (!full)
        CLevelSaveTransaction::sFailWrite = [](const WString& p) { return p.find(u"heightmap.raw") != WString::npos; };
    const Files before = Snapshot();
    ASSERT_NE(PlaceCrate(540, 440), nullptr);
    const EngineTaskResult failed = Save(kSample);
    CLevelSaveTransaction::sFailWrite = nullptr;
    EXPECT_FALSE(failed.Succeeded()) << (full ? "on a full tmpfs" : "with the write failing");
    EXPECT_EQ(ChangedLevelFiles(before, Snapshot()), "");
    ASSERT_TRUE(Load(kSample).Succeeded());
    EXPECT_TRUE(Now() == base);
}

TEST_F(LevelFaultsTest, ACommitCutOffHalfWayIsUndoneByTheNextOpen) {
    PrepareSample();
    const Files saved = Snapshot();
    const Contents base = Now();
    ASSERT_NE(PlaceCrate(540, 440), nullptr);
    // The process "dies" at the fourth rename: nothing after it runs, so the
    // commit neither finishes nor rolls back. (The save runs here, on the
    // test's thread, so the stop can leave it like a crash.)
    int renamed = 0;
    CLevelSaveTransaction::sFailRename = [&renamed](const WString&) {
        if (++renamed == 4)
            throw std::runtime_error("cut off");
        return false;
    };
    const LevelInfo info = Named(kSample);
    EXPECT_THROW(E().saveLevel(info, nullptr), std::runtime_error);
    CLevelSaveTransaction::sFailRename = nullptr;
    EXPECT_NE(ChangedLevelFiles(saved, Snapshot()), "");  // half old, half new, a journal and backups
    EXPECT_TRUE(fs::exists(world / "Fenwick.~journal"));
    ASSERT_TRUE(Load(kSample).Succeeded());
    EXPECT_EQ(ChangedLevelFiles(saved, Snapshot()), "");
    EXPECT_TRUE(Now() == base);
}

TEST_F(LevelFaultsTest, LeftoversOfUnfinishedSavesGoAndPermissionsStay) {
    PrepareSample();
    const Files saved = Snapshot();
    for (const char* stray : {"Fenwick/Terrain/objects.~save77.3", "Fenwick/Terrain/units.~old",
                              "Fenwick/Scripts/main.lua.~12.0", "Fenwick.xml.~save5.1"})
        WriteFileBytes(world / stray, "left behind");
    ASSERT_TRUE(Load(kSample).Succeeded());
    EXPECT_EQ(ChangedLevelFiles(saved, Snapshot()), "");
    // A saved file keeps its permission bits.
    fs::permissions(world / "Fenwick/Terrain/objects", fs::perms(0640));
    ASSERT_NE(PlaceCrate(540, 440), nullptr);
    ASSERT_TRUE(Save(kSample).Succeeded());
    EXPECT_EQ(fs::status(world / "Fenwick/Terrain/objects").permissions() & fs::perms::mask, fs::perms(0640));
}

TEST_F(LevelFaultsTest, DamagedFilesAreRefusedByNameAndTheOpenLevelKeepsItsEdit) {
    PrepareSample();
    // A copy of the sample under another name, damaged in one file.
    auto copy = [this](const std::string& name) { return testsupport::CopyLevel(world, "Fenwick", name); };
    auto cut = [](const fs::path& file, double keep) {
        const std::string bytes = FileBytes(file);
        WriteFileBytes(file, bytes.substr(0, size_t(double(bytes.size()) * keep)));
    };
    auto flip = [](const fs::path& file, size_t at, uint8_t bit) {
        std::string bytes = FileBytes(file);
        ASSERT_LT(at, bytes.size());
        bytes[at] = char(uint8_t(bytes[at]) ^ bit);
        WriteFileBytes(file, bytes);
    };
    struct Row {
        const char* level;
        const char16_t* named;
        std::function<void(const fs::path& folder)> damage;
    };
    const Row rows[] = {
        {"CutUnits", u"Terrain\\units", [&](const fs::path& f) { cut(f / "Terrain/units", 0.7); }},
        // A squad whose kind is read as a unit's: the chunk stops there, and
        // the next save would lose the squad with its lines in the scripts.
        {"SquadKindUnits", u"Terrain\\units", [&](const fs::path& f) {
             std::string bytes = FileBytes(f / "Terrain/units");
             const size_t at = bytes.find(std::string("\x56\0\0\0\x08\0\0\0", 8));
             ASSERT_NE(at, std::string::npos);
             bytes[at + 4] ^= 1;
             WriteFileBytes(f / "Terrain/units", bytes);
         }},
        // A text length made odd: its last byte would be dropped.
        {"TextLengthUnits", u"Terrain\\units", [&](const fs::path& f) { flip(f / "Terrain/units", 76, 0x01); }},
        {"AreasCountFlipped", u"Terrain\\areas", [&](const fs::path& f) { flip(f / "Terrain/Areas", 0, 0x01); }},
        {"AreasAfterTheLast", u"Terrain\\areas", [&](const fs::path& f) {
             WriteFileBytes(f / "Terrain/Areas", FileBytes(f / "Terrain/Areas") + "more");
         }},
        // A damage state read as 0x00010000, saved as the last state.
        {"ObjectsStateFlipped", u"Terrain\\objects", [&](const fs::path& f) { flip(f / "Terrain/objects", 378, 0x01); }},
        // A name's length made odd: the record saved 2 bytes shorter.
        {"ObjectsNameFlipped", u"Terrain\\objects", [&](const fs::path& f) { flip(f / "Terrain/objects", 532, 0x01); }},
        {"GarbageUnits", u"Terrain\\units", [](const fs::path& f) { WriteFileBytes(f / "Terrain/units", "SUST\5\0\0\0garbage and more garbage"); }},
        {"CutAreas", u"Terrain\\areas", [&](const fs::path& f) { cut(f / "Terrain/Areas", 0.6); }},
        {"CutMask", u"mask2.bmp", [&](const fs::path& f) { cut(f / "Terrain/mask2.bmp", 0.5); }},
        {"NoMask", u"mask.bmp", [](const fs::path& f) { fs::remove(f / "Terrain/mask.bmp"); }},
        // Judged by its headers: a bit count no reader knows.
        {"BadMaskHeader", u"mask.bmp", [](const fs::path& f) {
             std::string bytes = FileBytes(f / "Terrain/mask.bmp");
             bytes[28] = 7;
             WriteFileBytes(f / "Terrain/mask.bmp", bytes);
         }},
        // Not a BMP: decoded whole to be judged.
        {"BrokenPngMask", u"mask2.bmp", [](const fs::path& f) {
             WriteFileBytes(f / "Terrain/mask2.bmp", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(4000, 'x'));
         }},
        {"BadSounds", u"SoundMap.xml", [](const fs::path& f) { WriteFileBytes(f / "SoundMap.xml", "<STATIC_SOUNDS><SOUND Id=\"wind\""); }},
        {"BadSoldiers", u"soldierset.xml", [](const fs::path& f) { WriteFileBytes(f / "SoldierSet.xml", "<SOLDIER_SET players=\"2\" <<"); }},
        {"BadDecals", u"decals.xml", [](const fs::path& f) { WriteFileBytes(f / "Terrain/Decals.xml", "<DECAL_SET><ROAD"); }},
        {"CutObjects", u"Terrain\\objects", [&](const fs::path& f) { cut(f / "Terrain/objects", 0.8); }},
        {"CutHeights", u"heightmap.raw", [&](const fs::path& f) { cut(f / "Terrain/heightmap.raw", 0.9); }},
        {"NoHeights", u"heightmap.raw", [](const fs::path& f) { fs::remove(f / "Terrain/heightmap.raw"); }},
        {"NoObjects", u"Terrain\\objects", [](const fs::path& f) { fs::remove(f / "Terrain/objects"); }},
    };
    for (const Row& row : rows)
        row.damage(copy(row.level));

    ASSERT_TRUE(Load(kSample).Succeeded());
    CWorldObject* unsaved = PlaceCrate(560, 460);
    ASSERT_NE(unsaved, nullptr);
    const size_t count = E().Objects().size();
    const Files disk = Snapshot();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        const std::u16string level = Utf8ToWide(row.level);
        const EngineTaskResult refused = Load(level.c_str());
        EXPECT_FALSE(refused.Succeeded());
        EXPECT_TRUE(ContainsNoCase(refused.detail, level + u"\\")) << WideToUtf8(refused.detail);
        EXPECT_TRUE(ContainsNoCase(refused.detail, row.named)) << WideToUtf8(refused.detail);
        // The open level, its unsaved crate included, is as it was.
        EXPECT_TRUE(engine->IsReady());
        EXPECT_EQ(E().GetLevelName(), kSample);
        ASSERT_EQ(E().Objects().size(), count);
        EXPECT_EQ(E().Objects().back(), unsaved);
        LevelInfo record{};
        engine->GetLevelInfo(&record);
        EXPECT_EQ(std::u16string(record.name), kSample);
        EXPECT_EQ(ChangedLevelFiles(disk, Snapshot()), "");
    }
    // A new level from a height map that is not there is refused by its name
    // before anything is made or let go.
    LevelInfo hills = Named(u"Hills");
    const std::u16string missing = u"Maps/nowhere.tga";
    std::copy(missing.begin(), missing.end(), hills.heightMapPath);
    const EngineTaskResult refused = Task(&CEngineImpl::CreateLevel, hills);
    EXPECT_FALSE(refused.Succeeded());
    EXPECT_TRUE(ContainsNoCase(refused.detail, missing)) << WideToUtf8(refused.detail);
    EXPECT_EQ(E().GetLevelName(), kSample);
    ASSERT_EQ(E().Objects().size(), count);
    EXPECT_EQ(E().Objects().back(), unsaved);
    EXPECT_EQ(ChangedLevelFiles(disk, Snapshot()), "");
}

// A new level name is taken alike by the engine's rule (the editor's
// dialogs ask it), the save under it and the creation, or refused by all of
// them with the reason: a dot (the list could not tell "<name>.xml" from
// another file's name), and a name whose files beside the level's folder,
// with what a save adds while it writes, would not fit a file name. A level
// already on disk under such a name is listed and loaded.
TEST_F(LevelFaultsTest, ALevelNameIsTakenBySaveListAndLoadOrRefusedByAll) {
    ASSERT_TRUE(Load(kSample).Succeeded());
    ASSERT_NE(PlaceCrate(500, 400), nullptr);  // unsaved
    const size_t objects = E().Objects().size();
    auto listed = [this](const std::u16string& name) {
        for (LevelListNode* n = engine->GetLevelList(); n; n = n->next)
            if (n->info && std::u16string(n->info->name) == name)
                return true;
        return false;
    };
    const Files before = Snapshot();
    const std::u16string refused[] = {u"Fen.wick", std::u16string(221, u'x'), std::u16string(74, u'\u4E2D'),
                                      u" Fenwick", u"l'eau"};
    for (const std::u16string& name : refused) {
        SCOPED_TRACE(WideToUtf8(name));
        char16_t why[300] = {};
        EXPECT_EQ(ENGINE_CheckLevelName(name.c_str(), why, 300), 0);
        EXPECT_NE(why[0], u'\0');
        EXPECT_FALSE(Save(name.c_str()).Succeeded());
        LevelInfo fresh = Named(name.c_str());
        std::copy_n(u"summer", 7, fresh.style);
        EXPECT_FALSE(Task(&CEngineImpl::CreateLevel, fresh).Succeeded());
        EXPECT_EQ(ChangedLevelFiles(before, Snapshot()), "");
        EXPECT_EQ(E().GetLevelName(), kSample);
        EXPECT_EQ(E().Objects().size(), objects);
    }
    // Copied there by hand, a level of such a name is on disk already: the
    // rule judges new names only, and the level is listed and loaded.
    testsupport::CopyLevel(world, "Fenwick", "Fen.wick");
    engine->ListLevels();
    EXPECT_TRUE(listed(kSample));
    EXPECT_TRUE(listed(u"Fen.wick"));
    EXPECT_TRUE(Load(u"Fen.wick").Succeeded());
    EXPECT_EQ(E().GetLevelName(), u"Fen.wick");
    ASSERT_TRUE(Load(kSample).Succeeded());
    ASSERT_NE(PlaceCrate(500, 400), nullptr);  // unsaved again
    ASSERT_EQ(E().Objects().size(), objects);
    std::error_code ec;
    fs::remove_all(world / "Fen.wick", ec);
    fs::remove(world / "Fen.wick.xml", ec);
    fs::remove(world / "Fen.wick.editor.xml", ec);

    // The longest names, in bytes and in characters: saved under, listed,
    // loaded and saved again.
    for (const std::u16string& name : {std::u16string(220, u'x'), std::u16string(73, u'\u4E2D') + u"n"}) {
        SCOPED_TRACE(WideToUtf8(name));
        EXPECT_EQ(ENGINE_CheckLevelName(name.c_str(), nullptr, 0), 1);
        const EngineTaskResult saved = Save(name.c_str());
        ASSERT_TRUE(saved.Succeeded()) << WideToUtf8(saved.detail);
        EXPECT_TRUE(listed(name));
        ASSERT_TRUE(Load(kSample).Succeeded());
        const EngineTaskResult loaded = Load(name.c_str());
        ASSERT_TRUE(loaded.Succeeded()) << WideToUtf8(loaded.detail);
        EXPECT_EQ(E().GetLevelName(), name);
        EXPECT_EQ(E().Objects().size(), objects);
        const EngineTaskResult again = Save(name.c_str());
        EXPECT_TRUE(again.Succeeded()) << WideToUtf8(again.detail);
    }
}

TEST_F(LevelFaultsTest, DecalsBelongToTheLevelTheyWereLoadedWith) {
    // A level without a decals file.
    LevelInfo bare = Named(u"Bare");
    const std::u16string style = u"summer";
    std::copy(style.begin(), style.end(), bare.style);
    bare.date = LevelDate{1944, 6, 0, 6, 5, 30, 15, 0};
    ASSERT_TRUE(Task(&CEngineImpl::CreateLevel, bare).Succeeded());
    fs::remove(world / "Bare/Terrain/Decals.xml");

    ASSERT_TRUE(Load(kSample).Succeeded());
    CDecalMan* decals = GetDecalManager();
    CWorld* level = CWorld::Instance();
    ASSERT_TRUE(decals && level);
    ASSERT_GE(decals->GetCount(), 2);
    // Read from the file, the roads and rivers are in the world's list as
    // laid ones are: the lasso, obj.save, the whole-map moves and the export
    // see them.
    for (int32_t i = 0; i < decals->GetCount(); ++i) {
        CDecal* d = decals->GetDecal(i);
        const auto& objects = level->GetObjects();
        EXPECT_EQ(std::count(objects.begin(), objects.end(), d), d->GetTypeId() == kObjectSpot ? 0 : 1) << i;
    }
    // obj.delete on a selected decal takes it off the map as well.
    const int32_t count = decals->GetCount();
    CDecal* doomed = decals->GetDecal(0);
    level->GetSelection().Add(doomed);
    CCmdManager::Instance()->ExecuteLine(u"obj.delete", false);
    EXPECT_EQ(decals->GetCount(), count - 1);
    for (int32_t i = 0; i < decals->GetCount(); ++i)
        EXPECT_NE(decals->GetDecal(i), doomed);
    EXPECT_EQ(std::count(level->GetObjects().begin(), level->GetObjects().end(), doomed), 0);

    // The next level shows none of them, and its save writes none.
    ASSERT_TRUE(Load(u"Bare").Succeeded());
    EXPECT_EQ(decals->GetCount(), 0);
    EXPECT_TRUE(level->GetObjects().empty());
    ASSERT_TRUE(Save(u"Bare").Succeeded());
    EXPECT_EQ(FileBytes(world / "Bare/Terrain/Decals.xml").find("<ROAD"), std::string::npos);

    // The world's own clear takes the decals too.
    ASSERT_TRUE(Load(kSample).Succeeded());
    ASSERT_GT(decals->GetCount(), 0);
    level->mCreated = 1;
    level->Clear();
    EXPECT_EQ(decals->GetCount(), 0);
}

TEST_F(LevelFaultsTest, AFolderThatIsNoEditorLevelIsNeverSavedInto) {
    ASSERT_TRUE(Load(kSample).Succeeded());
    const Files before = Snapshot();
    const LevelInfo terrain = Named(u"Millbrook");
    EXPECT_FALSE(engine->SaveLevel(&terrain, &listener));
    EXPECT_FALSE(engine->TaskRunning());
    EXPECT_EQ(ChangedLevelFiles(before, Snapshot()), "");
}

TEST_F(LevelFaultsTest, ASaveDrawsTheMinimapWhenWhatItShowsChangedAndOnlyThen) {
    PrepareSample();
    const fs::path minimap = world / "Fenwick/MiniMap.png";
    struct Row {
        std::string what;
        std::function<void()> edit;
        bool drawn;
    };
    const std::vector<Row> rows = {
        {"nothing", [] {}, false},
        {"a unit placed", [this] {
             engine->UpdateCursor(0, 40, 30);
             EditorUnitInfo tank{};
             tank.kind = EditorUnitInfo::kKindVehicle;
             SetUnitText(tank.name, u"battle_tank 8");
             char16_t type[] = u"battle_tank";
             ASSERT_EQ(engine->PlaceUnit(type, &tank), 1);
         }, false},
        {"a crate placed", [this] { ASSERT_NE(PlaceCrate(560, 460), nullptr); }, true},
        {"the ground raised", [this] {
             engine->MoveCameraTo(450, 450);
             engine->SetHeightBrush(10.0f, 0.5f, 0);
             engine->UpdateCursor(1, 32, 24);
             engine->ApplyBrush(1, 32, 24);
             engine->ApplyBrush(0, 32, 24);
             engine->StopHeightBrush();
         }, true},
        {"nothing again", [] {}, false},
        {"another style", [this] { E().SetStyleChain({u"winter"}); }, true},
        // Pictures drawn from unsaved edits or by older versions carry no
        // fingerprint, so what they show is not known.
        {"a picture without a fingerprint", [this] { ASSERT_TRUE(engine->SaveMinimap(WString())); }, true},
        {"no picture", [&minimap] { fs::remove(minimap); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.edit();
        const std::string before = fs::exists(minimap) ? FileBytes(minimap) : std::string();
        std::vector<WString> writes;
        CLevelSaveTransaction::sFailWrite = [&writes](const WString& p) {
            writes.push_back(p);
            return false;
        };
        const EngineTaskResult saved = Save(kSample);
        CLevelSaveTransaction::sFailWrite = nullptr;
        ASSERT_TRUE(saved.Succeeded()) << WideToUtf8(saved.detail);
        const bool written =
            std::find(writes.begin(), writes.end(), WString(u"World\\Fenwick\\MiniMap.png")) != writes.end();
        EXPECT_EQ(written, row.drawn);
        const std::string after = FileBytes(minimap);
        EXPECT_EQ(after != before, row.drawn);
        // A picture of the level that knows what it shows.
        EXPECT_NE(StoredMinimapFingerprint(u"World\\Fenwick\\MiniMap.png"), "");
        GfxImage image;
        ASSERT_EQ(GfxDecodePng(reinterpret_cast<const uint8_t*>(after.data()), after.size(), image),
                  GfxImageStatus::kOk);
        EXPECT_GT(image.levels.at(0).width, 0u);
        EXPECT_EQ(image.levels.at(0).width, image.levels.at(0).height);
    }
}
