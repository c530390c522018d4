// string.find, match, gmatch (also as gfind) and gsub with Lua 5.1's
// pattern language, on a matcher of our own: Lua's own runs in C, where the
// count hook never fires, so a pattern like string.rep("a*", 30) .. "b"
// against thirty a's would run for hours, and a pattern of thousands of
// nested items would overflow the C stack. Here every step of the matcher
// (each attempt, each character a repetition or class scan looks at) is
// charged to the script's instruction budget as four instructions (about
// what it costs next to the VM's), and matching nests at most
// kMaxDepth levels ("pattern too complex"). Results, positions and error
// texts are Lua 5.1's.

#include <cctype>
#include <cstddef>
#include <cstring>

#include "Engine/scripting/ScriptBudget.h"

namespace {

constexpr char kEscape = '%';
constexpr const char* kSpecials = "^$*+?.([%-";
constexpr int kMaxCaptures = 32;  // Lua's LUA_MAXCAPTURES
constexpr ptrdiff_t kCaptureUnfinished = -1;
constexpr ptrdiff_t kCapturePosition = -2;
constexpr int kMaxDepth = 200;
constexpr uint64_t kChargeEvery = 4096;
// A matcher step costs about what three or four VM instructions do.
constexpr uint64_t kInstructionsPerStep = 4;

struct MatchState {
    const char* sourceStart;
    const char* sourceEnd;
    lua_State* L;
    int level;  // captures in use
    int depth;  // nested Match calls
    uint64_t pending;  // steps not charged yet
    struct {
        const char* start;
        ptrdiff_t length;
    } capture[kMaxCaptures];
};

void Charge(MatchState* ms) {
    const uint64_t n = ms->pending;
    ms->pending = 0;
    ChargeSteps(ms->L, n * kInstructionsPerStep);
}

inline void Step(MatchState* ms, uint64_t n = 1) {
    ms->pending += n;
    if (ms->pending >= kChargeEvery)
        Charge(ms);
}

void Begin(MatchState* ms, lua_State* L, const char* source, size_t length) {
    ms->L = L;
    ms->sourceStart = source;
    ms->sourceEnd = source + length;
    ms->level = 0;
    ms->depth = 0;
    ms->pending = 0;
}

int CheckCapture(MatchState* ms, int index) {
    index -= '1';
    if (index < 0 || index >= ms->level || ms->capture[index].length == kCaptureUnfinished)
        return luaL_error(ms->L, "invalid capture index");
    return index;
}

int CaptureToClose(MatchState* ms) {
    for (int level = ms->level - 1; level >= 0; --level)
        if (ms->capture[level].length == kCaptureUnfinished)
            return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

const char* ClassEnd(MatchState* ms, const char* p) {
    switch (*p++) {
    case kEscape:
        if (*p == '\0')
            luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[': {
        const char* start = p;
        if (*p == '^')
            ++p;
        do {  // look for a ']'
            if (*p == '\0')
                luaL_error(ms->L, "malformed pattern (missing ']')");
            if (*(p++) == kEscape && *p != '\0')
                ++p;  // skip escapes (e.g. '%]')
        } while (*p != ']');
        Step(ms, uint64_t(p - start) / 8);
        return p + 1;
    }
    default: return p;
    }
}

bool MatchClass(int c, int cl) {
    bool result;
    switch (std::tolower(cl)) {
    case 'a': result = std::isalpha(c); break;
    case 'c': result = std::iscntrl(c); break;
    case 'd': result = std::isdigit(c); break;
    case 'l': result = std::islower(c); break;
    case 'p': result = std::ispunct(c); break;
    case 's': result = std::isspace(c); break;
    case 'u': result = std::isupper(c); break;
    case 'w': result = std::isalnum(c); break;
    case 'x': result = std::isxdigit(c); break;
    case 'z': result = (c == 0); break;
    default: return cl == c;
    }
    return std::islower(cl) ? result : !result;
}

// p at '[', classEnd at its ']'.
bool MatchBracketClass(MatchState* ms, int c, const char* p, const char* classEnd) {
    Step(ms, uint64_t(classEnd - p) / 8);
    bool matches = true;
    if (*(p + 1) == '^') {
        matches = false;
        ++p;  // skip the '^'
    }
    while (++p < classEnd) {
        if (*p == kEscape) {
            ++p;
            if (MatchClass(c, static_cast<unsigned char>(*p)))
                return matches;
        } else if (*(p + 1) == '-' && p + 2 < classEnd) {
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p))
                return matches;
        } else if (static_cast<unsigned char>(*p) == c) {
            return matches;
        }
    }
    return !matches;
}

