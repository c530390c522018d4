#pragma once
// The particle-source editor: the world's "Particles" editor. It keeps the
// level's particle sources (a template placed at a point with a direction),
// reads and writes them as the level's particlesys.xml
// (docs/formats/particle-sources.md), shows the selected source through its
// particles.* console entries and deletes it. Nothing places or selects
// sources yet besides the file.
//
// The file keeps heights above the ground, so sources follow the terrain
// when it is reshaped between a save and a load.

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/math/ScreenRect.h"
#include "Engine/world/WorldEditor.h"
#include "Engine/scene/LevelFileNames.h"

struct ParticleSource {
    String tpl;
    float x = 0.0f, y = 0.0f, z = 0.0f;  // z: absolute height
    float dx = 0.0f, dy = 0.0f, dz = 0.0f;

    bool operator==(const ParticleSource& o) const {
        return tpl == o.tpl && x == o.x && y == o.y && z == o.z && dx == o.dx && dy == o.dy && dz == o.dz;
    }
};

class ConfigNode;

class CParticlesEdit : public AParticleSourcesEditor, public CSignalReceiver {
public:
    static constexpr int32_t kDeleteKey = 211;

    // Registers the particles.* entries with the console.
    CParticlesEdit();
    // Takes them away again.
    ~CParticlesEdit() override;
    CParticlesEdit(const CParticlesEdit&) = delete;
    CParticlesEdit& operator=(const CParticlesEdit&) = delete;

    // particles.edit: on makes "Particles" the world's active editor (edit
    // mode 9), off gives the world back to "world" (edit mode 0).
    void SetEditing(int32_t value);
    // The selection and its position and rotation texts ("---" for none).
    void Select(const ParticleSource* source);
    void DeleteSelected();

    // particles.save: the level's particlesys.xml through the store's
    // writer. False, logged, when no level folder is known or the file was
    // not written (an older file then stays whole).
    bool Save();
    bool SaveSourcesTo(const char16_t* diskPath) override;
    // particles.load: the list replaced from the level's file; empty when
    // the level has none (false). A file that does not load as
    // PARTICLE_SOURCES or holds a number that is no finite number ("abc",
    // "12abc", "nan") is refused: logged with its name, the list kept as it
    // was (unsaved sources are not lost), false.
    bool Load();
    // The same from a file's bytes (either key form), named in the log.
    bool ReadSources(const uint8_t* data, size_t size, const WString& file = LevelFileText(LevelFile::kParticles));
    // The sources of a file's bytes (heights over the loaded terrain);
    // false, with out empty and why told, for a file the above refuses.
    static bool ParseSources(const uint8_t* data, size_t size, std::list<ParticleSource>& out, WString& why);
    // For a level's load: whether the file holds sources alone, each with
    // what the reader takes (a template, a place, a height) and no name it
    // does not know; particles.save would write the rest otherwise.
    static bool SourcesReadWhole(const uint8_t* data, size_t size, WString& why);
    // A file's tree as particles.save writes back what ParseSources read of
    // it (the differences a write-back allows): a source's height is kept
    // twice, h above the ground and z, and the reader takes one of them (z
    // where h reads 0), so the one it does not take is the writer's; a
    // value missing is written as the reader's default (0, an empty tpl).
    static void SourcesAsRead(ConfigNode& read, const ConfigNode& written);
    // The file's text for the list: UTF-16 XML.
    WString SourcesText() const { return SourcesTextOf(mSources); }
    static WString SourcesTextOf(const std::list<ParticleSource>& sources);
    // The file's bytes for a list of sources (a new level's: none).
    static std::string SourcesFileBytes(const std::list<ParticleSource>& sources);
    // The level's file as a store path; empty without a level folder.
    static WString SourcesPath();

    int32_t OnKeyDown(const InputEvent& event) override;
    int32_t OnMouseUp(const InputEvent& event) override;
    // The new level's sources replace the old level's: its particlesys.xml,
    // or none when it has no such file (or one that does not read, logged).
    void OnLevelLoaded() override;

    int32_t GetEditing() const { return mEditing; }
    const ParticleSource* GetSelected() const { return mSelected; }
    const std::list<ParticleSource>& GetSources() const { return mSources; }
    const WString& GetPositionText() const { return mPositionText; }
    const WString& GetRotationText() const { return mRotationText; }
    const String& GetTemplateName() const { return mTemplateName; }

private:
    int32_t mMouseMode = 0;  // nothing sets it yet
    int32_t mEditing = 0;
    const ParticleSource* mSelected = nullptr;
    std::list<ParticleSource> mSources;
    CScreenRect mScreenRect;
    String mTemplateName;
    WString mPositionText = u"---";
    WString mRotationText = u"---";
};
