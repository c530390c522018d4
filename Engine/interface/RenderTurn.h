#pragma once
// Whose turn it is to draw. The device's GL context is current on one thread
// at a time: the editor's thread draws frames, and the worker threads draw
// the minimap after a creation or a save. Each drawer takes the turn, draws,
// and gives the context up before giving the turn back, so the next drawer
// finds it free.

#include <mutex>

class GfxDevice;

class CRenderTurn {
public:
    void Take() { mLock.lock(); }
    // Releases the context on this thread (when there is a device), then the turn.
    void Give(GfxDevice* device);

private:
    std::mutex mLock;
};

CRenderTurn& RenderTurn();

// Takes the turn for a scope.
class CRenderTurnScope {
public:
    explicit CRenderTurnScope(GfxDevice* device) : mDevice(device) { RenderTurn().Take(); }
    ~CRenderTurnScope() { RenderTurn().Give(mDevice); }
    CRenderTurnScope(const CRenderTurnScope&) = delete;
    CRenderTurnScope& operator=(const CRenderTurnScope&) = delete;

private:
    GfxDevice* mDevice;
};
