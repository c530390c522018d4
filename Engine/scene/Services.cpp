#include "Engine/scene/EditorServices.h"
#include "Engine/scene/MapServices.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/scene/WorldServices.h"

WorldServiceHooks& WorldServices() {
    static WorldServiceHooks hooks;
    return hooks;
}

EditorServiceHooks& EditorServices() {
    static EditorServiceHooks hooks;
    return hooks;
}

MapServiceHooks& MapServices() {
    static MapServiceHooks hooks;
    return hooks;
}

UnitServiceHooks& UnitServices() {
    static UnitServiceHooks hooks;
    return hooks;
}

AIWorldHooks& AIWorld() {
    static AIWorldHooks hooks;
    return hooks;
}
