#pragma once
// The pool of unit models: vehicle, aircraft and soldier models with the unit
// parameter tables and the armament table. The resource manager owns one.
// The tables and models come with the unit-models work; until then the pool
// is empty and every request reports in the main log that nothing is loaded.
//
// The engine start-up makes the pool available to the resource manager with
// InstallModelsPool().

#include "Engine/core/String.h"
#include "platform/gfx/GfxDefs.h"

class ASoldierModel;

// What the resource manager calls. It has no out-of-line virtual, so the
// graphics code that holds the pool needs nothing from this module's objects.
class AModelsPool {
public:
    virtual ~AModelsPool() = default;
    virtual HRESULT CreateModelsPool(const String& armament, const String& vehicleInfo, const String& soldierInfo,
                                     const String& squadInfo) = 0;
    virtual HRESULT loadVehicleInfo(const String& file) = 0;
    virtual void ClearModels() = 0;
    virtual ASoldierModel* GetSoldierModel(const String& name) = 0;
};

class CModelsPool : public AModelsPool {
public:
    // An empty pool: no vehicle or soldier models, no shells, no tables.
    CModelsPool();
    ~CModelsPool() override;
    CModelsPool(const CModelsPool&) = delete;
    CModelsPool& operator=(const CModelsPool&) = delete;

    // Reads the vehicle, soldier and squad tables and then the armament file.
    HRESULT CreateModelsPool(const String& armament, const String& vehicleInfo, const String& soldierInfo,
                             const String& squadInfo) override;
    // Reads the vehicle parameter spreadsheet.
    HRESULT loadVehicleInfo(const String& file) override;
    // Releases every loaded vehicle model, so each is loaded again on its next request.
    void ClearModels() override;
    // The soldier model of that name, loaded from "<name>.xml" on first use.
    ASoldierModel* GetSoldierModel(const String& name) override;

    // How many times ClearModels ran (the models it clears come later).
    int ClearCount() const { return mClearCount; }

private:
    int mClearCount = 0;
};

// Lets the resource manager create its pool (the start-up calls it once
// before the manager is built).
void InstallModelsPool();
