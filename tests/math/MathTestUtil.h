#pragma once
// Helpers of the 3D math tests: comparisons with a tolerance and
// double-precision references computed independently of the library.

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/math/Math3D.h"

namespace mtest {

inline ::testing::AssertionResult Near3(const Vector3& a, const Vector3& b, float tol) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ") tol " << tol;
}

inline ::testing::AssertionResult NearQ(const Quaternion& a, const Quaternion& b, float tol) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol &&
        std::fabs(a.w - b.w) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
                                         << ") vs (" << b.x << ", " << b.y << ", " << b.z << ", " << b.w
                                         << ") tol " << tol;
}

// Same rotation: q and −q are one rotation.
inline ::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b, float tol) {
    if (NearQ(a, b, tol))
        return ::testing::AssertionSuccess();
    return NearQ(a, Quaternion(-b.x, -b.y, -b.z, -b.w), tol);
}

inline ::testing::AssertionResult NearM(const Matrix4& a, const Matrix4& b, float tol) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(a.m[i][j] - b.m[i][j]) <= tol))
                return ::testing::AssertionFailure()
                       << "element " << i + 1 << j + 1 << ": " << a.m[i][j] << " vs " << b.m[i][j];
    return ::testing::AssertionSuccess();
}

// Double-precision 4x4 with the row-vector convention, for references.
struct DMat {
    double m[4][4] = {};

    static DMat Identity() {
        DMat r;
        for (int i = 0; i < 4; ++i)
            r.m[i][i] = 1.0;
        return r;
    }
    static DMat From(const Matrix4& f) {
        DMat r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[i][j] = f.m[i][j];
        return r;
    }
    Matrix4 ToFloat() const {
        Matrix4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[i][j] = static_cast<float>(m[i][j]);
        return r;
    }
    DMat operator*(const DMat& b) const {
        DMat r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double s = 0;
                for (int k = 0; k < 4; ++k)
                    s += m[i][k] * b.m[k][j];
                r.m[i][j] = s;
            }
        return r;
    }
    // (p, 1) × M, then x, y, z (no division).
    void Apply(double x, double y, double z, double out[3]) const {
        for (int j = 0; j < 3; ++j)
            out[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + m[3][j];
    }
};

// Rotation about a unit axis k by angle a for row vectors, from the
// right-hand rule v' = v cos a + (k × v) sin a + k (k·v)(1 − cos a),
// built column by column as the images of the basis vectors.
inline DMat AxisRotation(double kx, double ky, double kz, double a) {
    const double len = std::sqrt(kx * kx + ky * ky + kz * kz);
    kx /= len;
    ky /= len;
    kz /= len;
    DMat r = DMat::Identity();
    const double basis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        const double vx = basis[i][0], vy = basis[i][1], vz = basis[i][2];
        const double cx = ky * vz - kz * vy, cy = kz * vx - kx * vz, cz = kx * vy - ky * vx;
        const double d = kx * vx + ky * vy + kz * vz;
        const double c = std::cos(a), s = std::sin(a);
        // Row i of a row-vector matrix is the image of basis vector i.
        r.m[i][0] = vx * c + cx * s + kx * d * (1 - c);
        r.m[i][1] = vy * c + cy * s + ky * d * (1 - c);
        r.m[i][2] = vz * c + cz * s + kz * d * (1 - c);
    }
    return r;
}

}  // namespace mtest
