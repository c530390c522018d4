/*
 * Builds engine-shaped linked lists and trees in memory, so that tests can feed the editor's
 * control code. Each Add allocates a node, sets its raw links behind the nodes already there, and
 * only then moves ownership into a vector of unique_ptr. The nodes and records sit on the heap, so
 * links and returned pointers stay valid while the vectors grow, and end with the fixture object.
 * A test therefore adds what it needs, passes First() to the code under test, and keeps the
 * fixture alive as long as a widget holds its pointers.
 */
#pragma once
// Name trees, unit lists, level lists and sound lists built by a test, shaped
// as the engine hands them out; the fixture owns every node.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Editor/Controls.h"
#include "Editor/EngineRecords.h"

class NameTreeFixture {
public:
    // A folder or a leaf under parent (null: the top level), appended last.
    NameTreeNode* Folder(NameTreeNode* parent, const std::u16string& name) { return Add(parent, name, nullptr); }
    NameTreeNode* Leaf(NameTreeNode* parent, const std::u16string& name, const std::u16string& value) {
        return Add(parent, name, &value);
    }
    NameTreeNode* First() const { return mFirst; }
    // Compares texts over nodes of every depth in order of creation, so of two nodes with one name
    // the earlier is returned; null when none matches.
    NameTreeNode* Find(const std::u16string& name) const {
        for (const auto& n : mNodes)
            if (n->name == name)
                return n.get();
        return nullptr;
    }
    size_t Count() const { return mNodes.size(); }

private:
    // A null value makes a folder, a non-null one a leaf, even if the text is empty. The parent
    // must still be alive, since its child chain is written to.
    NameTreeNode* Add(NameTreeNode* parent, const std::u16string& name, const std::u16string* value) {
        // A deque does not move its elements on push_back. In a vector, growth could move short
        // strings and leave the name and value pointers dangling.
        mTexts.push_back(name);
        auto node = std::make_unique<NameTreeNode>();
        node->name = mTexts.back().data();
        node->value = nullptr;
        if (value) {
            mTexts.push_back(*value);
            node->value = mTexts.back().data();
        }
        node->parent = parent;
        node->next = nullptr;
        node->child = nullptr;
        // Walks the slots that hold the pointers, so an empty list and a filled one need no
        // separate case. For a second child, link goes from &parent->child to &first->next, which
        // is null and receives the node.
        NameTreeNode** link = parent ? &parent->child : &mFirst;
        while (*link)
            link = &(*link)->next;
        *link = node.get();
        mNodes.push_back(std::move(node));
        return mNodes.back().get();
    }
    NameTreeNode* mFirst = nullptr;
    std::deque<std::u16string> mTexts;
    std::vector<std::unique_ptr<NameTreeNode>> mNodes;
};

class UnitListFixture {
public:
    EditorUnitInfo* Add(const std::u16string& type, const std::u16string& subgroup, const std::u16string& group,
                        int32_t kind) {
        auto record = std::make_unique<EditorUnitInfo>();
        CopyWideText(record->typeString1, 260, QString::fromStdU16String(type));
        CopyWideText(record->typeString2, 260, QString::fromStdU16String(subgroup));
        CopyWideText(record->typeString3, 260, QString::fromStdU16String(group));
        record->kind = kind;
        auto node = std::make_unique<UnitListNode>();
        node->info = record.get();
        node->next = nullptr;
        // Must run before the push below; afterwards back() would be the new node, linked to
        // itself.
        if (!mNodes.empty())
            mNodes.back()->next = node.get();
        mRecords.push_back(std::move(record));
        mNodes.push_back(std::move(node));
        return mRecords.back().get();
    }
    UnitListNode* First() const { return mNodes.empty() ? nullptr : mNodes.front().get(); }
    // Index in order of adding, not range-checked.
    EditorUnitInfo* Record(size_t i) const { return mRecords[i].get(); }

private:
    std::vector<std::unique_ptr<EditorUnitInfo>> mRecords;
    std::vector<std::unique_ptr<UnitListNode>> mNodes;
};

class LevelListFixture {
public:
    LevelInfo* Add(const QString& name, int32_t players, int32_t side0) {
        auto info = std::make_unique<LevelInfo>();
        *info = LevelInfo{};
        CopyWideText(info->name, 260, name);
        info->players = players;
        info->sides[0] = side0;
        auto node = std::make_unique<LevelListNode>();
        node->info = info.get();
        node->next = nullptr;
        node->prev = mNodes.empty() ? nullptr : mNodes.back().get();
        if (!mNodes.empty())
            mNodes.back()->next = node.get();
        mInfos.push_back(std::move(info));
        mNodes.push_back(std::move(node));
        return mInfos.back().get();
    }
    LevelListNode* First() const { return mNodes.empty() ? nullptr : mNodes.front().get(); }

private:
    std::vector<std::unique_ptr<LevelInfo>> mInfos;
    std::vector<std::unique_ptr<LevelListNode>> mNodes;
};

class SoundListFixture {
public:
    SoundEmitterInfo* Add(const QString& name) {
        auto info = std::make_unique<SoundEmitterInfo>();
        *info = SoundEmitterInfo{};
        CopyWideText(info->name, 260, name);
        // Read before the push, so the first sound gets 0 and the second 1.
        info->soundIndex = int32_t(mInfos.size());
        info->period = 60;
        info->dispersion = 10;
        auto node = std::make_unique<SoundListNode>();
        node->info = info.get();
        node->next = nullptr;
        node->prev = mNodes.empty() ? nullptr : mNodes.back().get();
        if (!mNodes.empty())
            mNodes.back()->next = node.get();
        mInfos.push_back(std::move(info));
        mNodes.push_back(std::move(node));
        return mInfos.back().get();
    }
    SoundListNode* First() const { return mNodes.empty() ? nullptr : mNodes.front().get(); }

private:
    std::vector<std::unique_ptr<SoundEmitterInfo>> mInfos;
    std::vector<std::unique_ptr<SoundListNode>> mNodes;
};
