// The D3DX-equivalent math functions (MathFuncs.h) and the out-of-line
// operations of the 3D value types.

#include "Engine/math/MathFuncs.h"

#include <cmath>
#include <cstring>

#include "Engine/math/Box.h"
#include "Engine/math/FastMath.h"
#include "Engine/math/Frustum.h"

// --- Vectors ---------------------------------------------------------------

Vector3* Vec3Cross(Vector3* out, const Vector3* a, const Vector3* b) {
    *out = Cross(*a, *b);
    return out;
}

// The zero test is exact, so a very short vector is still divided and comes out with unit length.
// A zero-length input gives the default vector instead of a division by zero, and the normalizing
// callers in this file rely on getting that rather than NaN.
Vector3* Vec3Normalize(Vector3* out, const Vector3* v) {
    const float len = v->Length();
    if (len == 0.0f)
        *out = Vector3();
    else
        *out = Vector3(v->x / len, v->y / len, v->z / len);
    return out;
}

// s is not clamped: 0 gives a, 0.5 the midpoint, and values outside 0..1 extrapolate along the
// same line. The new vector is built before it is stored, so out may be a or b.
Vector3* Vec3Lerp(Vector3* out, const Vector3* a, const Vector3* b, float s) {
    *out = Vector3(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z));
    return out;
}

// Works per component, so the result can mix both inputs: (1, 5, 0) and (3, 2, 0) give (1, 2, 0).
// ComputeBoundingBox passes the same vector as out and a, which works because the result is
// complete before it is stored.
Vector3* Vec3Minimize(Vector3* out, const Vector3* a, const Vector3* b) {
    *out = Vector3(a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y, a->z < b->z ? a->z : b->z);
    return out;
}

Vector3* Vec3Maximize(Vector3* out, const Vector3* a, const Vector3* b) {
    *out = Vector3(a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y, a->z > b->z ? a->z : b->z);
    return out;
}

// Extending v with w = 1 makes row 3 of the matrix, the translation, count once. The resulting w
// is kept for the caller, which a projection needs.
Vector4* Vec3Transform(Vector4* out, const Vector3* v, const Matrix4* m) {
    const Vector4 in(*v, 1.0f);
    return Vec4Transform(out, &in, m);
}

// Divides by the transformed w, which performs the perspective divide for a projection matrix. For
// an affine matrix w is 1 and the divide changes nothing. The caller must not pass a point whose w
// comes out as 0.
Vector3* Vec3TransformCoord(Vector3* out, const Vector3* v, const Matrix4* m) {
    Vector4 r;
    Vec3Transform(&r, v, m);
    *out = Vector3(r.x / r.w, r.y / r.w, r.z / r.w);
    return out;
}

// Uses the upper 3x3 part alone, so translation has no effect on a direction. The result is not
// normalized again. Surface normals stay perpendicular under non-uniform scaling only if the
// caller passes the inverse transpose of the matrix.
Vector3* Vec3TransformNormal(Vector3* out, const Vector3* v, const Matrix4* m) {
    const auto& a = m->m;
    const float x = v->x, y = v->y, z = v->z;
    *out = Vector3(x * a[0][0] + y * a[1][0] + z * a[2][0], x * a[0][1] + y * a[1][1] + z * a[2][1],
                   x * a[0][2] + y * a[1][2] + z * a[2][2]);
    return out;
}

// Treats v as a row vector: each output component is v times one column of the matrix. This
// convention decides the layout of all the matrix builders below, with translation in row 3 and
// combined matrices reading left to right.
Vector4* Vec4Transform(Vector4* out, const Vector4* v, const Matrix4* m) {
    const auto& a = m->m;
    // Copies of the input components, so that out may be the same vector as v.
    const float x = v->x, y = v->y, z = v->z, w = v->w;
    *out = Vector4(x * a[0][0] + y * a[1][0] + z * a[2][0] + w * a[3][0],
                   x * a[0][1] + y * a[1][1] + z * a[2][1] + w * a[3][1],
                   x * a[0][2] + y * a[1][2] + z * a[2][2] + w * a[3][2],
                   x * a[0][3] + y * a[1][3] + z * a[2][3] + w * a[3][3]);
    return out;
}

