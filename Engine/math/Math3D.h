#pragma once
// The float 3D value types and their operations in one include.

#include "Engine/math/Box.h"
#include "Engine/math/FastMath.h"
#include "Engine/math/Frustum.h"
#include "Engine/math/MathFuncs.h"
#include "Engine/math/Matrix.h"
#include "Engine/math/Plane.h"
#include "Engine/math/Quaternion.h"
#include "Engine/math/Vector.h"
