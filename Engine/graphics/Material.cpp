/*
 * Reads materials from configuration, collects the mesh instances that use them each frame, and
 * draws those instances. ReadMaterials builds each material from its parent and its own
 * attributes; LookupMaterial hands it out and loads its textures on first use. Queue and
 * QueueEditor then gather instances and enter the material in a layer list of the frame, and
 * RenderQueue draws them in a far and a near pass. Textures, the effect and the camera eye come
 * from the shared MaterialServices, which have to be filled in before loading and drawing.
 */
#include "Engine/graphics/Material.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/graphics/D3dDevice.h"

namespace {

// Keyword tables in value order; the first entry has the value `first`.
struct Keywords {
    // A word's value is its position plus first, so the order of the list is part of the data. In
    // the cull table, "front" is at position 2 and first is 1, which gives 3.
    std::vector<String> words;
    uint32_t first;
    uint32_t fallback;

    uint32_t Value(const String& word) const {
        for (size_t i = 0; i < words.size(); ++i)
            if (words[i] == word)
                return first + uint32_t(i);
        return fallback;
    }
    String Word(uint32_t value) const {
        // Values outside the table have no word: with first at 1, a value of 0 gives an empty
        // string.
        if (value < first || value - first >= words.size())
            return String();
        return words[value - first];
    }
};

Keywords MakeKeywords(std::initializer_list<const char16_t*> list, uint32_t first, uint32_t fallback) {
    Keywords k{{}, first, fallback};
    for (const char16_t* w : list)
        k.words.emplace_back(w);
    return k;
}

// An unknown cull word falls back to 1, "disabled".
const Keywords& CullWords() {
    static const Keywords k = MakeKeywords({u"disabled", u"back", u"front"}, 1, 1);
    return k;
}
const Keywords& SortWords() {
    static const Keywords k = MakeKeywords({u"disabled", u"near", u"far"}, 0, 0);
    return k;
}
// An unknown comparison falls back to 4, which is "lessequal".
const Keywords& CompareWords() {
    static const Keywords k = MakeKeywords(
        {u"never", u"less", u"equal", u"lessequal", u"greater", u"notequal", u"greaterequal", u"always"}, 1, 4);
    return k;
}
// The positions follow the Direct3D blend constants: "srcalpha" is the fifth word and has value 5,
// "invsrcalpha" has 6. Inserting a word in the middle would shift the values after it. Unknown
// words give 2, "one".
const Keywords& BlendWords() {
    static const Keywords k = MakeKeywords(
        {u"zero", u"one", u"srccolor", u"invsrccolor", u"srcalpha", u"invsrcalpha", u"destalpha", u"invdestalpha",
         u"destcolor", u"invdestcolor", u"srcalphasat", u"bothsrcalpha", u"bothinvsrcalpha", u"blendfactor",
         u"invblendfactor"},
        1, 2);
    return k;
}

// Render states take 32-bit integers, so a float state is passed as its bit pattern, not as a
// converted number: 1.0f becomes 0x3F800000.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The limit itself counts as far, since RenderQueue compares with less than.
constexpr float kNearDistance = 200.0f;

}  // namespace

MaterialFrame& WorldMaterialFrame() {
    static MaterialFrame frame;
    return frame;
}

MaterialFrame& EditorMaterialFrame() {
    static MaterialFrame frame;
    return frame;
}

MaterialServices& GetMaterialServices() {
    static MaterialServices services;
    return services;
}

uint32_t CMaterial::CullFromWord(const String& word) { return CullWords().Value(word); }
uint32_t CMaterial::BlendFromWord(const String& word) { return BlendWords().Value(word); }
uint32_t CMaterial::CompareFromWord(const String& word) { return CompareWords().Value(word); }
int32_t CMaterial::SortFromWord(const String& word) { return int32_t(SortWords().Value(word)); }
String CMaterial::CullWord(uint32_t value) { return CullWords().Word(value); }
String CMaterial::BlendWord(uint32_t value) { return BlendWords().Word(value); }
String CMaterial::CompareWord(uint32_t value) { return CompareWords().Word(value); }
// Negative values are caught before the cast, which would turn them into huge unsigned numbers.
String CMaterial::SortWord(int32_t value) { return value < 0 ? String() : SortWords().Word(uint32_t(value)); }

CMaterial::CMaterial(const String& id) : mId(id) {}

