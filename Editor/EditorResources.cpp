// The string table and the program's pictures.
#include <QHash>

#include "Editor/EditorDefs.h"

// Serves the editor's texts and pictures by number. Texts are compiled into a switch, and an id
// without a case yields a null QString. Pictures come from Qt resource paths that hold the id as
// the PNG's name; icons are kept in a map after their first request, and image lists are cut from
// one bitmap strip.
QString EditorString(int id) {
    switch (id) {
    case 103: return QString::fromUtf8("Éditeur de Carte Marvolen II");
    case 104: return QStringLiteral("CLIENT");
    case 105: return QStringLiteral("STATUS");
    case 106: return QString::fromUtf8("Alliés");
    case 107: return QStringLiteral("Allemagne");
    case 108: return QStringLiteral("Camp du joueur : %s");
    case 109: return QStringLiteral("EDITOR");
    case 110: return QStringLiteral("Inconnu");
    case 114: return QStringLiteral("A PERSONNE");
    case 115: return QStringLiteral("PERSONNE");
    case 116: return QString::fromUtf8("Écraser une autre carte ?\n Continuer ?");
    case 117: return QStringLiteral("Attention");
    case 118: return QStringLiteral("Nom");
    case 119: return QStringLiteral("Joueur");
    case 121: return QStringLiteral("This level can not be overwritten. Try to save data with different name.");
    default: return QString();
    }
}

QIcon EditorIcon(int id) {
    static QHash<int, QIcon> cache;
    auto it = cache.find(id);
    if (it == cache.end())
        it = cache.insert(id, QIcon(QStringLiteral(":/icon/%1.png").arg(id)));
    return *it;
}

QPixmap EditorBitmap(int id) { return QPixmap(QStringLiteral(":/bitmap/%1.png").arg(id)); }

QList<QIcon> EditorImageList(int bitmapId, int width) {
    QList<QIcon> list;
    const QPixmap strip = EditorBitmap(bitmapId);
    // Takes only whole images: a strip 40 wide cut at 16 gives x = 0 and 16 and drops the last 8
    // pixels. Without the width test, a width of 0 would loop forever.
    for (int x = 0; width > 0 && x + width <= strip.width(); x += width)
        list.append(QIcon(strip.copy(x, 0, width, strip.height())));
    return list;
}
