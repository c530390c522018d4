/*
 * Carries a record from load to save as plain bytes: Load keeps exactly recordSize of them or, on
 * a short read, none, and Save writes what is kept.
 */
#include "Engine/objects/UnknownObject.h"

CUnknownObject::CUnknownObject(uint32_t typeId) {
    mTypeId = typeId;
    mEditable = 0;
}

int32_t CUnknownObject::Save(AFile& file, int32_t) {
    if (!mBytes.empty())
        file.Write(mBytes.data(), uint32_t(mBytes.size()));
    return 0;
}

HRESULT CUnknownObject::Load(CD3dDevice*, AFile& file, uint32_t recordSize) {
    mBytes.resize(recordSize);
    if (recordSize && file.Read(mBytes.data(), recordSize) != recordSize) {
        mBytes.clear();
        return E_FAIL;
    }
    return S_OK;
}
