#pragma once
// The bombs aircraft drop, while they fall: each moves the "Bomb" mesh from
// its release point to its impact point between a start and an end time,
// accelerating and pitching forward, and is forgotten once its end time has
// passed. The list only draws; the blast is the AI world's business.

#include <memory>
#include <vector>

#include "Engine/math/Matrix.h"
#include "Engine/math/Vector.h"

class CMesh;

class CBomb {
public:
    CBomb(CMesh* mesh, const Vector3& startPoint, const Vector3& endPoint, double startTime, double endTime);
    virtual ~CBomb() = default;

    // Draws the bomb at a world time; false once the time is past its end.
    virtual bool Update(double time);
    // Where the bomb is at a time and how it is turned: false before its
    // start (nothing to draw) and after its end. A bomb whose end time is
    // its start time is at its end point.
    bool Placement(double time, Matrix4* world) const;

    double GetStartTime() const { return mStartTime; }
    double GetEndTime() const { return mEndTime; }
    const Vector3& GetStartPoint() const { return mStartPoint; }
    const Vector3& GetEndPoint() const { return mEndPoint; }

private:
    CMesh* mMesh;  // the resource manager's
    double mStartTime;
    Vector3 mStartPoint;
    double mEndTime;
    Vector3 mEndPoint;
};

class CBombList {
public:
    // Fetches the mesh "Bomb" (its error mesh when the id is not defined).
    CBombList();
    virtual ~CBombList();
    CBombList(const CBombList&) = delete;
    CBombList& operator=(const CBombList&) = delete;

    void Add(const Vector3& startPoint, const Vector3& endPoint, double startTime, double endTime);
    // Draws every bomb with the tossed effect and drops those that are over,
    // keeping the order of the others.
    void Render(double time);
    void Clear();

    size_t GetCount() const { return mBombs.size(); }
    const CBomb* GetBomb(size_t index) const { return index < mBombs.size() ? mBombs[index].get() : nullptr; }
    CMesh* GetMesh() const { return mMesh; }

private:
    std::vector<std::unique_ptr<CBomb>> mBombs;
    CMesh* mMesh = nullptr;
};
