/*
 * Tracks modifier and digit keys, and at the left button's release completes whichever gesture is
 * marked in mGesture. Those flags are the shared state: the mouse-up handler tests them in a fixed
 * order, while releasing Shift, Alt or the Windows key ends the frame, turning or polygon gesture,
 * and Escape cancels a paste drag. Rotation and stamping go through console lines and variables;
 * selection, pasting and markers act directly on the attached world. Without a world the key state
 * is still kept, but the steps that need one are skipped.
 */
#include "Engine/editors/SceneEdit.h"

#include <cmath>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"

namespace {

// Scan codes of the numeric pad and the letters this editor reads.
constexpr int32_t kKeyC = 46, kKeyV = 47;
constexpr int32_t kPadMultiply = 55, kPadMinus = 74, kPadPlus = 78;
constexpr int32_t kMaxStamps = 10000;

bool IsDigit(int32_t code) { return code >= kKey1 && code <= kKey9; }

}  // namespace

CSceneEdit::CSceneEdit() = default;

// Detaches the markers from the world first, so an attached world must still exist here.
CSceneEdit::~CSceneEdit() { ClearMarkers(); }

void CSceneEdit::Run(const WString& line) {
    if (CCmdManager* console = CCmdManager::Instance())
        console->ExecuteLine(line, false);
}

void CSceneEdit::ClearMarkers() {
    mMarkers.clear();
    if (mWorld)
        mWorld->SetMarkers(nullptr, nullptr, false, 0.0f);
}

int32_t CSceneEdit::OnKeyDown(const InputEvent& event) {
    switch (event.code) {
    case kKeyLeftCtrl: mLeftCtrl = mCtrl = true; return 1;
    case kKeyRightCtrl: mCtrl = true; return 1;
    case kKeyLeftShift:
    case kKeyRightShift: mShift = true; return 1;
    case kKeyLeftAlt: mLeftAlt = mAlt = true; return 1;
    case kKeyRightAlt: mAlt = true; return 1;
    case kKeyLeftWin:
    case kKeyRightWin: mWindowsKey = true; return 1;
    default:
        if (!IsDigit(event.code))
            return 0;
        // The digit keys have consecutive scan codes starting at 2 for key 1, so code 4 gives mode
        // 3.
        mDigitMode = event.code - 1;
        return 1;
    }
}

int32_t CSceneEdit::OnKeyUp(const InputEvent& event) {
    switch (event.code) {
    case kKeyLeftCtrl:
    case kKeyRightCtrl:
        mCtrl = false;
        if (event.code == kKeyLeftCtrl)
            mLeftCtrl = false;
        return 1;
    case kKeyLeftShift:
    case kKeyRightShift:
        mShift = false;
        // Letting Shift go abandons the frame: the later mouse release finds no gesture and
        // selects nothing.
        mGesture.frameSelection = false;
        if (mWorld)
            mWorld->mFramePolygon.Clear();
        return 1;
    case kKeyLeftAlt:
    case kKeyRightAlt:
        mAlt = false;
        if (event.code == kKeyLeftAlt)
            mLeftAlt = false;
        // Turning is abandoned without a rotation, and a pending copy line loses its markers
        // without stamping.
        mGesture.turning = false;
        if (mGesture.copyLine) {
            ClearMarkers();
            mGesture.copyLine = false;
        }
        return 1;
    case kKeyLeftWin:
    case kKeyRightWin:
        mWindowsKey = false;
        if (mWorld) {
            CPolygon& polygon = mWorld->mFramePolygon;
            // One point belongs to the cursor, so four points are the least that leave a triangle;
            // with three, only two corners would remain and the selection is left alone.
            if (polygon.GetCount() > 3) {
                // The last point follows the cursor; it is no corner.
                polygon.RemoveLastPoint();
                mWorld->GetSelection().Clear();
                mWorld->SelectInFrustum();
            }
            polygon.Clear();
        }
        mGesture.polygonSelection = false;
        return 1;
    default:
        if (!IsDigit(event.code))
            return 0;
        // Releasing any digit falls back to mode 1, even if another digit is still down.
        mDigitMode = 1;
        return 1;
    }
}

