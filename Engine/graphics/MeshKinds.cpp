// The mesh kinds' creators for the resource manager.

#include "Engine/graphics/GaiaMesh.h"
#include "Engine/graphics/Mesh.h"

void RegisterMeshKinds() {
    SetResourceCreator(rtMesh, CMesh::Create);
    SetResourceCreator(rtGaia, CGaiaMesh::Create);
}
