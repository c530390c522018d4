#include "Engine/scripting/ScriptValue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "Engine/core/Logger.h"
#include "Engine/core/String.h"
#include "Engine/scripting/ScriptBudget.h"
#include "Engine/scripting/ScriptHost.h"
#include "Engine/scripting/StringChains.h"

// ---------------------------------------------------------------- dump text

namespace {

void Indent(std::string& out, int depth) { out.append(size_t(std::max(depth, 0)), '\t'); }

}  // namespace

void ScriptValue::Describe(std::string& out, int) const { out += "nil"; }

void ScriptBool::Describe(std::string& out, int) const { out += mValue ? "bool (true)" : "bool (false)"; }

void ScriptNumber::Describe(std::string& out, int) const {
    char text[400];  // "%f" of the largest double has 316 characters
    std::snprintf(text, sizeof text, "number (%f)", mValue);
    out += text;
}

void ScriptString::Describe(std::string& out, int) const {
    out += "string (";
    out += mText;
    out += ")";
}

void ScriptTable::Describe(std::string& out, int depth) const {
    Indent(out, depth);
    out += "\n";
    Indent(out, depth);
    out += "{\n";
    for (const ScriptPair& pair : mPairs) {
        Indent(out, depth + 1);
        pair.key->Describe(out, depth + 1);
        out += "->";
        pair.value->Describe(out, depth + 1);
        out += "\n";
    }
    Indent(out, depth);
    out += "}\n";
}

