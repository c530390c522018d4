#pragma once
// The editor's tool for the placed ambient sounds of a level: place a sound
// at the ground point under the cursor, pick the sound under the cursor,
// drag it over the ground or raise its marker, delete it, and draw the
// markers. One instance lives inside the sound manager for the program's
// lifetime; everything runs on the editor's thread.
//
// Its input-listener part, which the world registers as "SoundEditor",
// leaves every event to others: the editor drives the tool through the
// engine object's sound operations.

#include <cstdint>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/math/Box.h"
#include "Engine/math/Vector.h"
#include "Engine/terrain/InputListener.h"

class CCamera;
class CStaticSound;
class CSndMan;

// Mouse-message key flags.
enum : int32_t {
    kSoundKeyLeft = 0x1,
    kSoundKeyRight = 0x2,
    kSoundKeyShift = 0x4,
    kSoundKeyControl = 0x8,
    kSoundKeyMiddle = 0x10,
};

class CSoundEditor : public CSignalReceiver, public AInputAdapter {
public:
    static constexpr int32_t kCircleSegments = 200;

    explicit CSoundEditor(CSndMan& owner) : mOwner(owner) {}
    ~CSoundEditor() override = default;
    CSoundEditor(const CSoundEditor&) = delete;
    CSoundEditor& operator=(const CSoundEditor&) = delete;

    // A left click places the named sound at the picked ground point and
    // selects it: 0 with the middle button, else 1.
    virtual int32_t OnMouseButton(int32_t keyFlags, const String& soundName);
    // With the left button: shift raises the selection's marker by y / 70
    // (never below 0), else the selection moves to the picked ground point.
    // 1 changed, 0 not.
    virtual int32_t OnMouseMove(int32_t keyFlags, int32_t x, int32_t y);
    // No effect on the tool; 1.
    virtual int32_t SetMode(int32_t, int32_t, int32_t value);

    // The first record, in list order, whose pick volume the pick ray meets.
    CStaticSound* PickAt() const;
    // Selects a record of the list, or nothing (also for a record the list
    // does not hold).
    void Select(CStaticSound* record);
    CStaticSound* GetSelection() const { return mSelection; }
    void DeleteSelected();
    void DeleteAll();
    // Draws every marker with fixed-function states; the selection also
    // shows its box and its inner and outer circles on the ground.
    void Render(const CCamera* camera);

    AInputListener* GetInputListener() { return this; }
    const Vector3& GetPickedPoint() const { return mPickedPoint; }
    const Box3& GetMarkerBox() const { return mMarkerBox; }

private:
    void DrawCircle(float radius) const;

    CSndMan& mOwner;
    CStaticSound* mSelection = nullptr;
    Vector3 mPickedPoint;
    Box3 mMarkerBox{Vector3(-1.0f, -1.0f, 0.0f), Vector3(1.0f, 1.0f, 2.0f)};
};
