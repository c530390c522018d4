#pragma once
// The models pool as the resource manager holds and drives it. The pool
// itself (CModelsPool, Engine/models) sits above the graphics core; the
// engine start-up lets the manager create it with InstallModelsPool(). The
// interface has no out-of-line virtual, so the graphics code that holds the
// pool needs nothing from the models module's objects.

#include <memory>

#include "Engine/core/String.h"
#include "platform/gfx/GfxDefs.h"

class ASoldierModel;

class AModelsPool {
public:
    virtual ~AModelsPool() = default;
    virtual HRESULT CreateModelsPool(const String& armament, const String& vehicleInfo, const String& soldierInfo,
                                     const String& squadInfo) = 0;
    virtual HRESULT loadVehicleInfo(const String& file) = 0;
    virtual void ClearModels() = 0;
    // Shared: the pool drops its own reference at every ClearModels (each
    // resource map, so each season change), and a soldier keeps its model.
    virtual std::shared_ptr<ASoldierModel> GetSoldierModel(const String& name) = 0;
};
