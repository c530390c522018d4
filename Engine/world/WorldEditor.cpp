/*
 * Gives the editor interfaces their do-nothing defaults and holds the one shared table of editor
 * creators.
 */
#include "Engine/world/WorldEditor.h"

AWorldEditor::~AWorldEditor() = default;

void AWorldEditor::AttachWorld(CWorld*) {}

void AWorldEditor::OnLevelLoaded() {}

AWorldPresenter::~AWorldPresenter() = default;

void AWorldPresenter::Render(int32_t, double) {}

WorldEditorCreators& WorldEditors() {
    static WorldEditorCreators creators;
    return creators;
}