bool ScriptTable::Add(ScriptValue* key, ScriptValue* value) noexcept {
    std::unique_ptr<ScriptValue> k(key), v(value);
    if (!k || !v)
        return false;
    try {
        mPairs.push_back(ScriptPair{std::move(k), std::move(v)});
    } catch (...) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- binary form

namespace {

// Appends to a block, up to a limit; a failed allocation fails the save.
// Small pieces gather in a buffer of its own first: a pair is a handful of
// them.
class ScriptBlockWriter {
public:
    ScriptBlockWriter(std::vector<uint8_t>& block, size_t limit) : mBlock(block), mLimit(limit) {}
    size_t Size() const { return mBlock.size() + mPending; }
    bool Put(const void* data, size_t n) {
        if (Size() + n > mLimit)
            return false;
        if (mPending + n <= sizeof mBuffer) {
            std::memcpy(mBuffer + mPending, data, n);
            mPending += n;
            return true;
        }
        if (!Flush())
            return false;
        return Append(data, n);
    }
    bool Int(int32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return Put(b, 4);
    }
    bool Number(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        uint8_t b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = uint8_t(bits >> (8 * i));
        return Put(b, 8);
    }
    // Overwrites the int32 at `at`, written before.
    bool IntAt(size_t at, int32_t v) {
        if (!Flush())
            return false;
        for (int i = 0; i < 4; ++i)
            mBlock[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
        return true;
    }
    // Drops what was written from `at` on.
    bool Truncate(size_t at) {
        if (!Flush())
            return false;
        mBlock.resize(at);
        return true;
    }
    bool Flush() {
        const size_t n = mPending;
        mPending = 0;
        return Append(mBuffer, n);
    }
    void SetLimit(size_t limit) { mLimit = limit; }
    std::vector<uint8_t>& Block() { return mBlock; }

private:
    bool Append(const void* data, size_t n) {
        try {
            const auto* bytes = static_cast<const uint8_t*>(data);
            mBlock.insert(mBlock.end(), bytes, bytes + n);
        } catch (...) {
            return false;
        }
        return true;
    }

    std::vector<uint8_t>& mBlock;
    size_t mLimit;
    uint8_t mBuffer[512];
    size_t mPending = 0;
};

// Takes bytes from the front of a block; a short take takes nothing.
class ScriptBlockReader {
public:
    ScriptBlockReader(const void* data, size_t size) : mPos(static_cast<const uint8_t*>(data)), mLeft(size) {}
    size_t Left() const { return mLeft; }
    bool Int(int32_t& v) {
        if (mLeft < 4)
            return false;
        v = int32_t(uint32_t(mPos[0]) | uint32_t(mPos[1]) << 8 | uint32_t(mPos[2]) << 16 | uint32_t(mPos[3]) << 24);
        mPos += 4;
        mLeft -= 4;
        return true;
    }
    bool Number(double& d) {
        if (mLeft < 8)
            return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint64_t(mPos[i]) << (8 * i);
        std::memcpy(&d, &bits, 8);
        mPos += 8;
        mLeft -= 8;
        return true;
    }
    const char* Bytes(size_t n) {
        if (n > mLeft)
            return nullptr;
        const char* at = reinterpret_cast<const char*>(mPos);
        mPos += n;
        mLeft -= n;
        return at;
    }

private:
    const uint8_t* mPos;
    size_t mLeft;
};

// The engine's own walks over a state (a save, a dump, a restore) run no
// instruction, so no hook looks at the clock for them: they look at the
// operation's wall clock themselves every so many pairs, and at every pair
// once pairs turn slow (keys that share one hash chain make each step of a
// walk as long as the chain).
class WallWatch {
public:
    using Clock = ScriptBudget::Clock;
    // Within the wall-clock ceiling of the operation `budget` counts, or
    // half of it (none without a budget).
    void Start(const ScriptBudget* budget, bool half) {
        mBudget = budget;
        if (!budget)
            return;
        mCeiling = half ? budget->wallLimit / 2 : budget->wallLimit;
        mLast = Clock::now();
        const double limit = std::chrono::duration<double>(budget->wallLimit).count();
        if (half)
            std::snprintf(mWhy, sizeof mWhy, "longer than %g s, half the script wall-clock limit of %g s", limit / 2,
                          limit);
        else
            std::snprintf(mWhy, sizeof mWhy, "longer than the script wall-clock limit of %g s", limit);
    }
    // One more pair; false once past the ceiling.
    bool Within() {
        if (!mBudget || mOver)
            return !mOver;
        if (++mCount < mEvery)
            return true;
        mCount = 0;
        const Clock::time_point now = Clock::now();
        constexpr auto kLookEvery = std::chrono::milliseconds(2);
        mEvery = now - mLast > kLookEvery ? std::max<uint32_t>(1, mEvery / 4) : std::min<uint32_t>(256, mEvery * 2);
        mLast = now;
        mOver = mBudget->Elapsed(now) > mCeiling || now > mBudget->deadline;
        return !mOver;
    }
    bool Over() const { return mOver; }
    const char* Why() const { return mWhy; }

private:
    const ScriptBudget* mBudget = nullptr;
    Clock::duration mCeiling{};
    Clock::time_point mLast;
    uint32_t mEvery = 64, mCount = 0;
    bool mOver = false;
    char mWhy[96] = {};
};

// The smallest pair: two type words and two 4-byte payloads.
constexpr size_t kMinPairBytes = 16;

// A key or a value that is no table, as the block holds it (a text up to
// its first zero byte).
struct Scalar {
    int32_t type = ScriptValue::kNil;
    double number = 0.0;  // a boolean's 0 or 1 too
    std::string_view text;
    bool cut = false;  // at a zero byte
};

std::string_view UpToZero(const char* text, size_t size) {
    const void* zero = std::memchr(text, '\0', size);
    return std::string_view(text, zero ? size_t(static_cast<const char*>(zero) - text) : size);
}

// Keys in one order whatever order the state's tables walk them in, so
// that a state saved, restored and saved again gives the same block.
bool KeyLess(const Scalar& a, const Scalar& b) {
    if (a.type != b.type)
        return a.type < b.type;
    return a.type == ScriptValue::kString ? a.text < b.text : a.number < b.number;
}

bool WriteScalar(ScriptBlockWriter& w, const Scalar& s) {
    switch (s.type) {
    case ScriptValue::kBoolean: return w.Int(s.number != 0.0 ? 1 : 0);
    case ScriptValue::kNumber: return w.Number(s.number);
    case ScriptValue::kString:
        return s.text.size() <= size_t(std::numeric_limits<int32_t>::max()) && w.Int(int32_t(s.text.size())) &&
               w.Put(s.text.data(), s.text.size());
    default: return false;  // nil is never stored
    }
}

// ---- reading: one walk over the block, with the checks that refuse a
// damaged one, telling a builder what it finds (a tree, or the script
// state itself, or only the shapes of its tables).

struct ParseState {
    std::string why;
};

bool ReadScalar(ScriptBlockReader& r, int32_t type, bool isKey, Scalar& out, ParseState& state) {
    out.type = type;
    switch (type) {
    case ScriptValue::kBoolean: {
        int32_t v;
        if (!r.Int(v))
            return false;
        out.number = v != 0 ? 1.0 : 0.0;
        return true;
    }
    case ScriptValue::kNumber:
        if (!r.Number(out.number))
            return false;
        if (isKey && std::isnan(out.number)) {
            state.why = "a key is not a number (NaN)";
            return false;
        }
        return true;
    case ScriptValue::kString: {
        int32_t n;
        if (!r.Int(n) || n < 0)
            return false;
        const char* text = r.Bytes(size_t(n));
        if (!text)
            return false;
        out.text = std::string_view(text, size_t(n));
        return true;
    }
    default: break;
    }
    if (state.why.empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "unknown %s type %d", isKey ? "key" : "value", int(type));
        state.why = text;
    }
    return false;
}

// Builder: BeginTable(count) - pairs: Pair(key, value) or Nested(key),
// the nested table, EndNested() - EndTable(). Each returns false to stop.
template <typename Builder>
bool WalkTable(ScriptBlockReader& r, int depth, ParseState& state, Builder& builder) {
    if (depth > ScriptValue::kMaxDepth) {
        state.why = "tables nested too deep";
        return false;
    }
    int32_t count;
    if (!r.Int(count))
        return false;
    // Refused before anything is made for them.
    if (count < 0 || size_t(count) > r.Left() / kMinPairBytes) {
        state.why = "a count larger than the bytes left";
        return false;
    }
    if (!builder.BeginTable(size_t(count)))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        int32_t keyType, valueType;
        Scalar key, value;
        if (!r.Int(keyType) || !r.Int(valueType) || !ReadScalar(r, keyType, true, key, state))
            return false;
        if (valueType == ScriptValue::kTable) {
            if (!builder.Nested(key) || !WalkTable(r, depth + 1, state, builder) || !builder.EndNested())
                return false;
        } else if (!ReadScalar(r, valueType, false, value, state) || !builder.Pair(key, value)) {
            return false;
        }
    }
    return builder.EndTable();
}

// The tables a builder is inside of, the innermost last.
template <typename Table>
class OpenTables {
public:
    bool EndNested() { return true; }
    bool EndTable() {
        mOpen.pop_back();
        return true;
    }

protected:
    std::vector<Table> mOpen;
};

// Builds the tree.
class TreeBuilder : public OpenTables<ScriptTable*> {
public:
    std::unique_ptr<ScriptTable> root;

    bool BeginTable(size_t count) {
        auto table = std::make_unique<ScriptTable>();
        table->Pairs().reserve(count);
        ScriptTable* made = table.get();
        if (mOpen.empty()) {
            root = std::move(table);
        } else {
            mOpen.back()->Pairs().back().value = std::move(table);
        }
        mOpen.push_back(made);
        return true;
    }
    bool Pair(const Scalar& key, const Scalar& value) {
        mOpen.back()->Pairs().push_back(ScriptPair{Make(key), Make(value)});
        return true;
    }
    bool Nested(const Scalar& key) {
        mOpen.back()->Pairs().push_back(ScriptPair{Make(key), nullptr});
        return true;
    }

private:
    static std::unique_ptr<ScriptValue> Make(const Scalar& s) {
        switch (s.type) {
        case ScriptValue::kBoolean: return std::make_unique<ScriptBool>(s.number != 0.0);
        case ScriptValue::kNumber: return std::make_unique<ScriptNumber>(s.number);
        default: return std::make_unique<ScriptString>(s.text.data(), s.text.size());
        }
    }
};

// How big to make each table, in the order the block holds them: keys 1..n
// go to a table's array part, as they were in the table that was saved.
struct TableShape {
    uint32_t array = 0;
    uint32_t count = 0;
};

class ShapeBuilder : public OpenTables<size_t> {
public:
    std::vector<TableShape> shapes;

    bool BeginTable(size_t count) {
        mOpen.push_back(shapes.size());
        shapes.push_back(TableShape{0, uint32_t(count)});
        return true;
    }
    bool Pair(const Scalar& key, const Scalar&) { return Nested(key); }
    bool Nested(const Scalar& key) {
        TableShape& shape = shapes[mOpen.back()];
        if (key.type == ScriptValue::kNumber && key.number >= 1 && key.number <= double(shape.count) &&
            key.number == std::floor(key.number))
            ++shape.array;
        return true;
    }
};

// The whole block read by the builder; false and why when it does not read.
template <typename Builder>
bool ReadBlock(const void* block, size_t size, Builder& builder, std::string& why) {
    ParseState state;
    bool read = false;
    try {
        ScriptBlockReader reader(block, size);
        read = WalkTable(reader, 0, state, builder);
    } catch (const std::bad_alloc&) {
        state.why = "out of memory";
    }
    if (!read)
        why = state.why.empty() ? "the block ends early" : state.why;
    return read;
}

}  // namespace

