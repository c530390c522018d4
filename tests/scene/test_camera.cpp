#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Engine/math/MathFuncs.h"
#include "Engine/scene/Camera.h"

namespace {

// A camera whose check is whatever the test installs (accept by default).
class TestCamera : public CCamera {
public:
    bool AcceptEyeTarget(Vector3& eye, Vector3& target) override {
        ++proposals;
        return check ? check(eye, target) : true;
    }
    void OnReject() override { ++rejects; }

    std::function<bool(Vector3&, Vector3&)> check;
    int proposals = 0;
    int rejects = 0;
};

void ExpectNear(const Vector3& a, const Vector3& b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The eye a view matrix was built from.
Vector3 EyeOfView(const Matrix4& view) { return view.Inverse().GetTranslation(); }

TEST(Camera, FreshCameraHasTheInitialValues) {
    TestCamera cam;
    EXPECT_EQ(cam.mEye, Vector3(0, 0, 0));
    EXPECT_EQ(cam.mTarget, Vector3(0, 100, 0));
    EXPECT_EQ(cam.mDirection, Vector3(0, 1, 0));
    EXPECT_EQ(cam.mUp, Vector3(0, 0, 1));
    EXPECT_EQ(cam.mRight, Vector3(1, 0, 0));
    EXPECT_FLOAT_EQ(cam.mFov, 0.7853982f);
    EXPECT_FLOAT_EQ(cam.mAspect, 1.3333334f);
    EXPECT_EQ(cam.mNear, 2.0f);
    EXPECT_EQ(cam.mFar, 1500.0f);
    EXPECT_EQ(cam.mCullDistance, 600.0f);
    EXPECT_EQ(cam.mMode, 1);
    EXPECT_TRUE(MatrixIsIdentity(&cam.mView));
    EXPECT_TRUE(MatrixIsIdentity(&cam.mProjection));
    EXPECT_TRUE(MatrixIsIdentity(&cam.mViewProjection));
    EXPECT_EQ(cam.mBounds.min, Vector3());
    EXPECT_EQ(cam.mBounds.max, Vector3());
}

// One row per way of proposing a change: what the check does to the pair and
// what must end up stored.
struct ProposalCase {
    const char* name;
    std::function<void(TestCamera&)> act;
    std::function<bool(Vector3&, Vector3&)> check;
    Vector3 eye, target;
    int rejects;
};

TEST(Camera, ProposalsStoreWhatTheCheckAccepts) {
    const Vector3 e0(10, 20, 30), t0(10, 120, 30);
    const ProposalCase cases[] = {
        {"SetEyeTarget accepted as changed", [](TestCamera& c) { c.SetEyeTarget({1, 2, 3}, {4, 5, 6}); },
         [](Vector3& e, Vector3& t) { e.z = 50; t.z = 60; return true; }, {1, 2, 50}, {4, 5, 60}, 0},
        {"SetEyeTarget refused", [](TestCamera& c) { c.SetEyeTarget({1, 2, 3}, {4, 5, 6}); },
         [](Vector3&, Vector3&) { return false; }, e0, t0, 1},
        {"SetEye whose check moves the target stores only the eye",
         [](TestCamera& c) { c.SetEye({0, 0, 40}); },
         [](Vector3& e, Vector3& t) { e.z += 1; t = {99, 99, 99}; return true; }, {0, 0, 41}, t0, 0},
        {"SetTarget whose check moves the eye stores only the target",
         [](TestCamera& c) { c.SetTarget({5, 5, 5}); },
         [](Vector3& e, Vector3&) { e = {99, 99, 99}; return true; }, e0, {5, 5, 5}, 0},
        {"MoveEyeTo shifts the target along", [](TestCamera& c) { c.MoveEyeTo({0, 0, 0}); }, nullptr,
         {0, 0, 0}, {0, 100, 0}, 0},
        {"MoveTargetTo shifts the eye along", [](TestCamera& c) { c.MoveTargetTo({10, 20, 30}); }, nullptr,
         {10, -80, 30}, {10, 20, 30}, 0},
        {"Dolly moves both along the direction", [](TestCamera& c) { c.Dolly(5); }, nullptr, {10, 25, 30},
         {10, 125, 30}, 0},
    };
    for (const ProposalCase& pc : cases) {
        SCOPED_TRACE(pc.name);
        TestCamera cam;
        cam.SetEyeTarget(e0, t0);
        cam.Update(Vector3());
        cam.check = pc.check;
        pc.act(cam);
        ExpectNear(cam.mEye, pc.eye);
        ExpectNear(cam.mTarget, pc.target);
        EXPECT_EQ(cam.rejects, pc.rejects);
    }
}

TEST(Camera, UpdateWithOffsetMovesOnlyTheView) {
    TestCamera cam;
    cam.SetProjection(0.8f, 1.5f, 1.0f, 2500.0f);
    cam.SetEyeTarget({100, 100, 50}, {150, 100, 0});
    const Vector3 offset(0, 0, 7);
    cam.Update(offset);
    ExpectNear(EyeOfView(cam.mView), {100, 100, 57});
    EXPECT_EQ(cam.mEye, Vector3(100, 100, 50));
    EXPECT_EQ(cam.mTarget, Vector3(150, 100, 0));
    ExpectNear(cam.mDirection, Vector3(50, 0, -50).Normalized());
    // The frustum's own eye is the offset one; the bounds take the plain eye.
    ExpectNear(cam.mFrustum.GetEye(), {100, 100, 57});
    EXPECT_LE(cam.mBounds.min.z, 50.0f);
    // Looking along +x with up z: right is -y, up leans towards +x.
    ExpectNear(cam.mRight, {0, -1, 0});
    EXPECT_NEAR(cam.mUp.Dot(cam.mDirection), 0.0f, 1e-5f);
    EXPECT_GT(cam.mUp.z, 0.0f);
    // view x projection.
    const Matrix4 vp = cam.mView * cam.mProjection;
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(cam.mViewProjection.Data()[i], vp.Data()[i]);
}

TEST(Camera, FrustumEndsAtTheCullingDistance) {
    TestCamera cam;
    cam.SetCullingDistance(1000.0f);
    cam.SetProjection(0.7853982f, 4.0f / 3.0f, 1.0f, 2500.0f);
    cam.SetEyeTarget({0, 0, 0}, {0, 100, 0});
    cam.Update(Vector3());
    EXPECT_FLOAT_EQ(cam.mFrustum.GetFar(), 1000.0f);
    // The far corners lie 1000 along the view.
    EXPECT_NEAR(cam.mFrustum.GetCorner(kFarTopRight).y, 1000.0f, 0.01f);
    EXPECT_NEAR(cam.mBounds.max.y, 1000.0f, 0.01f);
    // The projection still ends at far: a point at 2000 lies inside the depth range.
    const Vector3 p = cam.mViewProjection.TransformCoord({0, 2000, 0});
    EXPECT_GT(p.z, 0.0f);
    EXPECT_LT(p.z, 1.0f);
}

TEST(Camera, MoveOnASteepViewStaysHorizontal) {
    TestCamera cam;
    cam.SetEyeTarget({0, 0, 300}, {0, 1, 0});  // nearly straight down, heading +y
    cam.Update(Vector3());
    cam.Move(0.0f, 10.0f);
    ExpectNear(cam.mEye, {0, 10, 300});
    ExpectNear(cam.mTarget, {0, 11, 0});
    cam.Move(5.0f, 0.0f);  // right is +x when heading +y
    ExpectNear(cam.mEye, {5, 10, 300});
}

TEST(Camera, YawOrbitsInModeOneAndTurnsInModeTwo) {
    const float a = 0.5f;
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        TestCamera cam;
        cam.mMode = mode;
        const Vector3 eye(10, 0, 50), target(110, 0, 0);
        cam.SetEyeTarget(eye, target);
        cam.Update(Vector3());
        cam.Yaw(a);
        if (mode == 1) {
            ExpectNear(cam.mTarget, target);
            EXPECT_NEAR(cam.mEye.Distance(target), eye.Distance(target), 1e-3f);
            // The eye turned about z by a around the target: (-100, 0) -> (-100 cos a, -100 sin a).
            ExpectNear(cam.mEye, {110 - 100 * std::cos(a), -100 * std::sin(a), 50});
        } else {
            ExpectNear(cam.mEye, eye);
            EXPECT_NEAR(cam.mTarget.Distance(eye), target.Distance(eye), 1e-3f);
            ExpectNear(cam.mTarget, {10 + 100 * std::cos(a), 100 * std::sin(a), 0});
        }
    }
}

TEST(Camera, PitchTurnsAboutTheRightAxis) {
    TestCamera cam;
    cam.mMode = 2;
    cam.SetEyeTarget({0, 0, 10}, {0, 100, 10});
    cam.Update(Vector3());
    cam.Pitch(-0.25f);  // right is +x: a negative angle tips the view down
    EXPECT_LT(cam.mTarget.z, 10.0f);
    EXPECT_NEAR(cam.mTarget.x, 0.0f, 1e-4f);
    EXPECT_NEAR(cam.mTarget.Distance(cam.mEye), 100.0f, 1e-3f);
}

TEST(Camera, ReflectionMirrorsTheEyeAboutTheWater) {
    TestCamera cam;
    cam.SetProjection(0.7853982f, 1.0f, 1.0f, 2500.0f);
    cam.SetEyeTarget({0, 0, 100}, {0, 200, 65});
    cam.Update(Vector3());
    Matrix4 vp;
    Plane3 clip;
    cam.GetReflection(65.0f, Vector3(), &vp, &clip);
    // Take the projection off again to find the mirrored view's eye.
    const Matrix4 view = vp * cam.mProjection.Inverse();
    ExpectNear(EyeOfView(view), {0, 0, 30}, 1e-2f);
    // The mirrored target lies at the centre of the picture.
    const Vector3 t = vp.TransformCoord({0, 200, 65});
    EXPECT_NEAR(t.x, 0.0f, 1e-4f);
    EXPECT_NEAR(t.y, 0.0f, 1e-4f);
    // The clip plane keeps what lies above the water.
    for (float z : {100.0f, 30.0f}) {
        Vector4 c;
        const Vector3 p(0, 150, z);
        Vec3Transform(&c, &p, &vp);
        const float side = clip.a * c.x + clip.b * c.y + clip.c * c.z + clip.d * c.w;
        EXPECT_EQ(side > 0.0f, z > 65.0f) << z;
    }
}

TEST(Camera, PlaneQuad) {
    TestCamera cam;
    cam.SetProjection(0.7853982f, 4.0f / 3.0f, 1.0f, 2500.0f);
    Vector3 a, b, c, d;
    // Pitched up by half the field of view: the lower edge is level.
    cam.SetEyeTarget({0, 0, 100}, {0, 100, 100 + 100 * std::tan(0.7853982f / 2)});
    cam.Update(Vector3());
    EXPECT_FALSE(cam.GetPlaneQuad(65.0f, &a, &b, &c, &d));
    // Level: near edge on the ground, far edge where the far plane cuts it.
    cam.SetEyeTarget({0, 0, 100}, {0, 100, 100});
    cam.Update(Vector3());
    ASSERT_TRUE(cam.GetPlaneQuad(65.0f, &a, &b, &c, &d));
    for (const Vector3* p : {&a, &b, &c, &d})
        EXPECT_NEAR(p->z, 65.0f, 1e-3f);
    EXPECT_NEAR(a.y, 600.0f, 0.5f);  // the culling distance
    EXPECT_GT(a.x, 0.0f);            // right
    EXPECT_LT(b.x, 0.0f);            // left
    // The near edge lies where the lower frustum edge meets the plane: 35 / tan(fov / 2) ahead.
    EXPECT_NEAR(c.y, 35.0f / std::tan(0.7853982f / 2), 0.05f);
    EXPECT_NEAR(c.x, -d.x, 1e-3f);
    // Looking down: the far corners hit the plane before the culling distance.
    cam.SetEyeTarget({0, 0, 100}, {0, 100, 0});
    cam.Update(Vector3());
    ASSERT_TRUE(cam.GetPlaneQuad(65.0f, &a, &b, &c, &d));
    EXPECT_LT(a.y, 600.0f);
    EXPECT_GT(a.y, c.y);
}

}  // namespace
