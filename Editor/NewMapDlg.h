#pragma once
// The new-map dialog ("Nouvelle Carte", template 132), which fills a level
// record for a new level or, in rename mode (save as: "Enregistrer sous",
// the name field alone), only a new name; and the object generator dialog
// (template 180).

#include <QDialog>

#include <cstdint>

#include "Editor/EngineRecords.h"

class NewMapDlg : public QDialog {
    Q_OBJECT
public:
    // The record is the caller's; it is written on OK only.
    NewMapDlg(QWidget* owner, LevelInfo* record);
    // The name of the level being edited: Save as to it needs no question.
    void SetCurrentName(const QString& name) { mCurrentName = name; }

    void NewMapInit();
    // After a move of the size trackbar or the players' up-down.
    void NewMapScroll(QWidget* control);
    // OK: false, with a message shown, when the name cannot be taken; the
    // dialog then stays open.
    bool NewMapRead();
    void NewMapBrowse();

    // Why a typed level name cannot name a level, as the engine says it
    // (empty when it can).
    static QString CheckLevelName(const QString& name);

    // The message box the dialog shows when it refuses a name (for tests).
    QString LastRefusal() const { return mLastRefusal; }

protected:
    void accept() override;

private:
    bool Refuse(const QString& why);
    // The name of a listed level equal to name (letter case ignored), or null.
    const LevelInfo* ListedLevel(const QString& name) const;

    LevelInfo* mRecord;
    QString mCurrentName;
    QWidget* mNameLabel = nullptr;
    QString mLastRefusal;
};

// What the object generator dialog fills on OK.
struct ObjectGeneratorRecord {
    int32_t count = 0;
    int32_t levelAxis = 0;
    int32_t ignoreRelief = 0;
    int32_t orientAlongX = 0;
};

class ObjectGeneratorDlg : public QDialog {
    Q_OBJECT
public:
    ObjectGeneratorDlg(QWidget* owner, ObjectGeneratorRecord* record);

protected:
    void accept() override;

private:
    ObjectGeneratorRecord* mRecord;
};
