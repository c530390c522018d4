#pragma once
// A place where a soldier takes cover: a ground point with a defence value
// and the stance it allows (0 lie, 1 kneel, 2 stand), filed in the AI
// world's cover tree by its item (kind 8). Plain covers belong to the covers
// editor or to the soldier that made a temporary one (index -1); door covers
// belong to their building (DoorCoverPoint.h).

#include <cstdint>

#include "Engine/math/Ground2d.h"
#include "Engine/math/QuadTree.h"

class CCoverPoint : public CQuadTreeItem {
public:
    static constexpr int32_t kItemKind = 8;

    CCoverPoint(const Point2d& point, float value, int32_t state);
    ~CCoverPoint() override;
    CCoverPoint(const CCoverPoint&) = delete;
    CCoverPoint& operator=(const CCoverPoint&) = delete;

    // Position on the ground at the point; the box reaches 0.5 m from it on
    // every axis.
    void ComputeBounds() override;
    // The direction a soldier in it faces: (1, 0) for a plain cover.
    virtual const Point2d& GetFacing() const;
    // The height it stands at: 0 for a plain cover (it stands on the ground).
    virtual double GetHeight() const { return 0.0; }
    // Whether a soldier may use it now: a plain cover always.
    virtual bool IsEnabled() const { return true; }
    // Door covers belong to their building and are never written to the
    // level's covers file.
    virtual bool IsDoor() const { return false; }

    Point2d mPoint;
    float mValue = 0.0f;      // defence bonus; the file's 4 bytes as they are
    int32_t mState = 0;       // 0 lie, 1 kneel, 2 stand
    int32_t mIndex = -1;      // place in the AI world's cover list; -1 temporary
    uint8_t mOccupied = 0;
    uint8_t mDoor = 0;        // a door cover
    uint8_t mSaved = 1;       // written with the level's covers
    uint8_t mSelected = 0;
};
