#pragma once
// A copy of the sample asset tree with the ramp height map beside the
// sample's (HeightMaps\ramp.tga), for the suites that make levels on a
// slope as well as on flat ground.

#include <fstream>
#include <string>

#include "interface/InterfaceTestEnv.h"

namespace itest {

inline fs::path CopySampleAssetsWithRamp(const std::string& name) {
    fs::path assets = CopySampleAssets(name);
    std::ofstream ramp(assets / "HeightMaps" / "ramp.tga", std::ios::binary);
    ramp << RampTga();
    return assets;
}

}  // namespace itest
