#pragma once
// The mine-field editor: lays a mine field out on the ground. Switched on
// through "minefield.edit" it shows the flag markers (spinning with the
// level clock) and, for each clicked ground point (AddPoint, which the
// world editor calls in mine-field placement mode), either starts a new
// outline or tells whether the mine field under the point belongs to the
// current side and still takes mines. It registers itself with the world
// as "MineField".

#include <cstdint>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/math/Ground2d.h"
#include "Engine/math/Polygon.h"
#include "Engine/world/World.h"
#include "Engine/world/WorldEditor.h"

class CMineField;
class CShellInfo;

class CMineFieldEdit : public AWorldEditor, public CSignalReceiver {
public:
    // The reach of a click: a field this near counts as clicked.
    static constexpr double kClickRadius = 1.0;

    // Registers the minefield.* entries and "MineField" with the world
    // (when given), and looks the mines' shell up (logged when missing).
    explicit CMineFieldEdit(CWorld* world);
    // Takes the entries, the name and the markers away again.
    ~CMineFieldEdit() override;
    CMineFieldEdit(const CMineFieldEdit&) = delete;
    CMineFieldEdit& operator=(const CMineFieldEdit&) = delete;

    int32_t IsActive() const { return mActive; }
    // minefield.edit: on clears the outline, takes the current side (2,
    // neutral, while no level's AI data tells one) and shows the markers;
    // off forgets the placement and hides them.
    void SetActive(int32_t value);
    void AddPoint(const Point2d& p);
    // The placement of the level before is forgotten (its field is gone).
    void OnLevelLoaded() override;

    int32_t GetSide() const { return mSide; }
    int32_t GetPlaced() const { return mPlaced; }
    int32_t GetValid() const { return mValid; }
    const CMineField* GetMineField() const { return mMineField; }
    const CPolygon& GetOutline() const { return mOutline; }
    // Where the outline started.
    Point2d GetFirstPoint() const { return Point2d{mFirstX, mFirstY}; }
    const std::vector<WorldMarker>& GetMarkers() const { return mMarkers; }
    // The shell of the mines laid, from the armament table; null when the
    // table has none.
    const CShellInfo* GetShell() const { return mShell; }

private:
    CWorld* mWorld = nullptr;
    int32_t mActive = 0;
    CPolygon mOutline;
    std::vector<WorldMarker> mMarkers;
    int32_t mSide = 2;
    [[maybe_unused]] float mParameter = 3.0f;  // nothing reads it yet
    float mFirstX = 0.0f, mFirstY = 0.0f;
    int32_t mPlaced = 0;
    int32_t mValid = 0;
    CMineField* mMineField = nullptr;  // the AI world's
    [[maybe_unused]] uint32_t mOutlineColour = 0xFFFFFFFFu;  // opaque white; nothing draws the outline yet
    const CShellInfo* mShell = nullptr;  // the models pool's
    bool mRegistered = false;
};
