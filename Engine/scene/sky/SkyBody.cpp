/*
 * Turns a day number, a local sidereal time and a latitude into the place of a sky body and the
 * direction of its light. Update runs UpdatePosition, which calls the body's own ComputeEcliptic,
 * rotates the result by the obliquity into equatorial coordinates, and then uses hour angle and
 * latitude to reach altitude and azimuth. Later steps read members that earlier ones wrote, so the
 * order is fixed. BeginDraw places its billboard from the direction and angles the last Update
 * left behind, and EndDraw must follow the drawing.
 */
#include "Engine/scene/sky/SkyBody.h"

#include <algorithm>
#include <cmath>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/math/Matrix.h"
#include "Engine/math/Quaternion.h"
#include "platform/gfx/GfxDevice.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// fmod keeps the sign of its argument, so a negative remainder is lifted by one turn: 750 gives 30
// and -30 gives 330.
double Norm360(double a) {
    a = std::fmod(a, 360.0);
    return a < 0.0 ? a + 360.0 : a;
}
double Rad(double a) { return a * 0.017453292519943295; }
double Deg(double a) { return a * 57.29577951308232; }
// Degrees, normalised, as radians.
double R(double degrees) { return Rad(Norm360(degrees)); }
double NormTwoPi(double a) {
    a = std::fmod(a, kTwoPi);
    return a < 0.0 ? a + kTwoPi : a;
}

}  // namespace

double HorizonAngleDegrees(double y, double x) {
    double a = Deg(std::atan2(y, x));
    if (a < 0.0)
        a += 360.0;
    // Adding 360 to a tiny negative angle can round to exactly 360; this second pass folds that to
    // 0 and keeps the range half-open.
    return Norm360(a);
}

void CSkyBody::ComputeEcliptic() {
    // The day number counts from January 1, 12:00, which is 1.5 days after January 0.0, so day
    // number 0 gives t = 1.5.
    const double t = mDayNumber + 1.5;  // days from 2000 January 0.0
    // The sun's mean elements.
    const double ws = 282.9404 + 4.70935e-5 * t;
    const double ms = 356.047 + 0.9856002585 * t;
    // The moon's.
    const double n = 125.1228 - 0.0529538083 * t;
    const double w = 318.0634 + 0.1643573223 * t;
    const double m = 115.3654 + 13.0649929509 * t;
    const double a = 60.2666, e = 0.0549, i = 5.1454;

    // Kepler's equation is solved by one approximation step instead of iteration, which is enough
    // for an eccentricity of 0.0549. The square root two lines down holds 1 - e * e, so a change
    // of e must change 0.99698599 as well.
    const double mr = R(m);
    const double ecc = mr + e * std::sin(mr) * (1.0 + e * std::cos(mr));
    const double xv = a * (std::cos(ecc) - e);
    const double yv = a * std::sqrt(0.99698599) * std::sin(ecc);
    const double v = std::atan2(yv, xv);
    const double r = std::sqrt(xv * xv + yv * yv);

    // Turns the position in the orbit's plane into ecliptic axes: vw is the angle from the
    // ascending node, ir tilts the plane and nr turns the node into place.
    const double nr = R(n), ir = Rad(i), vw = v + R(w);
    const double xh = r * (std::cos(nr) * std::cos(vw) - std::sin(nr) * std::sin(vw) * std::cos(ir));
    const double yh = r * (std::sin(nr) * std::cos(vw) + std::cos(nr) * std::sin(vw) * std::cos(ir));
    const double zh = r * std::sin(vw) * std::sin(ir);
    double lambda0 = std::atan2(yh, xh);
    if (lambda0 < 0.0)
        lambda0 += kTwoPi;
    const double beta0 = std::atan(zh / std::sqrt(xh * xh + yh * yh));

    const double ls = Norm360(ms + ws);
    // The mean longitude of the moon; d is its angle from the sun and f its angle from the node.
    // The periodic terms below are sines and cosines of sums of these and the two mean anomalies.
    const double lm = Norm360(m + w + n);
    const double d = Norm360(lm - ls);
    const double f = Norm360(lm - n);
    auto s = [](double degrees) { return std::sin(R(degrees)); };
    auto c = [](double degrees) { return std::cos(R(degrees)); };
    const double msn = Norm360(ms), mn = Norm360(m);
    // The series yield degrees for longitude and latitude, converted when they are added below,
    // but Earth radii for distance, which is added as it is.
    const double longitude = -1.274 * s(mn - 2 * d) + 0.658 * s(2 * d) - 0.186 * s(msn) - 0.059 * s(2 * mn - 2 * d) -
                             0.057 * s(mn - 2 * d + msn) + 0.053 * s(mn + 2 * d) + 0.046 * s(2 * d - msn) +
                             0.041 * s(mn - msn) - 0.035 * s(d) - 0.031 * s(mn + msn) - 0.015 * s(2 * f - 2 * d) +
                             0.011 * s(mn - 4 * d);
    const double latitude = -0.173 * s(f - 2 * d) - 0.055 * s(mn - f - 2 * d) - 0.046 * s(mn + f - 2 * d) +
                            0.033 * s(f + 2 * d) + 0.017 * s(2 * mn + f);
    const double distance = -0.58 * c(mn - 2 * d) - 0.46 * c(2 * d);

    mEclipticLongitude = float(NormTwoPi(lambda0 + Rad(longitude)));
    // A latitude south of the ecliptic is stored wrapped, so -5 degrees becomes 355 degrees in
    // radians. Sine and cosine do not care, but a comparison with 0 would.
    mEclipticLatitude = float(NormTwoPi(beta0 + Rad(latitude)));
    mDistance = float(r + distance);
}

