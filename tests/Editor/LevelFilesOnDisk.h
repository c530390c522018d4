#pragma once
// A level's files as they lie on disk, for comparing saves byte for byte.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QStringList>

namespace etest {

// The sample level that tools/make_sample_level.sh makes.
inline constexpr char kSampleLevel[] = "Fenwick";

// Relative path (the description as "<level>.xml", the rest below the
// level's folder, e.g. "Terrain/objects") to the file's bytes.
using LevelFiles = QMap<QString, QByteArray>;

inline QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline LevelFiles ReadLevelFiles(const QString& assets, const QString& level) {
    LevelFiles files;
    const QDir world(assets + QStringLiteral("/World"));
    for (const QString& name : world.entryList({level + QStringLiteral(".xml"), level + QStringLiteral(".*.xml")},
                                              QDir::Files))
        files.insert(name, FileBytes(world.filePath(name)));
    const QDir folder(world.filePath(level));
    QDirIterator it(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(folder.relativeFilePath(path), FileBytes(path));
    }
    return files;
}

// The files present in only one of the two, or with other bytes.
inline QStringList ChangedFiles(const LevelFiles& a, const LevelFiles& b) {
    QStringList out;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (!b.contains(it.key()) || b.value(it.key()) != it.value())
            out << it.key();
    for (auto it = b.begin(); it != b.end(); ++it)
        if (!a.contains(it.key()))
            out << it.key();
    return out;
}

inline int Count(const QByteArray& bytes, const char* needle) { return int(bytes.count(needle)); }

}  // namespace etest