std::unique_ptr<ScriptTable> ScriptValue::Parse(const void* block, size_t size, std::string* why) {
    TreeBuilder tree;
    std::string failure;
    if (!ReadBlock(block, size, tree, failure)) {
        if (why)
            *why = failure;
        return nullptr;
    }
    return std::move(tree.root);
}

// ---------------------------------------------------------------- snapshot

namespace {

// What the walks over the state share: the tables on the way down from the
// globals (a table on it is skipped where it loops) and the bounds.
struct Walk {
    std::vector<const void*> path;  // capacity reserved beforehand
    size_t values = 0;
    size_t maxValues = 0;
    size_t bytes = 0;  // of the block the walk stands for
    size_t maxBytes = 0;
    const char* failure = nullptr;
    char why[96] = {};
    WallWatch watch;
};

bool Fail(Walk& walk, const char* why) {
    walk.failure = why;
    return false;
}

bool OnPath(const Walk& walk, const void* table) {
    for (const void* t : walk.path)
        if (t == table)
            return true;
    return false;
}

bool Kept(int type) { return type == LUA_TBOOLEAN || type == LUA_TNUMBER || type == LUA_TSTRING; }

// With the key at -2 and the value at -1: whether the pair is saved.
bool PairKept(lua_State* L, const Walk& walk) {
    const int valueType = lua_type(L, -1);
    return Kept(lua_type(L, -2)) && (Kept(valueType) || (valueType == LUA_TTABLE && !OnPath(walk, lua_topointer(L, -1))));
}

// Enters the table at `at`; false ends the walk.
bool EnterTable(lua_State* L, int at, Walk& walk) {
    if (walk.path.size() > size_t(ScriptValue::kMaxDepth))
        return Fail(walk, "tables nested deeper than 100 levels");
    luaL_checkstack(L, 3, "script globals nested too deep");
    walk.path.push_back(lua_topointer(L, at));
    return true;
}

// One more step of a walk (a pair taken from a table, kept or not, or one
// looked up again); false past the wall-clock bound.
bool WalkStep(Walk& walk) { return walk.watch.Within() || Fail(walk, walk.watch.Why()); }

// One more pair; false past the bounds.
bool CountPair(Walk& walk) {
    if (!WalkStep(walk))
        return false;
    walk.values += 2;
    if (walk.values > walk.maxValues) {
        std::snprintf(walk.why, sizeof walk.why, "more than %zu values (tables shared many times?)", walk.maxValues);
        return Fail(walk, walk.why);
    }
    return true;
}

// The scalar at index as the block holds it.
Scalar ScalarAt(lua_State* L, int index) {
    Scalar s;
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
        s.type = ScriptValue::kBoolean;
        s.number = lua_toboolean(L, index) ? 1.0 : 0.0;
        break;
    case LUA_TNUMBER:
        s.type = ScriptValue::kNumber;
        s.number = lua_tonumber(L, index);
        break;
    case LUA_TSTRING: {
        size_t n = 0;
        const char* text = lua_tolstring(L, index, &n);
        s.type = ScriptValue::kString;
        s.text = UpToZero(text, n);
        s.cut = s.text.size() != n;
        break;
    }
    default: break;
    }
    return s;
}

