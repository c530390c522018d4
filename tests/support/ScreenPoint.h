#pragma once
// Where a world point lands in a picture drawn with a view-projection matrix
// (row vectors, the D3DX layout): pixel column and row, row 0 at the top.

#include "Engine/math/Matrix.h"
#include "Engine/math/Vector.h"

namespace testsupport {

// False behind the eye; x and y may then lie outside the picture too.
inline bool ProjectToPixel(const Matrix4& viewProjection, const Vector3& p, int width, int height, int& x, int& y) {
    const float* m = viewProjection.Data();
    const float cx = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    const float cy = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    const float cw = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    if (cw <= 0.0f)
        return false;
    x = int((cx / cw * 0.5f + 0.5f) * float(width));
    y = int((0.5f - cy / cw * 0.5f) * float(height));
    return true;
}

}  // namespace testsupport
