#pragma once
// The pool of unit models: vehicle, aircraft and soldier models with the unit
// parameter tables and the armament table. The resource manager owns one.
// The tables and models come with the unit-models work; until then the pool
// is empty and every request reports in the main log that nothing is loaded.
//
// The operations the resource manager calls are virtual, so the graphics
// code reaches them without linking this module; the engine start-up makes
// the pool available to the manager with InstallModelsPool().

#include "Engine/core/String.h"
#include "platform/gfx/GfxDefs.h"

class ASoldierModel;

class CModelsPool {
public:
    // An empty pool: no vehicle or soldier models, no shells, no tables.
    CModelsPool();
    virtual ~CModelsPool();
    CModelsPool(const CModelsPool&) = delete;
    CModelsPool& operator=(const CModelsPool&) = delete;

    // Reads the vehicle, soldier and squad tables and then the armament file.
    virtual HRESULT CreateModelsPool(const String& armament, const String& vehicleInfo, const String& soldierInfo,
                                     const String& squadInfo);
    // Reads the vehicle parameter spreadsheet.
    virtual HRESULT loadVehicleInfo(const String& file);
    // Releases every loaded vehicle model, so each is loaded again on its next request.
    virtual void ClearModels();
    // The soldier model of that name, loaded from "<name>.xml" on first use.
    virtual ASoldierModel* GetSoldierModel(const String& name);

    // How many times ClearModels ran (the models it clears come later).
    int ClearCount() const { return mClearCount; }

private:
    int mClearCount = 0;
};

// Lets the resource manager create its pool (the start-up calls it once
// before the manager is built).
void InstallModelsPool();
