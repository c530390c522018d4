#pragma once
// The engine's own equivalents of the D3DX 9 math functions the engine
// calls. They keep the D3DX argument order and pointer style so that code
// written against D3DX reads the same: the output comes first, may alias any
// input, and is returned (null where D3DX returns null on failure).
// Conventions of D3DX: row vectors (p × M), translation in the fourth row,
// M1 × M2 applies M1 first.
//
//   D3DX name                     here
//   D3DXVec3Length/LengthSq/Dot   Vec3Length, Vec3LengthSq, Vec3Dot
//   D3DXVec3Cross                 Vec3Cross
//   D3DXVec3Normalize             Vec3Normalize (zero stays zero)
//   D3DXVec3Lerp/Minimize/Maximize Vec3Lerp, Vec3Minimize, Vec3Maximize
//   D3DXVec3Transform             Vec3Transform   ((v, 1) × M as a Vector4)
//   D3DXVec3TransformCoord        Vec3TransformCoord ((v, 1) × M, ÷ w)
//   D3DXVec3TransformNormal       Vec3TransformNormal ((v, 0) × M)
//   D3DXVec4Transform             Vec4Transform
//   D3DXMatrixIdentity            MatrixIdentity
//   D3DXMatrixMultiply            MatrixMultiply
//   D3DXMatrixTranspose           MatrixTranspose
//   D3DXMatrixDeterminant         MatrixDeterminant
//   D3DXMatrixInverse             MatrixInverse (null, out untouched, when singular)
//   D3DXMatrixTranslation/Scaling MatrixTranslation, MatrixScaling
//   D3DXMatrixRotationX/Y/Z       MatrixRotationX, MatrixRotationY, MatrixRotationZ
//   D3DXMatrixRotationAxis        MatrixRotationAxis
//   D3DXMatrixRotationQuaternion  MatrixRotationQuaternion
//   D3DXMatrixLookAtLH/RH         MatrixLookAtLH, MatrixLookAtRH
//   D3DXMatrixPerspectiveFovLH/RH MatrixPerspectiveFovLH, MatrixPerspectiveFovRH
//   D3DXMatrixOrthoLH/RH          MatrixOrthoLH, MatrixOrthoRH
//   D3DXQuaternionIdentity        QuaternionIdentity
//   D3DXQuaternionLength/Dot      QuaternionLength, QuaternionDot
//   D3DXQuaternionNormalize       QuaternionNormalize
//   D3DXQuaternionConjugate       QuaternionConjugate
//   D3DXQuaternionInverse         QuaternionInverse
//   D3DXQuaternionMultiply        QuaternionMultiply
//   D3DXQuaternionRotationAxis    QuaternionRotationAxis
//   D3DXQuaternionRotationMatrix  QuaternionRotationMatrix
//   D3DXQuaternionToAxisAngle     QuaternionToAxisAngle
//   D3DXPlaneDot/DotCoord/DotNormal PlaneDot, PlaneDotCoord, PlaneDotNormal
//   D3DXPlaneNormalize            PlaneNormalize
//   D3DXPlaneFromPointNormal      PlaneFromPointNormal
//   D3DXPlaneFromPoints           PlaneFromPoints
//   D3DXPlaneTransform            PlaneTransform
//   D3DXPlaneIntersectLine        PlaneIntersectLine
//   D3DXIntersectTri              IntersectTri
//   D3DXComputeBoundingBox        ComputeBoundingBox

#include <cstdint>

#include "Engine/math/Matrix.h"
#include "Engine/math/Plane.h"
#include "Engine/math/Quaternion.h"
#include "Engine/math/Vector.h"

// --- Vectors ---------------------------------------------------------------

