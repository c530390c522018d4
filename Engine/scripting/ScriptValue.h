#pragma once
// Script values: a small tree of plain values (nil, boolean, number, string,
// table) mirroring a script's global table, for saved games and for looking
// at a script's state. The globals are the state's global table at the time
// of the call: after the sandbox the per-script table __perm, so only what
// the mission script itself defined is saved, restored and dumped.
//
// The binary form (docs/formats/script-globals.md): one table, an int32
// count and then per pair the key type, the value type and both payloads;
// all little-endian, no header. Functions, coroutines, userdata and table
// keys are never captured; a table already on the path from the globals
// (one that contains itself) is skipped. The snapshot is bounded, so a
// chain of tables shared many times fails the save instead of copying
// without end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ScriptHost;
class ScriptTable;

class ScriptValue {
public:
    // Lua 5.0's type ids, as stored.
    enum Type : int32_t { kNil = 0, kBoolean = 1, kNumber = 3, kString = 4, kTable = 5 };

    // Nesting of tables that saves and loads accept (the globals are level 0).
    static constexpr int kMaxDepth = 100;
    // Keys and values a tree holds at most. A save holds as many as the
    // state can without shared tables (an eighth of its bytes), and never
    // fewer than these.
    static constexpr size_t kMaxValues = size_t(1) << 18;

    ScriptValue() : mType(kNil) {}
    virtual ~ScriptValue() = default;
    ScriptValue(const ScriptValue&) = delete;
    ScriptValue& operator=(const ScriptValue&) = delete;

    int32_t GetType() const { return mType; }
    // Appends the dump text; depth is the tables around this value.
    virtual void Describe(std::string& out, int depth = 0) const;

    // The globals as a new block (replaces `block`), written as the state
    // is walked; its size, or 0 on failure (logged, and why in *why;
    // `block` is then empty).
    // Empty globals give 4 bytes. A walk that takes longer than half the
    // wall-clock ceiling of its operation (its own when it has none) fails,
    // and so does a block whose texts would cost a load more links of Lua's
    // string-table chains than that half allows (StringChains.h).
    static int SaveGlobals(ScriptHost& host, std::vector<uint8_t>& block, std::string* why = nullptr);
    // Reads one table from the block and, when it reads whole, stores its
    // pairs into the globals (tables as new tables, built straight from the
    // block); the size given, or 0. Bytes after the table are ignored.
    // Every global of a kind a save writes is dropped first, whether the
    // block holds it or not: the loaded globals are the saved ones (the
    // started script made its own again, and both at once could pass the
    // memory limit). A restore that fails part way (out of memory, or past
    // the wall-clock ceiling of its operation) leaves them dropped; a block
    // that does not read whole changes nothing.
    static int LoadGlobals(ScriptHost& host, const void* block, size_t size);
    // Appends the dump of the globals; false, appending nothing, when the
    // snapshot fails (its walk is bounded as a save's).
    static bool DumpGlobals(ScriptHost& host, std::string& out);

    // For tests and tools: the globals as a tree (at most kMaxValues keys
    // and values); null (and *why set) on failure.
    static std::unique_ptr<ScriptTable> SnapshotGlobals(ScriptHost& host, std::string* why = nullptr);
    // One table from the front of a block, as LoadGlobals reads it; null
    // when it does not read whole.
    static std::unique_ptr<ScriptTable> Parse(const void* block, size_t size, std::string* why = nullptr);

protected:
    explicit ScriptValue(int32_t type) : mType(type) {}

private:
    int32_t mType;
};

class ScriptBool : public ScriptValue {
public:
    explicit ScriptBool(bool value) : ScriptValue(kBoolean), mValue(value ? 1 : 0) {}
    bool Value() const { return mValue != 0; }
    void Describe(std::string& out, int depth = 0) const override;

private:
    int32_t mValue;
};

class ScriptNumber : public ScriptValue {
public:
    explicit ScriptNumber(double value) : ScriptValue(kNumber), mValue(value) {}
    double Value() const { return mValue; }
    void Describe(std::string& out, int depth = 0) const override;

private:
    double mValue;
};

class ScriptString : public ScriptValue {
public:
    // The text up to its first zero byte.
    explicit ScriptString(const char* text) : ScriptValue(kString), mValue(text), mText(mValue) {}
    ScriptString(const char* text, size_t size) : ScriptValue(kString), mValue(text, size), mText(mValue) {}
    ScriptString(const ScriptString&) = delete;
    ScriptString& operator=(const ScriptString&) = delete;
    std::string_view Value() const { return mText; }
    void Describe(std::string& out, int depth = 0) const override;

private:
    std::string mValue;
    std::string_view mText;  // mValue
};

struct ScriptPair {
    std::unique_ptr<ScriptValue> key;
    std::unique_ptr<ScriptValue> value;
};

class ScriptTable : public ScriptValue {
public:
    ScriptTable() : ScriptValue(kTable) {}
    const std::vector<ScriptPair>& Pairs() const { return mPairs; }
    std::vector<ScriptPair>& Pairs() { return mPairs; }
    // Takes both; false (both freed) when the memory cannot be had.
    bool Add(ScriptValue* key, ScriptValue* value) noexcept;
    void Describe(std::string& out, int depth = 0) const override;

private:
    std::vector<ScriptPair> mPairs;
};