void CSkyBodyBase::UpdatePosition(double dayNumber, double siderealDegrees, float latitude) {
    // ComputeEcliptic reads mDayNumber, so it has to be stored first.
    mDayNumber = dayNumber;
    ComputeEcliptic();
    const double r = mDistance, beta = mEclipticLatitude, lambda = mEclipticLongitude;
    const double ex = r * std::cos(beta) * std::cos(lambda);
    const double ey = r * std::cos(beta) * std::sin(lambda);
    const double ez = r * std::sin(beta);
    mEcliptic[0] = float(ex), mEcliptic[1] = float(ey), mEcliptic[2] = float(ez);

    const double t = mDayNumber / 36525.0;
    // t is in centuries of 36525 days. The bracket is in arc seconds, hence the division by 3600:
    // at t = 1 the tilt is about 0.013 degrees below its value at t = 0.
    mObliquity = Rad(23.43929111 - ((0.00059 - 0.001813 * t) * t + 46.815) * t / 3600.0);
    const double se = double(float(std::sin(mObliquity))), ce = double(float(std::cos(mObliquity)));
    // A rotation about the x axis, which the ecliptic and equatorial systems share, so x passes
    // through unchanged.
    const double qx = ex, qy = ey * ce - ez * se, qz = ey * se + ez * ce;
    mEquatorial[0] = float(qx), mEquatorial[1] = float(qy), mEquatorial[2] = float(qz);
    mEquatorialDistance = float(std::sqrt(qx * qx + qy * qy + qz * qz));
    const double declination = Deg(std::atan(qz / std::sqrt(qx * qx + qy * qy)));
    mDeclination = float(declination);
    mRightAscension = float(HorizonAngleDegrees(qy, qx));

    // Wrapping matters when the two angles lie on either side of 0: sidereal 10 and right
    // ascension 350 give -340, which becomes 20 degrees.
    mHourAngle = Rad(Norm360(siderealDegrees - double(mRightAscension)));
    const double phi = Rad(latitude), delta = Rad(declination), hour = mHourAngle;
    const double h = std::asin(std::sin(delta) * std::sin(phi) + std::cos(delta) * std::cos(phi) * std::cos(hour));
    const double num = -std::cos(delta) * std::cos(phi) * std::sin(hour);
    const double den = std::sin(delta) - std::sin(h) * std::sin(phi);
    // atan covers only half the circle, so the signs of num and den pick the quadrant. With num =
    // 1 and den = -1, -45 becomes 135; with both -1, 45 becomes 225; with num = -1 and den = 1,
    // -45 becomes 315.
    double azimuth = Deg(std::atan(num / den));
    if (den < 0.0)
        azimuth += 180.0;
    else if (num < 0.0)
        azimuth += 360.0;
    double altitude = std::fmod(Deg(h), 360.0);
    if (altitude < -180.0)
        altitude += 360.0;
    else if (altitude > 180.0)
        altitude -= 360.0;
    mAltitude = float(Rad(altitude));
    mAzimuth = float(Rad(Norm360(azimuth)));
}

