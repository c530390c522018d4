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

// Appends to a growing block; a failed allocation fails the save.
class ScriptBlockWriter {
public:
    explicit ScriptBlockWriter(std::vector<uint8_t>& block) : mBlock(block) {}
    bool Put(const void* data, size_t n) {
        if (mBlock.size() + n > size_t(std::numeric_limits<int32_t>::max()))
            return false;
        try {
            const auto* bytes = static_cast<const uint8_t*>(data);
            mBlock.insert(mBlock.end(), bytes, bytes + n);
        } catch (...) {
            return false;
        }
        return true;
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

private:
    std::vector<uint8_t>& mBlock;
};

// Takes bytes from the front of a block; a short take takes nothing.
class ScriptBlockReader {
public:
    ScriptBlockReader(const void* data, size_t size) : mPos(static_cast<const uint8_t*>(data)), mLeft(size) {}
    size_t Left() const { return mLeft; }
    bool Take(void* out, size_t n) {
        if (n > mLeft)
            return false;
        if (n)
            std::memcpy(out, mPos, n);
        mPos += n;
        mLeft -= n;
        return true;
    }
    bool Int(int32_t& v) {
        uint8_t b[4];
        if (!Take(b, 4))
            return false;
        v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        return true;
    }
    bool Number(double& d) {
        uint8_t b[8];
        if (!Take(b, 8))
            return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint64_t(b[i]) << (8 * i);
        std::memcpy(&d, &bits, 8);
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

// The smallest pair: two type words and two 4-byte payloads.
constexpr size_t kMinPairBytes = 16;

bool WritePayload(ScriptBlockWriter& w, const ScriptValue& value);

// Keys in one order whatever order the state's tables walk them in, so
// that a state saved, restored and saved again gives the same block.
bool KeyLess(const ScriptValue& a, const ScriptValue& b) {
    if (a.GetType() != b.GetType())
        return a.GetType() < b.GetType();
    switch (a.GetType()) {
    case ScriptValue::kBoolean:
        return static_cast<const ScriptBool&>(a).Value() < static_cast<const ScriptBool&>(b).Value();
    case ScriptValue::kNumber:
        return static_cast<const ScriptNumber&>(a).Value() < static_cast<const ScriptNumber&>(b).Value();
    case ScriptValue::kString:
        return static_cast<const ScriptString&>(a).Value() < static_cast<const ScriptString&>(b).Value();
    default: return false;
    }
}

bool WriteTablePairs(ScriptBlockWriter& w, const ScriptTable& table) {
    const auto& pairs = table.Pairs();
    if (pairs.size() > size_t(std::numeric_limits<int32_t>::max()) || !w.Int(int32_t(pairs.size())))
        return false;
    std::vector<const ScriptPair*> ordered;
    ordered.reserve(pairs.size());
    for (const ScriptPair& pair : pairs)
        ordered.push_back(&pair);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ScriptPair* a, const ScriptPair* b) { return KeyLess(*a->key, *b->key); });
    for (const ScriptPair* pair : ordered) {
        if (!w.Int(pair->key->GetType()) || !w.Int(pair->value->GetType()) || !WritePayload(w, *pair->key) ||
            !WritePayload(w, *pair->value))
            return false;
    }
    return true;
}

bool WritePayload(ScriptBlockWriter& w, const ScriptValue& value) {
    switch (value.GetType()) {
    case ScriptValue::kBoolean: return w.Int(static_cast<const ScriptBool&>(value).Value() ? 1 : 0);
    case ScriptValue::kNumber: return w.Number(static_cast<const ScriptNumber&>(value).Value());
    case ScriptValue::kString: {
        const std::string_view text = static_cast<const ScriptString&>(value).Value();
        const size_t n = std::min(text.find('\0'), text.size());  // up to the first zero byte
        return n <= size_t(std::numeric_limits<int32_t>::max()) && w.Int(int32_t(n)) && w.Put(text.data(), n);
    }
    case ScriptValue::kTable: return WriteTablePairs(w, static_cast<const ScriptTable&>(value));
    default: return false;  // nil is never stored
    }
}

struct ParseState {
    std::string why;
    bool borrow = false;  // texts point into the block (it outlives the tree)
};

std::unique_ptr<ScriptTable> ReadTable(ScriptBlockReader& r, int depth, ParseState& state);

std::unique_ptr<ScriptValue> ReadPayload(ScriptBlockReader& r, int32_t type, bool isKey, int depth,
                                         ParseState& state) {
    switch (type) {
    case ScriptValue::kBoolean: {
        int32_t v;
        if (!r.Int(v))
            return nullptr;
        return std::make_unique<ScriptBool>(v != 0);
    }
    case ScriptValue::kNumber: {
        double d;
        if (!r.Number(d))
            return nullptr;
        if (isKey && std::isnan(d)) {
            state.why = "a key is not a number (NaN)";
            return nullptr;
        }
        return std::make_unique<ScriptNumber>(d);
    }
    case ScriptValue::kString: {
        int32_t n;
        if (!r.Int(n) || n < 0)
            return nullptr;
        const char* text = r.Bytes(size_t(n));
        if (!text)
            return nullptr;
        if (state.borrow) return std::make_unique<ScriptString>(ScriptString::Borrowed{std::string_view(text, size_t(n))});
        return std::make_unique<ScriptString>(text, size_t(n));
    }
    case ScriptValue::kTable:
        if (isKey)
            break;
        return ReadTable(r, depth + 1, state);
    default: break;
    }
    if (state.why.empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "unknown %s type %d", isKey ? "key" : "value", int(type));
        state.why = text;
    }
    return nullptr;
}

