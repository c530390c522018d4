#pragma once
// The option groups live for the whole test process, so a value one test
// sets is what the next test starts from. A KeepOptions made before the
// changes puts every option of every group that existed then back to its
// value of that time when it goes. A group released since is left alone,
// also when a new group of its kind now stands where it stood: groups are
// told apart by their serial numbers, never by their addresses.

#include <cstdint>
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
                i->Set(s.number);
            else if (auto* f = dynamic_cast<FloatOptionItem*>(s.item))
                f->Set(s.real);
            else if (auto* t = dynamic_cast<StringOptionItem*>(s.item))
                t->Set(s.text);
        }
    }
    KeepOptions(const KeepOptions&) = delete;
    KeepOptions& operator=(const KeepOptions&) = delete;

private:
    // The value of the item's kind (the item tells which).
    struct Saved {
        uint64_t group = 0;  // the group's serial
        OptionItem* item = nullptr;
        int32_t number = 0;
        float real = 0.0f;
        WString text;
    };
    void Save(const OptionGroup* group) {
        if (!group)
            return;
        for (OptionItem* item : group->Items()) {
            Saved& s = mSaved.emplace_back();
            s.group = group->Serial();
            s.item = item;
            if (auto* i = dynamic_cast<IntOptionItem*>(item))
                s.number = i->Value();
            else if (auto* f = dynamic_cast<FloatOptionItem*>(item))
                s.real = f->Value();
            else if (auto* t = dynamic_cast<StringOptionItem*>(item))
                s.text = t->Value();
        }
    }
    // Whether the group of that serial is one of the groups there are now
    // (the items saved with it are then still its own).
    static bool Alive(uint64_t serial) {
        for (const OptionGroup* g : {static_cast<const OptionGroup*>(VideoOptions::Instance()),
                                     static_cast<const OptionGroup*>(AIOptions::Instance()),
                                     static_cast<const OptionGroup*>(SoundOptions::Instance()),
                                     static_cast<const OptionGroup*>(CameraOptions::Instance()),
                                     static_cast<const OptionGroup*>(DevOptions::Instance())})
            if (g && g->Serial() == serial)
                return true;
        return false;
    }

    std::vector<Saved> mSaved;
};

}  // namespace testsupport
