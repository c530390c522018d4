#pragma once
// Graphics tests need a real OpenGL device: without one they fail (a skip
// would pass in CTest and hide a machine that cannot draw).

#include <gtest/gtest.h>

#include "platform/gfx/GfxDevice.h"

#define REQUIRE_GFX()                                                                               \
    do {                                                                                            \
        if (!GfxAvailable())                                                                        \
            GTEST_FAIL() << "no EGL device with OpenGL 3.3 core on this machine (Mesa llvmpipe: " \
                            "libegl-mesa0, libgl1-mesa-dri)";                                       \
    } while (0)
