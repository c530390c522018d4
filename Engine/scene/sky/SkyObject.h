#pragma once
// The sky dome: the mesh "sky", drawn at its finest level of detail inside
// the sky effect's techniques.

#include <cstdint>

#include "platform/gfx/GfxDefs.h"

class CMesh;

class CSkyObject {
public:
    // Fetches the mesh (the resource manager's fallback when it is missing).
    CSkyObject();
    // Forgets the mesh; the resource manager keeps it.
    virtual ~CSkyObject();
    CSkyObject(const CSkyObject&) = delete;
    CSkyObject& operator=(const CSkyObject&) = delete;

    // Draws level of detail 0 of the dome; the pass is not used. 0.
    HRESULT Render(int32_t pass);
    CMesh* GetMesh() const { return mMesh; }

private:
    CMesh* mMesh = nullptr;
};
