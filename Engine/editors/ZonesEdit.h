#pragma once
// The zones editor: the editor manager's sub-editor through which the
// designer draws soldier-bounding, vehicle-bounding and opaque zones vertex
// by vertex on the ground, picks a zone, moves it or one of its vertices,
// inserts and removes vertices and deletes zones. The zones themselves are
// the editor manager's (its lists and kind trees); this editor changes them
// in memory, the level save writes them.
//
// Input comes from the editor manager with the Windows mouse-key flags (1
// left, 2 right, 4 Shift) and virtual-key codes; the cursor is always the
// editor manager's picked ground point, hit tests use its pick ray.

#include <cstdint>
#include <memory>

#include "Engine/core/Signals.h"
#include "Engine/interface/SubEditors.h"
#include "Engine/math/Polygon.h"
#include "Engine/math/Vector.h"
#include "Engine/terrain/InputListener.h"

class CAreaPolygon;
class CEditorManager;

class CZonesEdit : public AZonesEditor, public CSignalReceiver, public AInputAdapter {
public:
    // Bits of the mode: the zone kinds drawn.
    static constexpr int32_t kModeVehicle = 1;  // kind 5
    static constexpr int32_t kModeSoldier = 2;  // kind 4
    static constexpr int32_t kModeOpaque = 4;   // kind 6
    enum EditState : int32_t { kIdle = 0, kDrawing = 1, kClosed = 2, kMovingZone = 3, kMovingVertex = 4 };
    // Virtual keys and scan codes it answers.
    static constexpr int32_t kKeyBackspace = 8, kKeyDelete = 46;
    static constexpr int32_t kScanCtrl = 29, kScanRightCtrl = 157;

    CZonesEdit();
    ~CZonesEdit() override;
    CZonesEdit(const CZonesEdit&) = delete;
    CZonesEdit& operator=(const CZonesEdit&) = delete;

    // Mode := mask & 0xF; a fresh outline holding (0, 0) while the mode is
    // not 0. The state, the picked zone and its vertex stay.
    void SetMode(int32_t mask) override;
    int32_t GetMode() const override { return mMode; }
    // The fixed vertices of the outline while drawing (the rubber band that
    // follows the cursor is none).
    int32_t CornersCollected() const override;
    // Backspace drops the last vertex drawn, Delete deletes the picked zone;
    // 1 for those, 0 for any other key.
    int32_t OnKey(int32_t key) override;
    // Each answers 1.
    int32_t OnMouseMove(int32_t keys) override;
    int32_t OnMouseDown(int32_t keys) override;
    int32_t OnMouseUp(int32_t keys) override;
    int32_t OnDoubleClick(int32_t keys) override;
    bool GetView(ZoneEditorView* view) const override;
    void Render(const CPolygon* zone) override;
    void ForgetZones() override;

    // Releasing Ctrl ends any move or drawing (the input-listener route).
    using AInputAdapter::OnMouseDown;
    using AInputAdapter::OnMouseUp;
    int32_t OnKeyUp(const InputEvent& event) override;

    int32_t GetEditState() const { return mState; }
    CAreaPolygon* GetPickedZone() const { return mPicked; }
    int32_t GetPickedKind() const { return mPickedKind; }
    int32_t GetSelectedVertex() const { return mSelectedVertex; }
    const CPolygon* GetOutline() const { return mOutline.get(); }
    bool IsOutlineValid() const { return mOutlineValid != 0; }
    bool IsMoveValid() const { return mMoveValid != 0; }

    void SetEditState(int32_t state);
    // The first enabled kind's zone (kinds 5, 4, 6) that holds the cursor,
    // looked up in a 1 m square about it.
    bool PickZone();
    // The first vertex of the picked zone whose marker cube the pick ray hits.
    bool PickVertex();
    void BeginMove();
    void RemoveLastPoint();
    // The picked zone, only while idle.
    void DeleteZone();
    // Whether the polygon may be a zone of the kind: it does not cross
    // itself and, when full and opaque zones are not edited, it meets no
    // other area of the kind.
    bool CheckZone(int32_t kind, const CPolygon& polygon, bool full);
    bool CheckOutline();
    // The outline's points into the area, each moved 0.1 m in a random
    // direction (the C runtime's sequence), so zones of two kinds made from
    // one outline never coincide.
    void CopyOutline(CAreaPolygon& area);
    // A 1.5 m cube of lines standing on the ground: yellow highlighted, else
    // dark purple. The device's result.
    HRESULT DrawVertexMarker(const Vector3& position, bool highlighted);

private:
    bool Cursor(Vector3& point) const;
    // The editor manager's list that holds a zone of the kind, or null.
    static std::vector<std::unique_ptr<CAreaPolygon>>* ListOf(CEditorManager& editor, int32_t kind);
    // Moves the picked zone (or its selected vertex) by (dx, dy).
    void ShiftPicked(double dx, double dy);

    int32_t mMode = 0;
    int32_t mState = kIdle;
    uint8_t mShift = 0;
    Vector3 mLastPoint;
    int32_t mSelectedVertex = -1;
    int32_t mPickedKind = 0;
    double mMoveX = 0.0, mMoveY = 0.0;
    uint8_t mMoveValid = 1;
    // Set until the first check says otherwise: a fresh outline shows steady.
    uint8_t mOutlineValid = 1;
    std::unique_ptr<CPolygon> mOutline;
    CAreaPolygon* mPicked = nullptr;
};
