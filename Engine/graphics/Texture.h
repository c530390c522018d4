#pragma once
// The three texture kinds: CTexture (kind 0) reads a 2D texture from an image
// file, CIntTexture (kind 1) holds a texture handed in by code, and
// CVolumeTexture (kind 2) reads a volume texture. Textures live in the managed
// pool and survive a device reset; a texture quality change reloads every
// file texture in place, so holders of the object keep a valid pointer.

#include "Engine/core/Signals.h"
#include "Engine/graphics/Resource.h"
#include "platform/gfx/GfxDevice.h"

class CTexture : public CSignalReceiver, public CResource {
public:
    CTexture(CResourceManager* owner, const String& id);
    ~CTexture() override;

    virtual void LoadFrom(AFile& file) { Load(file); }
    virtual void GetInfo(String& text);

    void Load(AFile& file) override;
    // Unbinds every texture stage, releases the texture and loads anew.
    void Reload(AFile& file) override;
    void Restore() override {}
    void ReleaseDeviceData() override;
    bool IsVolatile() override { return true; }
    int GetType() override { return rtTexture; }
    bool IsLoaded() const override { return mTexture != nullptr; }

    GfxTexture* GetTexture() const { return mTexture; }
    // The device a texture without an owning manager loads on (with an
    // owner, the owner's device); the terrain's material textures are such.
    void SetDevice(GfxDevice* device) { mDevice = device; }

    // The size a texture of this file size gets at a texture quality (0 keeps
    // the file's size; 1 to 3 halve it that many times, any other value four
    // times; never below 1).
    static uint32_t QualitySize(uint32_t fileSize, int32_t quality);

protected:
    // Handler of the texture quality signal: reload from the alias path.
    virtual void OnTextureQuality(int32_t signal);

    GfxTexture* mTexture = nullptr;
    GfxDevice* mDevice = nullptr;
};

class CIntTexture : public CTexture {
public:
    CIntTexture(CResourceManager* owner, const String& id);

    void GetInfo(String& text) override;
    // Holds the given texture (one reference added) in place of the one held
    // before, which is released; null leaves it holding nothing.
    virtual void SetTexture(GfxTexture* texture);
    virtual void ReleaseTexture();

    void Load(AFile&) override {}
    void ReleaseDeviceData() override {}
    int GetType() override { return rtIntTexture; }
    // Code fills it; an empty one is still a valid resource.
    bool IsLoaded() const override { return true; }

protected:
    void OnTextureQuality(int32_t) override {}
};

class CVolumeTexture : public CResource {
public:
    CVolumeTexture(CResourceManager* owner, const String& id);
    ~CVolumeTexture() override;

    void Load(AFile& file) override;
    void Restore() override {}
    void ReleaseDeviceData() override;
    bool IsVolatile() override { return true; }
    int GetType() override { return rtVolumeTexture; }
    bool IsLoaded() const override { return mVolume != nullptr; }
    virtual void GetInfo(String& text);

    GfxVolumeTexture* GetTexture() const { return mVolume; }

protected:
    GfxVolumeTexture* mVolume = nullptr;
};

// Reads a picture file by its path from the working folder into a texture
// (the loading screen's picture); null when it cannot be read.
GfxTexture* LoadPictureFile(GfxDevice* device, const WString& path);

// The creators the manager's table starts with.
CResource* CreateTextureResource(CResourceManager* owner, const String& id);
CResource* CreateIntTextureResource(CResourceManager* owner, const String& id);
CResource* CreateVolumeTextureResource(CResourceManager* owner, const String& id);
