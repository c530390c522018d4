#pragma once
// How a surface is drawn: fixed-function colours, blending, culling, alpha
// test, a sort class, depth bias, a render layer and four texture maps.
// Materials are defined in "materials.xml" (each may inherit from one
// defined earlier) and owned by the resource manager, which hands them out
// with use counting. Static meshes queue one instance per visible subset
// every frame; the frame owner then draws each material's queue twice, far
// instances first and near ones last.

#include <cstdint>
#include <map>
#include <vector>

#include "Engine/core/Config.h"
#include "Engine/core/String.h"
#include "Engine/graphics/Color.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/math/Matrix.h"
#include "Engine/math/Vector.h"

class CTexture;
class GfxVertexBuffer;
class GfxIndexBuffer;

// One subset of a mesh as the queues draw it: an indexed triangle list from
// stream 0 with 32-byte vertices (position, normal, one texture pair).
struct DrawRecord {
    GfxVertexBuffer* vertexBuffer = nullptr;
    GfxIndexBuffer* indexBuffer = nullptr;
    uint32_t startIndex = 0;
    uint32_t primitiveCount = 0;
    uint32_t minVertexIndex = 0;
    uint32_t vertexCount = 0;
};

struct MaterialInstance {
    Matrix4 world;
    Vector4 lightPosition;
    Color4 lightColor;
    const DrawRecord* geometry = nullptr;
};

class CMaterial {
public:
    // Defaults: grey diffuse and ambient, no blending, cull 3, test "always".
    explicit CMaterial(const String& id);
    // A copy of the parent's drawing settings; depth bias, slope scale, light
    // and layer are not inherited, textures are not loaded, use count 0.
    CMaterial(const String& id, const CMaterial& parent);
    ~CMaterial();
    CMaterial(const CMaterial&) = delete;
    CMaterial& operator=(const CMaterial&) = delete;

    // Reads every attribute of a material element; absent ones keep the
    // current (inherited) value. Always true.
    bool Parse(const ConfigNode& node);
    // Looks up the textures of the non-empty map names; returns 0.
    int LoadMaps();
    // Forgets the textures and the use count.
    void Release();

    // Adds an instance for the world's passes (or the editor renderer's).
    void Queue(const Matrix4& world, const Vector4& lightPosition, const Color4& lightColor,
               const DrawRecord* geometry);
    void QueueEditor(const Matrix4& world, const Vector4& lightPosition, const Color4& lightColor,
                     const DrawRecord* geometry);
    // Draws the queued instances of one distance class: near (closer than
    // 200 to the camera eye) or far. The near pass ends the frame's queue.
    void RenderQueue(bool nearPass);

    // Keyword tables: the value of a word (the fallback for unknown words)
    // and the word of a value (empty when the value has none).
    static uint32_t CullFromWord(const String& word);
    static uint32_t BlendFromWord(const String& word);
    static uint32_t CompareFromWord(const String& word);
    static int32_t SortFromWord(const String& word);
    static String CullWord(uint32_t value);
    static String BlendWord(uint32_t value);
    static String CompareWord(uint32_t value);
    static String SortWord(int32_t value);

    const String& GetId() const { return mId; }
    void SetId(const String& id) { mId = id; }
    const char* GetDiffuseMapAnsi() const { return mDiffuseMapAnsi; }
    size_t QueueSize() const { return mQueue.size(); }
    const std::vector<MaterialInstance>& GetQueue() const { return mQueue; }
    // The layer list index: the stored layer clamped to 0..2.
    int LayerIndex() const;

    // The fixed-function material block.
    Color4 mDiffuse{0.5f, 0.5f, 0.5f, 1.0f};
    Color4 mAmbient{0.5f, 0.5f, 0.5f, 1.0f};
    Color4 mSpecular{};
    Color4 mEmissive{};
    float mPower = 1.0f;

    int32_t mUseCount = 0;
    uint32_t mCull = 3;
    int32_t mAlphaBlend = 0;
    uint32_t mSrcBlend = 5;
    uint32_t mDstBlend = 6;
    uint32_t mAlphaTest = 8;
    int32_t mAlphaRef = 0;
    int32_t mSort = 0;
    float mDepthBias = 0.0f;
    float mSlopeScale = 0.0f;
    int32_t mLight = 0;
    int32_t mLayer = 0;
    String mDiffuseMap, mBumpMap, mSpecularMap, mMapMap;
    CTexture* mDiffuseTexture = nullptr;
    CTexture* mBumpTexture = nullptr;
    CTexture* mSpecularTexture = nullptr;
    CTexture* mMapTexture = nullptr;
    int32_t mQueueFrame = -1;

private:
    void QueueTo(MaterialFrame& owner, const Matrix4& world, const Vector4& lightPosition,
                 const Color4& lightColor, const DrawRecord* geometry);
    void RemakeDiffuseAnsi();

    String mId;
    char* mDiffuseMapAnsi = nullptr;
    std::vector<MaterialInstance> mQueue;
};

// Materials by lower-cased id, as the resource manager keeps them.
using MaterialMap = std::map<String, CMaterial*>;

// Reads the children of the "MATERIALS" root of a loaded key tree into the
// map, in file order, each built from its parent (which must come earlier)
// or from the defaults. Duplicates are skipped. Returns how many were added.
int ReadMaterials(ConfigKey& key, MaterialMap& map);
// The material of a name (lower-cased), else "default", else null; counts
// the use and loads the maps on the first one.
CMaterial* LookupMaterial(MaterialMap& map, const String& name);
// Deletes every material of the map and empties it.
void DeleteMaterials(MaterialMap& map);

// Lets the resource manager make, parse, count and release materials, and
// lets materials and meshes find textures and materials through it.
void RegisterMaterialHooks();