// Members missing from this list, such as depth bias, layer, texture pointers and use count, start
// from their defaults in the class. A new member that should be inherited has to be added here.
CMaterial::CMaterial(const String& id, const CMaterial& parent)
    : mDiffuse(parent.mDiffuse),
      mAmbient(parent.mAmbient),
      mSpecular(parent.mSpecular),
      mEmissive(parent.mEmissive),
      mPower(parent.mPower),
      mCull(parent.mCull),
      mAlphaBlend(parent.mAlphaBlend),
      mSrcBlend(parent.mSrcBlend),
      mDstBlend(parent.mDstBlend),
      mAlphaTest(parent.mAlphaTest),
      mAlphaRef(parent.mAlphaRef),
      mSort(parent.mSort),
      mDiffuseMap(parent.mDiffuseMap),
      mBumpMap(parent.mBumpMap),
      mSpecularMap(parent.mSpecularMap),
      mMapMap(parent.mMapMap),
      mId(id) {
    // Each material needs a buffer of its own, because the destructor frees it; sharing the
    // parent's pointer would free it twice.
    if (parent.mDiffuseMapAnsi)
        mDiffuseMapAnsi = DupAnsi(parent.mDiffuseMapAnsi);
}

CMaterial::~CMaterial() { std::free(mDiffuseMapAnsi); }

void CMaterial::RemakeDiffuseAnsi() {
    std::free(mDiffuseMapAnsi);
    mDiffuseMapAnsi = WideToAnsi(mDiffuseMap.str());
}

bool CMaterial::Parse(const ConfigNode& node) {
    // The current colour is packed and passed as the default, so even an absent attribute goes
    // through the 32-bit form and the channel keeps only the precision that form holds.
    auto color = [&](const char16_t* name, Color4& c) {
        c = ColorFromArgb(uint32_t(node.getAttributeInt(String(name), int32_t(ColorToArgb(c)))));
    };
    color(u"diffuse", mDiffuse);
    color(u"ambient", mAmbient);
    color(u"specular", mSpecular);
    color(u"emissive", mEmissive);
    mPower = node.getAttributeFloat(String(u"power"), mPower);
    // Keyword attributes use the current value's word as the default, which Value then turns back
    // into the same number.
    mCull = CullFromWord(node.getAttributeOr(String(u"cull"), CullWord(mCull)));
    mAlphaBlend = node.getAttributeInt(String(u"alphablend"), mAlphaBlend);
    mSrcBlend = BlendFromWord(node.getAttributeOr(String(u"srcblend"), BlendWord(mSrcBlend)));
    mDstBlend = BlendFromWord(node.getAttributeOr(String(u"dstblend"), BlendWord(mDstBlend)));
    mAlphaTest = CompareFromWord(node.getAttributeOr(String(u"alphatest"), CompareWord(mAlphaTest)));
    mAlphaRef = std::clamp(node.getAttributeInt(String(u"alpharef"), mAlphaRef), 0, 255);
    mSort = SortFromWord(node.getAttributeOr(String(u"sort"), SortWord(mSort)));
    mDiffuseMap = node.getAttributeOr(String(u"diffuse_map"), mDiffuseMap);
    mBumpMap = node.getAttributeOr(String(u"bump_map"), mBumpMap);
    mSpecularMap = node.getAttributeOr(String(u"specular_map"), mSpecularMap);
    mMapMap = node.getAttributeOr(String(u"map_map"), mMapMap);
    // From here on the default is 0 rather than the current value, so these four are not inherited
    // and a second Parse resets them when they are absent.
    mDepthBias = node.getAttributeFloat(String(u"depthbias"), 0.0f);
    mSlopeScale = node.getAttributeFloat(String(u"slopescale"), 0.0f);
    mLight = node.getAttributeInt(String(u"light"), 0);
    // Only the upper end is limited here: 5 becomes 2, while -1 is stored as it is and LayerIndex
    // later maps it to 0.
    mLayer = std::min(node.getAttributeInt(String(u"layer"), 0), 2);
    // Has to follow the reading of diffuse_map, as the narrow copy is made from mDiffuseMap.
    RemakeDiffuseAnsi();
    return true;
}

