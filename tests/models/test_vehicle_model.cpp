// Vehicle model descriptions and the vehicle model: what a description
// gives, weapons from the vehicle record, meshes and their fallbacks, bone
// controllers and wheels, seat points, clips, and the drawn picture.

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/core/Assert.h"
#include "ailib/aarmament.h"
#include "tests/models/VehicleTestEnv.h"

using namespace modeltest;

namespace {

constexpr float kPi = 3.14159265f;

// Wraps attributes and child keys in a MODEL root. Both strings go in as they are, without
// escaping, so the caller writes attribute quotes and closing tags itself.
std::string Model(const std::string& attrs, const std::string& body = "") {
    return "<MODEL " + attrs + ">" + body + "</MODEL>";
}

class VehicleModelTest : public VehicleTest {};

// The description reader's edge cases, one description each.
TEST_F(VehicleModelTest, DescriptionEdgeCases) {
    struct Case {
        const char* what;
        std::string xml;
        bool ok;
        std::vector<std::string> logged;     // main log lines that must appear
        std::vector<std::string> notLogged;  // ... and must not
    };
    // Three idle clips against one move clip, so the passenger counts disagree. The crew side of
    // the same case disagrees because it has one idle clip and no move clip.
    const std::string animsNoPassFire =
        "<PASS_ANIM_IDLE><A anim=\"pass_idle.anim\"/><A anim=\"pass_idle.anim\"/><A anim=\"pass_move.anim\"/>"
        "</PASS_ANIM_IDLE><PASS_ANIM_MOVE><A anim=\"pass_move.anim\"/></PASS_ANIM_MOVE>";
    const Case cases[] = {
        {"only OBJECT", "<MODEL><OBJECT id=\"turret\" bone=\"turret\"/></MODEL>", true,
         {"Cannot find attribute - \"model\" in key - \"MODEL\"", "Cannot find attribute - \"icon\"",
          "Cannot find attribute - \"death\"", "[AVehicleModel::load] Model t from t.xml  - Icon ID not defined\n",
          "SOUNDS key not found in model xml - t.xml\n"},
         {"Number of crew animations disagree", "Number of pass animations disagree"}},
        {"a wreck", Model("model=\"battle_tank\" death=\"1\"", "<OBJECT id=\"turret\" bone=\"turret\"/>"), true, {},
         {"Icon ID", "SOUNDS key not found"}},
        {"an icon", Model("model=\"battle_tank\" icon=\"ic\" death=\"0\""), true,
         {"[AVehicleModel::load] Icon ID ic assigned to t model from t.xml\n"}, {"Cannot find attribute - \"death\""}},
        {"counts disagree", Model("death=\"0\"", "<CREW_ANIM_IDLE><A anim=\"crew_idle.anim\"/></CREW_ANIM_IDLE>" +
                                                     animsNoPassFire),
         true,
         {"Number of crew animations disagree in vehicle info t.xml\n",
          "Number of pass animations disagree in vehicle info t.xml\n"},
         {}},
        {"a clip that does not load", Model("death=\"0\"", "<CREW_ANIM_FIRE><A anim=\"missing.anim\"/></CREW_ANIM_FIRE>"),
         true, {"Taking of animation missing.anim period fail in vehicle model t.xml\n"}, {}},
        {"no file", "", false, {"Model t.xml load failed\n"}, {}},
        {"another root", "<VEHICLE/>", false, {"Model t.xml load failed\n"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses the name t, so the file of the previous case has to go first. Otherwise
        // the "no file" case, whose xml is empty and is never written, would load the description
        // before it. Removing a file that does not exist is no error, which covers the first
        // round.
        std::filesystem::remove(root / "Assets" / "Models" / "t.xml");
        if (!c.xml.empty())
            Describe("t", c.xml);
        // The counts below must see this load alone: "Model t.xml load failed" comes from both of
        // the last two cases and is still expected once in each.
        MarkLogs();
        // Starts as false so that a successful load has to set it to true.
        bool ok = false;
        auto model = Load("t", &ok);
        EXPECT_EQ(ok, c.ok);
        const std::string log = MainLog();
        // Exactly one occurrence is required, so a message that is written twice fails the case
        // just like one that is absent.
        for (const std::string& line : c.logged)
            EXPECT_EQ(Count(log, line), 1u) << line << "\n" << log;
        for (const std::string& line : c.notLogged)
            EXPECT_EQ(Count(log, line), 0u) << line << "\n" << log;
    }
}

TEST_F(VehicleModelTest, OnlyObjectGivesEmptyLists) {
    Describe("t", "<MODEL><OBJECT id=\"turret\" bone=\"turret\"/></MODEL>");
    auto m = Load("t");
    EXPECT_TRUE(m->mCrewMoveAnims.empty() && m->mCrewIdleAnims.empty() && m->mCrewFireAnims.empty());
    EXPECT_TRUE(m->mPassMoveAnims.empty() && m->mPassIdleAnims.empty() && m->mPassFireAnims.empty());
    // -1 is the index of a sound that was not found; 0 would be a possible index of a real one.
    EXPECT_EQ(m->mSoundEngineStart, -1);
    EXPECT_EQ(m->mSoundCannon, -1);
    EXPECT_EQ(m->mTrackLength, 0.0f);
    EXPECT_EQ(m->mTexTrackLength, 0.0f);
    // The controller entry is made from the OBJECT key even though no mesh was loaded that could
    // supply its bone.
    EXPECT_EQ(m->mControllers.size(), 1u);
    EXPECT_EQ(m->mMeshLods[0], nullptr);  // no "model": an empty id loads nothing
}

TEST_F(VehicleModelTest, AttributesSpecsPointsSoundsAndAnimations) {
    std::map<String, int32_t> sounds = {{String(u"start"), 3}, {String(u"cannon"), 7}};
    // Stands in for the sound table and answers -1 for an unknown name. It refers to the local
    // map, so it must not be called once this test has ended.
    ModelServices().getSoundIndex = [&](const String& name) {
        const auto it = sounds.find(name);
        return it != sounds.end() ? it->second : -1;
    };
    // The description repeats keys and leaves out attributes on purpose: a second track_length, a
    // second LOADING_POINTS block, a point without y, an empty and a missing back clip, and a
    // child named B among the A children. The expectations below settle which of them count.
    Describe("t", Model("model=\"battle_tank\" icon=\"ic\" crew=\"4\" transport=\"2\" freecrew=\"0\" death=\"0\"",
                        "<SPEC id=\"track_length\" value=\"5\"/><SPEC id=\"tex_track_length\" value=\"2.5\"/>"
                        "<SPEC id=\"track_length\" value=\"9\"/><SPEC id=\"other\" value=\"1\"/>"
                        "<LOADING_POINTS><PNT x=\"1.5\" y=\"-2\"/><PNT x=\"3\"/></LOADING_POINTS>"
                        "<LOADING_POINTS><PNT x=\"9\" y=\"9\"/></LOADING_POINTS>"
                        "<SOUNDS engine_start=\"start\" cannon=\"cannon\" engine_move=\"unknown\"/>"
                        "<CREW_ANIM_MOVE><A anim=\"crew_move.anim\" back=\"crew_move_back.anim\"/>"
                        "<A anim=\"crew_move.anim\" back=\"\"/><B anim=\"crew_idle.anim\"/></CREW_ANIM_MOVE>"
                        "<CREW_ANIM_FIRE><A anim=\"crew_fire.anim\"/></CREW_ANIM_FIRE>"
                        "<CREW_ANIM_LOAD><A anim=\"crew_load.anim\"/></CREW_ANIM_LOAD>"
                        "<PASS_ANIM_IDLE><A anim=\"p1\"/><A anim=\"p2\"/><A anim=\"p3\"/></PASS_ANIM_IDLE>"
                        "<PASS_ANIM_LOAD><A anim=\"pass_load.anim\"/></PASS_ANIM_LOAD>"));
    auto m = Load("t");
    EXPECT_EQ(m->mModelName, u"t");
    EXPECT_EQ(m->mIconId, String(u"ic"));
    EXPECT_EQ(m->mCrewCount, 4);
    EXPECT_TRUE(m->mTransport);
    EXPECT_FALSE(m->mFreeCrew);
    EXPECT_EQ(m->mTrackLength, 5.0f);  // the first SPEC of an id counts
    EXPECT_EQ(m->mTexTrackLength, 2.5f);
    // Both points come from the first LOADING_POINTS block; the point (9, 9) of the second block
    // is not added. The second point has no y, which reads as 0 and is logged once.
    ASSERT_EQ(m->mLoadingPoints.size(), 2u);
    EXPECT_EQ(m->mLoadingPoints[0].x, 1.5);
    EXPECT_EQ(m->mLoadingPoints[0].y, -2.0);
    EXPECT_EQ(m->mLoadingPoints[1].y, 0.0);
    EXPECT_EQ(Count(MainLog(), "Cannot find attribute - \"y\" in key - \"PNT\""), 1u);
    EXPECT_EQ(m->mSoundEngineStart, 3);
    EXPECT_EQ(m->mSoundCannon, 7);
    // "unknown" is a name that is present but not in the sound map, so the lookup itself gives -1.
    // The missing engine_idle below ends at the same -1 but also logs its absent attribute.
    EXPECT_EQ(m->mSoundEngineMove, -1);
    EXPECT_EQ(m->mSoundEngineIdle, -1);  // missing: its message and an empty name
    EXPECT_EQ(Count(MainLog(), "Cannot find attribute - \"engine_idle\" in key - \"SOUNDS\""), 1u);
    // The third entry comes from the B child: children are taken by position, whatever their tag
    // is called.
    EXPECT_EQ(m->mCrewMoveAnims, (std::vector<String>{String(u"crew_move.anim"), String(u"crew_move.anim"),
                                                      String(u"crew_idle.anim")}));
    // The back list stays parallel to the forward list. An empty back (second entry) or a missing
    // one (third entry) is filled with the forward clip of the same entry, so one index serves
    // both lists.
    EXPECT_EQ(m->mCrewMoveBackAnims, (std::vector<String>{String(u"crew_move_back.anim"), String(u"crew_move.anim"),
                                                          String(u"crew_idle.anim")}));
    // Periods are in seconds at 30 frames a second: 45 / 30 = 1.5, and 90 / 30 = 3.0 on the next
    // line.
    EXPECT_EQ(m->mCrewFirePeriods, (std::vector<double>{1.5}));  // 45 frames
    EXPECT_EQ(m->mCrewLoadPeriods, (std::vector<double>{3.0}));  // 90 frames
    // Without a PASS_ANIM_FIRE key the idle clips serve as fire clips. Only the names are carried
    // over: the fire periods stay empty, so here that list does not run parallel to the three
    // names.
    EXPECT_EQ(m->mPassFireAnims, m->mPassIdleAnims);
    EXPECT_EQ(m->mPassFireAnims.size(), 3u);
    EXPECT_TRUE(m->mPassFirePeriods.empty());
    EXPECT_EQ(m->mPassLoadPeriods, (std::vector<double>{2.5}));
    // The hook is cleared because its lambda refers to the map that dies with this test.
    ModelServices().getSoundIndex = nullptr;
}

// Levels M, M_lod1, M_lod1, M_lod3 when M_lod2 is missing; a missing M
// reports and leaves the reduced levels to fall back among themselves.
TEST_F(VehicleModelTest, LevelsOfDetail) {
    Describe("t", Model("model=\"battle_tank\" icon=\"\" death=\"1\""));
    auto m = Load("t");
    CResource* r[4] = {};
    // Asks the manager for the mesh each level should have ended up with. Levels 1 and 2 both look
    // for _lod1, since level 2 has no file of its own and takes the level before it.
    for (int k = 0; k < 4; ++k)
        r[k] = manager->FindLoaded(rtSkinnedMesh, String(k == 0 ? u"battle_tank" : k == 3 ? u"battle_tank_lod3"
                                                                                           : u"battle_tank_lod1"));
    EXPECT_EQ(m->mMeshLods[0], static_cast<CSkinnedMesh*>(r[0]));
    EXPECT_EQ(m->mMeshLods[1], static_cast<CSkinnedMesh*>(r[1]));
    EXPECT_EQ(m->mMeshLods[2], m->mMeshLods[1]);
    EXPECT_EQ(m->mMeshLods[3], static_cast<CSkinnedMesh*>(r[3]));
    // Two null pointers would satisfy the equalities above, so this proves that at least one mesh
    // was really loaded and that levels 0 and 3 are different ones.
    EXPECT_NE(m->mMeshLods[0], m->mMeshLods[3]);

    Describe("u", Model("model=\"no_such_mesh\" death=\"1\""));
    MarkLogs();
    // The failed load is expected to report through the assertion log, so assertions are switched
    // on just for it. The previous setting is kept and put back right after the load, before
    // anything is checked.
    const int32_t enabled = gAssertEnabled.exchange(1);
    auto n = Load("u");
    gAssertEnabled = enabled;
    for (CSkinnedMesh* mesh : n->mMeshLods)
        EXPECT_EQ(mesh, nullptr);
    EXPECT_EQ(Count(CrashLog(), "Модель no_such_mesh не загружена"), 1u) << CrashLog();
    // One failed check for four empty levels: the missing base mesh is reported, the missing
    // reduced meshes are not.
    EXPECT_EQ(Count(CrashLog(), "((HRESULT)(hr) >= 0)"), 1u);
    EXPECT_EQ(n->RenderLod0(), S_OK);  // nothing to draw, nothing followed
    EXPECT_EQ(n->Render(2), S_OK);
    EXPECT_EQ(n->FindFrame(3, String(u"crew_01")), nullptr);
    EXPECT_EQ(n->CollectCrewPoints(), 0);
}

// Weapons from the vehicle record: a gun, a rocket salvo, neither; the
// machine gun and the death explosion.
TEST_F(VehicleModelTest, WeaponsFromTheVehicleRecord) {
    // The keys are column numbers of the vehicle record, and the expectations below show where
    // they arrive. For "gun", 64 becomes the explosive power 100, 63 its reach 20, and 59 and 60
    // the two damages 80 and 40. For "rockets", 69 gives 8 rockets per salvo and 70 the interval
    // 0.4. The last two rows probe the limits at which a weapon counts as present.
    WriteVehicles({VehicleRow("gun", {{59, N(80)}, {60, N(40)}, {61, S("p")}, {62, S("pw")}, {63, N(20)},
                                      {64, N(100)}, {65, S("e")}, {66, S("ew")}, {67, N(1)}, {69, N(0)}, {71, N(0.1)},
                                      {72, N(5)}, {73, N(0.5)}, {132, N(6)}, {133, N(30)}, {134, S("d")}}),
                   VehicleRow("rockets", {{59, N(80)}, {63, N(20)}, {64, N(90)}, {65, S("r")}, {67, N(0)},
                                          {69, N(8)}, {70, N(0.4)}, {71, N(0)}}),
                   VehicleRow("unarmed", {{59, N(0)}, {64, N(0)}, {69, N(0)}, {71, N(0)}}),
                   VehicleRow("power_only", {{59, N(0)}, {64, N(1e-6)}, {69, N(0)}, {71, N(1e-8)}})});
    // The descriptions name no mesh and no weapon, so whatever weapons the models have come from
    // the records alone. "other" gets a description but no row.
    for (const char* type : {"gun", "rockets", "unarmed", "power_only", "other"})
        Describe(type, Model("death=\"1\""));

    // Column 69 is 0 in this row, which makes the weapon a gun. The "rockets" row also has values
    // in 59 and 64, but its 8 in column 69 makes it a salvo and leaves mGun null.
    auto gun = Load("gun");
    ASSERT_NE(gun->mGun, nullptr);
    EXPECT_EQ(gun->mRocketSalvo, nullptr);
    const CShellInfo& e = *gun->mGun->mExplosive;
    EXPECT_EQ(e.mName, u"gun_Explosive");
    EXPECT_EQ(e.mPower, 100.0);
    EXPECT_EQ(e.mMaxDist, 20.0);
    EXPECT_EQ(e.mTemplate, String(u"e"));
    EXPECT_EQ(e.mWaterTemplate, String(u"ew"));
    EXPECT_EQ(e.mCrater, 1);
    // The same shell does 80 at 50 and 40 at 250, so the damage depends on the first argument and
    // goes from column 59 to column 60 as it grows.
    EXPECT_EQ(gun->mGun->mPiercing->GetDamage(50, 1), 80);
    EXPECT_EQ(gun->mGun->mPiercing->GetDamage(250, 1), 40);
    EXPECT_EQ(gun->mGun->mPiercing->mTemplate, String(u"p"));
    ASSERT_NE(gun->mMachineGun, nullptr);
    EXPECT_FLOAT_EQ(float(gun->mMachineGun->mInterval), 0.1f);
    EXPECT_EQ(gun->mMachineGun->mDamage, 5.0);
    EXPECT_EQ(gun->mMachineGun->mSecondValue, 0.5);
    EXPECT_EQ(gun->mMachineGun->mFourthValue, 0.0);
    ASSERT_NE(gun->mDeathShell, nullptr);
    EXPECT_EQ(gun->mDeathShell->mName, u"gun_Exp_");
    EXPECT_EQ(gun->mDeathShell->mPower, 30.0);
    EXPECT_EQ(gun->mDeathShell->mMaxDist, 6.0);
    // Column 67 is 1 in this row and reaches the gun's explosive shell, but the death shell keeps
    // 0.
    EXPECT_EQ(gun->mDeathShell->mCrater, 0);
    // The model points at the pool's own record instead of holding a copy, so the pool must
    // outlive any use of mInfo.
    EXPECT_EQ(gun->mInfo, pool->GetVehicleInfo(String(u"gun")));

    auto rockets = Load("rockets");
    EXPECT_EQ(rockets->mGun, nullptr);
    ASSERT_NE(rockets->mRocketSalvo, nullptr);
    EXPECT_EQ(rockets->mRocketSalvo->mRocketsPerSalvo, 8);
    EXPECT_FLOAT_EQ(float(rockets->mRocketSalvo->mInterval), 0.4f);
    EXPECT_EQ(rockets->mRocketSalvo->mShell->mName, u"rockets_Rocket");
    // The rocket shell has 1 here although column 67 of its row is 0.
    EXPECT_EQ(rockets->mRocketSalvo->mShell->mCrater, 1);
    EXPECT_EQ(rockets->mRocketSalvo->mShell->mPower, 90.0);
    EXPECT_EQ(rockets->mMachineGun, nullptr);

    auto unarmed = Load("unarmed");
    EXPECT_EQ(unarmed->mGun, nullptr);
    EXPECT_EQ(unarmed->mRocketSalvo, nullptr);
    // The death explosion does not depend on being armed: this row sets none of the columns 132 to
    // 134 and the shell exists all the same.
    EXPECT_NE(unarmed->mDeathShell, nullptr);
    auto powerOnly = Load("power_only");
    // A power of 1e-6 in column 64 is already enough for a gun, while 1e-8 in column 71 still
    // counts as zero and gives no machine gun.
    EXPECT_NE(powerOnly->mGun, nullptr);
    EXPECT_EQ(powerOnly->mMachineGun, nullptr);

    // A type without a row takes the default record.
    auto other = Load("other");
    EXPECT_EQ(other->mInfo, pool->mDefaultVehInfo.get());
    EXPECT_EQ(other->mDeathShell->mPower, 40.0);

    // Without a default record there is nothing to build the weapons from.
    pool = std::make_unique<CModelsPool>();
    MarkLogs();
    // Starts as true so that the failing load has to set it to false.
    bool ok = true;
    auto none = Load("other", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Count(MainLog(), "Model other: no vehicle record of its type and no default record\n"), 1u);
}

// Controllers by OBJECT, channels by VALIDATE; wheels through their curves.
TEST_F(VehicleModelTest, ControllersAndWheels) {
    // Fixed hash values for the three curve type names used in the description below. A change to
    // the string hash shows up here first, before it shows as wheels that no longer turn.
    EXPECT_EQ(String(u"lerp").GetHash(), 0x5456E595u);
    EXPECT_EQ(String(u"range").GetHash(), 0x81F2A384u);
    EXPECT_EQ(String(u"mod").GetHash(), 0x677CF4D1u);
    // Controllers keep the order of the OBJECT keys, and the checks below rely on it: 0 to 3 are
    // the left wheels, 4 is the turret id on bone turret, 5 the turret id again on bone cannon,
    // and 6 a rudder whose bone does not exist.
    Describe("t", Model("model=\"battle_tank\" death=\"1\"",
                        "<OBJECT id=\"wheel_left_0\" bone=\"wheel_left_0\"><VALIDATE id=\"rotate_z\" type=\"mod\"/>"
                        "</OBJECT>"
                        "<OBJECT id=\"wheel_left_1\" bone=\"wheel_left_1\"><VALIDATE id=\"rotate_z\" type=\"lerp\" "
                        "min=\"0\" max=\"90\"/></OBJECT>"
                        "<OBJECT id=\"wheel_left_2\" bone=\"wheel_left_2\"/>"
                        "<OBJECT id=\"wheel_left_3\" bone=\"wheel_left_3\"><VALIDATE id=\"spin\" type=\"mod\" "
                        "min=\"1\" max=\"2\"/></OBJECT>"
                        "<OBJECT id=\"turret\" bone=\"turret\"><VALIDATE id=\"rotate_z\" type=\"range\" min=\"-90\" "
                        "max=\"90\"/><VALIDATE id=\"move_z\" type=\"lerp\" min=\"1\" max=\"3\"/></OBJECT>"
                        "<OBJECT id=\"turret\" bone=\"cannon\"/>"
                        "<OBJECT id=\"rudder_left_2\" bone=\"nothing\"/>"));
    auto m = Load("t");
    ASSERT_EQ(m->mControllers.size(), 7u);
    // The number at the end of the id picks the slot. The slots point into the mControllers
    // vector, so they hold only as long as that vector does not grow or move its elements.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m->mWheelLeft[i], &m->mControllers[size_t(i)]);
    for (int i = 4; i < 20; ++i)
        EXPECT_EQ(m->mWheelLeft[i], nullptr);
    EXPECT_EQ(m->mWheelRight[0], nullptr);
    EXPECT_EQ(m->mTurret, &m->mControllers[5]);  // a later id replaces the earlier entry
    EXPECT_EQ(m->mRudderLeft[2], &m->mControllers[6]);
    EXPECT_EQ(m->mCorps, nullptr);
    // Bones of each level; the missing bone is null everywhere.
    EXPECT_NE(m->mControllers[4].mBones[0], nullptr);
    // The replaced turret entry is still in the list with bones and channels of its own; only the
    // mTurret pointer has moved on to entry 5. Each level looks the bone up in its own mesh.
    EXPECT_EQ(m->mControllers[4].mBones[0], m->mMeshLods[0]->GetBone(String(u"turret")));
    EXPECT_EQ(m->mControllers[4].mBones[3], m->mMeshLods[3]->GetBone(String(u"turret")));
    EXPECT_EQ(m->mControllers[0].mBones[2], nullptr);  // the reduced levels have no wheels
    EXPECT_EQ(m->mControllers[6].mBones[0], nullptr);

    // Rotation limits are written in degrees and kept in radians: -90 and 90 become about -1.571
    // and 1.571.
    const BoneChannel& turretZ = m->mControllers[4].mChannels[CBoneController::RotateZ];
    EXPECT_FLOAT_EQ(turretZ.min, -kPi / 2);
    EXPECT_FLOAT_EQ(turretZ.max, kPi / 2);
    EXPECT_EQ(m->mControllers[4].mChannels[CBoneController::MoveZ].max, 3.0f);  // moves stay as written
    for (const BoneChannel& ch : m->mControllers[3].mChannels)  // "spin" names no channel
        EXPECT_EQ(ch.curve, nullptr);

    m->SetLeftTrack(7.0f);
    EXPECT_EQ(m->mLeftTrack, 7.0f);
    // "mod" wraps at a full turn even without min and max: 7.0 - 6.283 = 0.717.
    EXPECT_NEAR(m->mControllers[0].mChannels[CBoneController::RotateZ].value, 7.0f - 2 * kPi, 1e-5);
    // "lerp" runs from 0 to 90 degrees over a track value of 0 to 1 and is not clamped beyond it:
    // 7.0 x 1.571 = 10.996, well past max.
    EXPECT_NEAR(m->mControllers[1].mChannels[CBoneController::RotateZ].value, 7.0f * kPi / 2, 1e-4);
    EXPECT_EQ(m->mControllers[2].mChannels[CBoneController::RotateZ].value, 0.0f);  // no curve
    m->SetLeftTrack(0.5f);
    EXPECT_NEAR(m->mControllers[1].mChannels[CBoneController::RotateZ].value, kPi / 4, 1e-6);  // 45 degrees
    m->SetRightTrack(3.0f);
    EXPECT_EQ(m->mRightTrack, 3.0f);
    EXPECT_EQ(m->ApplyControllers(0), 1);
    // A value changed since the last application reaches the bone.
    SkinBone* turret = m->mControllers[5].mBones[0];
    ASSERT_NE(turret, nullptr);
    // A copy, not a reference, because applying the controllers rewrites the matrix inside the
    // bone.
    const Matrix4 before = turret->rotationMatrix;
    // Written straight into the channel, past any curve. Entry 5 is the one bound to bone cannon,
    // so that is the bone that turns.
    m->mControllers[5].mChannels[CBoneController::RotateY].value = 1.0f;
    m->ApplyControllers(0);
    EXPECT_NE(turret->rotationMatrix.m[0][0], before.m[0][0]);
    // For a rotation about Y the first matrix element is the cosine of the angle: cos(1) = 0.540.
    EXPECT_NEAR(turret->rotationMatrix.m[0][0], std::cos(1.0f), 1e-5);
}

// Seat frames crew_01, crew_02 and crew_04 give two crew points.
TEST_F(VehicleModelTest, CrewPointsEndAtTheFirstGap) {
    Describe("t", Model("model=\"seats\" death=\"1\""));
    auto m = Load("t");
    // Crew points are taken from the level 3 mesh, so without it the rest of the test would have
    // nothing to look at.
    ASSERT_NE(m->mMeshLods[3], nullptr);
    m->CollectCrewPoints();
    ASSERT_EQ(m->mCrewPoints.size(), 2u);
    // The points are addresses of the frames' combined matrices, not copies. That is why they
    // follow the frames below, and why they are valid only while the mesh lives.
    EXPECT_EQ(m->mCrewPoints[0], &m->FindFrame(3, String(u"crew_01"))->combined);
    EXPECT_EQ(m->mCrewPoints[1], &m->FindFrame(3, String(u"crew_02"))->combined);
    EXPECT_EQ(m->mPassengerPoints.size(), 1u);
    EXPECT_TRUE(m->mLoadCrewPoints.empty());
    // The points follow the level-3 frames.
    m->mMeshLods[3]->UpdateFrames(Matrix4::Translation(100, 0, 0));
    // The translation moves the whole mesh by 100; the tolerance of 2 leaves room for the seat's
    // own offset within it.
    EXPECT_NEAR(m->mCrewPoints[0]->GetTranslation().x, 100.0f, 2.0f);
}

TEST_F(VehicleModelTest, OneClipSharedByTwoModels) {
    const std::string body = "<CREW_ANIM_FIRE><A anim=\"crew_fire.anim\"/></CREW_ANIM_FIRE>";
    Describe("a", Model("death=\"0\"", body));
    Describe("b", Model("death=\"0\"", body));
    auto a = Load("a");
    // Has to hold before begin() is dereferenced on the next line.
    ASSERT_EQ(AnimClipCache().size(), 1u);
    const CAnimClip* clip = AnimClipCache().begin()->second;
    auto b = Load("b");
    EXPECT_EQ(AnimClipCache().size(), 1u);
    // The size alone would not notice a clip that was loaded again under the same key; the
    // unchanged pointer shows that the second model reused the first one's clip.
    EXPECT_EQ(AnimClipCache().begin()->second, clip);
    EXPECT_EQ(a->mCrewFirePeriods, b->mCrewFirePeriods);
}

TEST_F(VehicleModelTest, TrackTextureOffset) {
    AVehicleModel m;
    float offset[4];
    m.SetLeftTrack(2.0f);
    m.SetRightTrack(4.0f);
    m.TrackTextureOffset(offset);  // no lengths: nothing scrolls, nothing divides by zero
    for (float v : offset)
        EXPECT_EQ(v, 0.0f);
    m.mTrackLength = 5.0f;
    m.TrackTextureOffset(offset);  // a texture length of 0 scrolls nothing
    for (float v : offset)
        EXPECT_EQ(v, 0.0f);
    m.mTexTrackLength = 2.5f;
    m.TrackTextureOffset(offset);
    // With both lengths set, the left track scrolls element 0 and the right track element 2, each
    // against its own movement: 2.0 gives -2.0 and 4.0 gives -4.0.
    EXPECT_FLOAT_EQ(offset[0], -2.0f);
    EXPECT_FLOAT_EQ(offset[2], -4.0f);
    EXPECT_EQ(offset[1], 0.0f);
    // Levels run from 0 to 3, so 4 and -1 are the nearest values outside. They are refused even
    // though this model has no mesh to draw.
    EXPECT_EQ(m.Render(4), E_INVALIDARG);
    EXPECT_EQ(m.Render(-1), E_INVALIDARG);
    AModel bare;
    // The base model has nothing to load or draw, so it reports success and counts as loaded.
    EXPECT_EQ(bare.Render(3), S_OK);
    EXPECT_TRUE(bare.IsLoaded());
}

// The pool loads, caches and shares models; a failed load leaves no entry.
TEST_F(VehicleModelTest, PoolCachesModels) {
    // Copies the sample description into the test's own asset folder, where the pool finds it by
    // the model name.
    Describe("battle_tank", ReadFile(fs::path(TEST_DATA_DIR) / "Assets" / "Models" / "battle_tank.xml"));
    AVehicleModel* m = pool->LoadVehicleModel(String(u"battle_tank"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(pool->mVehicleModels.at(String(u"battle_tank")).get(), m);
    EXPECT_EQ(pool->LoadVehicleModel(String(u"missing")), nullptr);
    EXPECT_EQ(pool->mVehicleModels.count(String(u"missing")), 0u);
    // A vehicle model of this name is already cached, yet the plane loader must give a plane and
    // not that entry.
    AVehicleModel* plane = pool->LoadPlaneModel(String(u"battle_tank"));
    EXPECT_NE(dynamic_cast<APlaneModel*>(plane), nullptr);
    // This works only because the pool already holds the model in a shared_ptr; on an object
    // without such an owner shared_from_this would throw.
    std::shared_ptr<AVehicleModel> held = plane->shared_from_this();
    pool->ClearModels();
    EXPECT_TRUE(pool->mVehicleModels.empty());
    // One owner left means that clearing released the plane as well, which the check of the
    // vehicle map above cannot show. The raw pointer m must not be used from here on.
    EXPECT_EQ(held.use_count(), 1);  // still alive for its user
    EXPECT_EQ(held->mModelName, u"battle_tank");
}

// The sample tank drawn from above: turning its turret moves the turret's
// pixels and nothing else.
TEST_F(VehicleModelTest, TurretTurnsInThePicture) {
    CSkinnedMesh::sEffect = nullptr;  // skinned on the processor, drawn in one colour
    Describe("battle_tank", ReadFile(fs::path(TEST_DATA_DIR) / "Assets" / "Models" / "battle_tank.xml"));
    AVehicleModel* m = pool->LoadVehicleModel(String(u"battle_tank"));
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->mTurret, nullptr);
    GfxDevice* d = device->GetDevice();
    TopView(12.0f);  // a 12 x 12 area around the tank
    auto draw = [&] {
        // Cleared to opaque black, so a pixel that the tank does not cover has a red value of 0.
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        d->BeginScene();
        // An EXPECT, since the ASSERT forms return without a value and cannot stand in a lambda
        // that returns the pixels.
        EXPECT_EQ(m->Render(0), S_OK);
        d->EndScene();
        return BackPixels();
    };
    const std::vector<uint32_t> before = draw();
    // Nothing here applies the controllers by hand, so the second picture changes only if Render
    // itself brings the new value to the bones.
    m->mTurret->mChannels[CBoneController::RotateY].value = kPi / 2;  // yaw: about the vertical
    const std::vector<uint32_t> after = draw();
    ASSERT_EQ(before.size(), after.size());

    // Pixel (x, y) lies at world ((x + 0.5) / 128 x 12 - 6, ...), up to a mirror.
    auto world = [](int px) { return (px + 0.5f) / kSize * 12.0f - 6.0f; };
    // True for a red value above 128 of 255, which separates the tank from the black background
    // without depending on its exact colour.
    auto red = [](uint32_t c) { return (c & 0x00FF0000) > 0x00800000; };
    int changed = 0, lit = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const size_t i = size_t(y * kSize + x);
            lit += red(before[i]) ? 1 : 0;
            // Compares covered against uncovered, not colours, so a pixel counts only where the
            // outline has changed.
            if (red(before[i]) == red(after[i]))
                continue;
            ++changed;
            // Only the turret and its gun sweep: within their reach (2.6)
            // of the turret's axis.
            const float wx = world(x), wy = world(y);
            // The distance is measured from the centre of the picture, so a mirrored axis makes no
            // difference. A pixel is 12 / 128 = 0.094 wide, and the 0.15 above the reach allows
            // for pixels on the edge.
            EXPECT_LE(std::sqrt(wx * wx + wy * wy), 2.75f) << wx << " " << wy;
        }
    // Two empty pictures would pass the loop without a single complaint. The first limit proves
    // that the tank was drawn, the second that the turret did move.
    EXPECT_GT(lit, 500);
    EXPECT_GT(changed, 20);
}

}  // namespace