bool SingleMatch(MatchState* ms, int c, const char* p, const char* ep) {
    switch (*p) {
    case '.': return true;
    case kEscape: return MatchClass(c, static_cast<unsigned char>(*(p + 1)));
    case '[': return MatchBracketClass(ms, c, p, ep - 1);
    default: return static_cast<unsigned char>(*p) == c;
    }
}

const char* Match(MatchState* ms, const char* s, const char* p);

const char* MatchBalance(MatchState* ms, const char* s, const char* p) {
    if (*p == '\0' || *(p + 1) == '\0')
        luaL_error(ms->L, "unbalanced pattern");
    if (s >= ms->sourceEnd || *s != *p)
        return nullptr;
    const char open = *p, close = *(p + 1);
    int count = 1;
    const char* start = s;
    const char* found = nullptr;
    while (++s < ms->sourceEnd) {
        if (*s == close) {
            if (--count == 0) {
                found = s + 1;
                break;
            }
        } else if (*s == open) {
            ++count;
        }
    }
    Step(ms, uint64_t(s - start) / 8);
    return found;
}

const char* MaxExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    ptrdiff_t i = 0;  // counts maximum expand for item
    while (s + i < ms->sourceEnd && SingleMatch(ms, static_cast<unsigned char>(*(s + i)), p, ep)) {
        ++i;
        Step(ms);
    }
    // keeps trying to match with the maximum repetitions
    while (i >= 0) {
        if (const char* result = Match(ms, s + i, ep + 1))
            return result;
        --i;  // else didn't match; reduce 1 repetition to try again
    }
    return nullptr;
}

const char* MinExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        if (const char* result = Match(ms, s, ep + 1))
            return result;
        if (s < ms->sourceEnd && SingleMatch(ms, static_cast<unsigned char>(*s), p, ep))
            ++s;  // try with one more repetition
        else
            return nullptr;
    }
}

const char* StartCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what) {
    const int level = ms->level;
    if (level >= kMaxCaptures)
        luaL_error(ms->L, "too many captures");
    ms->capture[level].start = s;
    ms->capture[level].length = what;
    ms->level = level + 1;
    const char* result = Match(ms, s, p);
    if (!result)
        --ms->level;  // undo capture
    return result;
}

const char* EndCapture(MatchState* ms, const char* s, const char* p) {
    const int level = CaptureToClose(ms);
    ms->capture[level].length = s - ms->capture[level].start;  // close capture
    const char* result = Match(ms, s, p);
    if (!result)
        ms->capture[level].length = kCaptureUnfinished;  // undo capture
    return result;
}

const char* MatchCapture(MatchState* ms, const char* s, int index) {
    index = CheckCapture(ms, index);
    // A position capture's length (-2) reads as a huge size and never matches, as in Lua.
    const size_t length = size_t(ms->capture[index].length);
    if (size_t(ms->sourceEnd - s) < length)
        return nullptr;
    Step(ms, length / 8);
    if (std::memcmp(ms->capture[index].start, s, length) == 0)
        return s + length;
    return nullptr;
}

const char* MatchItems(MatchState* ms, const char* s, const char* p);

const char* Match(MatchState* ms, const char* s, const char* p) {
    if (++ms->depth > kMaxDepth)
        luaL_error(ms->L, "pattern too complex");
    const char* result = MatchItems(ms, s, p);
    --ms->depth;
    return result;
}

