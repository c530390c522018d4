#pragma once
// The editor's listener as the progress listener of the resource manager and
// the sound manager.

#include "Engine/graphics/ResourceManager.h"
#include "Engine/interface/Engine.h"

class CListenerProgress : public AProgressListener {
public:
    explicit CListenerProgress(CEngineListener* listener) : mListener(listener) {}
    void BeginProgress(const char16_t* text, int range) override {
        if (mListener)
            mListener->BeginProgress(text, range);
    }
    void StepProgress(int done, int total) override {
        if (mListener)
            mListener->StepProgress(done, total);
    }

private:
    CEngineListener* mListener;
};
