#pragma once
// The covers editor: the editor manager's sub-editor that places covers at
// the ground point under the cursor, selects them by click or rectangle,
// drags them, sets their bonus and state, deletes them, and reads and
// writes the level's covers file (docs/formats/covers.md).
//
// It owns its covers (the AI world's cover class). The cursor is the editor
// manager's picked ground point and hit tests use its pick ray; nothing is
// done without a picked point.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/interface/SubEditors.h"
#include "Engine/math/Ground2d.h"
#include "Engine/terrain/InputListener.h"

class CCoverPoint;

class CCoversEdit : public ACoversEditor, public CSignalReceiver, public AInputAdapter {
public:
    static constexpr int32_t kStates = 3;  // 0 lie, 1 and 2
    // Mouse modes.
    enum MouseMode : int32_t { kMouseIdle = 0, kMouseRectangle = 1, kMouseMoving = 2 };

    CCoversEdit();
    ~CCoversEdit() override;
    CCoversEdit(const CCoversEdit&) = delete;
    CCoversEdit& operator=(const CCoversEdit&) = delete;

    void SetActive(bool on) override;
    bool IsActive() const override { return mActive != 0; }
    // The selected covers take the bonus (their state) and it becomes the
    // current state's default (the current state). Nothing while inactive.
    void SetBonus(float bonus) override;
    // States outside 0..2 are clamped.
    void SetState(int32_t state) override;
    // A new cover at the picked point with the record's state and bonus
    // (a state outside 0..2 is clamped); not selected, not filed.
    void PlaceCover(const CoverParams& params) override;
    // The bonus and state of the cover the pick ray hits.
    bool GetCoverAtCursor(CoverParams* params) override;
    void DeleteSelected() override;
    // 1 when used; button-down answers 0 while inactive or without a point.
    int32_t OnMouseDown(int32_t keys) override;
    int32_t OnMouseUp(int32_t keys) override;
    int32_t OnMouseMove(int32_t keys) override;
    using AInputAdapter::OnMouseDown;
    using AInputAdapter::OnMouseUp;
    // Writes the level's covers file into the save; false (the save names
    // the file) when it cannot be written.
    bool Save(ALevelFileSink& sink) override;
    // Replaces the covers by those of the level's covers file (the name is
    // not used): none when there is no file; a short file keeps the records
    // read before it ended, reported.
    void OnReload(const WString& name) override;
    int32_t Render() override;
    void DrawCovers() override;
    bool HasSelection() const override { return !mSelected.empty(); }

    // The cover the pick ray hits first, in list order; with select it
    // becomes the only selected cover.
    CCoverPoint* PickCover(bool select);
    // Exactly the covers strictly inside rect become selected.
    void SelectInRect(const Rect2d& rect);
    void ClearSelection();

    const std::vector<std::unique_ptr<CCoverPoint>>& Covers() const { return mCovers; }
    const std::vector<int32_t>& Selected() const { return mSelected; }
    int32_t GetMouseMode() const { return mMouseMode; }
    int32_t GetCurrentState() const { return mState; }
    float GetDefaultBonus(int32_t state) const { return mDefaultBonus[state]; }
    const Rect2d& GetSelectionRect() const { return mRect; }

private:
    bool Cursor(Point2d& point) const;
    void Select(int32_t index);

    int32_t mActive = 0;
    std::vector<std::unique_ptr<CCoverPoint>> mCovers;
    Point2d mStart;
    Point2d mLast;
    int32_t mMouseMode = kMouseIdle;
    Rect2d mRect;
    int32_t mState = 0;
    float mDefaultBonus[kStates] = {1.0f, 1.0f, 1.0f};
    std::vector<int32_t> mSelected;
    std::vector<const CCoverPoint*> mDrawList;  // Render's scratch
};
