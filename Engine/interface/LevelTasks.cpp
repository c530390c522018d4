// The level back end of the engine's worker threads: the editor manager.
#include <algorithm>

#include "Engine/core/Logger.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/EngineImpl.h"

namespace {

// Copies at most 259 units, so the terminating zero has room in the 260 unit field: a text of 300
// units keeps its first 259 and gets the zero at index 259. A longer text is cut without notice.
void SetText(char16_t (&field)[260], const WString& text) {
    const size_t n = std::min(text.size(), size_t(259));
    std::copy(text.begin(), text.begin() + ptrdiff_t(n), field);
    field[n] = 0;
}

// Sorts the result into three cases: a negative code fills both texts, a success other than S_OK
// fills only the detail and drops the reason, and S_OK leaves both texts as EngineTaskResult sets
// them up.
EngineTaskResult Outcome(HRESULT hr, const WString& failure, const WString& reason = WString()) {
    EngineTaskResult r;
    r.result = hr;
    if (hr < 0) {
        // A failure that left no text still gets a general one, so the detail of a failed task is
        // not blank.
        SetText(r.detail, failure.empty() ? WString(u"the task failed") : failure);
        SetText(r.reason, reason);
    } else if (hr != S_OK) {
        SetText(r.detail, failure);  // done, with what was left out
    }
    return r;
}

EngineTaskResult NoEditorManager() {
    CLogger::Instance().Write(String(u"Engine: level tasks need the editor manager, which did not start\n"),
                              kLogMain);
    return Outcome(E_FAIL, u"no editor manager");
}

// Asks GetEditorManager() anew in each call and keeps no pointer; without a manager each method
// answers with a failure, false or nothing done.
class CEditorLevelTasks : public ALevelTasks {
public:
    void LoadEditorResources(CEngineListener* listener) override {
        // This task has no result to return, so without a manager it ends silently.
        if (CEditorManager* editor = GetEditorManager())
            editor->LoadEditorResources(listener);
    }
    EngineTaskResult NewLevel(LevelInfo* info, CEngineListener* listener) override {
        CEditorManager* editor = GetEditorManager();
        if (!editor)
            return NoEditorManager();
        const HRESULT hr = editor->NewLevel(info, listener);
        return Outcome(hr, editor->LastFailure(), editor->LastFailureReason());
    }
    EngineTaskResult LoadLevel(LevelInfo* info, CEngineListener* listener) override {
        CEditorManager* editor = GetEditorManager();
        if (!editor)
            return NoEditorManager();
        // Every file is read and checked before the open level is let go,
        // so a refused load leaves it as it was, unsaved edits included.
        const HRESULT hr = editor->loadLevelForEditing(info, listener);
        return Outcome(hr, editor->LastFailure(), editor->LastFailureReason());
    }
    EngineTaskResult SaveLevel(const LevelInfo& info, CEngineListener* listener,
                               const std::function<bool(const ALevelFileSink& save)>& alsoWrite) override {
        CEditorManager* editor = GetEditorManager();
        if (!editor)
            return NoEditorManager();
        const HRESULT hr = editor->saveLevel(info, listener, alsoWrite);
        // saveLevel clears both texts when it starts, so they belong to this save. When it returns
        // S_FALSE, LastFailure() holds the list of the parts left out, which Outcome passes on as
        // the detail.
        return Outcome(hr, editor->LastFailure(), editor->LastFailureReason());
    }
    bool CanSaveLevel(const LevelInfo& info) override {
        CEditorManager* editor = GetEditorManager();
        return editor && editor->CanSaveLevel(info);
    }
    bool LevelLoaded() override {
        CEditorManager* editor = GetEditorManager();
        return editor && editor->IsLevelLoaded();
    }
};

}  // namespace

std::unique_ptr<ALevelTasks> MakeEditorLevelTasks() { return std::make_unique<CEditorLevelTasks>(); }
