#pragma once
// A device with what the scene's drawing needs around it: the material
// device of the graphics tests (the effects, the resource manager over the
// sample asset tree, the simple effect behind the material queues) and the
// dynamic lights behind the material services.

#include <gtest/gtest.h>

#include "Engine/scene/LightManager.h"
#include "tests/graphics/MaterialDeviceTest.h"

namespace scenetest {

class SceneDeviceTest : public meshtest::MaterialDeviceTest {
protected:
    void SetUp() override {
        meshtest::MaterialDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        InstallNearestLightService();  // the device test emptied the services
    }
    void TearDown() override {
        meshtest::MaterialDeviceTest::TearDown();
        InstallNearestLightService();
    }
};

}  // namespace scenetest
