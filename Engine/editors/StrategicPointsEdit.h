#pragma once
// The strategic points editor: the editor manager's sub-editor through
// which the designer outlines strategic points (capturable places holding
// stocks of food, ammunition and fuel), selects, moves and reshapes them,
// deletes them, and saves them as the level's "StrategicPoints.xml", which
// the AI world reads with its own reader (docs/formats/strategic-points.md).
// The world keeps a second instance as its "StrategicPoints" editor, which
// gets no input.
//
// The cursor is the editor manager's picked ground point. Mouse keys are the
// editor program's flags (1 left, 2 right, 4 Shift, 8 Ctrl); keys are
// virtual-key codes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/editors/EditOverlay.h"
#include "Engine/interface/SubEditors.h"
#include "Engine/math/Polygon.h"
#include "Engine/world/WorldEditor.h"
#include "ailib/StrategicPoint.h"

// The text of "StrategicPoints.xml" for a list of points: UTF-8, CR LF line
// ends, attribute texts escaped.
std::string StrategicPointsFileText(const StrategicPointList& points);

class CStrategicPointsEdit : public AStrategicPointsEditor, public AWorldEditor, public CSignalReceiver {
public:
    // What a drag moves.
    enum Handle : int32_t { kNothing = -2, kPosition = -1 };  // 0 and up: a corner
    using Clock = double (*)();

    CStrategicPointsEdit();
    ~CStrategicPointsEdit() override;
    CStrategicPointsEdit(const CStrategicPointsEdit&) = delete;
    CStrategicPointsEdit& operator=(const CStrategicPointsEdit&) = delete;

    // ---- the editor manager's operations
    // 0 off, 1 selecting, 3 placing; corners collected in one mode are no
    // point of the next.
    void SetActive(int32_t value) override {
        if (value != mActive)
            mConstruction.Clear();
        mActive = value;
    }
    int32_t GetMode() const override { return mActive; }
    int32_t CornersCollected() const override { return mConstruction.GetCount(); }
    // A click of the place mode: collects a corner, or with finish makes the
    // point of the corners and selects it. True when a point was tried.
    void PlacePoint(const StrategicPointParams& params, bool finish) override { Place(params, finish); }
    bool Place(const StrategicPointParams& params, bool finish);
    // The current point's record; null without one.
    const StrategicPointParams* GetCurrentParams() const override { return mCurrent ? &mParams : nullptr; }
    int32_t OnKey(int32_t key) override;
    int32_t OnMouseDown(int32_t keys, int32_t x, int32_t y) override;
    int32_t OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    int32_t OnMouseUp(int32_t keys, int32_t x, int32_t y) override;
    using AInputAdapter::OnMouseDown;
    using AInputAdapter::OnMouseUp;
    bool Save(ALevelFileSink& sink) override { return Save(sink, WString()); }
    // The points into the level's file (an empty name: "StrategicPoints.xml");
    // false (the save names the file) when it cannot be written.
    bool Save(ALevelFileSink& sink, const WString& name);
    // Replaces the points by those of the level's file; false, logged, with
    // no points, when it cannot be read or is refused (another root, a
    // number that is none, a negative stock: a level load refuses such a
    // file before it gets here).
    bool Load(const WString& name) override;
    // The points a file's bytes give, as Load makes them.
    static StrategicPointList PointsOf(std::vector<StrategicPointEntry>& entries);
    // A file as the level save writes what Load reads of it; false, with
    // why, when it is refused.
    static bool PointsWriteBack(const uint8_t* data, size_t size, std::string& written, WString& why);
    // Walls, the current point's corner boxes, every point's marker and the
    // corners being collected. 0 or the failed draw's result.
    int32_t Render() override;

    // ---- parts of the above
    // A point of the collected corners (three at least) and the record.
    CStrategicPoint* CreatePoint(const StrategicPointParams& params);
    void Select(CStrategicPoint* point);
    CStrategicPoint* PointAt(const Vector3& point) const;
    bool HandleAtCursor(int32_t& selection) const;
    void DeleteCurrent();

    const StrategicPointList& Points() const { return mPoints; }
    CStrategicPoint* GetCurrent() const { return mCurrent; }
    int32_t GetSelection() const { return mSelection; }
    const CPolygon& GetConstruction() const { return mConstruction; }
    const StrategicPointParams& Params() const { return mParams; }
    // The marker's turning clock, in seconds (tests pin it).
    void SetClock(Clock clock) { mClock = clock; }

private:
    bool Picked(Vector3& point) const;

    StrategicPointParams mParams{};
    int32_t mActive = 0;
    CStrategicPoint* mCurrent = nullptr;
    CPolygon mConstruction;
    Vector3 mCursor;
    int32_t mSelection = kNothing;
    StrategicPointList mPoints;
    Clock mClock;
    CEditOverlay mOverlay;
};
