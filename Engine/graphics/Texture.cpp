/*
 * Loads 2D and volume textures from image files and holds textures handed in by code. The creator
 * functions build empty objects, and a later Load reads the whole file into memory and creates the
 * device texture from it. Each object owns one reference to its texture, dropped on replacement
 * and on destruction. Load reads the quality option afresh on each call, so a reload after a
 * quality signal comes out at the new size.
 */
#include "Engine/graphics/Texture.h"

#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/graphics/ResourceManager.h"
#include "platform/gfx/Image.h"

namespace {
// Without video options the quality is 0, which keeps the file's own size.
int32_t CurrentTexQuality() {
    VideoOptions* video = VideoOptions::Instance();
    return video ? video->TexQuality.Value() : 0;
}
}  // namespace

// The nothrow form returns null when memory runs out, so a caller has to check the result.
CResource* CreateTextureResource(CResourceManager* owner, const String& id) {
    return new (std::nothrow) CTexture(owner, id);
}
CResource* CreateIntTextureResource(CResourceManager* owner, const String& id) {
    return new (std::nothrow) CIntTexture(owner, id);
}
CResource* CreateVolumeTextureResource(CResourceManager* owner, const String& id) {
    return new (std::nothrow) CVolumeTexture(owner, id);
}

// The caller owns the returned texture and must release it. The texture quality option plays no
// part here, so the picture is not shrunk.
GfxTexture* LoadPictureFile(GfxDevice* device, const WString& path) {
    DiskFile file;
    MemFile mem;
    if (!device || !file.Open(String(path), kFileRead | kFileShareRead) || !ReadIntoMemory(file, mem))
        return nullptr;
    GfxTexture* texture = nullptr;
    GfxCreateTextureFromFileInMemory(device, mem.GetData(), mem.GetSize(), &texture);
    return texture;
}

// ---- CTexture ----------------------------------------------------------------------------

CTexture::CTexture(CResourceManager* owner, const String& id) : CResource(owner, id) {
    if (CSignalManager* signals = CSignalManager::Instance())
        signals->Subscribe(sigTextureQuality, this, &CTexture::OnTextureQuality);
}

CTexture::~CTexture() {
    // Nothing may reach the handler once the texture is going.
    if (CSignalManager* signals = CSignalManager::Instance())
        signals->Unsubscribe(this);
    if (mTexture) {
        mTexture->Release();
        mTexture = nullptr;
    }
}

void CTexture::GetInfo(String& text) { text = String(u"CTexture"); }

uint32_t CTexture::QualitySize(uint32_t fileSize, int32_t quality) {
    if (quality == 0)
        return fileSize;
    // Quality 2 turns 1024 into 256. Values outside 0 to 3, negative ones included, shift by four,
    // so 7 turns 1024 into 64.
    const int shift = quality >= 1 && quality <= 3 ? quality : 4;
    const uint32_t size = fileSize >> shift;
    // A side of 8 shifted by four comes to 0, which is raised to 1.
    return size ? size : 1;
}

// The old texture goes only after the file has been read and a device found, so a failure in
// either step keeps it. An image header that cannot be read comes later and leaves the object
// empty.
void CTexture::Load(AFile& file) {
    MemFile mem;
    if (!ReadIntoMemory(file, mem))
        return;
    GfxDevice* device = mOwner ? mOwner->GetDevice() : mDevice;
    if (!device)
        return;
    ReleaseDeviceData();  // a second load replaces the texture
    GfxImageInfo info{};
    if (FAILED(GfxGetImageInfoFromFileInMemory(mem.GetData(), mem.GetSize(), &info)))
        return;
    const int32_t quality = CurrentTexQuality();
    // Quality 0 passes D3DX_DEFAULT, so the create call works out the size from the file.
    // Otherwise each side shrinks on its own: 2048 by 8 at quality 3 becomes 256 by 1.
    const uint32_t width = quality == 0 ? D3DX_DEFAULT : QualitySize(info.Width, quality);
    const uint32_t height = quality == 0 ? D3DX_DEFAULT : QualitySize(info.Height, quality);
    // Failure leaves the texture empty; the manager then hands out its error texture.
    GfxCreateTextureFromFileInMemoryEx(device, mem.GetData(), mem.GetSize(), width, height, info.MipLevels, 0,
                                       D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_FILTER_NONE, 0, nullptr,
                                       nullptr, &mTexture);
}

void CTexture::Reload(AFile& file) {
    // The device keeps a reference to each bound texture, so the old one would outlive its release
    // below if a stage still held it.
    if (GfxDevice* device = mOwner ? mOwner->GetDevice() : mDevice)
        for (uint32_t stage = 0; stage < kGfxMaxStages; ++stage)
            device->SetTexture(stage, nullptr);
    if (mTexture) {
        mTexture->Release();
        mTexture = nullptr;
    } else {
        // Having nothing to release is only logged; the load below still runs.
        CLogger::Instance().Writef(kLogMain, u"ReLoad CTexture: %s trouble\n", file.GetName().c_str());
    }
    Load(file);
}

void CTexture::ReleaseDeviceData() {
    if (mTexture) {
        mTexture->Release();
        mTexture = nullptr;
    }
}

// A texture without an owner has no manager to reload it and keeps its size until it is loaded
// again.
void CTexture::OnTextureQuality(int32_t) {
    if (mOwner)
        mOwner->ReloadFromAlias(this);
}

// ---- CIntTexture -------------------------------------------------------------------------

CIntTexture::CIntTexture(CResourceManager* owner, const String& id) : CTexture(owner, id) {}

void CIntTexture::GetInfo(String& text) { text = String(u"CIntTexture"); }

void CIntTexture::SetTexture(GfxTexture* texture) {
    // Add before release, so handing in the held texture keeps it alive.
    if (texture)
        texture->AddRef();
    if (mTexture)
        mTexture->Release();
    mTexture = texture;
}

// ReleaseDeviceData does nothing for this kind, so the held reference goes through here,
// SetTexture or the destructor.
void CIntTexture::ReleaseTexture() {
    if (mTexture) {
        mTexture->Release();
        mTexture = nullptr;
    }
}

// ---- CVolumeTexture ----------------------------------------------------------------------

CVolumeTexture::CVolumeTexture(CResourceManager* owner, const String& id) : CResource(owner, id) {}

CVolumeTexture::~CVolumeTexture() { CVolumeTexture::ReleaseDeviceData(); }

void CVolumeTexture::GetInfo(String& text) { text = String(u"CVolumeTexture"); }

// Unlike CTexture there is no fallback device, so a volume texture without an owner stays
// unloaded. The quality option is not applied either.
void CVolumeTexture::Load(AFile& file) {
    MemFile mem;
    if (!ReadIntoMemory(file, mem))
        return;
    GfxDevice* device = mOwner ? mOwner->GetDevice() : nullptr;
    if (!device)
        return;
    ReleaseDeviceData();
    GfxCreateVolumeTextureFromFileInMemory(device, mem.GetData(), mem.GetSize(), &mVolume);
}

void CVolumeTexture::ReleaseDeviceData() {
    if (mVolume) {
        mVolume->Release();
        mVolume = nullptr;
    }
}
