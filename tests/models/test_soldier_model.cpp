// Soldier model descriptions and soldier models: the description's edge
// cases with their exact log lines, the weapon and grenade rules, the shoot
// point, the animation table, tracers and sounds, and the pool's cache.

#include <gtest/gtest.h>

#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/scene/Tracer.h"
#include "ailib/aarmament.h"
#include "tests/models/VehicleTestEnv.h"

using namespace modeltest;

namespace {

// The elements every description needs: 40 ANIM, 34 DEATH, LOD2 and LOD3.
std::string Required(const std::string& skip = "") {
    // A test passes in skip the id of one ANIM or DEATH, or the word LOD2, to leave that element
    // out and then appends its own faulty or changed one. An empty skip matches no id, so the
    // description is complete. LOD3 cannot be skipped.
    std::string out;
    for (int slot = 0; slot <= 40; ++slot) {
        // The loop covers 41 slots but writes 40 elements, because AnimId gives null for a slot
        // without an id. SlotsMeshesAndProps finds slot 13 empty for that reason.
        const char16_t* id = ASoldierModel::AnimId(slot);
        // The value carries the slot number, so a test can tell where an id ended up: the element
        // of slot 40 must come back as "a_40" in mAnims[40].
        if (id && WideToUtf8(id) != skip)
            out += "<ANIM id=\"" + WideToUtf8(id) + "\" value=\"a_" + std::to_string(slot) + "\"/>";
    }
    for (int slot = 0; slot < ASoldierModel::kDeathSlots; ++slot) {
        const std::string id = WideToUtf8(ASoldierModel::DeathId(slot));
        if (id != skip)
            out += "<DEATH id=\"" + id + "\" value=\"soldier_dead\"/>";
    }
    // Mesh names are shared on purpose: sor and benddown name one mesh, and crawl is the same as
    // in LOD3. SlotsMeshesAndProps compares the resulting pointers and relies on this.
    if (skip != "LOD2")
        out += "<LOD2 crawl=\"soldier_far_crawl\" sor=\"soldier_far_sor\" stay=\"soldier_far_stay\" "
               "benddown=\"soldier_far_sor\"/>";
    out += "<LOD3 crawl=\"soldier_far_crawl\" stay=\"soldier_far_stay\"/>";
    return out;
}

// A soldier row: grenade (reach, power), shot interval, shot (reach, power).
Row Soldier(const std::string& name, double grenadeReach, double grenadePower, double interval, double shotReach,
            double shotPower) {
    // The cells are positional, counted from 1: the name is cell 3, the grenade cells 4 to 7, the
    // shot interval cell 9, the shot cells 10 to 13 and the weapon word cell 19. Adding or
    // removing a cell shifts every value after it into the wrong column.
    return {E(), E(), S(name), N(grenadeReach), N(grenadePower), S("g"), S("gw"), E(), N(interval), N(shotReach),
            N(shotPower), S("s"), S("sw"), N(1), N(40), N(20), N(1), N(1), S("rifle")};
}

// Fixture for models that are loaded straight from a description. SetUp provides one record, "s",
// which has both a shot and a grenade; Read then writes the description of that type and loads it
// into a new model, past the pool's cache.
class SoldierModelTest : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        // A skip in the base SetUp only ends that function, so it has to be asked for here before
        // the pool is used.
        if (IsSkipped())
            return;
        WriteSoldiers({Soldier("s", 8, 60, 1.5, 300, 10)});
        // The world time and the tracer list are global. TracerAndSound expects this 50.0 as the
        // tracer's start time and exactly one tracer in the list, so both are set before a test
        // and put back in TearDown.
        FXScene().worldTime = 50.0;
        CTracer::ClearAll();
    }
    void TearDown() override {
        FXScene().worldTime = 0.0;
        CTracer::ClearAll();
        VehicleTest::TearDown();
    }
    void WriteSoldiers(std::vector<Row> rows) {
        // The default row goes in front because rows are read in order and a default that comes
        // after another row can make the reading fail, as SheetFailures shows for the soldier
        // table. Its numbers are all 0, so it lends no shot or grenade to the rows behind it.
        rows.insert(rows.begin(), Soldier("default", 0, 0, 0, 0, 0));
        Write("soldier_info.xml", Workbook(rows));
        // A failed ASSERT returns from this helper only; the calling test is marked as failed but
        // goes on.
        ASSERT_EQ(pool->loadSoldierInfo(String(u"soldier_info.xml")), S_OK);
    }
    // A description of soldier type "s" with the given MODEL body.
    std::shared_ptr<ASoldierModel> Read(const std::string& body, bool* ok = nullptr, const char* root = "MODEL") {
        Write("Models/Soldiers/s.xml", std::string("<") + root + ">" + body + "</" + root + ">");
        // The mark is set after the file is written and before the load, so the log checks that
        // follow see the lines of this load alone. DescriptionEdgeCases compares the whole crash
        // log for each case and needs this.
        MarkLogs();
        auto model = std::make_shared<ASoldierModel>();
        // The type name is the path up to the ".", so "s.xml" finds the record "s" that SetUp
        // wrote.
        const bool read = model->load(String(u"s.xml"), pool.get());
        if (ok)
            *ok = read;
        return model;
    }
    static std::string Prefixed(const std::string& text) { return " : " + text; }
};