// The bounds of a walk over the state L: the block at most twice the
// memory limit (and an int32 size); the values at most as many as the
// state can hold without sharing tables (a table held in several places is
// written once per place), and never fewer than kMaxValues; the time at
// most half the wall-clock ceiling, so that a restore, which walks the
// same keys within the whole ceiling beside the script's start, has room.
void Bound(lua_State* L, Walk& walk) {
    const ScriptBudget* budget = BudgetOf(L);
    walk.watch.Start(budget, true);
    const size_t memory = budget ? budget->limit : size_t(64) << 20;
    walk.maxBytes = std::min<size_t>(2 * memory, size_t(std::numeric_limits<int32_t>::max()));
    // A pair takes one slot of 16 bytes at least.
    walk.maxValues = std::max(ScriptValue::kMaxValues, budget ? budget->used / 8 : size_t(0));
}

// ---- the tree (for a look at the globals)

struct Snapshot {
    ScriptTable* root = nullptr;
    Walk walk;
};

// The value, its bytes counted as the block would hold them (the tree
// copies a text once per place it is held in).
ScriptValue* NewValue(const Scalar& s, Walk& walk) noexcept {
    walk.bytes += s.type == ScriptValue::kString ? 4 + s.text.size() : s.type == ScriptValue::kNumber ? 8 : 4;
    if (walk.bytes > walk.maxBytes)
        return nullptr;
    try {
        switch (s.type) {
        case ScriptValue::kBoolean: return new ScriptBool(s.number != 0.0);
        case ScriptValue::kNumber: return new ScriptNumber(s.number);
        default: return new ScriptString(s.text.data(), s.text.size());
        }
    } catch (...) {
        return nullptr;
    }
}

