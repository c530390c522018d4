// The world's frame draws the AI world's strategic points: a shown point
// read from the level's file stands its pole where the file puts it; a
// hidden one stands none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/ai/UnitSet.h"
#include "Engine/units/Unit.h"
#include "world/FrameTestEnv.h"

namespace {

using frametest::Rgb;

class PointFlagFrame : public frametest::FrameTest {
protected:
    // The pole: a red post 2 m wide and 12 m high on the point.
    void AddModels() override {
        AddMesh("flag_point", frametest::WorldBox(-1, -1, 0, 1, 1, 12, "pole"));
        materials += "<MATERIAL id=\"pole\" diffuse=\"0xFFFF0000\" emissive=\"0xFFFF0000\"/>";
    }

    // The level's file with one point at (x, y).
    void WritePoint(double x, double y, int visible) {
        WriteText("World/Lvl/StrategicPoints.xml",
                  "<STRATEGIC_POINTS><POINT Name=\"Mill\" x=\"" + std::to_string(x) + "\" y=\"" +
                      std::to_string(y) + "\" Visible=\"" + std::to_string(visible) +
                      "\" Food=\"100\"><PNT x=\"0\" y=\"0\"/><PNT x=\"10\" y=\"0\"/><PNT x=\"10\" y=\"10\"/>"
                      "</POINT></STRATEGIC_POINTS>");
    }

    static bool Red(const Rgb& c) { return c.r > 120 && c.r > 2 * c.g && c.r > 2 * c.b; }
};

}  // namespace

TEST_F(PointFlagFrame, AShownStrategicPointStandsItsPoleWhereTheFilePutsIt) {
    ASSERT_NE(world->mFlagMesh, nullptr);
    CUnitSet ai;
    ai.setPlayers({kSideNeutral, kSideAllies, kSideAxis});
    // The frame picks the flag by the owner's side through the AI world.
    ASSERT_TRUE(AIWorld().playerCount && AIWorld().sideOfPlayer);
    EXPECT_EQ(AIWorld().playerCount(), 3);
    EXPECT_EQ(AIWorld().sideOfPlayer(1), kSideAllies);

    const double x = 1010.0, y = 690.0;
    WritePoint(x, y, 1);
    ASSERT_EQ(ai.loadStrategicPoints(u"World\\Lvl\\StrategicPoints.xml"), 1);
    ASSERT_EQ(ai.mStrategicPoints.size(), 1u);
    ai.giveStrategicPoint(1, 0);  // player 1, of side 0
    std::vector<uint32_t> px = Frame();
    SavePng(px, "point_pole.png");
    // On the pole, halfway up; the ground beside it is not red.
    EXPECT_TRUE(Red(At(px, float(x), float(y), 6.0f)));
    EXPECT_FALSE(Red(At(px, float(x) + 8.0f, float(y), 6.0f)));
    EXPECT_FALSE(Red(At(px, float(x) - 8.0f, float(y), 1.0f)));

    // Hidden, the point stands nothing.
    WritePoint(x, y, 0);
    ASSERT_EQ(ai.loadStrategicPoints(u"World\\Lvl\\StrategicPoints.xml"), 1);
    px = Frame();
    EXPECT_FALSE(Red(At(px, float(x), float(y), 6.0f)));
}