// The description's edge cases with the exact lines of the crash log.
TEST_F(SoldierModelTest, DescriptionEdgeCases) {
    const std::string keyMissing = "CRASH possible!!! Отсутствует обязательный ключ - ";
    struct Case {
        const char* what;
        std::string body;
        const char* root;
        bool ok;
        std::vector<std::string> crash;  // every line of the crash log, after the source prefixes
        std::vector<std::string> main;   // lines that must be in the main log
    };
    // Most faulty cases drop an element through Required and append their own. What is reported
    // depends on the element: an ANIM without value gives only a main log line, while a DEATH
    // without value gives that line and a crash log line for the mesh. Apart from the wrong root,
    // every case still loads with true, so the return value alone does not show a complete model.
    const Case cases[] = {
        {"only the required elements", Required(), "MODEL", true, {}, {}},
        {"a wrong root", Required(), "SOLDIER", false, {}, {"Soldier model s.xml load failed\n"}},
        {"ANIM without value", Required("Walk") + "<ANIM id=\"Walk\"/>", "MODEL", true, {},
         {"Cannot find attribute - \"value\" in key - \"ANIM\""}},
        {"an ANIM missing", Required("Walk"), "MODEL", true, {keyMissing + "Walk\n"}, {}},
        {"DEATH without value", Required("walkDeath2") + "<DEATH id=\"walkDeath2\"/>", "MODEL", true,
         {"CRASH possible!!! Не удалось загрузить меш мертвого солдата - walkDeath2 для солдата s.xml\n"},
         {"Cannot find attribute - \"value\" in key - \"DEATH\""}},
        {"a DEATH missing", Required("crawlDeath1"), "MODEL", true, {keyMissing + "crawlDeath1\n"}, {}},
        {"a DEATH mesh that does not load", Required("sorAlertDeath1") + "<DEATH id=\"sorAlertDeath1\" value=\"x\"/>",
         "MODEL", true,
         {"CRASH possible!!! Не удалось загрузить меш мертвого солдата - sorAlertDeath1 для солдата s.xml\n"}, {}},
        {"LOD2 without sor",
         Required("LOD2") + "<LOD2 crawl=\"soldier_far_crawl\" stay=\"soldier_far_stay\" benddown=\"soldier_far_sor\"/>",
         "MODEL", true,
         {"CRASH possible!!! Отсутствует обязательный аттрибут - 'sor' в ключе MODEL/LOD2\n",
          "CRASH possible!!! Не удалось загрузить меш  для солдата s.xml\n"},
         {}},
        {"no LOD2", Required("LOD2"), "MODEL", true, {keyMissing + "MODEL/LOD2\n"}, {}},
        {"PSYS without SHOOT", Required() + "<PSYS><FIRE template=\"smoke\"/></PSYS>", "MODEL", true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        Read(c.body, &ok, c.root);
        EXPECT_EQ(ok, c.ok);
        std::string expected;
        for (const std::string& line : c.crash)
            expected += line;
        std::string crash = CrashLog();
        // Each message follows its own "<file>(<line>) : " entry.
        std::string messages;
        // The search finds " : " and takes the text behind it up to and including the line break.
        // For " : ab\n" at position 0, end is 5, so substr(3, 3) gives "ab\n". A message that
        // itself held " : " would be collected a second time from that point, so the expected
        // texts must not contain it.
        for (size_t at = crash.find(" : "); at != std::string::npos; at = crash.find(" : ", at + 1)) {
            const size_t end = crash.find('\n', at);
            messages += crash.substr(at + 3, end - at - 2);
        }
        EXPECT_EQ(messages, expected) << crash;
        // The text comparison above drops the prefixes; this count checks that there is one entry
        // from SoldierModel.cpp for each expected message, and none when no message is expected.
        EXPECT_EQ(Count(crash, "SoldierModel.cpp("), c.crash.size());
        const std::string main = MainLog();
        for (const std::string& line : c.main)
            EXPECT_EQ(Count(main, line), 1u) << line << "\n" << main;
        // Other lines may stand in the main log, so a case without expected lines only rules out
        // complaints about attributes. This also covers LOD2 without sor, which is reported in the
        // crash log alone.
        if (c.main.empty()) {
            EXPECT_EQ(Count(main, "Cannot find attribute"), 0u) << main;
        }
    }
}

TEST_F(SoldierModelTest, SlotsMeshesAndProps) {
    // The body repeats elements and leaves attributes out to show which one wins: a second Crawl,
    // a second LOD0, PROPs with an empty or missing mesh, three WEAPONs under LOD0 and one under
    // LOD1.
    auto m = Read(Required() +
                  "<ANIM id=\"Crawl\" value=\"second\"/>"
                  "<SKINMESH><LOD0 model=\"soldier_body.skme\" material=\"nothing\">"
                  "<PROP mesh=\"helmet\" bone=\"2\"/><PROP mesh=\"\" bone=\"3\"/><PROP mesh=\"pack\"/><PROP bone=\"1\"/>"
                  "<WEAPON mesh=\"plain\" bone=\"4\"/><WEAPON mesh=\"shoot\" bone=\"5\"/><WEAPON mesh=\"\"/>"
                  "</LOD0><LOD0 model=\"x\"/>"
                  "<LOD1 model=\"soldier_body_lod1.skme\"><PROP mesh=\"helmet\"/><WEAPON mesh=\"plain\" bone=\"9\"/>"
                  "</LOD1></SKINMESH><PSYS><SHOOT template=\"fire\"/></PSYS>");
    EXPECT_EQ(m->mAnims[1], String(u"a_1"));  // the first ANIM of an id counts
    // Slots 41 and 42 lie beyond the ids that Required writes; they repeat the animation of slot
    // 1.
    EXPECT_EQ(m->mAnims[41], m->mAnims[1]);
    EXPECT_EQ(m->mAnims[42], m->mAnims[1]);
    EXPECT_TRUE(m->mAnims[13].IsEmpty());
    EXPECT_EQ(m->mAnims[40], String(u"a_40"));
    // Slots 43 to 49 get these names although the description does not mention them.
    // engineerMining fills two slots, 45 and 46, so the repair animations start at 47.
    const char16_t* fixed[] = {u"loading",          u"unloading",        u"engineerMining", u"engineerMining",
                               u"engineerRepair01", u"engineerRepair02", u"engineerRepair03"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(m->mAnims[43 + i], String(fixed[i]));

    CMesh* dead = nullptr;
    manager->GetMesh(String(u"soldier_dead"), &dead);
    // Without this check the loop below would also pass if no mesh had loaded, since null equals
    // null.
    ASSERT_NE(dead, nullptr);
    for (CMesh* mesh : m->mDeathMeshes)
        EXPECT_EQ(mesh, dead);
    EXPECT_NE(m->mLod2Meshes[0], nullptr);
    EXPECT_EQ(m->mLod2Meshes[1], m->mLod2Meshes[3]);  // sor and benddown name one mesh
    // Index 0 is crawl in both tables. Both elements name soldier_far_crawl, and the same name
    // gives the same mesh pointer.
    EXPECT_EQ(m->mLod3Meshes[0], m->mLod2Meshes[0]);

    const SoldierLod& near = m->mLods[0];
    EXPECT_NE(near.mpSkin, nullptr);
    // The first LOD0 provides the skin; the second one, with model "x", does not replace it.
    EXPECT_EQ(near.mpSkin, GetSkinMesh(String(u"soldier_body.skme")));
    ASSERT_EQ(near.mProps.size(), 2u);  // empty or missing meshes add nothing
    EXPECT_EQ(near.mProps[0].mBone, 2);
    EXPECT_EQ(near.mProps[1].mBone, 0);  // no bone: 0
    EXPECT_NE(near.mProps[0].mpMesh, nullptr);
    CMesh* shoot = nullptr;
    manager->GetMesh(String(u"shoot"), &shoot);
    EXPECT_EQ(near.mpWeaponMesh, shoot);  // the second WEAPON counts
    // The bone stays with the mesh it was given with. The third WEAPON has an empty mesh and
    // changes neither, so the 5 of the second remains and not the 4 of the first.
    EXPECT_EQ(near.mWeaponBone, 5);
    // The point comes from the "Shoot" dummy of the weapon mesh. It differs from both fallbacks
    // that the ShootPoint test expects, (0, 0, 0) and (0, 0, 1.5).
    EXPECT_NEAR(m->mShootPoint.x, 0.1f, 1e-6);
    EXPECT_NEAR(m->mShootPoint.y, 0.2f, 1e-6);
    EXPECT_NEAR(m->mShootPoint.z, 0.3f, 1e-6);
    const SoldierLod& far = m->mLods[1];
    EXPECT_NE(far.mpSkin, nullptr);
    EXPECT_EQ(far.mProps.size(), 1u);
    EXPECT_EQ(far.mpWeaponMesh, nullptr);  // WEAPON under LOD1 has no effect
    EXPECT_EQ(m->mpShootPS, FakeTemplate(2));
    // The model points at the pool's own record, so the addresses are compared and not the values.
    EXPECT_EQ(m->mpInfo, pool->GetSoldierInfo(String(u"s")));
}

TEST_F(SoldierModelTest, ShootPoint) {
    auto plain = Read(Required() + "<SKINMESH><LOD0><WEAPON mesh=\"plain\"/></LOD0></SKINMESH>");
    EXPECT_EQ(plain->mShootPoint, Vector3(0, 0, 0));  // a weapon without a "Shoot" dummy
    auto none = Read(Required());
    EXPECT_EQ(none->mShootPoint, Vector3(0, 0, 1.5f));  // no weapon at all
    EXPECT_EQ(none->mLods[0].mpSkin, nullptr);
    EXPECT_EQ(none->mpShootPS, nullptr);
}

TEST_F(SoldierModelTest, WeaponAndGrenade) {
    // The rows try the limits at which parts are made. A shot interval or a shot power is enough
    // for a weapon, but mShot needs the power. A grenade needs power; reach alone, the 5 of
    // "none", makes none. Values as small as 1e-8 count as zero in all three places.
    WriteSoldiers({Soldier("slow", 8, 60, 0.5, 100, 0), Soldier("quick", 0, 1e-8, 0, 100, 10),
                   Soldier("none", 5, 0, 1e-8, 100, 1e-8)});
    for (const char* type : {"slow", "quick", "none"})
        Write(std::string("Models/Soldiers/") + type + ".xml", "<MODEL>" + Required() + "</MODEL>");
    auto slow = std::make_shared<ASoldierModel>();
    ASSERT_TRUE(slow->load(String(u"slow.xml"), pool.get()));
    ASSERT_NE(slow->mpWeapon, nullptr);
    EXPECT_FLOAT_EQ(float(slow->mpWeapon->mInterval), 0.5f);
    EXPECT_EQ(slow->mpWeapon->mShot, nullptr);
    EXPECT_EQ(slow->mpWeapon->mFlag, 1);
    ASSERT_NE(slow->mpGrenade, nullptr);
    EXPECT_EQ(slow->mpGrenade->mName, u"Grenade");
    // Reach stands before power in the row: cell 4 holds the 8 that becomes mMaxDist, cell 5 the
    // 60 that becomes mPower. The unequal numbers would reveal a swap.
    EXPECT_EQ(slow->mpGrenade->mPower, 60.0);
    EXPECT_EQ(slow->mpGrenade->mMaxDist, 8.0);
    EXPECT_EQ(slow->mpGrenade->mTemplate, String(u"g"));
    EXPECT_EQ(slow->mpGrenade->mCrater, 1);

    auto quick = std::make_shared<ASoldierModel>();
    ASSERT_TRUE(quick->load(String(u"quick.xml"), pool.get()));
    ASSERT_NE(quick->mpWeapon, nullptr);
    // The interval is 0 here, so it is the shot power of 10 that brings the weapon into being.
    EXPECT_EQ(quick->mpWeapon->mInterval, 0.0);
    ASSERT_NE(quick->mpWeapon->mShot, nullptr);
    EXPECT_EQ(quick->mpWeapon->mShot->mName, u"ShotArm");
    EXPECT_EQ(quick->mpWeapon->mShot->mPower, 10.0);
    EXPECT_EQ(quick->mpWeapon->mShot->mMaxDist, 100.0);
    EXPECT_EQ(quick->mpWeapon->mShot->mTemplate, String(u"s"));
    EXPECT_EQ(quick->mpGrenade, nullptr);

    auto none = std::make_shared<ASoldierModel>();
    ASSERT_TRUE(none->load(String(u"none.xml"), pool.get()));
    EXPECT_EQ(none->mpWeapon, nullptr);
    EXPECT_EQ(none->mpGrenade, nullptr);

    // The weapon outlives its model while a soldier holds it.
    std::shared_ptr<CSoldierWeapon> held = slow->mpWeapon;
    slow.reset();
    // The count of 1 shows that the model's share went with the model and that nothing else kept
    // one.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_FLOAT_EQ(float(held->mInterval), 0.5f);
}

// No record: false after one message, and the description is never opened;
// a missing description after the weapons were made.
TEST_F(SoldierModelTest, MissingRecordOrDescription) {
    // The file exists and has a wrong root on purpose. Had it been opened, the main log would hold
    // a "load failed" line, and the check for none below would fail.
    Write("Models/Soldiers/ghost.xml", "<WRONG/>");
    auto ghost = std::make_shared<ASoldierModel>();
    EXPECT_FALSE(ghost->load(String(u"ghost.xml"), pool.get()));
    EXPECT_EQ(Count(CrashLog(), "CRASH possible!!! Не удалось загрузить инфу для солдата ghost\n"), 1u);
    EXPECT_EQ(Count(MainLog(), "load failed"), 0u);
    EXPECT_EQ(ghost->mpWeapon, nullptr);

    MarkLogs();
    auto s = std::make_shared<ASoldierModel>();
    // The record "s" exists from SetUp but this test has not written s.xml. The weapon and the
    // grenade are made from the record first, so they are set even though load returns false; a
    // weapon is no sign of a loaded model.
    EXPECT_FALSE(s->load(String(u"s.xml"), pool.get()));
    EXPECT_EQ(Count(MainLog(), "Soldier model s.xml load failed\n"), 1u);
    EXPECT_NE(s->mpWeapon, nullptr);
    EXPECT_NE(s->mpGrenade, nullptr);

    // A path without "." is the type name as a whole.
    Write("Models/Soldiers/s", "<MODEL>" + Required() + "</MODEL>");
    auto whole = std::make_shared<ASoldierModel>();
    EXPECT_TRUE(whole->load(String(u"s"), pool.get()));
    EXPECT_EQ(whole->mpInfo, pool->GetSoldierInfo(String(u"s")));
}

TEST_F(SoldierModelTest, TracerAndSound) {
    auto m = Read(Required());
    // This model has no weapon mesh, so its shoot point is (0, 0, 1.5) and the tracer starts at z
    // = 1.5. The start time is the world time of 50, not the 52 passed here.
    m->FireTracer(Vector3(10, 20, 0), Vector3(40, 60, 0), 52.0);
    ASSERT_EQ(gTracers.size(), 1u);
    const CTracer& t = *gTracers.back();
    EXPECT_EQ(t.mPoints[0][0], 10.0f);
    EXPECT_EQ(t.mPoints[0][1], 20.0f);
    EXPECT_EQ(t.mPoints[0][2], 1.5f);
    EXPECT_EQ(t.mPoints[3][0], 40.0f);
    EXPECT_EQ(t.mPoints[3][2], 0.0f);
    EXPECT_EQ(t.mStartTime, 50.0);
    // The arc's inner points are lifted by 0.3 x length x 0.1.
    const float length = Vector3(30, 40, -1.5f).Length();
    // The length is sqrt(900 + 1600 + 2.25), about 50.02. A third of the way along, the straight
    // line is at 1.5 - 0.495 = 1.005, and the lift adds about 1.501, so the point lies near z =
    // 2.506.
    EXPECT_NEAR(t.mPoints[1][2], 1.5f - 1.5f * 0.33f + 0.03f * length, 1e-4);

    std::vector<std::pair<int32_t, Vector3>> played;
    ModelServices().getSoundIndex = [](const String& name) { return name == String(u"death") ? 7 : -1; };
    ModelServices().play3D = [&](int32_t index, const Vector3* at) {
        played.emplace_back(index, *at);
        return 1;
    };
    m->PlaySound(String(u"death"), Vector3(1, 2, 3));
    // The index for this name is -1, and such a sound must not reach play3D; that is why only one
    // call is recorded.
    m->PlaySound(String(u"unknown"), Vector3(1, 2, 3));
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].first, 7);
    // The position is handed on with its axes rearranged: (x, y, z) becomes (y, z, -x), so (1, 2,
    // 3) arrives as (2, 3, -1).
    EXPECT_EQ(played[0].second, Vector3(2, 3, -1));
}

