#pragma once
// The option groups live for the whole test process, so a value one test
// sets is what the next test starts from. A KeepOptions made before the
// changes puts every option of every group that existed then back to its
// value of that time when it goes (a group released since is left alone).

#include <variant>
#include <vector>

#include "Engine/core/Options.h"

namespace testsupport {

class KeepOptions {
public:
    KeepOptions() {
        Save(VideoOptions::Instance());
        Save(AIOptions::Instance());
        Save(SoundOptions::Instance());
        Save(CameraOptions::Instance());
        Save(DevOptions::Instance());
    }
    ~KeepOptions() {
        for (const Saved& s : mSaved) {
            if (!Alive(s.group))
                continue;
            if (auto* i = dynamic_cast<IntOptionItem*>(s.item))
                i->Set(std::get<int32_t>(s.value));
            else if (auto* f = dynamic_cast<FloatOptionItem*>(s.item))
                f->Set(std::get<float>(s.value));
            else if (auto* t = dynamic_cast<StringOptionItem*>(s.item))
                t->Set(std::get<WString>(s.value));
        }
    }
    KeepOptions(const KeepOptions&) = delete;
    KeepOptions& operator=(const KeepOptions&) = delete;

private:
    struct Saved {
        const OptionGroup* group;
        OptionItem* item;
        std::variant<int32_t, float, WString> value;
    };
    void Save(const OptionGroup* group) {
        if (!group)
            return;
        for (OptionItem* item : group->Items()) {
            if (auto* i = dynamic_cast<IntOptionItem*>(item))
                mSaved.push_back({group, item, i->Value()});
            else if (auto* f = dynamic_cast<FloatOptionItem*>(item))
                mSaved.push_back({group, item, f->Value()});
            else if (auto* t = dynamic_cast<StringOptionItem*>(item))
                mSaved.push_back({group, item, t->Value()});
        }
    }
    static bool Alive(const OptionGroup* group) {
        return group == VideoOptions::Instance() || group == AIOptions::Instance() ||
               group == SoundOptions::Instance() || group == CameraOptions::Instance() ||
               group == DevOptions::Instance();
    }

    std::vector<Saved> mSaved;
};

}  // namespace testsupport
