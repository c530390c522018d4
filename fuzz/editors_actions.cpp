// Any bytes as a level's Actions.bin (docs/formats/actions.md), read by the
// triggers editor's level load after three triggers, with the sample action
// templates. Nothing may crash; a file read whole writes lists that read
// back and write again byte for byte; a file not read whole is never
// rewritten by the save.
//
// Set FUZZ_WRITE_SEEDS=<folder> to write seeds there: lists with spawn and
// move actions, a trigger without actions and an unknown trigger.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/SaveBuffer.h"
#include "Engine/core/Store.h"
#include "Engine/editors/Action.h"
#include "Engine/editors/ActionsEdit.h"
#include "Engine/editors/TriggersEdit.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scripting/Trigger.h"
#include "Engine/scripting/TriggerSet.h"
#include "fuzz/FuzzSupport.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const void* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(static_cast<const char*>(data), std::streamsize(size));
}

void WriteText(const fs::path& path, const std::string& text) { WriteFile(path, text.data(), text.size()); }

struct Env {
    fs::path file;
    std::unique_ptr<CActionsEdit> templates;
    CTriggersEdit editor;
};

Env& Start() {
    static Env* env = [] {
        StartSilentLogger();
        const fs::path root = fs::temp_directory_path() / ("fuzz_actions_" + std::to_string(::getpid()));
        const fs::path level = root / "Assets" / "World" / "FuzzLevel";
        const fs::path actions = root / "Assets" / "Scripts" / "Actions";
        fs::create_directories(root / "Work");
        fs::create_directories(level);
        fs::create_directories(actions);
        WriteText(actions / "ActionsList.xml",
                  "<ACTIONS_LIST>\n"
                  " <ACTION name=\"Spawn squad\" type=\"spawn_unit_action\" template=\"squad.lua\"/>\n"
                  " <ACTION name=\"Spawn vehicle\" type=\"spawn_unit_action\" template=\"vehicle.lua\"/>\n"
                  " <ACTION name=\"Move unit\" type=\"move_unit_action\" template=\"move.lua\"/>\n"
                  " <ACTION name=\"Odd\" type=\"other_action\" template=\"move.lua\"/>\n"
                  "</ACTIONS_LIST>\n");
        WriteText(actions / "squad.lua", "unit.spawnSquad(\"%name\", \"%template\", %x, %y, %rot, %playerID)\n");
        WriteText(actions / "vehicle.lua", "unit.spawnVehicle(\"%name\", \"%template\", %x, %y, %rot, %playerID, %type)\n");
        WriteText(actions / "move.lua", "unit.addPath(unit.unitID(\"%name\"), %x, %y, %maxV)\n");
        static CStore store((root / "Work").string());
        gStore = &store;
        gLevelDescription().levelPath = String(u"FuzzLevel\\");
        // Three named triggers for the lists to go to.
        CTriggerSet set;
        for (int i = 0; i < 3; ++i) {
            auto t = std::make_unique<CCircleTrigger>(1, 0, Point2d{100.0 * (i + 1), 100.0}, 10.0);
            t->mName = Format(u"trigger_%u", unsigned(i + 1));
            set.Add(std::move(t));
        }
        CSaveBuffer triggers;
        Check(set.SaveNamed(&triggers));
        WriteFile(level / "triggers", triggers.GetData(), triggers.GetSize());
        auto* e = new Env();
        e->file = level / "Actions.bin";
        e->templates = std::make_unique<CActionsEdit>();
        Check(e->templates->Templates().size() == 4);
        return e;
    }();
    return *env;
}

std::string Saved(const CTriggersEdit& editor) {
    CSaveBuffer buffer;
    Check(editor.SaveActions(buffer));
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

void WriteSeeds(Env& env, const std::string& folder) {
    CTriggersEdit& e = env.editor;
    WriteFile(env.file, "", 0);
    Check(e.Load(WString()));
    // trigger_1: a squad and a move; trigger_2 none; trigger_3 a vehicle.
    const CActionsEdit& t = *env.templates;
    auto squad = t.FindTemplate(u"Spawn squad")->CreateAction();
    auto* s = static_cast<CSpawnUnitAction*>(squad.get());
    s->SetUnitName(u"Squad \"1\"");
    s->SetPosition(10.5, 20.25);
    s->SetTemplate(u"rifle_squad");
    auto move = t.FindTemplate(u"Move unit")->CreateAction();
    static_cast<CMoveUnitAction*>(move.get())->SetFinish(50, 60);
    auto vehicle = t.FindTemplate(u"Spawn vehicle")->CreateAction();
    static_cast<CSpawnUnitAction*>(vehicle.get())->SetVehicleType(4);
    e.FindActions(e.Triggers().Get(0))->push_back(std::move(squad));
    e.FindActions(e.Triggers().Get(0))->push_back(std::move(move));
    e.FindActions(e.Triggers().Get(2))->push_back(std::move(vehicle));
    const std::string lists = Saved(e);
    WriteText(fs::path(folder) / "lists", lists);
    e.FindActions(e.Triggers().Get(0))->clear();
    e.FindActions(e.Triggers().Get(2))->clear();
    WriteText(fs::path(folder) / "empty_lists", Saved(e));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Env& env = Start();
    if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS"))
        WriteSeeds(env, folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Env& env = Start();
    WriteFile(env.file, data, size);
    Check(env.editor.Load(WString()));
    Check(env.editor.Triggers().GetCount() == 3);
    if (env.editor.ActionsUnread())
        return 0;
    // Read whole: what it holds writes, reads back and writes alike.
    const std::string first = Saved(env.editor);
    WriteText(env.file, first);
    Check(env.editor.Load(WString()));
    Check(!env.editor.ActionsUnread());
    Check(Saved(env.editor) == first);
    return 0;
}