std::unique_ptr<ScriptTable> ReadTable(ScriptBlockReader& r, int depth, ParseState& state) {
    if (depth > ScriptValue::kMaxDepth) {
        state.why = "tables nested too deep";
        return nullptr;
    }
    int32_t count;
    if (!r.Int(count))
        return nullptr;
    // Refused before anything is allocated for them.
    if (count < 0 || size_t(count) > r.Left() / kMinPairBytes) {
        state.why = "a count larger than the bytes left";
        return nullptr;
    }
    auto table = std::make_unique<ScriptTable>();
    table->Pairs().reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t keyType, valueType;
        if (!r.Int(keyType) || !r.Int(valueType))
            return nullptr;
        auto key = ReadPayload(r, keyType, true, depth, state);
        if (!key)
            return nullptr;
        auto value = ReadPayload(r, valueType, false, depth, state);
        if (!value)
            return nullptr;
        table->Pairs().push_back(ScriptPair{std::move(key), std::move(value)});
    }
    return table;
}

}  // namespace

bool ScriptValue::Serialise(const ScriptTable& table, std::vector<uint8_t>& block, size_t size) {
    block.clear();
    if (size > 0) {
        // Made once: growing a block of tens of megabytes copies it again
        // and again.
        try {
            block.reserve(size);
        } catch (...) {
            return false;
        }
    }
    ScriptBlockWriter writer(block);
    if (WriteTablePairs(writer, table))
        return true;
    block.clear();
    block.shrink_to_fit();
    return false;
}

std::unique_ptr<ScriptTable> ScriptValue::Parse(const void* block, size_t size, std::string* why) {
    return ParseBlock(block, size, false, why);
}

std::unique_ptr<ScriptTable> ScriptValue::ParseBlock(const void* block, size_t size, bool borrow, std::string* why) {
    ParseState state;
    state.borrow = borrow;
    std::unique_ptr<ScriptTable> table;
    try {
        ScriptBlockReader reader(block, size);
        table = ReadTable(reader, 0, state);
    } catch (const std::bad_alloc&) {
        state.why = "out of memory";
        table.reset();
    }
    if (!table && why)
        *why = state.why.empty() ? "the block ends early" : state.why;
    return table;
}

// ---------------------------------------------------------------- snapshot

