#pragma once
// The scene editor: the world's "scene" editor of placed objects. It keeps
// the modifier keys, copies and pastes the world's selection (Ctrl+C,
// Ctrl+V), cancels a paste drag (Escape), moves the world's debug draw limit
// (numeric pad *, -, +), and completes three mouse gestures at the left
// button's release: turning the selection towards the cursor while stamping
// copies along the line (through the console's "obj.rotate",
// "obj.copyfrompivot" and "obj.pasteto"), dropping a paste drag, and
// selecting by a dragged frame or a drawn polygon.
//
// Nothing starts its gestures or feeds it input yet: whoever does sets the
// gesture fields (Gesture()) at a button-down and sends the events. Keys
// are scan codes; the mouse-up event carries the button (0 left). Ctrl for
// key presses comes from the engine's keyboard state (KeyboardState()).

#include <cstdint>
#include <vector>

#include "Engine/math/ScreenRect.h"
#include "Engine/math/Vector.h"
#include "Engine/world/World.h"
#include "Engine/world/WorldEditor.h"
#include "Engine/objects/EditSelection.h"

// The gestures in progress and where they started.
struct SceneGestures {
    bool turning = false;          // the selection turns towards the cursor
    bool copyLine = false;         // copies are stamped along the line
    bool screenRect = false;       // a screen rectangle is being dragged
    CScreenRect rect;
    Vector3 pivot;                 // where turning and stamping started
    float baseAngle = 0.0f;        // degrees added to the cursor heading
    float gap = 0.0f;              // metres between stamped copies
    bool pasteDrag = false;        // pasted objects are being dragged
    bool frameSelection = false;   // a frame is dragged from the start point
    double startX = 0.0, startY = 0.0;
    bool polygonSelection = false; // a selection polygon is drawn in the world
};

class CSceneEdit : public AWorldEditor {
public:
    CSceneEdit();
    ~CSceneEdit() override;
    CSceneEdit(const CSceneEdit&) = delete;
    CSceneEdit& operator=(const CSceneEdit&) = delete;

    void AttachWorld(CWorld* world) override { mWorld = world; }
    int32_t OnKeyDown(const InputEvent& event) override;
    int32_t OnKeyUp(const InputEvent& event) override;
    int32_t OnKeyPress(int32_t scanCode) override;
    int32_t OnMouseUp(const InputEvent& event) override;

    SceneGestures& Gesture() { return mGesture; }
    // The points of the copy line the world draws.
    std::vector<WorldMarker>& Markers() { return mMarkers; }
    bool ShiftHeld() const { return mShift; }
    bool CtrlHeld() const { return mCtrl; }
    bool AltHeld() const { return mAlt; }
    bool WindowsKeyHeld() const { return mWindowsKey; }
    int32_t GetDigitMode() const { return mDigitMode; }

private:
    void ClearMarkers();
    void Stamp(const Vector3& to);
    void Run(const WString& line);

    CWorld* mWorld = nullptr;
    bool mShift = false, mCtrl = false, mLeftCtrl = false, mAlt = false, mLeftAlt = false, mWindowsKey = false;
    int32_t mDigitMode = 1;
    SceneGestures mGesture;
    std::vector<WorldMarker> mMarkers;
    CEditSelection mSelection;
};