// The pool loads each soldier type once and shares it with the caller, who
// keeps it across ClearModels (each resource map, so each season change);
// a failure writes both messages.
TEST_F(SoldierModelTest, PoolCache) {
    Write("Models/Soldiers/s.xml", "<MODEL>" + Required() + "</MODEL>");
    std::shared_ptr<ASoldierModel> a = pool->GetSoldierModel(String(u"s"));
    ASSERT_NE(a, nullptr);
    // With the file gone, a second reading could not succeed, so getting the same pointer proves
    // that the model came from the cache.
    std::filesystem::remove(root / "Assets" / "Models" / "Soldiers" / "s.xml");
    EXPECT_EQ(pool->GetSoldierModel(String(u"s")), a);  // not read again
    EXPECT_EQ(a.use_count(), 2);                         // the pool's and ours
    // A weak pointer adds nothing to use_count, so the counts checked here are still those of the
    // real owners.
    std::weak_ptr<ASoldierModel> watch = a;
    pool->ClearModels();
    ASSERT_EQ(a.use_count(), 1);
    a.reset();
    EXPECT_TRUE(watch.expired());  // the last user let it go
    MarkLogs();
    EXPECT_EQ(pool->GetSoldierModel(String(u"s")), nullptr);  // the file is gone now
    const std::string crash = CrashLog();
    EXPECT_EQ(Count(crash, "Soldier model s could not be loaded. CRASH possible\n"), 1u);
    EXPECT_EQ(Count(crash, "Bad record in models map: s, CRASH possible\n"), 1u);
    // A failed load must leave no empty entry under the name.
    EXPECT_TRUE(pool->mSoldierModels.empty());
}