// --- Matrices --------------------------------------------------------------

Matrix4* MatrixIdentity(Matrix4* out) {
    *out = Matrix4::Identity;
    return out;
}

bool MatrixIsIdentity(const Matrix4* m) { return *m == Matrix4::Identity; }

// With row vectors the product applies a first and b second. Scaling by 2 times a translation by 5
// in x takes x = 1 to 7; the other order gives 12.
Matrix4* MatrixMultiply(Matrix4* out, const Matrix4* a, const Matrix4* b) {
    // The product is collected in a local because out may be a or b, whose elements are still read
    // until the last cell is done.
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

Matrix4* MatrixTranspose(Matrix4* out, const Matrix4* m) {
    // Needed for transposing in place: writing straight to out would overwrite elements whose
    // mirror cell has not been read yet.
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

namespace {

// Cofactor expansion in double: the adjugate (transposed cofactors) and the
// determinant of a 4×4 matrix.
double Adjugate(const Matrix4& src, double adj[16]) {
    // Working in double keeps more digits through the cancelling sums, and a product of up to four
    // finite floats cannot overflow there.
    double a[16];
    for (int i = 0; i < 16; ++i)
        a[i] = src.Data()[i];
    // Index i stands for row i / 4, column i % 4. The cofactor of row r, column c is stored at row
    // c, column r: adj[4] leaves out row 0 and column 1 of the source. The transposition is thus
    // already done, and dividing by the determinant yields the inverse.
    adj[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    adj[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    adj[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    adj[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    adj[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    adj[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    adj[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    adj[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    adj[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    adj[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    adj[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    adj[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    adj[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    adj[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    adj[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    adj[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expansion along row 0 of the source. Its four cofactors lie in the first column of adj, at
    // 0, 4, 8 and 12, because of the transposed storage.
    return a[0] * adj[0] + a[1] * adj[4] + a[2] * adj[8] + a[3] * adj[12];
}

}  // namespace

float MatrixDeterminant(const Matrix4* m) {
    double adj[16];
    return static_cast<float>(Adjugate(*m, adj));
}

// Returns null for a singular matrix and leaves out untouched. The result is built in a local, so
// out may be m.
Matrix4* MatrixInverse(Matrix4* out, float* determinant, const Matrix4* m) {
    double adj[16];
    const double det = Adjugate(*m, adj);
    // Written before the singularity test, so the caller gets the determinant on failure too.
    if (determinant)
        *determinant = static_cast<float>(det);
    // Tests the double, not the float handed to the caller. A uniform scaling by 1e-20 has
    // determinant 1e-60, which becomes 0 as a float, yet it inverts correctly to a scaling by
    // 1e20.
    if (det == 0.0 || !std::isfinite(det))
        return nullptr;
    const double inv = 1.0 / det;
    Matrix4 r;
    for (int i = 0; i < 16; ++i)
        r.Data()[i] = static_cast<float>(adj[i] * inv);
    *out = r;
    return out;
}

// The offsets go in row 3, where a row vector with w = 1 picks them up.
Matrix4* MatrixTranslation(Matrix4* out, float x, float y, float z) {
    *out = Matrix4::Identity;
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    return out;
}

Matrix4* MatrixScaling(Matrix4* out, float x, float y, float z) {
    *out = Matrix4::Identity;
    out->m[0][0] = x;
    out->m[1][1] = y;
    out->m[2][2] = z;
    return out;
}

// A positive angle turns +y towards +z: at 90 degrees row 1 becomes (0, 0, 1), the image of the y
// axis. Angles are in radians, as for the other rotations.
Matrix4* MatrixRotationX(Matrix4* out, float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    *out = Matrix4::Identity;
    out->m[1][1] = c;
    out->m[1][2] = s;
    out->m[2][1] = -s;
    out->m[2][2] = c;
    return out;
}

// The signs of s are swapped compared with X and Z because the cycle runs z to x: at 90 degrees +z
// goes to +x, and +x to -z.
Matrix4* MatrixRotationY(Matrix4* out, float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    *out = Matrix4::Identity;
    out->m[0][0] = c;
    out->m[0][2] = -s;
    out->m[2][0] = s;
    out->m[2][2] = c;
    return out;
}

// Turns +x towards +y for a positive angle, the same sense as Quaternion::FromYaw.
Matrix4* MatrixRotationZ(Matrix4* out, float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    *out = Matrix4::Identity;
    out->m[0][0] = c;
    out->m[0][1] = s;
    out->m[1][0] = -s;
    out->m[1][1] = c;
    return out;
}

// Axis-angle formula with the axis normalized first, so its length does not matter. For the axis
// (0, 0, 1) it reduces to the terms of MatrixRotationZ.
Matrix4* MatrixRotationAxis(Matrix4* out, const Vector3* axis, float angle) {
    Vector3 k;
    Vec3Normalize(&k, axis);
    const float s = std::sin(angle), c = std::cos(angle), t = 1.0f - c;
    // Only the 3x3 part is assigned below; the fourth row and column keep what a default Matrix4
    // holds.
    Matrix4 r;
    r.m[0][0] = t * k.x * k.x + c;
    r.m[0][1] = t * k.x * k.y + s * k.z;
    r.m[0][2] = t * k.x * k.z - s * k.y;
    r.m[1][0] = t * k.x * k.y - s * k.z;
    r.m[1][1] = t * k.y * k.y + c;
    r.m[1][2] = t * k.y * k.z + s * k.x;
    r.m[2][0] = t * k.x * k.z + s * k.y;
    r.m[2][1] = t * k.y * k.z - s * k.x;
    r.m[2][2] = t * k.z * k.z + c;
    *out = r;
    return out;
}

// Expects a unit quaternion; other lengths do not give a pure rotation. For (0, 0, 0.7071,
// 0.7071), 90 degrees about z, m[0][0] becomes 0 and m[0][1] becomes 1, so +x goes to +y as with
// MatrixRotationZ.
Matrix4* MatrixRotationQuaternion(Matrix4* out, const Quaternion* q) {
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    Matrix4 r;
    r.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    r.m[0][1] = 2.0f * (x * y + z * w);
    r.m[0][2] = 2.0f * (x * z - y * w);
    r.m[1][0] = 2.0f * (x * y - z * w);
    r.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    r.m[1][2] = 2.0f * (y * z + x * w);
    r.m[2][0] = 2.0f * (x * z + y * w);
    r.m[2][1] = 2.0f * (y * z - x * w);
    r.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    *out = r;
    return out;
}

namespace {

// Shared by both handed versions, which differ only in the sign of zaxisRaw. The camera axes stand
// in the columns, so multiplying a point yields its dot product with each axis, and the last row
// moves the eye to the origin. up need not be unit length or perpendicular to the view, but must
// not be parallel to it, or the cross product has no direction.
Matrix4* LookAt(Matrix4* out, const Vector3& eye, const Vector3& zaxisRaw, const Vector3& up) {
    Vector3 zaxis, xaxis, xraw;
    Vec3Normalize(&zaxis, &zaxisRaw);
    xraw = Cross(up, zaxis);
    Vec3Normalize(&xaxis, &xraw);
    // No normalizing needed: the cross product of two perpendicular unit vectors already has
    // length 1.
    const Vector3 yaxis = Cross(zaxis, xaxis);
    *out = Matrix4(xaxis.x, yaxis.x, zaxis.x, 0.0f,  //
                   xaxis.y, yaxis.y, zaxis.y, 0.0f,  //
                   xaxis.z, yaxis.z, zaxis.z, 0.0f,  //
                   -xaxis.Dot(eye), -yaxis.Dot(eye), -zaxis.Dot(eye), 1.0f);
    return out;
}

}  // namespace

Matrix4* MatrixLookAtLH(Matrix4* out, const Vector3* eye, const Vector3* at, const Vector3* up) {
    return LookAt(out, *eye, *at - *eye, *up);
}

// The z axis points from the target back to the eye, so the camera looks down -z.
Matrix4* MatrixLookAtRH(Matrix4* out, const Vector3* eye, const Vector3* at, const Vector3* up) {
    return LookAt(out, *eye, *eye - *at, *up);
}

// fovy is the full vertical angle in radians and aspect is width over height. The 1 in row 2
// copies view z into w for the later divide. With zn = 1 and zf = 101 the depth terms are 1.01 and
// -1.01, so z = 1 maps to 0 and z = 101 to 1. zn and zf must differ.
Matrix4* MatrixPerspectiveFovLH(Matrix4* out, float fovy, float aspect, float zn, float zf) {
    const float ys = 1.0f / std::tan(fovy / 2.0f);
    const float xs = ys / aspect;
    *out = Matrix4(xs, 0.0f, 0.0f, 0.0f,  //
                   0.0f, ys, 0.0f, 0.0f,  //
                   0.0f, 0.0f, zf / (zf - zn), 1.0f,  //
                   0.0f, 0.0f, -zn * zf / (zf - zn), 0.0f);
    return out;
}

// Visible points have negative view z, so row 2 puts -z into w to keep it positive. Depth still
// runs from 0 at z = -zn to 1 at z = -zf.
Matrix4* MatrixPerspectiveFovRH(Matrix4* out, float fovy, float aspect, float zn, float zf) {
    const float ys = 1.0f / std::tan(fovy / 2.0f);
    const float xs = ys / aspect;
    *out = Matrix4(xs, 0.0f, 0.0f, 0.0f,  //
                   0.0f, ys, 0.0f, 0.0f,  //
                   0.0f, 0.0f, zf / (zn - zf), -1.0f,  //
                   0.0f, 0.0f, zn * zf / (zn - zf), 0.0f);
    return out;
}

// w and h are the size of the view volume, not a half extent: x = w / 2 maps to 1. The output w
// stays 1, so depth is linear from 0 at zn to 1 at zf.
Matrix4* MatrixOrthoLH(Matrix4* out, float w, float h, float zn, float zf) {
    *out = Matrix4(2.0f / w, 0.0f, 0.0f, 0.0f,  //
                   0.0f, 2.0f / h, 0.0f, 0.0f,  //
                   0.0f, 0.0f, 1.0f / (zf - zn), 0.0f,  //
                   0.0f, 0.0f, zn / (zn - zf), 1.0f);
    return out;
}

// Differs from the left-handed version only in the sign of the z scale, so that z = -zn maps to
// depth 0 and z = -zf to 1.
Matrix4* MatrixOrthoRH(Matrix4* out, float w, float h, float zn, float zf) {
    *out = Matrix4(2.0f / w, 0.0f, 0.0f, 0.0f,  //
                   0.0f, 2.0f / h, 0.0f, 0.0f,  //
                   0.0f, 0.0f, 1.0f / (zn - zf), 0.0f,  //
                   0.0f, 0.0f, zn / (zn - zf), 1.0f);
    return out;
}

// --- Quaternions -----------------------------------------------------------

Quaternion* QuaternionIdentity(Quaternion* out) {
    *out = Quaternion::Identity;
    return out;
}

float QuaternionLength(const Quaternion* q) {
    return std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
}

float QuaternionDot(const Quaternion* a, const Quaternion* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

// A zero quaternion stays all zero; it does not turn into the identity, so a caller that needs a
// valid rotation has to check.
Quaternion* QuaternionNormalize(Quaternion* out, const Quaternion* q) {
    const float len = QuaternionLength(q);
    if (len == 0.0f)
        *out = Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
    else
        *out = Quaternion(q->x / len, q->y / len, q->z / len, q->w / len);
    return out;
}

Quaternion* QuaternionConjugate(Quaternion* out, const Quaternion* q) {
    *out = q->Conjugate();
    return out;
}

// The conjugate divided by the squared length, which for a unit quaternion is just the conjugate.
// (0, 0, 0, 2) gives (0, 0, 0, 0.5). Zero input gives zero.
Quaternion* QuaternionInverse(Quaternion* out, const Quaternion* q) {
    const float n = QuaternionDot(q, q);
    if (n == 0.0f)
        *out = Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
    else
        *out = Quaternion(-q->x / n, -q->y / n, -q->z / n, q->w / n);
    return out;
}

// In the usual Hamilton notation this is q2 * q1, so the rotation q1 is applied first and q2
// second. That matches the order of MatrixMultiply; swapping the operands changes the result.
Quaternion* QuaternionMultiply(Quaternion* out, const Quaternion* q1, const Quaternion* q2) {
    const float x1 = q1->x, y1 = q1->y, z1 = q1->z, w1 = q1->w;
    const float x2 = q2->x, y2 = q2->y, z2 = q2->z, w2 = q2->w;
    *out = Quaternion(w2 * x1 + x2 * w1 + y2 * z1 - z2 * y1,  //
                      w2 * y1 - x2 * z1 + y2 * w1 + z2 * x1,  //
                      w2 * z1 + x2 * y1 - y2 * x1 + z2 * w1,  //
                      w2 * w1 - x2 * x1 - y2 * y1 - z2 * z1);
    return out;
}

Quaternion* QuaternionRotationAxis(Quaternion* out, const Vector3* axis, float angle) {
    Vector3 k;
    Vec3Normalize(&k, axis);
    // A quaternion holds the half angle, as it acts on both sides of the vector it rotates: 90
    // degrees about z is (0, 0, 0.7071, 0.7071).
    const float s = std::sin(angle / 2.0f), c = std::cos(angle / 2.0f);
    *out = Quaternion(k.x * s, k.y * s, k.z * s, c);
    return out;
}

// Reads the 3x3 part only, which must be a pure rotation without scale. Each branch solves for one
// component from the diagonal and gets the others by dividing by four times that component, so the
// branches exist to keep the divisor large.
Quaternion* QuaternionRotationMatrix(Quaternion* out, const Matrix4* mat) {
    const auto& m = mat->m;
    const float trace = m[0][0] + m[1][1] + m[2][2] + 1.0f;
    Quaternion q;
    // For a rotation the sum including the added 1 equals 4w², so this branch means |w| is above
    // 0.5. Otherwise the largest of x, y and z is at least 0.5, and s is at least 2 apart from
    // rounding.
    if (trace > 1.0f) {
        const float s = 2.0f * std::sqrt(trace);
        q = Quaternion((m[1][2] - m[2][1]) / s, (m[2][0] - m[0][2]) / s, (m[0][1] - m[1][0]) / s,
                       0.25f * s);
    } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        // Here s is 4x. For 180 degrees about x the diagonal is 1, -1, -1, so s = 4, x = 1 and w =
        // 0, a case where dividing by w would fail.
        const float s = 2.0f * std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
        q = Quaternion(0.25f * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s,
                       (m[1][2] - m[2][1]) / s);
    } else if (m[1][1] >= m[2][2]) {
        const float s = 2.0f * std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]);
        q = Quaternion((m[0][1] + m[1][0]) / s, 0.25f * s, (m[1][2] + m[2][1]) / s,
                       (m[2][0] - m[0][2]) / s);
    } else {
        const float s = 2.0f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
        q = Quaternion((m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25f * s,
                       (m[0][1] - m[1][0]) / s);
    }
    *out = q;
    return out;
}

// Both outputs are optional. The axis is the raw vector part, whose length is the sine of half the
// angle, so it is not unit length and is zero for no rotation.
void QuaternionToAxisAngle(const Quaternion* q, Vector3* axis, float* angle) {
    if (axis)
        *axis = Vector3(q->x, q->y, q->z);
    if (angle) {
        // Rounding can leave w slightly beyond 1, for which acos would return NaN.
        const float w = q->w > 1.0f ? 1.0f : (q->w < -1.0f ? -1.0f : q->w);
        *angle = 2.0f * std::acos(w);
    }
}

// --- Planes ----------------------------------------------------------------

Plane3* PlaneNormalize(Plane3* out, const Plane3* p) {
    // The length is that of the normal alone, but d is divided by it too, so the plane stays where
    // it is: (0, 0, 2, -6) becomes (0, 0, 1, -3), both z = 3.
    const float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    if (len == 0.0f)
        *out = Plane3();
    else
        *out = Plane3(p->a / len, p->b / len, p->c / len, p->d / len);
    return out;
}

Plane3* PlaneFromPointNormal(Plane3* out, const Vector3* point, const Vector3* normal) {
    *out = Plane3::FromPointNormal(*point, *normal);
    return out;
}

Plane3* PlaneFromPoints(Plane3* out, const Vector3* p0, const Vector3* p1, const Vector3* p2) {
    // The order of the points picks the side the normal faces: (0,0,0), (1,0,0), (0,1,0) gives +z,
    // and swapping the last two gives -z. Points on one line have no usable normal.
    const Vector3 raw = Cross(*p1 - *p0, *p2 - *p0);
    Vector3 n;
    Vec3Normalize(&n, &raw);
    *out = Plane3(n, -n.Dot(*p0));
    return out;
}

// Multiplies the four coefficients as a row vector. To carry a plane along with points moved by a
// matrix, the caller must pass the inverse transpose of that matrix. The result is not normalized.
Plane3* PlaneTransform(Plane3* out, const Plane3* p, const Matrix4* m) {
    const Vector4 v(p->a, p->b, p->c, p->d);
    Vector4 r;
    Vec4Transform(&r, &v, m);
    *out = Plane3(r.x, r.y, r.z, r.w);
    return out;
}

// Treats p1 and p2 as two points on an endless line, so the hit may lie outside the segment. For
// the plane z = 3 and points at z = 1 and z = 2, t is 2.
Vector3* PlaneIntersectLine(Vector3* out, const Plane3* p, const Vector3* p1, const Vector3* p2) {
    const Vector3 dir = *p2 - *p1;
    const float dot = p->DotNormal(dir);
    // The line is parallel to the plane or lies in it; null is returned and out is left as it was.
    if (dot == 0.0f)
        return nullptr;
    const float t = -p->DotCoord(*p1) / dot;
    *out = Vector3(p1->x + t * dir.x, p1->y + t * dir.y, p1->z + t * dir.z);
    return out;
}

// --- Intersections and bounds ---------------------------------------------

bool IntersectTri(const Vector3* p0, const Vector3* p1, const Vector3* p2, const Vector3* pos,
                  const Vector3* dir, float* u, float* v, float* dist) {
    // Möller-Trumbore, solving pos + t dir = p0 + u e1 + v e2.
    const Vector3 e1 = *p1 - *p0;
    const Vector3 e2 = *p2 - *p0;
    const Vector3 pv = Cross(*dir, e2);
    const float det = e1.Dot(pv);
    // A zero determinant means the ray is parallel to the triangle's plane or the triangle has no
    // area. Either sign passes, so hits count from both sides.
    if (det == 0.0f || !std::isfinite(det))
        return false;
    const float inv = 1.0f / det;
    const Vector3 tv = *pos - *p0;
    const float uu = tv.Dot(pv) * inv;
    // Written as a negated comparison so that NaN is rejected too; the later tests do the same.
    if (!(uu >= 0.0f))
        return false;
    const Vector3 qv = Cross(tv, e1);
    const float vv = dir->Dot(qv) * inv;
    // No separate upper limit on u is needed: with v at least 0, u + v <= 1 covers it.
    if (!(vv >= 0.0f) || !(uu + vv <= 1.0f))
        return false;
    const float t = e2.Dot(qv) * inv;
    // Rejects hits behind pos. t counts in lengths of dir, so it is a distance only when dir has
    // unit length.
    if (!(t >= 0.0f))
        return false;
    // Outputs are optional and written only on a hit. u weighs p1 and v weighs p2, leaving 1 - u -
    // v for p0.
    if (u)
        *u = uu;
    if (v)
        *v = vv;
    if (dist)
        *dist = t;
    return true;
}

bool ComputeBoundingBox(const Vector3* first, uint32_t count, uint32_t stride, Vector3* min,
                        Vector3* max) {
    // No points means no box: min and max stay unwritten.
    if (!first || count == 0)
        return false;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(first);
    Vector3 p;
    // Copying the bytes avoids any alignment demand on positions inside packed vertices. The first
    // point seeds both corners, so no artificial start value can end up in the box.
    std::memcpy(&p, bytes, sizeof p);
    Vector3 lo = p, hi = p;
    for (uint32_t i = 1; i < count; ++i) {
        // stride is in bytes. Widening before the multiplication keeps large offsets from wrapping
        // at 32 bits where size_t is 64 bits wide.
        std::memcpy(&p, bytes + static_cast<size_t>(i) * stride, sizeof p);
        Vec3Minimize(&lo, &lo, &p);
        Vec3Maximize(&hi, &hi, &p);
    }
    *min = lo;
    *max = hi;
    return true;
}

// --- Matrix4 members -------------------------------------------------------

Matrix4 Matrix4::operator*(const Matrix4& b) const {
    Matrix4 r;
    MatrixMultiply(&r, this, &b);
    return r;
}

// Exact comparison without tolerance: a matrix that is identity except for rounding does not pass
// MatrixIsIdentity, and one holding NaN is not even equal to itself.
bool Matrix4::operator==(const Matrix4& o) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != o.m[i][j])
                return false;
    return true;
}

// A singular matrix yields the identity, which looks like a valid result, so callers that must
// tell the difference have to pass ok.
Matrix4 Matrix4::Inverse(bool* ok) const {
    Matrix4 r;
    const bool done = MatrixInverse(&r, nullptr, this) != nullptr;
    if (ok)
        *ok = done;
    return done ? r : Matrix4::Identity;
}

Matrix4 Matrix4::Transposed() const {
    Matrix4 r;
    MatrixTranspose(&r, this);
    return r;
}

// Drops w without dividing, unlike TransformCoord. The two agree for affine matrices, but a
// projection needs TransformCoord.
Vector3 Matrix4::TransformPoint(const Vector3& p) const {
    Vector4 r;
    Vec3Transform(&r, &p, this);
    return r.XYZ();
}

Vector3 Matrix4::TransformCoord(const Vector3& p) const {
    Vector3 r;
    Vec3TransformCoord(&r, &p, this);
    return r;
}

Vector3 Matrix4::TransformNormal(const Vector3& v) const {
    Vector3 r;
    Vec3TransformNormal(&r, &v, this);
    return r;
}

Matrix4 Matrix4::FromEuler(float yaw, float pitch, float roll) {
    // Going through the quaternion keeps the angle order in a single place, Quaternion::FromEuler.
    const Quaternion q = Quaternion::FromEuler(yaw, pitch, roll);
    Matrix4 r;
    MatrixRotationQuaternion(&r, &q);
    return r;
}

Matrix4 Matrix4::FromQuaternion(const Quaternion& q) {
    Matrix4 r;
    MatrixRotationQuaternion(&r, &q);
    return r;
}

Matrix4 Matrix4::Translation(float x, float y, float z) {
    Matrix4 r;
    MatrixTranslation(&r, x, y, z);
    return r;
}

Matrix4 Matrix4::Scaling(float x, float y, float z) {
    Matrix4 r;
    MatrixScaling(&r, x, y, z);
    return r;
}

Matrix4 Matrix4::RotationX(float angle) {
    Matrix4 r;
    MatrixRotationX(&r, angle);
    return r;
}

Matrix4 Matrix4::RotationY(float angle) {
    Matrix4 r;
    MatrixRotationY(&r, angle);
    return r;
}

Matrix4 Matrix4::RotationZ(float angle) {
    Matrix4 r;
    MatrixRotationZ(&r, angle);
    return r;
}

// --- Quaternion members ----------------------------------------------------

Quaternion Quaternion::operator*(const Quaternion& b) const {
    Quaternion r;
    QuaternionMultiply(&r, this, &b);
    return r;
}

float Quaternion::Length() const { return QuaternionLength(this); }

Quaternion Quaternion::Normalized() const {
    Quaternion r;
    QuaternionNormalize(&r, this);
    return r;
}

Vector3 Quaternion::Rotate(const Vector3& v) const {
    const Quaternion conj = Conjugate();
    // The w of 1 does not disturb the result: a scalar part stays purely in w through the two
    // products, and only x, y and z are returned.
    const Quaternion vq(v.x, v.y, v.z, 1.0f);
    Quaternion t, r;
    // QuaternionMultiply reverses the Hamilton order, so starting with the conjugate gives q * v *
    // conj(q). A quaternion that is not unit length also scales v by its squared length.
    QuaternionMultiply(&t, &conj, &vq);
    QuaternionMultiply(&r, &t, this);
    return {r.x, r.y, r.z};
}

// A turn about z. Angle 0 returns the identity directly, without the sine and cosine call.
Quaternion Quaternion::FromYaw(float angle) {
    if (angle == 0.0f)
        return Quaternion(Vector4::UnitW);
    float s = 0.0f, c = 0.0f;
    FastMath::SinCos(&s, &c, angle / 2.0f);
    return {0.0f, 0.0f, s, c};
}

// Roll turns about x, pitch about y and yaw about z, applied in that order about fixed axes. With
// operator* this equals roll * pitch * yaw.
Quaternion Quaternion::FromEuler(float yaw, float pitch, float roll) {
    // Sine and cosine of each half angle together (as one x87 fsincos would):
    // computed in double and rounded to float.
    const double hy = static_cast<double>(yaw) * 0.5;
    const double hp = static_cast<double>(pitch) * 0.5;
    const double hr = static_cast<double>(roll) * 0.5;
    const float sy = static_cast<float>(std::sin(hy)), cy = static_cast<float>(std::cos(hy));
    const float sp = static_cast<float>(std::sin(hp)), cp = static_cast<float>(std::cos(hp));
    const float sr = static_cast<float>(std::sin(hr)), cr = static_cast<float>(std::cos(hr));
    return {sr * cp * cy - cr * sp * sy,  //
            cr * sp * cy + sr * cp * sy,  //
            cr * cp * sy - sr * sp * cy,  //
            cr * cp * cy + sr * sp * sy};
}

Quaternion Quaternion::FromAxisAngle(const Vector3& axis, float angle) {
    Quaternion r;
    QuaternionRotationAxis(&r, &axis, angle);
    return r;
}

Quaternion Quaternion::FromMatrix(const Matrix4& m) {
    Quaternion r;
    QuaternionRotationMatrix(&r, &m);
    return r;
}

Vector3 Quaternion::ToEuler() const {
    // For a unit quaternion e is half the sine of the pitch, so it reaches 0.5 at 90 degrees. This
    // limit lies about 0.05 degrees short of that.
    constexpr float kLimit = 0.4999997913837433f;  // the float 0.4999998
    constexpr float kHalfPi = 1.5707963705062866f;
    const float e = y * w - x * z;
    // Looking straight along the pole, yaw and roll turn about the same line and only their
    // difference can be recovered. Roll is set to 0 and yaw takes it all.
    if (e > kLimit)
        return {2.0f * std::atan2(z, w), kHalfPi, 0.0f};
    if (e < -kLimit)
        return {-2.0f * std::atan2(z, w), -kHalfPi, 0.0f};
    const float yaw = std::atan2(2.0f * (x * y + z * w), 1.0f - 2.0f * (z * z + y * y));
    // The limit tests above keep 2e within -1..1 for asin.
    const float pitch = std::asin(2.0f * e);
    const float roll = std::atan2(2.0f * (x * w + y * z), 1.0f - 2.0f * (y * y + x * x));
    return {yaw, pitch, roll};
}

// --- Heading ---------------------------------------------------------------

float HeadingDegrees(float x, float y) {
    // Avoids the division by zero below. The zero vector also lands here and gives 180.
    if (y == 0.0f)
        return x > 0.0f ? 0.0f : 180.0f;
    // Degrees counterclockwise from +x. atan covers only half a turn, so the sign of y picks the
    // half: (1, 1) gives 90 - 45 = 45 and (-1, -1) gives 270 - 45 = 225.
    double h = (y > 0.0f ? 90.0 : 270.0) -
               std::atan(static_cast<double>(x) / static_cast<double>(y)) * 57.29577951308232;
    while (h < 0.0)
        h += 360.0;
    // With y just below 0 and a large positive x, atan reaches -90 and h becomes 360, which is
    // brought back to 0.
    while (h >= 360.0)
        h -= 360.0;
    return static_cast<float>(h);
}

float HeadingDegrees(const Vector2& v) { return HeadingDegrees(v.x, v.y); }
