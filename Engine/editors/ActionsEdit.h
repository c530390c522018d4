#pragma once
// The actions editor: the action templates the designer can attach to
// triggers, read once from "Scripts\Actions\ActionsList.xml", and the
// level's trigger actions file "Actions.bin" (docs/formats/actions.md). The
// world makes one (WorldEditors().actions) and does not register it.
//
// The action lists have one owner: the editor manager's triggers editor,
// keyed by its own triggers. Its level save writes Actions.bin beside the
// triggers file, its level load reads it after the triggers; the console's
// actions.save and actions.load do the same outside a level save. The
// world's "Triggers" editor holds no lists.

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/world/WorldEditor.h"

class ALevelFileSink;
class CAction;
class CSaveBuffer;
class CTriggersEdit;
class ConfigNode;

// One ACTION of ActionsList.xml.
class ActionTemplate {
public:
    WString name;
    WString hint;  // kept, not used
    WString type;  // spawn_unit_action or move_unit_action
    // The template file's text (line ends as LF) and one "\n".
    WString text;

    // Takes an ACTION element with a name, a type and a template that is a
    // plain file name of the actions folder the store can read; false for
    // any other node.
    bool Read(const ConfigNode& node);
    // A new action of the template's type; null for another type.
    std::unique_ptr<CAction> CreateAction() const;
};

class CActionsEdit : public AWorldEditor, public CSignalReceiver {
public:
    // Registers the actions.* entries and reads the templates. The first
    // actions editor made is the current one until it goes.
    CActionsEdit();
    ~CActionsEdit() override;
    CActionsEdit(const CActionsEdit&) = delete;
    CActionsEdit& operator=(const CActionsEdit&) = delete;

    static CActionsEdit* Current();

    // The templates of ActionsList.xml, sorted by name; empty when it does
    // not load as ACTIONS_LIST.
    void LoadTemplates();
    // From the bytes of an ActionsList.xml (file name for messages).
    void LoadTemplates(const uint8_t* data, size_t size, const String& fileName);
    const std::vector<ActionTemplate>& Templates() const { return mTemplates; }
    // The first template of that exact name, or null.
    const ActionTemplate* FindTemplate(const WString& name) const;

    // actions.edit: on clears the current action and sets the world's edit
    // mode 8; off hides the current trigger's actions and sets it to 0.
    void SetEdit(int32_t value);
    int32_t GetEdit() const { return mEdit; }

    // actions.save: the editor manager's lists into the level's
    // Actions.bin, through a temporary file and a rename; logged.
    void SaveActions(int32_t ignored = 0);
    // actions.load: the level's Actions.bin into those lists.
    void LoadActions(int32_t ignored = 0);

    // The Actions.bin store path of a level folder ("World\" + path).
    static WString ActionsPath(const WString& levelPath);

private:
    std::vector<ActionTemplate> mTemplates;
    int32_t mEdit = 0;
    CAction* mCurrentAction = nullptr;  // not owned; cleared when editing starts
};

// The editor manager's triggers editor (the action lists' owner), or null.
CTriggersEdit* ActionListsOwner();