// Reads the table at absolute stack index `at` into `out`. Runs inside a
// protected call, which may leave it by a longjmp: nothing on its frame
// needs destroying.
bool ReadTableAt(lua_State* L, int at, ScriptTable* out, Walk& walk) {
    if (!EnterTable(L, at, walk))
        return false;
    lua_pushnil(L);
    while (lua_next(L, at) != 0) {
        if (!WalkStep(walk))
            return false;
        if (PairKept(L, walk)) {
            if (!CountPair(walk))
                return false;
            walk.bytes += 8;
            ScriptValue* key = NewValue(ScalarAt(L, -2), walk);
            if (lua_type(L, -1) == LUA_TTABLE) {
                walk.bytes += 4;
                auto* nested = new (std::nothrow) ScriptTable();
                if (!out->Add(key, nested))
                    return Fail(walk, walk.bytes > walk.maxBytes ? "larger than the block limit" : "out of memory");
                if (!ReadTableAt(L, lua_gettop(L), nested, walk))
                    return false;
            } else if (!out->Add(key, NewValue(ScalarAt(L, -1), walk))) {
                return Fail(walk, walk.bytes > walk.maxBytes ? "larger than the block limit" : "out of memory");
            }
        }
        lua_pop(L, 1);  // the value; the key stays for lua_next
    }
    walk.path.pop_back();
    return true;
}

int SnapshotBody(lua_State* L) {
    auto* shot = static_cast<Snapshot*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    Bound(L, shot->walk);
    shot->walk.maxValues = ScriptValue::kMaxValues;  // a tree takes some 100 bytes a value
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    ReadTableAt(L, lua_gettop(L), shot->root, shot->walk);
    return 0;
}

// ---- the block, written from the state as it is walked

// A pair of a table whose walk does not give its keys in order, kept to be
// written once the keys are put in order: its key's place (a text up to a
// zero byte), the whole key to look a table value up again, and a value
// that is no table as it is written.
struct SortedPair {
    Scalar key;
    size_t keyWhole = 0;
    Scalar value;  // the type alone for a table
};

// A save's block starts with this much room.
constexpr size_t kFirstBlockBytes = size_t(64) << 10;

struct SaveJob {
    explicit SaveJob(std::vector<uint8_t>& block) : out(block, 0) {}
    ScriptBlockWriter out;
    Walk walk;
    std::vector<SortedPair> pairs;  // of the tables on the way down that need them
    // The block's texts as a restore makes them, and the time it has for
    // them (none without a budget: nothing bounds the restore either).
    StringChains texts;
    double textSeconds = -1.0;
};

// A text of the block: the state's own copy is its identity, but for a
// text cut at a zero byte (texts that differ past it are one to a load).
bool NoteText(const Scalar& s, bool globalKey, SaveJob& job) {
    return s.type != ScriptValue::kString ||
           job.texts.Note(s.cut ? nullptr : s.text.data(), s.text.data(), s.text.size(), globalKey) ||
           Fail(job.walk, "out of memory");
}

bool WriteTableAt(lua_State* L, int at, SaveJob& job);

