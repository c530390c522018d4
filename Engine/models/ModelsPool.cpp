#include "Engine/models/ModelsPool.h"

#include "Engine/core/Logger.h"
#include "Engine/graphics/ResourceManager.h"

namespace {
void NotLoaded(const WString& what) {
    CLogger::Instance().Write(String(Format(u"[ModelsPool] %s: not loaded, unit models are not available yet\n",
                                            what.c_str())),
                              kLogMain);
}
}  // namespace

CModelsPool::CModelsPool() = default;

CModelsPool::~CModelsPool() = default;

HRESULT CModelsPool::CreateModelsPool(const String& armament, const String& vehicleInfo, const String& soldierInfo,
                                      const String& squadInfo) {
    NotLoaded(Format(u"tables \"%s\", \"%s\", \"%s\" and \"%s\"", vehicleInfo.c_str(), soldierInfo.c_str(),
                     squadInfo.c_str(), armament.c_str()));
    return E_NOTIMPL;
}

HRESULT CModelsPool::loadVehicleInfo(const String& file) {
    NotLoaded(Format(u"vehicle table \"%s\"", file.c_str()));
    return E_NOTIMPL;
}

void CModelsPool::ClearModels() { ++mClearCount; }

ASoldierModel* CModelsPool::GetSoldierModel(const String& name) {
    NotLoaded(Format(u"soldier model \"%s\"", name.c_str()));
    return nullptr;
}

void InstallModelsPool() {
    CResourceManager::sMakeModelsPool = []() -> AModelsPool* { return new (std::nothrow) CModelsPool; };
}

// Defined here so the graphics module never casts to the concrete pool.
CModelsPool* CResourceManager::GetModelsPool() const { return static_cast<CModelsPool*>(mModelsPool); }