namespace {

// What a snapshot has seen. Lives outside the protected call, which may
// leave it by a longjmp: the reading functions keep nothing that needs
// destroying on their own frames.
struct Snapshot {
    ScriptTable* root = nullptr;
    std::vector<const void*> path;  // tables from the globals down to the current one
    size_t values = 0;
    size_t bytes = 0;  // the block's size so far
    size_t maxBytes = 0;
    bool borrow = false;  // texts point into the state (a save's snapshot)
    const char* failure = nullptr;
};

ScriptValue* NewString(const char* text) noexcept {
    try {
        return new ScriptString(text);
    } catch (...) {
        return nullptr;
    }
}

// A scalar at index, or null for the types that are never captured.
ScriptValue* FromStack(lua_State* L, int index, Snapshot& shot) {
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN: shot.bytes += 4; return new (std::nothrow) ScriptBool(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER: shot.bytes += 8; return new (std::nothrow) ScriptNumber(lua_tonumber(L, index));
    case LUA_TSTRING: {
        const char* text = lua_tostring(L, index);
        const size_t n = std::strlen(text);  // up to the first zero byte, as saved
        shot.bytes += 4 + n;
        if (shot.borrow) return new (std::nothrow) ScriptString(ScriptString::Borrowed{std::string_view(text, n)});
        return NewString(text);
    }
    default: return nullptr;
    }
}

bool OnPath(const Snapshot& shot, const void* table) {
    for (const void* t : shot.path)
        if (t == table)
            return true;
    return false;
}

bool Fail(Snapshot& shot, const char* why) {
    shot.failure = why;
    return false;
}

// Reads the table at absolute stack index `at` into `out`; false ends the
// snapshot (shot.failure says why).
bool ReadTableAt(lua_State* L, int at, ScriptTable* out, Snapshot& shot) {
    if (shot.path.size() > size_t(ScriptValue::kMaxDepth))
        return Fail(shot, "tables nested deeper than 100 levels");
    luaL_checkstack(L, 3, "script globals nested too deep");
    shot.path.push_back(lua_topointer(L, at));  // capacity reserved beforehand
    shot.bytes += 4;
    lua_pushnil(L);
    while (lua_next(L, at) != 0) {
        // key at -2, value at -1
        const int valueType = lua_type(L, -1);
        const int keyType = lua_type(L, -2);
        const bool keyKept = keyType == LUA_TBOOLEAN || keyType == LUA_TNUMBER || keyType == LUA_TSTRING;
        const bool valueKept = valueType == LUA_TBOOLEAN || valueType == LUA_TNUMBER ||
                               valueType == LUA_TSTRING ||
                               (valueType == LUA_TTABLE && !OnPath(shot, lua_topointer(L, -1)));
        if (keyKept && valueKept) {
            shot.values += 2;
            shot.bytes += 8;
            static_assert(ScriptValue::kMaxValues == 262144, "the message below names the bound");
            if (shot.values > ScriptValue::kMaxValues)
                return Fail(shot, "more than 262144 values (tables shared many times?)");
            ScriptValue* key = FromStack(L, -2, shot);
            if (valueType == LUA_TTABLE) {
                auto* nested = new (std::nothrow) ScriptTable();
                if (!out->Add(key, nested))
                    return Fail(shot, "out of memory");
                if (!ReadTableAt(L, lua_gettop(L), nested, shot))
                    return false;
            } else if (!out->Add(key, FromStack(L, -1, shot))) {
                return Fail(shot, "out of memory");
            }
            if (shot.bytes > shot.maxBytes)
                return Fail(shot, "larger than the block limit");
        }
        lua_pop(L, 1);  // the value; the key stays for lua_next
    }
    shot.path.pop_back();
    return true;
}

int SnapshotBody(lua_State* L) {
    auto* shot = static_cast<Snapshot*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    // A tree holds a copy of a shared table per reference: bounded by twice
    // the state's memory (and an int32 size).
    const ScriptBudget* budget = BudgetOf(L);
    const size_t memory = budget ? budget->limit : size_t(64) << 20;
    shot->maxBytes = std::min<size_t>(2 * memory, size_t(std::numeric_limits<int32_t>::max()));
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    ReadTableAt(L, lua_gettop(L), shot->root, *shot);
    return 0;
}

void LogGlobals(const char* what, const std::string& why) {
    CLogger::Instance().Writef(kLogLua, u"%S: %S\n", what, why.c_str());
}

}  // namespace

std::unique_ptr<ScriptTable> ScriptValue::SnapshotGlobals(ScriptHost& host, std::string* why) {
    return TakeSnapshot(host, false, why, nullptr);
}

std::unique_ptr<ScriptTable> ScriptValue::TakeSnapshot(ScriptHost& host, bool borrow, std::string* why,
                                                       size_t* bytes) {
    auto root = std::make_unique<ScriptTable>();
    Snapshot shot;
    shot.borrow = borrow;
    shot.root = root.get();
    shot.path.reserve(size_t(kMaxDepth) + 2);
    const int status = host.Protected(SnapshotBody, &shot, false);
    if (status == ScriptHost::kClosed)
        shot.failure = "no script state";
    else if (status != 0 && !shot.failure)
        shot.failure = "the script state failed";
    if (shot.failure) {
        if (why)
            *why = shot.failure;
        return nullptr;
    }
    if (bytes)
        *bytes = shot.bytes;
    return root;
}

// ---------------------------------------------------------------- restore

