#pragma once
// Where a body of the sky stands: ecliptic, equatorial and horizontal
// coordinates from the world clock's day number and sidereal time and the
// level's latitude, and the unit direction its light travels (from the body
// toward the observer; x east, y north, z up). CSkyBody is the moon, from
// the low-precision lunar theory of mean orbital elements for days counted
// from 2000 January 0.0 with the largest periodic terms of longitude,
// latitude and distance.

#include <cstdint>

class SkyItem {
public:
    virtual ~SkyItem() = default;
    // Distance, ecliptic latitude and longitude for the current day number.
    virtual void ComputeEcliptic() = 0;

    double mDayNumber = 0.0;  // days since J2000.0
    double mHourAngle = 0.0;  // radians, [0, 2pi)
    double mObliquity = 0.0;  // radians
};

class CSkyBodyBase : public SkyItem {
public:
    // Recomputes everything from a day number, the local sidereal time in
    // degrees and a latitude in degrees north.
    virtual void Update(double dayNumber, double siderealDegrees, float latitude) = 0;
    // A textured billboard 30 units from the eye (FXScene().eye) toward the
    // body, drawn only where the stencil holds 1; EndDraw undoes the states.
    virtual void BeginDraw();
    virtual void EndDraw();
    void UpdatePosition(double dayNumber, double siderealDegrees, float latitude);

    float mDistance = 0.0f;           // Earth radii for the moon
    float mEclipticLatitude = 0.0f;   // radians, [0, 2pi)
    float mEclipticLongitude = 0.0f;  // radians, [0, 2pi)
    float mEcliptic[3] = {};
    float mEquatorial[3] = {};
    float mEquatorialDistance = 0.0f;
    float mDeclination = 0.0f;     // degrees
    float mRightAscension = 0.0f;  // degrees, [0, 360)
    float mAltitude = 0.0f;        // radians, [-pi/2, pi/2]
    float mAzimuth = 0.0f;         // radians from north through east, [0, 2pi)
    float mAzimuthUsed = 1.5707964f;
    float mAltitudeUsed = 0.7853982f;
    float mBillboardOffset[3] = {};
    float mDirection[3] = {};
};

class CSkyBody : public CSkyBodyBase {
public:
    // The position of Update, then the direction from the angles it found.
    void Update(double dayNumber, double siderealDegrees, float latitude) override;
    void ComputeEcliptic() override;
    // The moon draws nothing of its own.
    void BeginDraw() override {}
    // The direction of a body at that azimuth and altitude (radians).
    static void DirectionOf(float azimuth, float altitude, float out[3]);
};

// deg(atan2(y, x)) in [0, 360).
double HorizonAngleDegrees(double y, double x);