// Lua 5.1's match: single items loop here, repetitions and captures recurse.
const char* MatchItems(MatchState* ms, const char* s, const char* p) {
    for (;;) {
        Step(ms);
        switch (*p) {
        case '(':  // start capture
            if (*(p + 1) == ')')  // position capture?
                return StartCapture(ms, s, p + 2, kCapturePosition);
            return StartCapture(ms, s, p + 1, kCaptureUnfinished);
        case ')':  // end capture
            return EndCapture(ms, s, p + 1);
        case kEscape:
            switch (*(p + 1)) {
            case 'b':  // balanced string?
                s = MatchBalance(ms, s, p + 2);
                if (!s)
                    return nullptr;
                p += 4;
                continue;
            case 'f': {  // frontier?
                p += 2;
                if (*p != '[')
                    luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                const char* ep = ClassEnd(ms, p);  // points to what is next
                const int previous = (s == ms->sourceStart) ? '\0' : static_cast<unsigned char>(*(s - 1));
                // At the end of the subject, Lua reads its closing zero byte.
                const int current = s < ms->sourceEnd ? static_cast<unsigned char>(*s) : '\0';
                if (MatchBracketClass(ms, previous, p, ep - 1) || !MatchBracketClass(ms, current, p, ep - 1))
                    return nullptr;
                p = ep;
                continue;
            }
            default:
                if (std::isdigit(static_cast<unsigned char>(*(p + 1)))) {  // capture results (%0-%9)?
                    s = MatchCapture(ms, s, static_cast<unsigned char>(*(p + 1)));
                    if (!s)
                        return nullptr;
                    p += 2;
                    continue;
                }
                break;  // an ordinary escaped class
            }
            break;
        case '\0':  // end of pattern
            return s;
        case '$':
            if (*(p + 1) == '\0')  // is the '$' the last char in pattern?
                return (s == ms->sourceEnd) ? s : nullptr;
            break;
        default: break;
        }
        // an item, with an optional repetition
        const char* ep = ClassEnd(ms, p);
        const bool m = s < ms->sourceEnd && SingleMatch(ms, static_cast<unsigned char>(*s), p, ep);
        switch (*ep) {
        case '?': {
            if (m)
                if (const char* result = Match(ms, s + 1, ep + 1))
                    return result;
            p = ep + 1;
            continue;
        }
        case '*': return MaxExpand(ms, s, p, ep);
        case '+': return m ? MaxExpand(ms, s + 1, p, ep) : nullptr;
        case '-': return MinExpand(ms, s, p, ep);
        default:
            if (!m)
                return nullptr;
            ++s;
            p = ep;
            continue;
        }
    }
}

// Plain search, charged by the bytes it looks at.
const char* FindPlain(MatchState* ms, const char* s1, size_t l1, const char* s2, size_t l2) {
    if (l2 == 0)
        return s1;  // empty strings are everywhere
    if (l2 > l1)
        return nullptr;
    const char* end = s1 + (l1 - l2) + 1;  // last possible start, plus one
    while (s1 < end) {
        const char* hit = static_cast<const char*>(std::memchr(s1, *s2, size_t(end - s1)));
        Step(ms, uint64_t((hit ? hit : end) - s1) / 8 + 1);
        if (!hit)
            return nullptr;
        Step(ms, l2 / 8);
        if (std::memcmp(hit + 1, s2 + 1, l2 - 1) == 0)
            return hit;
        s1 = hit + 1;
    }
    return nullptr;
}

void PushOneCapture(MatchState* ms, int i, const char* s, const char* e) {
    if (i >= ms->level) {
        if (i == 0)  // ms->level == 0, too
            lua_pushlstring(ms->L, s, size_t(e - s));  // add whole match
        else
            luaL_error(ms->L, "invalid capture index");
        return;
    }
    const ptrdiff_t length = ms->capture[i].length;
    if (length == kCaptureUnfinished)
        luaL_error(ms->L, "unfinished capture");
    if (length == kCapturePosition)
        lua_pushinteger(ms->L, ms->capture[i].start - ms->sourceStart + 1);
    else
        lua_pushlstring(ms->L, ms->capture[i].start, size_t(length));
}

int PushCaptures(MatchState* ms, const char* s, const char* e) {
    const int count = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, count, "too many captures");
    for (int i = 0; i < count; ++i)
        PushOneCapture(ms, i, s, e);
    return count;  // number of strings pushed
}

ptrdiff_t RelativePosition(ptrdiff_t position, size_t length) {
    // relative string position: negative means back from the end
    if (position < 0)
        position += ptrdiff_t(length) + 1;
    return position >= 0 ? position : 0;
}

int FindOrMatch(lua_State* L, bool find) {
    size_t l1 = 0, l2 = 0;
    const char* s = luaL_checklstring(L, 1, &l1);
    const char* p = luaL_checklstring(L, 2, &l2);
    ptrdiff_t init = RelativePosition(luaL_optinteger(L, 3, 1), l1) - 1;
    if (init < 0)
        init = 0;
    else if (size_t(init) > l1)
        init = ptrdiff_t(l1);
    MatchState ms;
    Begin(&ms, L, s, l1);
    if (find && (lua_toboolean(L, 4) || std::strpbrk(p, kSpecials) == nullptr)) {
        // do a plain search
        const char* found = FindPlain(&ms, s + init, l1 - size_t(init), p, l2);
        Charge(&ms);
        if (found) {
            lua_pushinteger(L, found - s + 1);  // start
            lua_pushinteger(L, found - s + ptrdiff_t(l2));  // end
            return 2;
        }
    } else {
        const bool anchor = (*p == '^');
        if (anchor)
            ++p;  // skip anchor character
        const char* s1 = s + init;
        do {
            ms.level = 0;
            ms.depth = 0;
            if (const char* e = Match(&ms, s1, p)) {
                Charge(&ms);
                if (find) {
                    lua_pushinteger(L, s1 - s + 1);  // start
                    lua_pushinteger(L, e - s);  // end
                    return PushCaptures(&ms, nullptr, nullptr) + 2;
                }
                return PushCaptures(&ms, s1, e);
            }
        } while (s1++ < ms.sourceEnd && !anchor);
        Charge(&ms);
    }
    lua_pushnil(L);  // not found
    return 1;
}

