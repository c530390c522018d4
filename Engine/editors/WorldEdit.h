#pragma once
// The world editor: the world's "world" editor, active outside the scene
// editing mode. It is the game mode's mouse front end: a right press keeps
// the ground point for the selected unit's orders unless the selection is
// another player's, and a left press in the mine-field placement mode hands
// the ground point to the mine-field editor. Both read the soldier-set
// presenter's interface mode and selection; without a presenter nothing is
// handled.

#include <cstdint>

#include "Engine/math/Vector.h"
#include "Engine/world/WorldEditor.h"

class CSoldSetRender;
class CMineFieldEdit;

class CWorldEdit : public AWorldEditor {
public:
    CWorldEdit() = default;
    ~CWorldEdit() override = default;

    int32_t OnMouseDown(const InputEvent& event) override;
    // The presenter takes every left click.
    int32_t OnMouseClick(const InputEvent& event) override;
    // Never handled.
    int32_t OnMouseDoubleClick(const InputEvent& event) override;
    void AttachWorld(CWorld* world) override { mWorld = world; }

    int32_t HasGroundPoint() const { return mGroundPointSet; }
    const Vector3& GetGroundPoint() const { return mGroundPoint; }

private:
    CSoldSetRender* Presenter() const;
    CMineFieldEdit* MineFieldEditor() const;

    CWorld* mWorld = nullptr;
    int32_t mGroundPointSet = 0;
    Vector3 mGroundPoint;
};
