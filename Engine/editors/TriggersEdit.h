#pragma once
// The triggers editor: the editor manager's sub-editor through which the
// designer draws region triggers (polygons, circles, sectors, oriented
// rectangles) on the ground, selects, moves, reshapes, renames and deletes
// them, and saves them as the level's triggers file, which the AI world
// reads when the level is played (docs/formats/triggers.md). The world keeps
// a second instance as its "Triggers" editor, which gets no input.
//
// The cursor is the editor manager's picked ground point; corner hit tests
// use its pick ray. Mouse keys are the editor program's flags (1 left,
// 2 right, 4 Shift, 8 Ctrl); keys are virtual-key codes.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/editors/Action.h"
#include "Engine/editors/EditOverlay.h"
#include "Engine/interface/SubEditors.h"
#include "Engine/math/Polygon.h"
#include "Engine/scripting/TriggerSet.h"
#include "Engine/world/WorldEditor.h"

class CActionsEdit;
class CSaveBuffer;

class CTriggersEdit : public ATriggersEditor, public AWorldEditor, public CSignalReceiver {
public:
    using ActionList = std::vector<std::unique_ptr<CAction>>;

    CTriggersEdit();
    ~CTriggersEdit() override;
    CTriggersEdit(const CTriggersEdit&) = delete;
    CTriggersEdit& operator=(const CTriggersEdit&) = delete;

    // ---- the editor manager's operations
    // 0 off, 1 selecting, 3 placing (both take the mouse alike); a change of
    // mode drops the corners being collected.
    void SetActive(int32_t on) override;
    int32_t GetMode() const override { return mActive; }
    int32_t CornersCollected() const override { return mConstruction.GetCount(); }
    // The record's type code and the next trigger's name (the record's
    // without the blanks around it; one made when it is empty or blanks);
    // drops corners.
    void SetParams(const TriggerParams& params) override;
    // A click of the place mode: a polygon collects corners until a click
    // with finish, other shapes are made at once. Corners collected under
    // another record (shape, side, player, name, mask) are dropped first, so
    // the click follows the record it comes with. False without a ground
    // point or when nothing was made.
    void PlaceTrigger(const TriggerParams& params, bool finish) override { Place(params, finish); }
    bool Place(const TriggerParams& params, bool finish);
    // The current trigger's record, refreshed; null without one.
    const TriggerParams* GetParams() override;
    // Gives the current trigger that name (without the blanks around it);
    // false without a current trigger, with an empty or blank name or one
    // another trigger has.
    bool RenameCurrent(const WString& name) override;
    int32_t OnKey(int32_t key) override;
    int32_t OnMouseDown(int32_t keys, int32_t x, int32_t y) override;
    int32_t OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    int32_t OnMouseUp(int32_t keys, int32_t x, int32_t y) override;
    using AInputAdapter::OnMouseDown;
    using AInputAdapter::OnMouseUp;
    // The named region triggers into the level's triggers file, then the
    // trigger actions into Actions.bin; false (the save names the file)
    // when either fails. Actions.bin is left as it was while it holds
    // actions the last load could not read.
    bool Save(ALevelFileSink& sink) override { return Save(sink, WString()); }
    bool Save(ALevelFileSink& sink, const WString& name);
    // Replaces the triggers by those of the level's triggers file (an empty
    // name: "triggers"), then their action lists by the level's
    // Actions.bin; false, with no triggers, when there is none or it is not
    // whole (logged; a level load refuses such a file before it gets here).
    bool Load(const WString& name) override;
    // Whether a triggers file reads whole: every entry loads, nothing
    // follows the last, every trigger's shape is at a place. Why not when
    // it is not.
    static bool FileIsWhole(const uint8_t* data, size_t size, WString& why);
    // A whole triggers file as the level save writes what Load takes of it;
    // false, with why, when it holds a trigger the save would leave out (one
    // that is no region, or has no name).
    static bool TriggersWriteBack(const uint8_t* data, size_t size, std::string& written, WString& why);
    // A triggers file with what its reader reads as no meaning in the form
    // the writer writes: a root of version 0 as version 1 without its 8
    // skipped bytes, an oriented rectangle's unused bytes as zeros. Left as
    // it is where it does not walk whole.
    static void TriggersAsRead(std::string& bytes);
    // Walls of every region trigger, the current polygon's corner boxes, the
    // corners being collected and the current trigger's actions (the move
    // markers). 0 or the failed draw's result.
    int32_t Render() override;

