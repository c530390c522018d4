#pragma once
// The base of every resource kind the resource manager creates, loads,
// reloads and destroys. Resources are fetched by kind and id, never
// reference-counted, and owned by the manager until it is destroyed.

#include <cstdint>

#include "Engine/core/File.h"
#include "Engine/core/String.h"

class CResourceManager;

// Resource kinds, by the index the manager's tables use.
enum ResourceType : int32_t {
    rtTexture = 0,
    rtIntTexture = 1,
    rtVolumeTexture = 2,
    rtModel = 3,
    rtMesh = 4,
    rtSkinnedMesh = 5,
    rtTree = 6,
    rtSound = 7,  // no class: requests for it fail quietly
    rtGaia = 8,
    rtCount = 9,
};

class CResource {
public:
    CResource(CResourceManager* owner, const String& id);
    virtual ~CResource();
    CResource(const CResource&) = delete;
    CResource& operator=(const CResource&) = delete;

    // Reads the resource from a file (the base does nothing).
    virtual void Load(AFile& file);
    // Re-reads it in place, keeping the object (the base does nothing).
    virtual void Reload(AFile& file);
    virtual void ReservedOp(void* argument);
    virtual void Restore() = 0;
    // Releases device objects; the manager calls it before deleting a resource.
    virtual void ReleaseDeviceData() = 0;
    // Whether the resource holds device objects that follow device loss.
    virtual bool IsVolatile();
    virtual int GetType() = 0;
    // Whether the last Load produced usable data. The manager hands out the
    // kind's error resource instead of one whose file did not decode.
    virtual bool IsLoaded() const { return true; }

    CResourceManager* GetOwner() const { return mOwner; }
    const String& GetId() const { return mId; }

protected:
    CResourceManager* mOwner;
    String mId;
};

// Builds an empty resource of one kind for a (lower-cased) id; null when
// memory runs out.
using ResourceCreator = CResource* (*)(CResourceManager* owner, const String& id);

// The creator of each kind. The texture kinds are built in; the modules
// that own the other kinds (models, meshes, trees) install theirs at
// start-up. A kind without a creator is not loadable. False for a kind
// outside the table.
bool SetResourceCreator(int kind, ResourceCreator creator);
ResourceCreator GetResourceCreator(int kind);