// A pair whose value is no table, or is the table on top of the stack.
bool WritePair(lua_State* L, const Scalar& key, const Scalar& value, SaveJob& job) {
    ScriptBlockWriter& w = job.out;
    if (!CountPair(job.walk) || !NoteText(key, job.walk.path.size() == 1, job) || !NoteText(value, false, job))
        return false;
    if (!w.Int(key.type) || !w.Int(value.type) || !WriteScalar(w, key) ||
        (value.type != ScriptValue::kTable && !WriteScalar(w, value)))
        return Fail(job.walk, "larger than the block limit");
    return value.type != ScriptValue::kTable || WriteTableAt(L, lua_gettop(L), job);
}

Scalar ValueAt(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TTABLE)
        return ScalarAt(L, index);
    Scalar table;
    table.type = ScriptValue::kTable;
    return table;
}

// Writes the table at absolute stack index `at`, its pairs in key order.
// Runs inside a protected call, as ReadTableAt.
bool WriteTableAt(lua_State* L, int at, SaveJob& job) {
    Walk& walk = job.walk;
    ScriptBlockWriter& w = job.out;
    if (!EnterTable(L, at, walk))
        return false;
    const size_t countAt = w.Size();
    const size_t valuesBefore = walk.values;
    if (!w.Int(0))
        return Fail(walk, "larger than the block limit");
    // The pairs as the walk gives them, as long as their keys come in order
    // (a list's do).
    size_t count = 0;
    bool ordered = true;
    Scalar last;
    lua_pushnil(L);
    while (lua_next(L, at) != 0) {
        if (!WalkStep(walk))
            return false;
        if (PairKept(L, walk)) {
            const Scalar key = ScalarAt(L, -2);
            if (count > 0 && !KeyLess(last, key)) {
                ordered = false;
                lua_pop(L, 2);
                break;
            }
            if (!WritePair(L, key, ValueAt(L, -1), job))
                return false;
            last = key;
            ++count;
        }
        lua_pop(L, 1);
    }
    if (!ordered) {
        // Written again in key order (stably: keys the cut at a zero byte
        // made equal keep the walk's order).
        if (!w.Truncate(countAt + 4))
            return Fail(walk, "out of memory");
        walk.values = valuesBefore;
        const size_t base = job.pairs.size();
        lua_pushnil(L);
        while (lua_next(L, at) != 0) {
            if (!WalkStep(walk))
                return false;
            if (PairKept(L, walk)) {
                SortedPair pair;
                pair.key = ScalarAt(L, -2);
                pair.value = ValueAt(L, -1);
                if (pair.key.type == ScriptValue::kString)
                    lua_tolstring(L, -2, &pair.keyWhole);
                try {
                    job.pairs.push_back(pair);
                } catch (...) {
                    return Fail(walk, "out of memory");
                }
            }
            lua_pop(L, 1);
        }
        std::stable_sort(job.pairs.begin() + std::ptrdiff_t(base), job.pairs.end(),
                         [](const SortedPair& a, const SortedPair& b) { return KeyLess(a.key, b.key); });
        count = job.pairs.size() - base;
        for (size_t i = base; i < base + count; ++i) {
            const SortedPair pair = job.pairs[i];  // a copy: nested tables add pairs behind
            if (pair.value.type == ScriptValue::kTable) {
                switch (pair.key.type) {
                case ScriptValue::kBoolean: lua_pushboolean(L, pair.key.number != 0.0); break;
                case ScriptValue::kNumber: lua_pushnumber(L, pair.key.number); break;
                default: lua_pushlstring(L, pair.key.text.data(), pair.keyWhole); break;
                }
                lua_rawget(L, at);
            }
            if (!WritePair(L, pair.key, pair.value, job))
                return false;
            if (pair.value.type == ScriptValue::kTable)
                lua_pop(L, 1);
        }
        job.pairs.resize(base);
    }
    if (count > size_t(std::numeric_limits<int32_t>::max()) || !w.IntAt(countAt, int32_t(count)))
        return Fail(walk, "larger than the block limit");
    walk.path.pop_back();
    return true;
}

int SaveBody(lua_State* L) {
    auto* job = static_cast<SaveJob*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    Bound(L, job->walk);
    job->out.SetLimit(job->walk.maxBytes);
    // The restore's making of the texts gets what the save may take.
    if (const ScriptBudget* budget = BudgetOf(L))
        job->textSeconds = std::chrono::duration<double>(budget->wallLimit).count() / 2;
    try {
        // The block grows as it fills, doubling: room for the largest one
        // on every save would cost each small save the mapping of it.
        job->out.Block().reserve(std::min(kFirstBlockBytes, job->walk.maxBytes));
    } catch (...) {
    }
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    if (WriteTableAt(L, lua_gettop(L), *job) && !job->out.Flush())
        Fail(job->walk, "out of memory");
    return 0;
}