void CSkyBody::Update(double dayNumber, double siderealDegrees, float latitude) {
    UpdatePosition(dayNumber, siderealDegrees, latitude);
    // The drawing and the light direction take these copies, not the computed angles, so they must
    // be refreshed before DirectionOf.
    mAzimuthUsed = mAzimuth;
    mAltitudeUsed = mAltitude;
    DirectionOf(mAzimuthUsed, mAltitudeUsed, mDirection);
}

// Rotates the vector that points west, the way light travels from a body on the eastern horizon.
// Azimuth pi/2 and altitude 0 make all three Euler angles zero and leave (-1, 0, 0).
void CSkyBody::DirectionOf(float azimuth, float altitude, float out[3]) {
    const Quaternion q = Quaternion::FromEuler(float(kPi / 2.0) - azimuth, -altitude, 0.0f);
    const Vector3 d = q.Rotate(Vector3(-1.0f, 0.0f, 0.0f));
    out[0] = d.x, out[1] = d.y, out[2] = d.z;
}

void CSkyBodyBase::BeginDraw() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    if (!device)
        return;
    device->SetPixelShader(nullptr);
    device->SetVertexShader(nullptr);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    for (int i = 0; i < 3; ++i)
        mBillboardOffset[i] = -30.0f * mDirection[i];
    // The offset is the light direction reversed and scaled by 30, so for a unit direction the
    // length is 30.
    const float length = std::sqrt(mBillboardOffset[0] * mBillboardOffset[0] +
                                   mBillboardOffset[1] * mBillboardOffset[1] +
                                   mBillboardOffset[2] * mBillboardOffset[2]);
    const float* eye = FXScene().eye;
    // Applied left to right: push the quad out along x, turn it with the same Euler angles as
    // DirectionOf, then move it to the eye. Following the eye keeps the body at a constant
    // distance however far the camera travels.
    const Matrix4 world = Matrix4::Translation(length, 0.0f, 0.0f) *
                          Matrix4::FromEuler(float(kPi / 2.0) - mAzimuthUsed, -mAltitudeUsed, 0.0f) *
                          Matrix4::Translation(eye[0], eye[1], eye[2]);
    GfxMatrix g;
    std::copy(world.Data(), world.Data() + 16, g.m);
    device->SetTransform(D3DTS_WORLD, &g);
    // Depth is neither tested nor written, so the quad cannot hide anything drawn later.
    wrapper->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    wrapper->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    // White, so modulating by the factor leaves the texture's colour and alpha as they are.
    wrapper->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    wrapper->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    wrapper->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    wrapper->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    wrapper->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    wrapper->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    wrapper->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    wrapper->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    wrapper->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    wrapper->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    wrapper->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    wrapper->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The stencil is only tested here: with KEEP for each outcome, the mask survives the drawing.
    wrapper->SetRenderState(D3DRS_STENCILENABLE, 1);
    wrapper->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, 0);
    wrapper->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    wrapper->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    wrapper->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    wrapper->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    wrapper->SetRenderState(D3DRS_STENCILREF, 1);
    wrapper->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFFu);
    wrapper->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
}

// Sets fixed values and does not restore what was in force before BeginDraw, so a caller with
// other depth, blend or stencil settings must set them again.
void CSkyBodyBase::EndDraw() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    if (!device)
        return;
    wrapper->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    wrapper->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    wrapper->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    wrapper->SetRenderState(D3DRS_STENCILENABLE, 0);
    device->SetTransform(D3DTS_WORLD, &kGfxIdentityMatrix);
}
