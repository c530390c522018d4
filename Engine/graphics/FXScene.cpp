/*
 * Keeps the one shared scene state, built on FXScene's first call.
 */
#include "Engine/graphics/FXScene.h"

FXSceneState& FXScene() {
    static FXSceneState state;
    return state;
}
