/*
 * Reads the list of action templates, hands them out by name and ties the console to saving and
 * loading the level's actions. The constructor registers the console entries and then loads the
 * templates. The action lists live in the triggers editor, which ActionListsOwner looks up afresh
 * at each use, so it may be missing at one call and there at the next. A save goes from that owner
 * through a buffer to the level file; a load is left to the owner.
 */
#include "Engine/editors/ActionsEdit.h"

#include <algorithm>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Config.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/core/Store.h"
#include "Engine/editors/Action.h"
#include "Engine/editors/TriggersEdit.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/WorldServices.h"
#include "Engine/world/World.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

constexpr int kActionsFolder = 20;

// Not owned. An editor made while another is current does not take over, not even after the
// current one is destroyed.
CActionsEdit* gCurrent = nullptr;

void LogActions(const WString& text) { CLogger::Instance().Write(String(u"[Actions] " + text + u"\n"), kLogMain); }

void SetEditMode(int32_t mode) {
    if (WorldServices().setEditMode)
        WorldServices().setEditMode(mode);
}

}  // namespace

CTriggersEdit* ActionListsOwner() {
    CEditorManager* editor = GetEditorManager();
    // The cast gives null for a triggers editor of another class too, so callers check one pointer
    // for every way the owner can be missing.
    return editor ? dynamic_cast<CTriggersEdit*>(editor->GetTriggersEditor()) : nullptr;
}

// ---- ActionTemplate

bool ActionTemplate::Read(const ConfigNode& node) {
    if (node.name.str() != u"ACTION")
        return false;
    // The fields are filled before the checks, so a false result can leave them partly set;
    // LoadTemplates uses a fresh object for each node and drops it on false.
    name = node.getAttribute(String(u"name")).str();
    hint = node.getAttribute(String(u"hint")).str();
    type = node.getAttribute(String(u"type")).str();
    const WString file = node.getAttribute(String(u"template")).str();
    if (name.empty() || type.empty() || file.empty())
        return false;
    // The name comes from the list and is joined to the folder's path below, so it is checked
    // before the path is made.
    if (!IsPlainFileName(file)) {
        LogActions(u"template \"" + file + u"\" of \"" + name + u"\" is not a file name of the actions folder");
        return false;
    }
    MemFile bytes;
    if (!ReadAssetFile(String(CFolderTable::Instance().MakePath(kActionsFolder, file)), bytes))
        return false;
    const auto* data = static_cast<const char*>(static_cast<const void*>(bytes.GetData()));
    WString read = Utf8ToWide(std::string_view(data, size_t(bytes.GetSize())));
    text.clear();
    text.reserve(read.size() + 1);
    // Only a CR right before an LF is dropped; a lone CR stays. "a\r\nb\rc" becomes "a\nb\rc", and
    // the LF added after the loop ends it.
    for (size_t i = 0; i < read.size(); ++i)
        if (!(read[i] == u'\r' && i + 1 < read.size() && read[i + 1] == u'\n'))
            text += read[i];
    text += u'\n';
    return true;
}

// The action is handed this template's address, so the template must stay in place while the
// action uses it.
std::unique_ptr<CAction> ActionTemplate::CreateAction() const {
    if (type == u"spawn_unit_action")
        return std::make_unique<CSpawnUnitAction>(this);
    if (type == u"move_unit_action")
        return std::make_unique<CMoveUnitAction>(this);
    return nullptr;
}

// ---- CActionsEdit

CActionsEdit::CActionsEdit() {
    if (!gCurrent)
        gCurrent = this;
    if (CCmdManager* c = CCmdManager::Instance()) {
        // The owner key of all the entries: the destructor removes them by it, before the object
        // their handlers capture is gone.
        const void* me = this;
        const WString none;
        const auto nothing = [](int32_t) {};
        const auto nothingText = [](const WString&) {};
        c->AddVariableInt(String(u"actions.edit"), me, [this](int32_t* v) { *v = mEdit; },
                          [this](int32_t v) { SetEdit(v); }, none, 0, 0);
        c->AddCommandInt(String(u"actions.add"), me, nothing, none, 0, 0);
        c->AddCommandInt(String(u"actions.edit_selected"), me, nothing, none, 0, 0);
        c->AddCommandInt(String(u"actions.delete"), me, nothing, none, 0, 0);
        c->AddCommandInt(String(u"actions.save"), me, [this](int32_t) { SaveActions(); }, none, kFlagWritesFiles, 0);
        c->AddCommandInt(String(u"actions.load"), me, [this](int32_t) { LoadActions(); }, none, 0, 0);
        c->AddCommand(String(u"actions.show_action"), me, nothingText, none, 0, 0);
        c->AddCommand(String(u"actions.show_units"), me, nothingText, none, 0, 0);
    }
    LoadTemplates();
}