// The sample soldier types load from the sample tree without a message.
TEST_F(SoldierModelTest, SampleSoldiers) {
    Write("soldier_info.xml", ReadFile(fs::path(TEST_DATA_DIR) / "Assets" / "soldier_info.xml"));
    ASSERT_EQ(pool->loadSoldierInfo(String(u"soldier_info.xml")), S_OK);
    for (const char* type : {"rifle", "tommy_gun", "machine_gun", "bazooka"}) {
        SCOPED_TRACE(type);
        Write(std::string("Models/Soldiers/") + type + ".xml",
              ReadFile(fs::path(TEST_DATA_DIR) / "Assets" / "Models" / "Soldiers" / (std::string(type) + ".xml")));
        // The mark is set for each type, so the empty crash log expected below belongs to this one
        // load.
        MarkLogs();
        const std::shared_ptr<ASoldierModel> m = pool->GetSoldierModel(String(type));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(CrashLog(), "");
        EXPECT_NE(m->mLods[0].mpSkin, nullptr);
        EXPECT_NE(m->mLods[0].mpWeaponMesh, nullptr);
        // Both fallback points have x = 0, so a larger x shows that the point was taken from the
        // weapon mesh.
        EXPECT_GT(m->mShootPoint.x, 0.5f);
        EXPECT_EQ(m->mLods[0].mProps.size(), 2u);
        EXPECT_NE(m->mpWeapon, nullptr);
        for (CMesh* dead : m->mDeathMeshes)
            EXPECT_NE(dead, nullptr);
    }
}

}  // namespace
