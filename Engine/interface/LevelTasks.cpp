// The level back end the worker threads use. The editor manager is not part
// of the engine yet: every level task fails and says so.
#include "Engine/core/Logger.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/EngineImpl.h"

namespace {

EngineTaskResult Missing() {
    EngineTaskResult r;
    r.result = E_NOTIMPL;
    const char16_t text[] = u"the editor manager is not built";
    std::copy(std::begin(text), std::end(text), r.detail);
    CLogger::Instance().Write(String(u"Engine: level tasks need the editor manager, which is not built\n"), kLogMain);
    return r;
}

class CNoLevelBackEnd : public ALevelTasks {
public:
    void LoadEditorResources(CEngineListener*) override {}
    EngineTaskResult NewLevel(LevelInfo*, CEngineListener*) override { return Missing(); }
    EngineTaskResult LoadLevel(LevelInfo*, CEngineListener*) override { return Missing(); }
    EngineTaskResult SaveLevel(const LevelInfo&, CEngineListener*) override { return Missing(); }
    bool CanSaveLevel(const LevelInfo&) override { return true; }
    bool LevelLoaded() override {
        CEditorManager* editor = GetEditorManager();
        return editor && editor->IsLevelLoaded();
    }
};

}  // namespace

std::unique_ptr<ALevelTasks> MakeEditorLevelTasks() { return std::make_unique<CNoLevelBackEnd>(); }

// The level list and the sound list come with the level files.
void CEngineImpl::ListLevels() {
    CLogger::Instance().Write(String(u"Engine: the level list is not built yet\n"), kLogMain);
}

void CEngineImpl::BuildSoundList() {
    CLogger::Instance().Write(String(u"Engine: the sound list needs the sound manager, which is not built\n"),
                              kLogMain);
}
