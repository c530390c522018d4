// The minimap: the camera marker over the level's picture, and clicks on the
// picture that move the camera.
#include <QPainter>

#include "Editor/EditorApp.h"
#include "Editor/EditorWindows.h"

void CEditorApp::DrawCameraMarker(QPainter& painter) {
    if (!mpEngine || !mpEngine->IsReady() || !mhMinimapWnd)
        return;
    const float B = mpEngine->GetMapBorder(), S = mpEngine->GetMapSize();
    const float V = S - 2.0f * B;
    // No level, or a border of half the size or more: the map shows nothing.
    if (!(V > 0.0f))
        return;
    const QRect c = mhMinimapWnd->ClientRect();
    painter.save();
    painter.setClipRect(c);
    painter.translate(c.topLeft());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const float sx = float(c.width()) / V, sy = float(c.height()) / V;
    const int32_t px = int32_t((mCameraPos.x - B) * sx);
    const int32_t py = int32_t((V - (mCameraPos.y - B)) * sy);
    painter.fillRect(QRect(px - 2, py - 2, 4, 4), Qt::white);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawLine(px, py, int32_t(float(px) + mCameraDir.x * 30.0f), int32_t(float(py) + mCameraDir.y * -30.0f));
    painter.restore();
}

void CEditorApp::MinimapClick(int32_t x, int32_t y) {
    if (!mpEngine || !mpEngine->IsReady() || !mhMinimapWnd || !mhMainWnd)
        return;
    const QRect c = mhMinimapWnd->ClientRect();
    const QPoint p = mhMinimapWnd->mapFrom(mhMainWnd, QPoint(x, y)) - c.topLeft();
    if (p.x() < 0 || p.y() < 0 || p.x() >= c.width() || p.y() >= c.height())
        return;
    const float B = mpEngine->GetMapBorder(), S = mpEngine->GetMapSize();
    const float V = S - 2.0f * B;
    if (!(V > 0.0f))
        return;
    const float m = V / float(c.width());
    mpEngine->MoveCameraTo(float(p.x()) * m + B, V - float(p.y()) * m + B);
    RefreshCameraMarker();
    InvalidateView();
}
