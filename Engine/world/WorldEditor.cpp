#include "Engine/world/WorldEditor.h"

AWorldEditor::~AWorldEditor() = default;

void AWorldEditor::AttachWorld(CWorld*) {}

AWorldPresenter::~AWorldPresenter() = default;

WorldEditorCreators& WorldEditors() {
    static WorldEditorCreators creators;
    return creators;
}