namespace {

struct Restore {
    const ScriptTable* table;
    bool done = false;
};

void PushScalar(lua_State* L, const ScriptValue& value) {
    switch (value.GetType()) {
    case ScriptValue::kBoolean: lua_pushboolean(L, static_cast<const ScriptBool&>(value).Value()); break;
    case ScriptValue::kNumber: lua_pushnumber(L, static_cast<const ScriptNumber&>(value).Value()); break;
    case ScriptValue::kString: {
        const std::string_view text = static_cast<const ScriptString&>(value).Value();
        // Up to the first zero byte, as saved.
        lua_pushlstring(L, text.data(), std::min(text.find('\0'), text.size()));
        break;
    }
    default: lua_pushnil(L); break;
    }
}

void PushValue(lua_State* L, const ScriptValue& value);

// A new table holding the pairs, pushed; keys 1..n go to its array part,
// as they were in the table that was saved.
void PushTable(lua_State* L, const ScriptTable& table) {
    luaL_checkstack(L, 4, "script globals nested too deep");
    const size_t count = table.Pairs().size();
    size_t array = 0;
    for (const ScriptPair& pair : table.Pairs()) {
        if (pair.key->GetType() != ScriptValue::kNumber)
            continue;
        const double k = static_cast<const ScriptNumber&>(*pair.key).Value();
        if (k >= 1 && k <= double(count) && k == std::floor(k))
            ++array;
    }
    lua_createtable(L, int(array), int(count - array));
    for (const ScriptPair& pair : table.Pairs()) {
        PushScalar(L, *pair.key);
        PushValue(L, *pair.value);
        lua_rawset(L, -3);
    }
}

void PushValue(lua_State* L, const ScriptValue& value) {
    if (value.GetType() == ScriptValue::kTable)
        PushTable(L, static_cast<const ScriptTable&>(value));
    else
        PushScalar(L, value);
}

// Everything is built first in a staging table (key, value, key, value...),
// so running out of memory leaves the globals as they were; then the pairs
// are stored into the globals in order, raw.
int RestoreBody(lua_State* L) {
    auto* job = static_cast<Restore*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    const auto& pairs = job->table->Pairs();
    const int count = int(pairs.size());
    lua_createtable(L, 2 * count, 0);
    const int staging = lua_gettop(L);
    for (int i = 0; i < count; ++i) {
        PushScalar(L, *pairs[size_t(i)].key);
        lua_rawseti(L, staging, 2 * i + 1);
        PushValue(L, *pairs[size_t(i)].value);
        lua_rawseti(L, staging, 2 * i + 2);
    }
    // Raw sets: the engine's restore runs none of the script's metamethods
    // (a looping __newindex must not stop a load).
    for (int i = 0; i < count; ++i) {
        lua_rawgeti(L, staging, 2 * i + 1);
        lua_rawgeti(L, staging, 2 * i + 2);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    job->done = true;
    return 0;
}

}  // namespace

bool ScriptValue::WriteGlobals(ScriptHost& host, const ScriptTable& table) {
    if (table.Pairs().size() > size_t(std::numeric_limits<int>::max() / 2 - 1))
        return false;
    Restore job{&table};
    return host.Protected(RestoreBody, &job, true) == 0 && job.done;
}

// ---------------------------------------------------------------- the three operations

int ScriptValue::SaveGlobals(ScriptHost& host, std::vector<uint8_t>& block) {
    block.clear();
    std::string why;
    size_t size = 0;
    // The texts stay the state's own until the block is written: nothing
    // runs the state in between.
    std::unique_ptr<ScriptTable> globals = TakeSnapshot(host, true, &why, &size);
    if (!globals) {
        LogGlobals("Script globals not saved", why);
        return 0;
    }
    if (!Serialise(*globals, block, size)) {
        LogGlobals("Script globals not saved", "the block cannot be made");
        return 0;
    }
    return int(block.size());
}

int ScriptValue::LoadGlobals(ScriptHost& host, const void* block, size_t size) {
    if (!block || size > size_t(std::numeric_limits<int>::max())) {
        LogGlobals("Script globals not loaded", "no block");
        return 0;
    }
    std::string why;
    // The texts stay the block's own until the globals are written.
    std::unique_ptr<ScriptTable> globals = ParseBlock(block, size, true, &why);
    if (!globals) {
        LogGlobals("Script globals not loaded", why);
        return 0;
    }
    if (!WriteGlobals(host, *globals)) {
        LogGlobals("Script globals not loaded", "the script state failed");
        return 0;
    }
    return int(size);
}

void ScriptValue::DumpGlobals(ScriptHost& host, std::string& out) {
    std::string why;
    std::unique_ptr<ScriptTable> globals = SnapshotGlobals(host, &why);
    if (!globals) {
        LogGlobals("Script globals not dumped", why);
        return;
    }
    globals->Describe(out, 0);
}