int CMaterial::LoadMaps() {
    MaterialServices& s = GetMaterialServices();
    // Holds references to the members, so assigning to texture in the loop changes the material
    // itself.
    struct Map {
        const String& name;
        CTexture*& texture;
        const char16_t* missing;  // null: not reported
    };
    Map maps[] = {
        {mDiffuseMap, mDiffuseTexture, u"Diffuse map not found %s in material %s\n"},
        {mBumpMap, mBumpTexture, u"Bump map not found %s in material %s\n"},
        {mSpecularMap, mSpecularTexture, u"Specular map not found %s in material %s\n"},
        {mMapMap, mMapTexture, nullptr},
    };
    for (Map& m : maps) {
        if (m.name.IsEmpty())
            continue;
        // Cleared first, so a material without a texture finder ends up with null rather than an
        // old pointer. Maps with an empty name are skipped before this and keep their pointer.
        m.texture = nullptr;
        if (!s.findTexture)
            continue;
        bool found = false;
        m.texture = s.findTexture(m.name, &found);
        // The found flag decides about the message, not the pointer, so a texture returned with
        // the flag unset is still kept and still reported.
        if (!found && m.missing)
            LOG_ERROR(kLogCrash, String(Format(m.missing, m.name.c_str(), mId.c_str())));
    }
    return 0;
}

void CMaterial::Release() {
    // The pointers are dropped, not deleted. With the count back at 0, the next LookupMaterial
    // raises it to 1 and loads the maps again.
    mDiffuseTexture = mBumpTexture = mSpecularTexture = mMapTexture = nullptr;
    mUseCount = 0;
}

int CMaterial::LayerIndex() const { return std::clamp(mLayer, 0, MaterialFrame::kLayers - 1); }

void CMaterial::QueueTo(MaterialFrame& owner, const Matrix4& world, const Vector4& lightPosition,
                        const Color4& lightColor, const DrawRecord* geometry) {
    // The first instance of a frame empties the old queue and enters the material in its layer
    // list; later ones only append. Three instances in frame 7 thus give a queue of three but a
    // single list entry, so the material is not drawn once per instance.
    if (mQueueFrame != owner.frameNumber) {
        mQueueFrame = owner.frameNumber;
        mQueue.clear();
        // A negative layer in the file must not index outside the lists.
        owner.layers[LayerIndex()].push_back(this);
    }
    // Only the geometry pointer is stored, so the draw record must outlive the drawing of the
    // queue.
    mQueue.push_back(MaterialInstance{world, lightPosition, lightColor, geometry});
}

void CMaterial::Queue(const Matrix4& world, const Vector4& lightPosition, const Color4& lightColor,
                      const DrawRecord* geometry) {
    QueueTo(WorldMaterialFrame(), world, lightPosition, lightColor, geometry);
}

void CMaterial::QueueEditor(const Matrix4& world, const Vector4& lightPosition, const Color4& lightColor,
                            const DrawRecord* geometry) {
    QueueTo(EditorMaterialFrame(), world, lightPosition, lightColor, geometry);
}