inline float Vec3Length(const Vector3* v) { return v->Length(); }
inline float Vec3LengthSq(const Vector3* v) { return v->LengthSq(); }
inline float Vec3Dot(const Vector3* a, const Vector3* b) { return a->Dot(*b); }
Vector3* Vec3Cross(Vector3* out, const Vector3* a, const Vector3* b);
// The unit vector of v's direction; the zero vector gives the zero vector.
Vector3* Vec3Normalize(Vector3* out, const Vector3* v);
// a + s (b − a).
Vector3* Vec3Lerp(Vector3* out, const Vector3* a, const Vector3* b, float s);
// Per-component minimum or maximum.
Vector3* Vec3Minimize(Vector3* out, const Vector3* a, const Vector3* b);
Vector3* Vec3Maximize(Vector3* out, const Vector3* a, const Vector3* b);
// (v, 1) × m as a 4-vector.
Vector4* Vec3Transform(Vector4* out, const Vector3* v, const Matrix4* m);
// (v, 1) × m divided by the resulting w (w = 0 gives infinities as D3DX).
Vector3* Vec3TransformCoord(Vector3* out, const Vector3* v, const Matrix4* m);
// (v, 0) × m: a direction, the translation ignored.
Vector3* Vec3TransformNormal(Vector3* out, const Vector3* v, const Matrix4* m);
// v × m.
Vector4* Vec4Transform(Vector4* out, const Vector4* v, const Matrix4* m);

// --- Matrices --------------------------------------------------------------

Matrix4* MatrixIdentity(Matrix4* out);
bool MatrixIsIdentity(const Matrix4* m);
// a × b: the transform a followed by b.
Matrix4* MatrixMultiply(Matrix4* out, const Matrix4* a, const Matrix4* b);
Matrix4* MatrixTranspose(Matrix4* out, const Matrix4* m);
float MatrixDeterminant(const Matrix4* m);
// The inverse of m; the determinant goes to determinant when that is not
// null. A determinant of exactly 0 gives null and leaves out unchanged.
Matrix4* MatrixInverse(Matrix4* out, float* determinant, const Matrix4* m);
Matrix4* MatrixTranslation(Matrix4* out, float x, float y, float z);
Matrix4* MatrixScaling(Matrix4* out, float x, float y, float z);
// Rotations by angle (radians), right-hand rule, for row vectors: the
// rotation about z maps (1, 0, 0) to (cos a, sin a, 0).
Matrix4* MatrixRotationX(Matrix4* out, float angle);
Matrix4* MatrixRotationY(Matrix4* out, float angle);
Matrix4* MatrixRotationZ(Matrix4* out, float angle);
// About an axis through the origin (normalised first):
// v' = v cos a + (k × v) sin a + k (k · v)(1 − cos a).
Matrix4* MatrixRotationAxis(Matrix4* out, const Vector3* axis, float angle);
// The rotation matrix of a unit quaternion:
//   1 − 2(y² + z²)   2(xy + zw)       2(xz − yw)
//   2(xy − zw)       1 − 2(x² + z²)   2(yz + xw)
//   2(xz + yw)       2(yz − xw)       1 − 2(x² + y²)
Matrix4* MatrixRotationQuaternion(Matrix4* out, const Quaternion* q);
// View matrices. zaxis = normalize(at − eye) (LH) or normalize(eye − at)
// (RH); xaxis = normalize(up × zaxis); yaxis = zaxis × xaxis; rows
// (xaxis.x, yaxis.x, zaxis.x, 0), (xaxis.y, yaxis.y, zaxis.y, 0),
// (xaxis.z, yaxis.z, zaxis.z, 0), (−xaxis·eye, −yaxis·eye, −zaxis·eye, 1).
Matrix4* MatrixLookAtLH(Matrix4* out, const Vector3* eye, const Vector3* at, const Vector3* up);
Matrix4* MatrixLookAtRH(Matrix4* out, const Vector3* eye, const Vector3* at, const Vector3* up);
// Perspective projections: ys = cot(fovy / 2), xs = ys / aspect;
// LH rows (xs,0,0,0), (0,ys,0,0), (0,0,zf/(zf−zn),1), (0,0,−zn·zf/(zf−zn),0);
// RH rows (xs,0,0,0), (0,ys,0,0), (0,0,zf/(zn−zf),−1), (0,0,zn·zf/(zn−zf),0).
Matrix4* MatrixPerspectiveFovLH(Matrix4* out, float fovy, float aspect, float zn, float zf);
Matrix4* MatrixPerspectiveFovRH(Matrix4* out, float fovy, float aspect, float zn, float zf);
// Orthographic projections of a w × h view volume.
Matrix4* MatrixOrthoLH(Matrix4* out, float w, float h, float zn, float zf);
Matrix4* MatrixOrthoRH(Matrix4* out, float w, float h, float zn, float zf);