// Null when a restore makes the block's texts within the allowance of
// `seconds`, else why not (in `why`).
const char* TextsTooDear(const StringChains& texts, double seconds, char* why, size_t size) {
    const uint64_t allowance = texts.Allowance(seconds);
    if (texts.Links() <= allowance)
        return nullptr;
    std::snprintf(why, size, "texts that share string-table chains: a load would walk more than %llu links",
                  static_cast<unsigned long long>(allowance));
    return why;
}

void LogGlobals(const char* what, const std::string& why) {
    CLogger::Instance().Writef(kLogLua, u"%S: %S\n", what, why.c_str());
}

// A load that fails is undone, and LUA.log made anew with the game put
// back: the AI log keeps the reason too.
void LogNotLoaded(const std::string& why) {
    LogGlobals("Script globals not loaded", why);
    CLogger::Instance().Writef(kLogAI, u"[Lua] Script globals not loaded: %S\n", why.c_str());
}

}  // namespace

std::unique_ptr<ScriptTable> ScriptValue::SnapshotGlobals(ScriptHost& host, std::string* why) {
    auto root = std::make_unique<ScriptTable>();
    Snapshot shot;
    shot.root = root.get();
    shot.walk.path.reserve(size_t(kMaxDepth) + 2);
    const int status = host.Protected(SnapshotBody, &shot, false);
    const char* failure = shot.walk.failure;
    if (status == ScriptHost::kClosed)
        failure = "no script state";
    else if (status != 0 && !failure)
        failure = "the script state failed";
    if (failure) {
        if (why)
            *why = failure;
        return nullptr;
    }
    return root;
}

// ---------------------------------------------------------------- restore

namespace {

void PushScalar(lua_State* L, const Scalar& s) {
    switch (s.type) {
    case ScriptValue::kBoolean: lua_pushboolean(L, s.number != 0.0); break;
    case ScriptValue::kNumber: lua_pushnumber(L, s.number); break;
    default: {
        // Up to the first zero byte, as saved.
        const std::string_view text = UpToZero(s.text.data(), s.text.size());
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    }
}

// Builds the block's values in the state. It walks a block that read whole
// once already, so no check of the block fails; Lua's memory error may end
// it anywhere, by a longjmp: it keeps nothing that needs destroying.
class StateBuilder {
public:
    StateBuilder(lua_State* L, const TableShape* shapes, WallWatch& watch) : mL(L), mShapes(shapes), mWatch(watch) {}

    bool BeginTable(size_t count) {
        luaL_checkstack(mL, 4, "script globals nested too deep");
        if (mDepth++ == 0) {
            // The globals' pairs go to a staging table first (key, value,
            // key, value...), and into the globals once all are built.
            lua_createtable(mL, int(2 * count), 0);
            return true;
        }
        const TableShape& shape = mShapes[mNext++];
        lua_createtable(mL, int(shape.array), int(shape.count - shape.array));
        return true;
    }
    bool Pair(const Scalar& key, const Scalar& value) {
        PushScalar(mL, key);
        PushScalar(mL, value);
        return Store();
    }
    bool Nested(const Scalar& key) {
        PushScalar(mL, key);
        return mWatch.Within();
    }
    bool EndNested() { return Store(); }
    bool EndTable() {
        --mDepth;
        return true;
    }

private:
    // Key and value on top into the table under them.
    bool Store() {
        if (mDepth > 1) {
            lua_rawset(mL, -3);
        } else {
            const int keyAt = 2 * mStaged++ + 1;
            lua_rawseti(mL, -3, keyAt + 1);  // the value
            lua_rawseti(mL, -2, keyAt);
        }
        return mWatch.Within();
    }

    lua_State* mL;
    const TableShape* mShapes;
    WallWatch& mWatch;
    size_t mNext = 1;  // shapes[0] is the globals' own
    int mDepth = 0;
    int mStaged = 0;
};

// Drops every global of a kind a save writes: the loaded globals are the
// saved ones. The script's start made its globals again; one the saved
// game no longer held (a table the script moved to another global) would
// stay beside the saved values, and a state saved within its memory limit
// could not load. Functions and the like stay: a save never holds them.
bool DropSavedKinds(lua_State* L, WallWatch& watch) {
    const void* globals = lua_topointer(L, LUA_GLOBALSINDEX);
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        const int valueType = lua_type(L, -1);
        const bool saved = Kept(lua_type(L, -2)) &&
                           (Kept(valueType) || (valueType == LUA_TTABLE && lua_topointer(L, -1) != globals));
        lua_pop(L, 1);
        if (saved) {
            // Clearing a field the walk stands on is allowed.
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, LUA_GLOBALSINDEX);
        }
        if (!watch.Within())
            return false;
    }
    return true;
}