// Draws one distance class of the queue. Call it with false first and true last, because the near
// pass empties the queue and a far pass after it would find nothing.
void CMaterial::RenderQueue(bool nearPass) {
    MaterialServices& s = GetMaterialServices();
    CD3dDevice* device = CD3dDevice::Instance();
    VideoOptions* video = VideoOptions::Instance();
    if (device && device->GetDevice()) {
        // Sorting puts instances that share a vertex buffer next to each other. std::less is used
        // because a plain < between pointers to unrelated objects has no guaranteed order.
        if (video && video->SortMaterialVB.Value())
            std::sort(mQueue.begin(), mQueue.end(), [](const MaterialInstance& a, const MaterialInstance& b) {
                const void* va = a.geometry ? a.geometry->vertexBuffer : nullptr;
                const void* vb = b.geometry ? b.geometry->vertexBuffer : nullptr;
                return std::less<const void*>()(va, vb);
            });
        device->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(mDepthBias));
        device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(mSlopeScale));
        if (s.effect)
            s.effect->SetMaterialColors(mDiffuse, mAmbient, mEmissive);
        // Every state this material owns is set here, so nothing leaks in
        // from the material drawn before.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, mAlphaBlend != 0 ? 1u : 0u);
        device->SetRenderState(D3DRS_SRCBLEND, mSrcBlend);
        device->SetRenderState(D3DRS_DESTBLEND, mDstBlend);
        device->SetRenderState(D3DRS_CULLMODE, mCull);
        // With the default function, "always", every pixel would pass, so the test is switched off
        // altogether.
        device->SetRenderState(D3DRS_ALPHATESTENABLE, mAlphaTest != D3DCMP_ALWAYS ? 1u : 0u);
        device->SetRenderState(D3DRS_ALPHAFUNC, mAlphaTest);
        device->SetRenderState(D3DRS_ALPHAREF, uint32_t(mAlphaRef));
        if (s.effect) {
            // Stays null without a diffuse texture or a deviceTexture service; it is set even
            // then, so the previous material's texture does not remain in use.
            GfxBaseTexture* texture =
                mDiffuseTexture && s.deviceTexture ? s.deviceTexture(mDiffuseTexture) : nullptr;
            s.effect->SetDiffuseTexture(texture);
            for (const MaterialInstance& inst : mQueue) {
                // The fourth row of the world matrix holds the translation, so the distance is
                // measured to the object's origin, not its nearest point. With the eye at zero, an
                // origin at (120, 160, 0) is exactly 200 away and belongs to the far pass.
                const Vector3 position(inst.world.m[3][0], inst.world.m[3][1], inst.world.m[3][2]);
                const bool isNear = Vector3::Distance(position, s.cameraEye) < kNearDistance;
                if (isNear != nearPass || !inst.geometry)
                    continue;
                const DrawRecord& g = *inst.geometry;
                s.effect->SetWorld(inst.world);
                s.effect->SetLight(0, inst.lightPosition, inst.lightColor);
                s.effect->SetLightCount(1);
                // Has to come after the instance's matrix and light are set and before the draw
                // call, so that the draw uses this instance's values.
                s.effect->CommitChanges();
                device->SetIndices(g.indexBuffer, true);
                // 32 is the vertex size in bytes: 12 for the position, 12 for the normal and 8 for
                // the texture pair.
                device->SetStreamSource(0, g.vertexBuffer, 0, 32, true);
                device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, g.minVertexIndex, g.vertexCount, g.startIndex,
                                             g.primitiveCount);
            }
        }
    }
    // Outside the device check, so the queue is emptied even when nothing could be drawn. Setting
    // the frame to -1 makes the next queued instance enter the material in a layer list again.
    if (nearPass) {
        mQueueFrame = -1;
        mQueue.clear();
    }
}

int ReadMaterials(ConfigKey& key, MaterialMap& map) {
    if (!key.select(String(u"MATERIALS")))
        return 0;
    ConfigNode& root = key.currentKey();
    int added = 0;
    for (const ConfigNode& child : root.children) {
        const String id = child.getAttributeOr(String(u"id"), String()).Lower();
        String parentName = child.getAttributeOr(String(u"inherited"), String());
        // "default" itself starts from nothing: it is the others' parent.
        const bool root = parentName.IsEmpty() && id == String(u"default");
        if (parentName.IsEmpty())
            parentName = String(u"default");
        // The first definition wins; the later one is logged and not counted.
        if (map.count(id)) {
            CLogger::Instance().Writef(kLogMain, u"[ResourceManager] Material \"%s\" already defined!\n", id.c_str());
            continue;
        }
        CMaterial* material;
        // The search sees only materials read so far. A material placed before "default" finds no
        // parent, is logged, and starts from the built-in defaults.
        auto parent = root ? map.end() : map.find(parentName);
        if (parent != map.end()) {
            material = new CMaterial(id, *parent->second);
        } else {
            material = new CMaterial(id);
            if (!root)
                CLogger::Instance().Writef(kLogMain, u"[ResourceManager] Can't find parent material \"%s\"\n",
                                           parentName.c_str());
        }
        if (!material->Parse(child)) {
            delete material;
            continue;
        }
        // From here the map owns the material until DeleteMaterials.
        map[id] = material;
        ++added;
    }
    return added;
}

CMaterial* LookupMaterial(MaterialMap& map, const String& name) {
    auto it = map.find(name.Lower());
    // An unknown name shares the "default" material, and the use is counted there.
    if (it == map.end())
        it = map.find(String(u"default"));
    if (it == map.end())
        return nullptr;
    CMaterial* m = it->second;
    // Maps are loaded only when the count goes from 0 to 1, so further lookups just raise it.
    if (++m->mUseCount == 1)
        m->LoadMaps();
    return m;
}

void DeleteMaterials(MaterialMap& map) {
    // Use counts are not consulted, so pointers handed out by LookupMaterial must not be used
    // after this.
    for (auto& [id, material] : map)
        delete material;
    map.clear();
}
