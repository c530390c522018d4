// Any bytes as ActionsList.xml (XML text in any encoding the key reader
// takes, or the key's binary form), read by the actions editor beside a few
// template files. Nothing may crash; the templates taken are sorted by
// name, each with a name, a type and a text ending in a line end, each
// found by its name, and each of a known type makes an action whose text
// is built without fault.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Engine/core/Store.h"
#include "Engine/editors/Action.h"
#include "Engine/editors/ActionsEdit.h"
#include "fuzz/FuzzSupport.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

CActionsEdit& Start() {
    static CActionsEdit* editor = [] {
        StartSilentLogger();
        const fs::path root = fs::temp_directory_path() / ("fuzz_actions_list_" + std::to_string(::getpid()));
        const fs::path actions = root / "Assets" / "Scripts" / "Actions";
        fs::create_directories(root / "Work");
        fs::create_directories(actions);
        WriteText(actions / "squad.lua", "unit.spawnSquad(\"%name\", \"%template\", %x, %y, %rot, %playerID)\n");
        WriteText(actions / "crlf.lua", "a(\"%name\")\r\nb(%x, %y)\r\n");
        WriteText(actions / "empty.lua", "");
        WriteText(actions / "nofinal.lua", "%name%name%type");
        WriteText(root / "Assets" / "Scripts" / "outside.lua", "os.exit()\n");
        static CStore store((root / "Work").string());
        gStore = &store;
        return new CActionsEdit();
    }();
    return *editor;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CActionsEdit& editor = Start();
    editor.LoadTemplates(data, size, String(u"ActionsList.xml"));
    const std::vector<ActionTemplate>& list = editor.Templates();
    for (size_t i = 0; i < list.size(); ++i) {
        const ActionTemplate& t = list[i];
        Check(!t.name.empty() && !t.type.empty() && !t.text.empty() && t.text.back() == u'\n');
        Check(t.text.find(u"os.exit") == WString::npos);  // never a file outside the folder
        Check(i == 0 || !(t.name < list[i - 1].name));
        const ActionTemplate* found = editor.FindTemplate(t.name);
        Check(found && found->name == t.name);
        std::unique_ptr<CAction> action = t.CreateAction();
        const bool known = t.type == u"spawn_unit_action" || t.type == u"move_unit_action";
        Check(bool(action) == known);
        if (auto* spawn = dynamic_cast<CSpawnUnitAction*>(action.get())) {
            spawn->SetUnitName(t.name);
            spawn->SetTemplate(t.text);
        }
        if (action) {
            std::string text;
            action->WriteText(text, 1);
            Check(!text.empty());
        }
    }
    return 0;
}
