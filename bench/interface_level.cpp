// The largest level the editor makes (size index 3: 2049 x 2049 heights and
// the two masks), with 10,000 placed objects, 500 units, 200 squads of seven
// and 200 zones: its load for editing against reading the same files' bytes,
// and its save against writing the same bytes through temporaries, fsync
// and renames. Both sides start from a cold page cache (every file of the
// level is dropped from the cache with posix_fadvise before each round).
// Needs an EGL device; without one the benchmarks skip.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/core/File.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3d.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelSave.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/MapManager.h"
#include "Engine/objects/SimpleObject.h"
#include "ailib/AreaPolygon.h"
#include "platform/gfx/Image.h"
#include "platform/os/Window.h"
#include "support/MeshWriter.h"

namespace {

namespace fs = std::filesystem;

// Builds the bytes of a mesh file holding one level of detail with a single box in the subset
// "default", the id materials.xml declares below. Finish takes mesh.boxMin and mesh.boxMax along
// with the geometry, so it has to run before WriteMesh.
std::vector<uint8_t> BoxMesh(meshw::Vec3 min, meshw::Vec3 max) {
    meshw::Builder b;
    b.BeginSubset("default");
    b.Box(min, max);
    meshw::Mesh mesh;
    bool started = false;
    mesh.lods.push_back(b.Finish(mesh.boxMin, mesh.boxMax, started));
    return meshw::WriteMesh(mesh);
}

// Makes the parent folders first, since an ofstream creates a file but not its folder. An existing
// file is truncated, which is how the masks below replace whatever lies under their names.
void WriteBytes(const fs::path& path, const void* data, size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(static_cast<const char*>(data), std::streamsize(size));
}

// Drops every file below a folder from the page cache.
void DropCache(const fs::path& folder) {
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file())
            continue;
        // POSIX_FADV_DONTNEED leaves dirty pages in the cache, so each file is synced before the
        // advice is given. Without the sync, freshly written files would still be read from
        // memory.
        const int fd = ::open(e.path().c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Owns the engine objects and the level's folder for the whole run. A constructor that returns
// early leaves ok false and the later pointers null; the destructor copes, as resetting a null
// unique_ptr does nothing.
struct Level {
    fs::path root;
    std::unique_ptr<CSignalManager> signals;
    std::unique_ptr<CCmdManager> console;
    std::unique_ptr<CD3d> d3d;
    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> device;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CResourceManager> resources;
    std::unique_ptr<CMapManager> map;
    std::unique_ptr<CTerrainManager> terrain;
    std::unique_ptr<CEditorManager> editor;
    std::vector<fs::path> files;  // every file of the level
    // Set at the end of the constructor, from the results of the three saves. The benchmarks test
    // it before they touch the editor or the terrain, which may be null otherwise.
    bool ok = false;

    Level() {
        ::setenv("ALSOFT_DRIVERS", "null", 0);
        // The process id in the name gives runs at the same time a folder each, so the destructor
        // of one does not remove the files of another.
        root = fs::temp_directory_path() / ("bench_level_" + std::to_string(::getpid()));
        fs::create_directories(root / "Work");
        fs::create_directories(root / "Assets" / "World");
        signals = std::make_unique<CSignalManager>();
        console = std::make_unique<CCmdManager>();
        CreateOptionGroups();
        d3d = std::make_unique<CD3d>();
        // Without a device the constructor stops here, after the option groups exist, so the
        // destructor can call DestroyOptionGroups on either path.
        if (!GfxAvailable())
            return;
        window = std::make_unique<CMemoryWindow>(64, 64);
        device = std::make_unique<CD3dDevice>();
        if (device->Init(window.get()) < 0)
            return;
        RegisterMaterialHooks();
        RegisterMeshKinds();
        RegisterSimpleObjectCreators();
        const fs::path assets = root / "Assets";
        // Corners of the four boxes. The house, for example, spans 8 x 6 x 10 and stands on y = 0,
        // while the error mesh is a cube centred on the origin.
        for (auto [name, min, max] : {std::tuple{"error", meshw::Vec3{-1, -1, -1}, meshw::Vec3{1, 1, 1}},
                                      std::tuple{"house", meshw::Vec3{-4, 0, -5}, meshw::Vec3{4, 6, 5}},
                                      std::tuple{"tank", meshw::Vec3{-2, 0, -3}, meshw::Vec3{2, 2, 3}},
                                      std::tuple{"soldier", meshw::Vec3{-0.5f, 0, -0.5f}, meshw::Vec3{0.5f, 2, 0.5f}}}) {
            const auto bytes = BoxMesh(min, max);
            WriteBytes(assets / "Models" / (std::string(name) + ".mesh"), bytes.data(), bytes.size());
        }
        // Ties the ids used by CreateSimpleObject below to the files just written. An id added to
        // the loops below needs a mesh and an entry here too.
        const std::string aliases = "<RESOURCE_MAP><MESH id=\"!error!\" filepath=\"Models\\error.mesh\"/>"
                                "<MESH id=\"house\" filepath=\"Models\\house.mesh\"/>"
                                "<MESH id=\"tank\" filepath=\"Models\\tank.mesh\"/>"
                                "<MESH id=\"soldier\" filepath=\"Models\\soldier.mesh\"/></RESOURCE_MAP>";
        WriteBytes(assets / "map_global.xml", aliases.data(), aliases.size());
        const std::string materials = "<MATERIALS><MATERIAL id=\"default\"/></MATERIALS>";
        WriteBytes(assets / "materials.xml", materials.data(), materials.size());
        const std::string styles = "<STYLES><STYLE id=\"summer\"/></STYLES>";
        WriteBytes(assets / "Styles.xml", styles.data(), styles.size());
        {
            // The inner block closes the stream, so the line is on file before CStore is made on
            // the Work folder. The path in it is relative: from Work up to the root and down into
            // Assets.
            std::ofstream ini(root / "Work" / "resource.ini");
            ini << "..\\Assets\\\n";
        }
        store = std::make_unique<CStore>((root / "Work").string());
        // A plain pointer to the store that this struct owns; the destructor clears it before the
        // store goes.
        gStore = store.get();
        resources = std::make_unique<CResourceManager>(store.get(), device->GetDevice());
        map = std::make_unique<CMapManager>();
        terrain = std::make_unique<CTerrainManager>();
        editor = std::make_unique<CEditorManager>();

        // The zeroes from {} also end the strings: the copies below bring over the 7 letters of
        // the name and the 6 of the style without a terminator.
        LevelInfo info{};
        const std::u16string name = u"Largest", style = u"summer";
        std::copy(name.begin(), name.end(), info.name);
        std::copy(style.begin(), style.end(), info.style);
        info.sizeIndex = 3;
        info.players = 2;
        info.newFormat = 1;
        // A constant rather than the clock, so the level's description is the same in each run.
        info.date = LevelDate{1944, 6, 0, 6, 5, 30, 0, 0};
        if (editor->NewLevel(&info, nullptr) < 0)
            return;
        // Masks of the whole level, as a painted level has them.
        std::vector<uint8_t> bgra(size_t(2048) * 2048 * 4), bmp;
        // A cheap pattern that varies along the picture: the value rises by one about every 5
        // bytes and wraps at 256. Byte 5 gives 65 >> 6 = 1, byte 1260 gives 255 and byte 1261
        // gives 0 again.
        for (size_t i = 0; i < bgra.size(); ++i)
            bgra[i] = uint8_t((i * 13) >> 6);
        GfxEncodeBmp(bgra.data(), 2048, 2048, true, bmp);
        WriteBytes(assets / "World/Largest/Terrain/mask.bmp", bmp.data(), bmp.size());
        WriteBytes(assets / "World/Largest/Terrain/mask2.bmp", bmp.data(), bmp.size());

        // Our own counts: 10,000 objects, 500 units, 200
        // squads of seven, 200 zones of six corners.
        for (int i = 0; i < 10000; ++i) {
            // Each third object, from i = 0, is a tank and the rest are houses: 3,334 tanks and
            // 6,666 houses.
            CWorldObject* o = resources->CreateSimpleObject(String(i % 3 ? u"house" : u"tank"));
            // A grid of 100 x 100, 48 apart, from 1700 to 1700 + 99 * 48 = 6452 on both axes,
            // which lies inside the 8192 square given to the zone trees below.
            o->MoveTo(Vector3(1700.0f + float(i % 100) * 48.0f, 1700.0f + float(i / 100) * 48.0f, 2000.0f));
            o->UpdateTransform();
            editor->Objects().push_back(o);
        }
        for (int i = 0; i < 500; ++i) {
            auto* unit = new CEditorUnit();
            unit->SetObject(resources->CreateSimpleObject(String(u"tank")));
            unit->GetObject()->MoveTo(Vector3(2000.0f + float(i) * 8.0f, 3000.0f, 2000.0f));
            unit->mInfo.kind = 1;
            SetUnitText(unit->mInfo.name, u"tank");
            editor->Units().push_back(unit);
        }
        // 200 squads make 1,400 soldiers. Members stand 1 apart and squads 16 apart, so squad 0
        // covers x 2000 to 2006 and squad 1 starts at 2016.
        for (int i = 0; i < 200; ++i) {
            auto* squad = new CEditorSquad();
            for (int m = 0; m < 7; ++m) {
                CWorldObject* s = resources->CreateSimpleObject(String(u"soldier"));
                s->MoveTo(Vector3(2000.0f + float(i) * 16.0f + float(m), 4000.0f, 2000.0f));
                squad->AddMember(s);
            }
            editor->Squads().push_back(squad);
        }
        // The trees get their bounds before the zones are added. The zones stay well within them:
        // the last centre is at x = 2000 + 199 * 20 = 5980, with a radius of 8.
        editor->ResetZoneTrees(Box3(Vector3(0, 0, 0), Vector3(8192, 8192, 4000)));
        for (int i = 0; i < 200; ++i) {
            auto zone = std::make_unique<CAreaPolygon>(kAreaOpaque, true);
            // The angles are 0 to 5 radians, less than a full turn, so the six corners are
            // distinct and in order around the circle, though the closing edge is longer than the
            // others. Centres 20 apart with a radius of 8 keep neighbouring zones from touching.
            for (int k = 0; k < 6; ++k)
                zone->AddPoint(Point2d{2000.0 + i * 20 + 8 * std::cos(k), 5000.0 + 8 * std::sin(k)});
            // Comes after the last corner, so that what it works out covers the whole outline, and
            // before the zone is handed to the editor.
            zone->Rebuild();
            editor->OpaqueZones().push_back(std::move(zone));
        }
        // Writes what was placed above to the level's files, so that a load finds it there. The
        // first failure stops the chain and leaves ok false.
        ok = editor->saveObjectsAndUnits(u"objects") >= 0 && editor->saveUnits(u"units") >= 0 && editor->SaveAreas();
        // Listed after the saves and the masks, so that the byte-reading baseline covers those
        // files as well.
        for (const auto& e : fs::recursive_directory_iterator(assets / "World"))
            if (e.is_regular_file())
                files.push_back(e.path());
    }
    ~Level() {
        // Takes the objects down in the reverse of the order they were made, so that each goes
        // while what it was built on still exists. The window is not reset here: as a member it
        // lasts until after this body, and so outlives the device.
        editor.reset();
        terrain.reset();
        map.reset();
        resources.reset();
        gStore = nullptr;
        store.reset();
        device.reset();
        d3d.reset();
        DestroyOptionGroups();
        console.reset();
        signals.reset();
        // With an error code remove_all reports a failure instead of throwing, and an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Built at the first call and shared by the benchmarks, each of which calls it ahead of its timed
// loop, so the long set-up is not measured. What one benchmark leaves in the editor is what the
// next one finds.
Level& TheLevel() {
    static Level level;
    return level;
}

void BM_LoadForEditing(benchmark::State& state) {
    Level& l = TheLevel();
    if (!l.ok) {
        state.SkipWithError("no EGL device, or the level could not be made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Drops the models and XML files along with the level, with the clock stopped so that the
        // syncing and dropping are not counted.
        DropCache(l.root / "Assets");
        state.ResumeTiming();
        LevelInfo info{};
        const std::u16string name = u"Largest";
        std::copy(name.begin(), name.end(), info.name);
        if (l.editor->loadLevelForEditing(&info, nullptr) < 0)
            state.SkipWithError("load failed");
    }
    // Taken from the editor after the last round, as a check that the load brought the objects
    // back.
    state.counters["objects"] = double(l.editor->Objects().size());
}
// A fixed three rounds, as each is long and needs a cold cache. Real time is reported because
// waiting for the disk uses hardly any processor time.
BENCHMARK(BM_LoadForEditing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The terrain's part of the load alone (height field, patches, masks).
void BM_TerrainPartOfTheLoad(benchmark::State& state) {
    Level& l = TheLevel();
    if (!l.ok) {
        state.SkipWithError("no EGL device, or the level could not be made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        DropCache(l.root / "Assets");
        state.ResumeTiming();
        // Takes the level from the global description instead of a name, so it depends on the
        // level that the editor last set up.
        if (!l.terrain->Load(l.device->GetDevice(), gLevelDescription(), true))
            state.SkipWithError("terrain load failed");
    }
}
BENCHMARK(BM_TerrainPartOfTheLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The objects and units files alone.
void BM_ObjectsPartOfTheLoad(benchmark::State& state) {
    Level& l = TheLevel();
    if (!l.ok) {
        state.SkipWithError("no EGL device, or the level could not be made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        DropCache(l.root / "Assets");
        state.ResumeTiming();
        if (l.editor->ReadObjectsFile(nullptr) < 0)
            state.SkipWithError("objects failed");
    }
}
BENCHMARK(BM_ObjectsPartOfTheLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What any load must do at least: read every byte of the level's files.
void BM_ReadTheLevelsBytes(benchmark::State& state) {
    Level& l = TheLevel();
    if (!l.ok) {
        state.SkipWithError("no EGL device, or the level could not be made");
        return;
    }
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        DropCache(l.root / "Assets");
        state.ResumeTiming();
        size_t total = 0;
        for (const fs::path& p : l.files) {
            const int fd = ::open(p.c_str(), O_RDONLY);
            // Reads in pieces of up to 1 MiB until read returns 0 at the end of the file, or a
            // negative value on an error.
            for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
                total += size_t(n);
            ::close(fd);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadTheLevelsBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Saving the level under its own name: every file through temporaries,
// fsync and renames, against writing the same bytes the same way.
void BM_Save(benchmark::State& state) {
    Level& l = TheLevel();
    if (!l.ok) {
        state.SkipWithError("no EGL device, or the level could not be made");
        return;
    }
    // Names the level to save under; the objects, units and zones come from the editor as the
    // earlier benchmarks left it.
    LevelInfo info{};
    const std::u16string name = u"Largest";
    std::copy(name.begin(), name.end(), info.name);
    info.newFormat = 1;
    info.players = 2;
    for (auto _ : state) {
        if (l.editor->saveLevel(info, nullptr) < 0)
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The baseline for BM_Save. The contents are read into memory before the loop, so the timing holds
// the writes, syncs and renames but no reading.
void BM_WriteTheSameBytes(benchmark::State& state) {
    Level& l = TheLevel();
    if (!l.ok) {
        state.SkipWithError("no EGL device, or the level could not be made");
        return;
    }
    // The files a save writes, as they are now.
    std::vector<std::pair<fs::path, std::string>> files;
    for (const auto& e : fs::recursive_directory_iterator(l.root / "Assets" / "World"))
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            files.emplace_back(e.path(), std::string(std::istreambuf_iterator<char>(in), {}));
        }
    for (auto _ : state) {
        std::vector<std::string> temporaries;
        for (const auto& [path, bytes] : files) {
            // The temporary lies beside its target: rename works only within one file system,
            // where it replaces the old file in one step.
            const std::string tmp = path.string() + ".~bench";
            const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // One call has to take the whole file; a short write counts as a failure. The fsync
            // below comes before the renames, so a name does not come to point at data that has
            // not reached the disk.
            if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
                state.SkipWithError("write failed");
            ::fsync(fd);
            ::close(fd);
            temporaries.push_back(tmp);
        }
        // A second pass, begun once the temporaries are all written; index i pairs each with its
        // target. The renames use the temporaries up, so the next round starts from the same set
        // of files.
        for (size_t i = 0; i < files.size(); ++i)
            std::rename(temporaries[i].c_str(), files[i].first.c_str());
    }
    state.counters["files"] = double(files.size());
}
BENCHMARK(BM_WriteTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
