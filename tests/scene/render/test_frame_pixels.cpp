// Frames of the sample level drawn in the main pass's order, read back and
// looked at as a person would.

#include "tests/scene/render/RenderTestEnv.h"

namespace {

using namespace rendertest;

class FramePixels : public RenderTest {
protected:
    FramePixels() { width = 256, height = 192; }
};

TEST_F(FramePixels, Overview) {
    Look(Vector3(512, -60, 260), Vector3(512, 420, 60));
    Frame();
    Save("overview");
    const std::vector<uint32_t> px = Pixels();
    EXPECT_NE(At(px, 64, 100), 0u);
}

}  // namespace
