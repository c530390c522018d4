#pragma once
// The mesh of gaia objects: the same file and behaviour under its own
// resource kind.

#include "Engine/graphics/Mesh.h"

class CGaiaMesh : public CMesh {
public:
    static constexpr int kType = 8;

    explicit CGaiaMesh(const String& id = String()) : CMesh(id) {}
    CGaiaMesh(CResourceManager* owner, const String& id) : CMesh(owner, id) {}
    ~CGaiaMesh() override;
    static CResource* Create(CResourceManager* owner, const String& id) { return new CGaiaMesh(owner, id); }
    int GetType() override { return kType; }
};