int32_t CSceneEdit::OnKeyPress(int32_t code) {
    // While pasted objects are dragged only Escape acts, so copy, paste and the draw limit keys
    // are ignored.
    if (mGesture.pasteDrag) {
        if (code != kKeyEscape || !mWorld || mWorld->GetSelection().IsEmpty())
            return 0;
        // The pasted objects go back to where they were made.
        mWorld->GetSelection().CancelDrag();
        mWorld->SetObjectsChanged();
        mGesture.pasteDrag = mGesture.copyLine = mGesture.turning = false;
        return 1;
    }
    // With Ctrl down every key counts as handled, which keeps the numeric pad from changing the
    // draw limit.
    if (IsKeyDown(kKeyLeftCtrl) || IsKeyDown(kKeyRightCtrl)) {
        if (mWorld && code == kKeyC)
            mWorld->CopySelection(0);
        else if (mWorld && code == kKeyV)
            mWorld->PasteAtCursor(0);
        return 1;
    }
    if (!mWorld)
        return 0;
    switch (code) {
    case kPadMultiply: mWorld->mDrawLimit = -1; return 1;
    case kPadMinus: --mWorld->mDrawLimit; return 1;
    case kPadPlus: ++mWorld->mDrawLimit; return 1;
    default: return 0;
    }
}

void CSceneEdit::Stamp(const Vector3& to) {
    const double dx = double(to.x) - mGesture.pivot.x, dy = double(to.y) - mGesture.pivot.y;
    const double dist = std::hypot(dx, dy);
    // Without a gap or a line there is nothing to divide by: no copies.
    if (!(mGesture.gap > 0.0f) || !(dist > 0.0))
        return;
    const double gap = mGesture.gap;
    // A gap far too small for the line would paste without end.
    if (!(dist / gap <= double(kMaxStamps))) {
        CLogger::Instance().Writef(kLogMain, u"[scene] %d copies at the most along a line: none stamped\n",
                                   kMaxStamps);
        return;
    }
    // From pivot (0, 0) to (30, 40) with a gap of 12 the distance is 50 and the count 4. The step
    // is (7.2, 9.6), and copies land at one, two and three steps. A line shorter than two gaps
    // pastes nothing.
    const int64_t count = int64_t(dist / gap);
    const double sx = dx * gap / dist, sy = dy * gap / dist;
    Run(u"obj.copyfrompivot");
    for (int64_t i = 1; i < count; ++i)
        Run(u"obj.pasteto " +
            Format(u"%f %f", mGesture.pivot.x + double(i) * sx, mGesture.pivot.y + double(i) * sy));
}

int32_t CSceneEdit::OnMouseUp(const InputEvent& event) {
    if (event.code != 0)
        return 0;
    SceneGestures& g = mGesture;
    Vector3 at;
    const bool picked = mWorld && mWorld->GetPickedPoint(&at);
    // One release completes at most one gesture, the first marked in this order. The drawn polygon
    // is absent because the Windows key ends it.
    if (g.screenRect) {
        g.screenRect = false;
        g.rect.Clear();
    } else if (g.turning) {
        if (picked) {
            const float heading = HeadingDegrees(at.x - g.pivot.x, at.y - g.pivot.y);
            if (CCmdManager* console = CCmdManager::Instance())
                console->SetVariable(String(u"obj.rotate"), Format(u"%f", double(heading + g.baseAngle)));
            if (g.copyLine) {
                Stamp(at);
                g.copyLine = false;
            }
            ClearMarkers();
        }
        g.turning = false;
    } else if (g.pasteDrag) {
        if (mWorld) {
            // Without a ground point there is nowhere to drop the objects, so the drag is
            // cancelled.
            if (picked)
                mWorld->GetSelection().EndDrag(at);
            else
                mWorld->GetSelection().CancelDrag();
        }
        g.pasteDrag = false;
    } else if (g.frameSelection) {
        // Shift must still be held at the release. The corners run round the rectangle without
        // crossing: start (2, 3) and release (10, 8) give (2, 3), (2, 8), (10, 8), (10, 3).
        if (mShift && picked) {
            CPolygon& polygon = mWorld->mFramePolygon;
            polygon.Clear();
            polygon.AddPoint({g.startX, g.startY});
            polygon.AddPoint({g.startX, double(at.y)});
            polygon.AddPoint({double(at.x), double(at.y)});
            polygon.AddPoint({double(at.x), g.startY});
            mWorld->GetSelection().Clear();
            mWorld->SelectInFrustum();
            polygon.Clear();
        }
        g.frameSelection = false;
    }
    return 1;
}