struct Restore {
    const void* block;
    size_t size;
    const ShapeBuilder* shapes;
    ParseState state;
    WallWatch watch;
    bool done = false;
};

int RestoreBody(lua_State* L) {
    auto* job = static_cast<Restore*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    // Within the wall-clock ceiling of the saved game's start: keys that
    // share one hash chain make every insert walk the chain.
    job->watch.Start(BudgetOf(L), false);
    if (!DropSavedKinds(L, job->watch))
        return 0;
    // Everything built here lives: the collector would only walk it again
    // and again as it grows. What the state held before goes first.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCSTOP, 0);
    ScriptBlockReader reader(job->block, job->size);
    StateBuilder builder(L, job->shapes->shapes.data(), job->watch);
    if (!WalkTable(reader, 0, job->state, builder))
        return 0;
    lua_gc(L, LUA_GCRESTART, 0);
    const int staging = lua_gettop(L);
    const int count = int(job->shapes->shapes[0].count);
    // Raw sets: the engine's restore runs none of the script's metamethods
    // (a looping __newindex must not stop a load).
    for (int i = 0; i < count; ++i) {
        lua_rawgeti(L, staging, 2 * i + 1);
        lua_rawgeti(L, staging, 2 * i + 2);
        lua_rawset(L, LUA_GLOBALSINDEX);
        if (!job->watch.Within())
            return 0;
    }
    job->done = true;
    return 0;
}

// The collector back on after a restore that failed half way.
int RestartCollectorBody(lua_State* L) {
    lua_gc(L, LUA_GCRESTART, 0);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- the three operations

int ScriptValue::SaveGlobals(ScriptHost& host, std::vector<uint8_t>& block, std::string* why) {
    block.clear();
    SaveJob job(block);
    job.walk.path.reserve(size_t(kMaxDepth) + 2);
    const int status = host.Protected(SaveBody, &job, false);
    const char* failure = job.walk.failure;
    if (status == ScriptHost::kClosed)
        failure = "no script state";
    else if (status != 0 && !failure)
        failure = "the script state failed";
    char chains[128];
    if (!failure && job.textSeconds >= 0.0)
        failure = TextsTooDear(job.texts, job.textSeconds, chains, sizeof chains);
    if (failure) {
        block.clear();
        block.shrink_to_fit();
        LogGlobals("Script globals not saved", failure);
        if (why)
            *why = failure;
        return 0;
    }
    return int(block.size());
}

int ScriptValue::LoadGlobals(ScriptHost& host, const void* block, size_t size) {
    if (!block || size > size_t(std::numeric_limits<int>::max())) {
        LogNotLoaded("no block");
        return 0;
    }
    // The whole block is read first, learning how big to make each table:
    // a damaged one changes nothing and costs the state nothing.
    ShapeBuilder shapes;
    std::string why;
    if (!ReadBlock(block, size, shapes, why)) {
        LogNotLoaded(why);
        return 0;
    }
    if (shapes.shapes[0].count > size_t(std::numeric_limits<int>::max() / 2 - 1)) {
        LogNotLoaded("too many globals");
        return 0;
    }
    Restore job{block, size, &shapes, {}, {}};
    if (host.Protected(RestoreBody, &job, true) != 0 || !job.done) {
        host.Protected(RestartCollectorBody, nullptr, false);
        LogNotLoaded(job.watch.Over() ? job.watch.Why() : "the script state failed");
        return 0;
    }
    return int(size);
}

bool ScriptValue::DumpGlobals(ScriptHost& host, std::string& out) {
    std::string why;
    std::unique_ptr<ScriptTable> globals = SnapshotGlobals(host, &why);
    if (!globals) {
        LogGlobals("Script globals not dumped", why);
        return false;
    }
    globals->Describe(out, 0);
    return true;
}
