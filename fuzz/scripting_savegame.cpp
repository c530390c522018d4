// Any bytes as a whole saved-game file (the rich header, then the world's
// stream with the AI world's record and the messages' inside it), read by
// the world's file reader as a game loads it, with the world, the AI world
// (mission scripting installed, a models pool of one soldier type and one
// tank type, whose planes are of the tank type too) and the message manager
// all there. A file that loads is written again as a saved game, and that
// file loads and writes again to the same bytes. Whatever a refused file
// leaves behind still saves.
// Set FUZZ_WRITE_SEEDS=<folder> to write the seed files there.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ailib/MineField.h"
#include "Engine/ai/ScriptSeam.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/scripting/IngameMessages.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/units/Plane.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"
#include "Engine/world/World.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/MemoryUnitPool.h"

namespace fs = std::filesystem;

namespace {

struct Game {
    CWorld world;
    CUnitSet ai;
};

// A scratch folder of this process, with two subfolders, so that a file
// written again keeps its name (the header holds it).
const fs::path& Scratch() {
    static const fs::path folder = [] {
        const fs::path f = fs::temp_directory_path() / ("fuzz_scripting_savegame_" + std::to_string(getpid()));
        fs::create_directories(f / "a");
        fs::create_directories(f / "b");
        return f;
    }();
    return folder;
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

WString Wide(const fs::path& path) { return Utf8ToWide(path.string()); }

void WriteSeed(Game& game, const char* folder) {
    CUnitSet& ai = game.ai;
    ai.setPlayers({kSideNeutral, kSideAllies, kSideAxis});
    ai.startLua(u"", {});
    MissionScript().runString("count = 3; route = {x = 1, [2] = 'b'}");
    auto squad = std::make_unique<CSquad>(nullptr, Point2d{100, 100}, 0.0f, String(u"rifles"));
    squad->mName = String(u"alpha");
    squad->SetPlayer(1);
    CUnit* s = squad.release();
    ai.addToKindList(s);
    s->AddToWorld(&ai);
    std::unique_ptr<CVehicle> tank = CreateVehicle(kUnitTank, nullptr, Point2d{200, 100}, 0.0f, WString(u"tank"));
    tank->mName = String(u"tank");
    tank->SetPlayer(2);
    tank->AddPath(Point2d{260, 100}, 0, 5.0);
    tank.release()->AddToWorld(&ai);
    auto bomber = std::make_unique<CPlane>(nullptr, Point2d{300, 300}, 0.5f, WString(u"tank"));
    bomber->mName = String(u"bomber");
    bomber->mAltitude = 150.0;
    bomber->mEngineOn = true;
    bomber->mPlaneType = ptBomber;
    bomber->mBombsPause.SetFlag(2.0);
    bomber->SetPlayer(2);
    bomber.release()->AddToWorld(&ai);
    auto field = std::make_unique<CMineField>(CShellInfo(String(), String(), u"mine", true, 5.0, 2.0), 1, false);
    for (const Point2d& p : {Point2d{500, 500}, Point2d{510, 500}, Point2d{510, 510}})
        field->AddPoint(p);
    field->ComputeCapacity();
    ai.addMineField(std::move(field));
    CPolygon outline;
    for (const Point2d& p : {Point2d{0, 0}, Point2d{10, 0}, Point2d{10, 10}})
        outline.AddPoint(p);
    ai.addStrategicPoint(u"depot", 100, 200, 300, outline, 1, u"obj", u"shot", u"Depot", {5, 5});
    ai.giveStrategicPoint(1, 0);
    if (IngameMessageManager* messages = IngameMessages()) {
        const int32_t order = messages->AddMessage(IngameMessageManager::kOrder, u"Hold", u"Hold the mill", 2);
        messages->AppendStategicPoint(IngameMessageManager::kOrder, order, 0);
        messages->AddMessage(IngameMessageManager::kReport, u"Lost", u"A tank was lost", 0);
    }
    const fs::path path = fs::path(folder) / "game";
    Check(game.world.SaveGameFile(Wide(path)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    gAssertEnabled.store(0);
    InstallScriptingModule();
    static MemoryUnitPool units;
    units.Install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Game* game = [] {
        auto* g = new Game();
        Check(g->ai.buildTrees(Box3(Vector3(-8192, -8192, -1000), Vector3(8192, 8192, 1000))));
        Check(CreateIngameMessages());
        if (const char* seeds = std::getenv("FUZZ_WRITE_SEEDS"))
            WriteSeed(*g, seeds);
        return g;
    }();
    if (size > (1u << 16)) return 0;
    const fs::path input = Scratch() / "input";
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const fs::path first = Scratch() / "a" / "game", second = Scratch() / "b" / "game";
    if (!game->world.LoadGameFile(Wide(input))) {
        Check(game->world.SaveGameFile(Wide(first)));
        return 0;
    }
    Check(game->world.SaveGameFile(Wide(first)));
    Check(game->world.LoadGameFile(Wide(first)));
    Check(game->world.SaveGameFile(Wide(second)));
    Check(FileBytes(first) == FileBytes(second));
    return 0;
}