CActionsEdit::~CActionsEdit() {
    if (CCmdManager* console = CCmdManager::Instance())
        console->RemoveOwner(this);
    // The actions made from the templates go with the lists that hold them.
    if (CTriggersEdit* owner = ActionListsOwner(); owner && gCurrent == this)
        owner->DropActions();
    // Comes after the lists are dropped, because their actions were handed addresses inside this
    // vector.
    mTemplates.clear();
    if (gCurrent == this)
        gCurrent = nullptr;
}

CActionsEdit* CActionsEdit::Current() { return gCurrent; }

WString CActionsEdit::ActionsPath(const WString& levelPath) { return LevelStorePath(levelPath, LevelFileText(LevelFile::kActions)); }

void CActionsEdit::LoadTemplates() {
    mTemplates.clear();
    const WString path = CFolderTable::Instance().MakePath(kActionsFolder, u"ActionsList.xml");
    MemFile file;
    if (!ReadAssetFile(String(path), file)) {
        LogActions(u"no " + path + u": no action templates");
        return;
    }
    LoadTemplates(file.GetData(), size_t(file.GetSize()), String(path));
}

void CActionsEdit::LoadTemplates(const uint8_t* data, size_t size, const String& fileName) {
    // Cleared here as well, since this overload can be called directly: a reload replaces the
    // templates, and bytes that fail to load leave none.
    mTemplates.clear();
    ConfigKey key(String(u"ACTIONS_LIST"));
    if (!key.loadFromBytes(data, size, fileName) || !key.select(String(u"ACTIONS_LIST"))) {
        LogActions(fileName.str() + u" is not an ACTIONS_LIST file: no action templates");
        return;
    }
    const ConfigNodeList children = key.currentKey().children;
    for (const ConfigNode& child : children) {
        ActionTemplate t;
        // A node that is refused is skipped and the rest still load.
        if (t.Read(child))
            mTemplates.push_back(std::move(t));
    }
    // Stable, so templates of equal name keep their file order and FindTemplate returns the one
    // listed first.
    std::stable_sort(mTemplates.begin(), mTemplates.end(),
                     [](const ActionTemplate& a, const ActionTemplate& b) { return a.name < b.name; });
}

// The pointer goes into mTemplates and holds only until the templates are loaded again.
const ActionTemplate* CActionsEdit::FindTemplate(const WString& name) const {
    for (const ActionTemplate& t : mTemplates)
        if (t.name == name)
            return &t;
    return nullptr;
}

void CActionsEdit::SetEdit(int32_t value) {
    // Compares the raw values: going from 1 to 2 counts as a change and sets the edit mode again.
    if (value == mEdit)
        return;
    mEdit = value;
    if (value != 0) {
        mCurrentAction = nullptr;
        SetEditMode(kEditActions);
    } else {
        if (CTriggersEdit* owner = ActionListsOwner())
            owner->ShowActions(nullptr, false, nullptr);
        SetEditMode(kEditNothing);
    }
}

void CActionsEdit::SaveActions(int32_t) {
    CTriggersEdit* owner = ActionListsOwner();
    if (!owner) {
        LogActions(u"Actions.bin not saved: no triggers editor");
        return;
    }
    // Writing the lists now would replace the file and lose the actions that were not read into
    // them.
    if (owner->ActionsUnread()) {
        LogActions(u"Actions.bin kept: it holds actions this editor could not read");
        return;
    }
    const WString path = ActionsPath(CurrentLevelFolder().path);
    CSaveBuffer buffer;
    // The file is touched only when the lists went into the buffer; either failure ends in the
    // same message.
    if (owner->SaveActions(buffer) && WriteLevelFile(nullptr, path, buffer.GetData(), buffer.GetSize()))
        LogActions(path + u" saved");
    else
        LogActions(path + u" not saved");
}

void CActionsEdit::LoadActions(int32_t) {
    if (CTriggersEdit* owner = ActionListsOwner())
        owner->ReadActionsFile();
}