int Find(lua_State* L) { return FindOrMatch(L, true); }
int MatchFunction(lua_State* L) { return FindOrMatch(L, false); }

int GmatchStep(lua_State* L) {
    size_t length = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &length);
    const char* p = lua_tostring(L, lua_upvalueindex(2));
    MatchState ms;
    Begin(&ms, L, s, length);
    for (const char* source = s + size_t(lua_tointeger(L, lua_upvalueindex(3))); source <= ms.sourceEnd; ++source) {
        ms.level = 0;
        ms.depth = 0;
        if (const char* e = Match(&ms, source, p)) {
            Charge(&ms);
            lua_Integer next = e - s;
            if (e == source)
                ++next;  // empty match? go at least one position
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(&ms, source, e);
        }
    }
    Charge(&ms);
    return 0;  // not found
}

int Gmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, GmatchStep, 3);
    return 1;
}

void AddReplacementText(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t length = 0;
    const char* news = lua_tolstring(ms->L, 3, &length);
    Step(ms, length / 8);
    for (size_t i = 0; i < length; ++i) {
        if (news[i] != kEscape) {
            luaL_addchar(b, news[i]);
            continue;
        }
        ++i;  // skip ESC (a '%' at the end takes the closing zero byte, as in Lua)
        if (!std::isdigit(static_cast<unsigned char>(news[i]))) {
            luaL_addchar(b, news[i]);
        } else if (news[i] == '0') {
            luaL_addlstring(b, s, size_t(e - s));
        } else {
            PushOneCapture(ms, news[i] - '1', s, e);
            luaL_addvalue(b);  // add capture to accumulated result
        }
    }
}

void AddValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms->L;
    switch (lua_type(L, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING: AddReplacementText(ms, b, s, e); return;
    case LUA_TFUNCTION: {
        Charge(ms);
        lua_pushvalue(L, 3);
        const int n = PushCaptures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        PushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default: break;
    }
    if (!lua_toboolean(L, -1)) {  // nil or false?
        lua_pop(L, 1);
        lua_pushlstring(L, s, size_t(e - s));  // keep original text
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);  // add result to accumulator
}

int Gsub(lua_State* L) {
    size_t length = 0;
    const char* source = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checkstring(L, 2);
    const int replacementType = lua_type(L, 3);
    const int maxReplacements = luaL_optint(L, 4, int(length + 1));
    const bool anchor = (*p == '^');
    if (anchor)
        ++p;
    luaL_argcheck(L,
                  replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                      replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                  3, "string/function/table expected");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    MatchState ms;
    Begin(&ms, L, source, length);
    int count = 0;
    while (count < maxReplacements) {
        ms.level = 0;
        ms.depth = 0;
        const char* e = Match(&ms, source, p);
        if (e) {
            ++count;
            AddValue(&ms, &b, source, e);
        }
        if (e && e > source)  // non empty match?
            source = e;  // skip it
        else if (source < ms.sourceEnd)
            luaL_addchar(&b, *source++);
        else
            break;
        if (anchor)
            break;
    }
    Charge(&ms);
    luaL_addlstring(&b, source, size_t(ms.sourceEnd - source));
    luaL_pushresult(&b);
    lua_pushinteger(L, count);  // number of substitutions
    return 2;
}

}  // namespace

void InstallPatternFunctions(lua_State* L) {
    lua_getglobal(L, LUA_STRLIBNAME);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const luaL_Reg functions[] = {
        {"find", Find}, {"match", MatchFunction}, {"gmatch", Gmatch}, {"gsub", Gsub},
    };
    for (const luaL_Reg& f : functions) {
        lua_pushcfunction(L, f.func);
        lua_setfield(L, -2, f.name);
    }
    // Lua 5.1's gfind is its gmatch, the same function value.
    lua_getfield(L, -1, "gmatch");
    lua_setfield(L, -2, "gfind");
    lua_pop(L, 1);
}