    // ---- parts of the above
    // Makes the trigger of the type code at the picked point; not current.
    CTrigger* CreateTrigger();
    void Select(CTrigger* trigger);
    // The named region trigger containing the point; of several (one inside
    // another) the one of the smallest area, the first in id order of equal ones.
    CTrigger* TriggerAt(const Vector3& point) const;
    // The corner of the current polygon trigger whose box the pick ray meets.
    bool CornerAtCursor(int32_t& index) const;
    WString MakeTriggerName() const;
    // The name itself when no trigger has it, else the first free
    // "<name>_2", "<name>_3", ..., the name cut so that the number fits
    // the record's 259 characters.
    WString FreeName(const WString& name) const;
    int32_t FindByName(const String& name) const;
    void RebuildNameIndex();
    void DeleteCurrent();
    void ClearTriggers();
    // The trigger's (null: the current one's) action list; null without.
    ActionList* FindActions(const CTrigger* trigger = nullptr);
    // Shows or hides the actions of the trigger's list (null: the current
    // trigger), only those of that template type when one is given; false
    // without a trigger or list.
    bool ShowActions(const CTrigger* trigger, bool show, const char16_t* type);
    // The action lists in the Actions.bin layout: every trigger in id order
    // with its actions (0 for a trigger without), then the lists kept aside
    // as they were read; false when a record does not fit.
    bool SaveActions(CSaveBuffer& buffer) const;
    // The same for any triggers, each with the list listOf gives (null: none);
    // the count counts `more` lists the caller writes after them.
    static bool WriteActionLists(CSaveBuffer& buffer, const CTriggerSet& triggers,
                                 const std::function<const ActionList*(const CTrigger*)>& listOf, int32_t more = 0);
    // One list of Actions.bin as the file holds it.
    struct ActionsFileList {
        WString name;
        uint32_t begin = 0, records = 0, end = 0;  // the list, its records, its end
        ActionList actions;
    };
    // Actions.bin read list by list, making nothing else (no preview unit).
    struct ActionsFile {
        bool headRead = false;  // the list count reads
        std::vector<ActionsFileList> lists;  // the whole lists, in file order
        // Where reading stopped (the file's size: at its end), the lists the
        // count gives from there on, and why.
        uint32_t stop = 0;
        int32_t listsLeft = 0;
        WString why;
        // Stopped at a template that makes no action: the rest is whole as
        // far as anyone can tell, but no record of it can be read.
        bool stoppedAtTemplate = false;
    };
    static void ParseActionsFile(const uint8_t* data, size_t size, const CActionsEdit& templates, ActionsFile& file);
    // Actions.bin laid out as the level save writes it for these triggers:
    // each list to the trigger of its name (the file's order carries no
    // meaning, a list without actions none), every trigger in id order,
    // then the lists that name no trigger and what could not be read, as
    // they were. rewrite: each record as its action writes it; else as the
    // file holds it. False, with why, for a damaged file: one that stops
    // other than at a template no action is made of, or gives one trigger
    // two lists of actions. note: what is kept aside, empty when nothing.
    static bool LayOutActions(const uint8_t* data, size_t size, const CTriggerSet& triggers,
                              const CActionsEdit& templates, bool rewrite, std::string& out, WString& why,
                              WString& note);
    // Reads that layout: each list goes to this editor's trigger of that
    // name, replacing its list, and its spawn actions place their preview
    // units; a list naming no trigger, and the rest of a file read in part,
    // are kept aside and saved as they were (a list attaches again when a
    // trigger gets its name). False when not even the list count reads:
    // the file is then unread, and saves keep it as it is.
    bool LoadActions(const uint8_t* data, size_t size, const CActionsEdit& templates);
    // The level's Actions.bin into the lists (the level load runs it after
    // the triggers; so does actions.load).
    void ReadActionsFile();
    // Deletes every action (their templates are going); the lists stay,
    // empty, and saves leave Actions.bin alone.
    void DropActions();
    // Whether the last read of Actions.bin could not read its list count
    // (or found no actions editor to read it): saves then leave it alone.
    bool ActionsUnread() const { return mActionsUnread; }
    // The names of the lists kept aside (no trigger has them), in file
    // order; and whether a rest of the file that could not be read is kept.
    std::vector<WString> ActionsAside() const;
    bool ActionsRestKept() const { return !mActionsRest.empty() || mActionsRestCount != 0; }

    const CTriggerSet& Triggers() const { return mTriggers; }
    CTrigger* GetCurrent() const { return mCurrent; }
    int32_t GetTypeCode() const { return mTypeCode; }
    int32_t GetSelectedCorner() const { return mSelectedCorner; }
    const CPolygon& GetConstruction() const { return mConstruction; }
    const WString& GetNextName() const { return mNextName; }
    const TriggerParams& Params() const { return mParams; }

private:
    bool Picked(Vector3& point) const;
    void Move(double dx, double dy);
    void ChangeExtent(double dx, bool second);
    void ChangeRadiusOrHeading(double dx);

    int32_t mActive = 0;
    TriggerParams mParams{};
    int32_t mTypeCode = kTrigNone;
    WString mNextName;
    int32_t mMaxCount = 0;  // no limit: the record carries none
    Vector3 mCursor;
    int32_t mMouseX = 0, mMouseY = 0;
    CTrigger* mCurrent = nullptr;
    int32_t mSelectedCorner = -1;
    CPolygon mConstruction;
    std::map<const CTrigger*, ActionList> mActions;
    bool mActionsUnread = false;
    // Lists of Actions.bin that name no trigger, each its bytes as read.
    std::vector<std::pair<WString, std::string>> mActionsAside;
    // The rest of an Actions.bin read in part, and the lists it counts.
    std::string mActionsRest;
    int32_t mActionsRestCount = 0;
    // A list kept aside goes to this trigger when it has that name and no
    // actions of its own.
    void AttachAside(const CTrigger* trigger);
    CTriggerSet mTriggers;  // with its name index
    CPolygon mOutline;  // Render's scratch
    CEditOverlay mOverlay;
};