// --- Quaternions -----------------------------------------------------------

Quaternion* QuaternionIdentity(Quaternion* out);
float QuaternionLength(const Quaternion* q);
float QuaternionDot(const Quaternion* a, const Quaternion* b);
// q / |q|; the zero quaternion gives zero.
Quaternion* QuaternionNormalize(Quaternion* out, const Quaternion* q);
Quaternion* QuaternionConjugate(Quaternion* out, const Quaternion* q);
// conjugate / |q|²; the zero quaternion gives zero.
Quaternion* QuaternionInverse(Quaternion* out, const Quaternion* q);
// The rotation q1 followed by q2 (the Hamilton product q2·q1):
//   x = w2 x1 + x2 w1 + y2 z1 − z2 y1
//   y = w2 y1 − x2 z1 + y2 w1 + z2 x1
//   z = w2 z1 + x2 y1 − y2 x1 + z2 w1
//   w = w2 w1 − x2 x1 − y2 y1 − z2 z1
Quaternion* QuaternionMultiply(Quaternion* out, const Quaternion* q1, const Quaternion* q2);
// (sin(a/2) k, cos(a/2)) with k the normalised axis.
Quaternion* QuaternionRotationAxis(Quaternion* out, const Vector3* axis, float angle);
// The quaternion of the rotation in the upper 3×3 of m.
Quaternion* QuaternionRotationMatrix(Quaternion* out, const Matrix4* m);
// As D3DX: axis = (x, y, z) of q, not normalised; angle = 2 acos(w).
void QuaternionToAxisAngle(const Quaternion* q, Vector3* axis, float* angle);

// --- Planes ----------------------------------------------------------------

inline float PlaneDot(const Plane3* p, const Vector4* v) {
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w;
}
inline float PlaneDotCoord(const Plane3* p, const Vector3* v) { return p->DotCoord(*v); }
inline float PlaneDotNormal(const Plane3* p, const Vector3* v) { return p->DotNormal(*v); }
// Divides a, b, c, d by the normal's length; a zero normal gives zero.
Plane3* PlaneNormalize(Plane3* out, const Plane3* p);
// (normal, −point · normal).
Plane3* PlaneFromPointNormal(Plane3* out, const Vector3* point, const Vector3* normal);
// Normal (p1 − p0) × (p2 − p0) normalised, d = −(n · p0).
Plane3* PlaneFromPoints(Plane3* out, const Vector3* p0, const Vector3* p1, const Vector3* p2);
// (a, b, c, d) × m as a 4-vector; pass the inverse transpose of a point
// transform to move the plane by that transform.
Plane3* PlaneTransform(Plane3* out, const Plane3* p, const Matrix4* m);
// The point where the line through p1 and p2 (the whole line, not only the
// segment) meets the plane; null, out untouched, when the line is parallel
// to the plane (n · (p2 − p1) = 0).
Vector3* PlaneIntersectLine(Vector3* out, const Plane3* p, const Vector3* p1, const Vector3* p2);

// --- Intersections and bounds ---------------------------------------------

// Ray (pos, dir) against the triangle p0, p1, p2, both faces: true when the
// ray meets it at u ≥ 0, v ≥ 0, u + v ≤ 1 (edges included) and a parameter
// t ≥ 0; the hit point is p0 + u (p1 − p0) + v (p2 − p0) = pos + t dir.
// u, v and dist (t) are written on a hit when not null. A ray parallel to
// the triangle's plane misses.
bool IntersectTri(const Vector3* p0, const Vector3* p1, const Vector3* p2, const Vector3* pos,
                  const Vector3* dir, float* u, float* v, float* dist);
// The box of count positions, the first at first and each stride bytes
// after the previous; false (outputs untouched) for no positions.
bool ComputeBoundingBox(const Vector3* first, uint32_t count, uint32_t stride, Vector3* min,
                        Vector3* max);
