/*
 * Keeps the console's named commands and variables and turns text arguments into typed calls on
 * the handlers registered for them. The Add methods check their input, build a record and publish
 * it as const under mLock, so a later registration swaps in a new record and never edits one in
 * use. Running or reading an entry follows one path: find the record and note the call in mCalls
 * under one hold of the lock, release it, convert the text, call the handler, then take the note
 * back. RemoveOwner relies on those notes to wait until an owner's handlers have left other
 * threads. The ConsoleParse functions do the conversions and never report failure.
 */
#include "Engine/core/CmdManager.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <string>

// One published command. The type tells which of the three handlers is set; ExecuteOnce calls that
// one without testing it, so the two must agree, which the AddCommand methods ensure.
struct CCmdManager::CommandRecord {
    // Identity only: compared in RemoveOwner and the call notes, never dereferenced here.
    const void* owner = nullptr;
    int32_t type = kConsoleText;
    TextHandler onText;
    IntHandler onInt;
    FloatHandler onFloat;
    String name;
    WString help;
    // Stored and handed out by List; running a command does not look at it.
    int32_t flag = 0;
    int32_t developerOnly = 0;
};

// One published variable. The type names the getter and setter pair in use; one of the two may be
// empty, so SetVariable and GetVariable test before they call.
struct CCmdManager::VariableRecord {
    const void* owner = nullptr;
    int32_t type = kConsoleText;
    // Getters are read by GetVariable.
    Getter<WString> getText;
    Getter<int32_t> getInt;
    Getter<uint32_t> getHex;
    Getter<float> getFloat;
    TextHandler setText;
    IntHandler setInt;
    HexHandler setHex;
    FloatHandler setFloat;
    String name;
    WString help;
    int32_t flag = 0;
    int32_t developerOnly = 0;
};

namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Skips leading white space and an optional sign; true when the sign was '-'.
size_t SkipSpaceAndSign(const WString& text, bool& negative) {
    // At most one sign is taken, so "--5" leaves the second '-' in place and the number parsers
    // find no digit there, giving 0.
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    return i;
}

// Removes one pair of matching enclosing quotes.
WString Unquote(WString value) {
    if (value.empty() || (value[0] != u'\'' && value[0] != u'"') || value.back() != value[0])
        return value;
    // A lone quote is both first and last character and would pass as a pair; it yields empty text
    // here, before size() - 2 could wrap below zero.
    if (value.size() == 1)
        return WString();
    return value.substr(1, value.size() - 2);
}

}  // namespace

// Accumulates the magnitude in 64 bits and applies the sign last. Reading stops at the first
// character that is not a digit, so "12abc" gives 12.
int32_t ConsoleParseInt(const WString& text) {
    bool negative = false;
    size_t i = SkipSpaceAndSign(text, negative);
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        if (!saturated) {
            value = value * 10 + (text[i] - u'0');
            // The limit is 2^31 and not INT32_MAX, because "-2147483648" needs that magnitude.
            // Once past it the remaining digits are only skipped, so a long text cannot overflow
            // the 64-bit value.
            if (value > int64_t(INT32_MAX) + 1)
                saturated = true;
        }
    }
    if (negative)
        return saturated || value > int64_t(INT32_MAX) + 1 ? INT32_MIN : int32_t(-value);
    return saturated || value > INT32_MAX ? INT32_MAX : int32_t(value);
}

uint32_t ConsoleParseHex(const WString& text) {
    bool negative = false;
    size_t i = SkipSpaceAndSign(text, negative);
    // The prefix is skipped only when a hex digit follows it. "0x1F" gives 31, while "0xg" is read
    // as the plain digit 0 and stops at the 'x'.
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        i + 2 < text.size() && HexValue(text[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    for (; i < text.size() && HexValue(text[i]) >= 0; ++i) {
        value = value * 16 + uint64_t(HexValue(text[i]));
        // Setting the value back to 2^32 on each further digit keeps value * 16 far inside 64
        // bits, however long the text is.
        if (value > UINT32_MAX)
            value = uint64_t(UINT32_MAX) + 1;  // saturated; stays put
    }
    uint32_t result = value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
    // Negation wraps modulo 2^32: "-1" gives FFFFFFFF. It applies after saturation, so a negative
    // text that is too large gives 1.
    return negative ? uint32_t(0u - result) : result;
}

// Copies the readable prefix into a plain char string for std::from_chars, which ignores the
// locale and takes no leading '+'; the sign is therefore stripped first and applied at the end.
// The digit counts gathered on the way serve only to tell overflow from underflow.
float ConsoleParseFloat(const WString& text) {
    bool negative = false;
    size_t i = SkipSpaceAndSign(text, negative);
    std::string number;
    int intDigits = 0;        // significant digits before the point
    int leadingFracZeros = 0; // zeros after the point before the first other digit
    bool seenNonZero = false;
    bool anyDigit = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        anyDigit = true;
        if (text[i] != u'0' || seenNonZero) {
            seenNonZero = true;
            ++intDigits;
        }
        number += char(text[i]);
    }
    if (i < text.size() && text[i] == u'.') {
        number += '.';
        for (++i; i < text.size() && IsDigit(text[i]); ++i) {
            anyDigit = true;
            if (text[i] != u'0')
                seenNonZero = true;
            else if (!seenNonZero)
                ++leadingFracZeros;
            number += char(text[i]);
        }
    }
    // Without this a lone "." or "-" would go on to the conversion; such texts count as 0.
    if (!anyDigit)
        return 0.0f;
    int64_t exponent = 0;
    // An 'e' counts only when a digit follows, after an optional sign. "2e" and "2e+" therefore
    // both read as 2.
    if (i + 1 < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        size_t j = i + 1;
        bool expNegative = false;
        if (text[j] == u'+' || text[j] == u'-') {
            expNegative = text[j] == u'-';
            ++j;
        }
        if (j < text.size() && IsDigit(text[j])) {
            for (; j < text.size() && IsDigit(text[j]); ++j)
                if (exponent < 100000)
                    exponent = exponent * 10 + (text[j] - u'0');
            if (expNegative)
                exponent = -exponent;
            number += 'e';
            number += std::to_string(exponent);
        }
    }
    double value = 0.0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    // from_chars reports overflow and underflow with the same code and leaves value unchanged, so
    // the direction has to be worked out here.
    if (error == std::errc::result_out_of_range) {
        if (!seenNonZero) {
            value = 0.0;
        } else {
            // Roughly the decimal position of the first nonzero digit. "1e400" gives 1 + 400 =
            // 401, so infinity; "0.001e-400" has two leading zeros and gives -400 - 2 = -402, so
            // 0.
            const int64_t order = intDigits > 0 ? intDigits + exponent : exponent - leadingFracZeros;
            value = order > 0 ? HUGE_VAL : 0.0;
        }
    } else if (error != std::errc()) {
        value = 0.0;
    }
    // Narrow without leaving float's range (that conversion is undefined).
    float result;
    if (std::isnan(value))
        result = NAN;
    else if (value > FLT_MAX)
        result = INFINITY;
    else
        result = float(value);
    return negative ? -result : result;
}

namespace {

// The fields every console entry has.
template <class Record>
std::shared_ptr<Record> NewEntry(const void* owner, int32_t type, const String& name, const WString& help,
                                 int32_t flag, int32_t developerOnly) {
    // Returned as non-const so that the caller can still move its handlers in; after it is added
    // to the map it is reachable only as const.
    auto record = std::make_shared<Record>();
    record->owner = owner;
    record->type = type;
    record->name = name;
    record->help = help;
    record->flag = flag;
    record->developerOnly = developerOnly;
    return record;
}

}  // namespace

std::atomic<CCmdManager*> CCmdManager::sInstance{nullptr};

CCmdManager::CCmdManager() {
    // compare_exchange writes the value it found into its first argument on failure, hence the
    // local. A second console leaves the current one in place.
    CCmdManager* none = nullptr;
    sInstance.compare_exchange_strong(none, this);
}

CCmdManager::~CCmdManager() {
    // Clears the pointer only if it names this console, so destroying a later one does not take
    // the current one away.
    CCmdManager* self = this;
    sInstance.compare_exchange_strong(self, nullptr);
}

CCmdManager* CCmdManager::Instance() {
    return sInstance.load(std::memory_order_acquire);
}

bool CCmdManager::AddCommandRecord(const String& name, std::shared_ptr<const CommandRecord> record) {
    std::lock_guard<std::mutex> lock(mLock);
    // Replacing drops only the map's reference. A call already running the old record holds its
    // own shared_ptr, so that handler survives until the call returns.
    mCommands.insert_or_assign(name, std::move(record));
    return true;
}

bool CCmdManager::AddVariableRecord(const String& name, std::shared_ptr<const VariableRecord> record) {
    std::lock_guard<std::mutex> lock(mLock);
    mVariables.insert_or_assign(name, std::move(record));
    return true;
}

bool CCmdManager::AddCommand(const String& name, const void* owner, TextHandler handler,
                             const WString& help, int32_t flag, int32_t developerOnly) {
    // An empty std::function is refused here because ExecuteOnce would throw when calling it.
    if (!owner || name.IsEmpty() || !handler)
        return false;
    auto record = NewEntry<CommandRecord>(owner, kConsoleText, name, help, flag, developerOnly);
    record->onText = std::move(handler);
    return AddCommandRecord(name, std::move(record));
}

bool CCmdManager::AddCommandInt(const String& name, const void* owner, IntHandler handler,
                                const WString& help, int32_t flag, int32_t developerOnly) {
    if (!owner || name.IsEmpty() || !handler)
        return false;
    auto record = NewEntry<CommandRecord>(owner, kConsoleInt, name, help, flag, developerOnly);
    record->onInt = std::move(handler);
    return AddCommandRecord(name, std::move(record));
}

bool CCmdManager::AddCommandFloat(const String& name, const void* owner, FloatHandler handler,
                                  const WString& help, int32_t flag, int32_t developerOnly) {
    if (!owner || name.IsEmpty() || !handler)
        return false;
    auto record = NewEntry<CommandRecord>(owner, kConsoleFloat, name, help, flag, developerOnly);
    record->onFloat = std::move(handler);
    return AddCommandRecord(name, std::move(record));
}

bool CCmdManager::AddVariableString(const String& name, const void* owner, Getter<WString> getter,
                                    TextHandler setter, const WString& help, int32_t flag,
                                    int32_t developerOnly) {
    // A variable may be read-only or write-only, so it is refused only when both accessors are
    // missing.
    if (!owner || name.IsEmpty() || (!getter && !setter))
        return false;
    auto record = NewEntry<VariableRecord>(owner, kConsoleText, name, help, flag, developerOnly);
    record->getText = std::move(getter);
    record->setText = std::move(setter);
    return AddVariableRecord(name, std::move(record));
}

bool CCmdManager::AddVariableInt(const String& name, const void* owner, Getter<int32_t> getter,
                                 IntHandler setter, const WString& help, int32_t flag,
                                 int32_t developerOnly) {
    if (!owner || name.IsEmpty() || (!getter && !setter))
        return false;
    auto record = NewEntry<VariableRecord>(owner, kConsoleInt, name, help, flag, developerOnly);
    record->getInt = std::move(getter);
    record->setInt = std::move(setter);
    return AddVariableRecord(name, std::move(record));
}

bool CCmdManager::AddVariableHex(const String& name, const void* owner, Getter<uint32_t> getter,
                                 HexHandler setter, const WString& help, int32_t flag,
                                 int32_t developerOnly) {
    if (!owner || name.IsEmpty() || (!getter && !setter))
        return false;
    auto record = NewEntry<VariableRecord>(owner, kConsoleHex, name, help, flag, developerOnly);
    record->getHex = std::move(getter);
    record->setHex = std::move(setter);
    return AddVariableRecord(name, std::move(record));
}

bool CCmdManager::AddVariableFloat(const String& name, const void* owner, Getter<float> getter,
                                   FloatHandler setter, const WString& help, int32_t flag,
                                   int32_t developerOnly) {
    if (!owner || name.IsEmpty() || (!getter && !setter))
        return false;
    auto record = NewEntry<VariableRecord>(owner, kConsoleFloat, name, help, flag, developerOnly);
    record->getFloat = std::move(getter);
    record->setFloat = std::move(setter);
    return AddVariableRecord(name, std::move(record));
}

bool CCmdManager::RemoveVariable(const String& name) {
    // Unlike RemoveOwner, this does not wait: a getter or setter already running on another thread
    // may still be at work after the return.
    std::lock_guard<std::mutex> lock(mLock);
    return mVariables.erase(name) != 0;
}

void CCmdManager::RemoveOwner(const void* owner) {
    if (!owner)
        return;
    // A unique_lock, since the wait below must release mLock for CallEnd to get in. Entries are
    // erased first, so no new call can find them while the old ones drain.
    std::unique_lock<std::mutex> lock(mLock);
    for (auto it = mCommands.begin(); it != mCommands.end();)
        it = it->second->owner == owner ? mCommands.erase(it) : std::next(it);
    for (auto it = mVariables.begin(); it != mVariables.end();)
        it = it->second->owner == owner ? mVariables.erase(it) : std::next(it);
    // The owner is usually about to be freed: let its handlers that other
    // threads are running right now finish first.
    const std::thread::id self = std::this_thread::get_id();
    mCallDone.wait(lock, [&] {
        // Calls on this very thread are passed over: a handler that removes its own owner would
        // otherwise wait for itself for ever.
        for (const Call& call : mCalls)
            if (call.owner == owner && call.thread != self)
                return false;
        return true;
    });
}

// Called with mLock held, so a RemoveOwner cannot slip in between the
// lookup and the call.
void CCmdManager::CallBegin(const void* owner) {
    // One entry per running call. A handler that runs another command of the same owner adds a
    // second, equal entry.
    mCalls.push_back(Call{owner, std::this_thread::get_id()});
}

void CCmdManager::CallEnd(const void* owner) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        const std::thread::id self = std::this_thread::get_id();
        // Exactly one entry goes per call. With nested calls the matching entries are identical,
        // so it does not matter which is erased, but erasing all would make the outer call look
        // finished.
        for (auto it = mCalls.begin(); it != mCalls.end(); ++it) {
            if (it->owner == owner && it->thread == self) {
                mCalls.erase(it);
                break;
            }
        }
    }
    // Wakes every waiter, as several threads may be removing different owners and each must
    // recheck its own condition.
    mCallDone.notify_all();
}

namespace {
// Runs f when the scope ends, by return or by exception, so a handler that throws still takes back
// its call note and cannot leave RemoveOwner waiting.
template <class F>
struct OnExit {
    F f;
    ~OnExit() { f(); }
};
// Lets OnExit{lambda} find F, as the struct has no constructor to deduce it from.
template <class F>
OnExit(F) -> OnExit<F>;
}  // namespace

bool CCmdManager::ExecuteOnce(const String& name, const WString& argument, bool force, bool fallback) {
    std::shared_ptr<const CommandRecord> record;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mCommands.find(name);
        if (it != mCommands.end()) {
            record = it->second;
            // A refused developer-only command ends here, before CallBegin and without the
            // fallback, so it is not passed on to "show" or "set".
            if (record->developerOnly && !mDeveloperMode.load() && !force)
                return false;
            CallBegin(record->owner);
        }
    }
    if (!record) {
        // Unknown names go to "show" or "set" once; those never fall back.
        if (!fallback)
            return false;
        // Running the unknown name "volume" with "5" becomes "set" with "volume 5"; without an
        // argument it becomes "show" with "volume". Both calls drop force and pass fallback as
        // false, which ends the recursion when "show" or "set" is itself not registered.
        if (argument.empty())
            return ExecuteOnce(String(u"show"), name.str(), false, false);
        return ExecuteOnce(String(u"set"), name.str() + u" " + argument, false, false);
    }
    // Declared after record and so destroyed before it, which keeps record->owner readable in
    // CallEnd even if the handler removed the command from the map.
    OnExit done{[&] { CallEnd(record->owner); }};
    const WString value = TrimSpaces(argument);
    switch (record->type) {
    case kConsoleInt:
        record->onInt(ConsoleParseInt(value));
        break;
    case kConsoleFloat:
        record->onFloat(ConsoleParseFloat(value));
        break;
    default:
        record->onText(value);
        break;
    }
    return true;
}

bool CCmdManager::Execute(const String& name, const WString& argument, bool force) {
    return ExecuteOnce(name, argument, force, true);
}

bool CCmdManager::ExecuteLine(const WString& line, bool force) {
    if (line.empty())
        return false;
    const WString trimmed = TrimSpaces(line);
    if (trimmed.empty())
        return false;
    // Only a space splits, so a tab inside the line stays part of the name. With "fov  90" the
    // argument is " 90", and ExecuteOnce trims the extra blank.
    const size_t blank = trimmed.find(u' ');
    if (blank == WString::npos)
        return Execute(String(trimmed), WString(), force);
    return Execute(String(trimmed.substr(0, blank)), trimmed.substr(blank + 1), force);
}

// Follows the same find, note and call steps as ExecuteOnce, but does not consult the
// developer-only mark. A variable without a setter still gives true and the value is dropped.
bool CCmdManager::SetVariable(const String& name, const WString& value) {
    std::shared_ptr<const VariableRecord> record;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mVariables.find(name);
        if (it == mVariables.end())
            return false;
        record = it->second;
        CallBegin(record->owner);
    }
    OnExit done{[&] { CallEnd(record->owner); }};
    // Trimming comes first so that the quotes are outermost; blanks inside them are then kept,
    // which is how a text value can begin or end with a space.
    const WString text = Unquote(TrimSpaces(value));
    switch (record->type) {
    case kConsoleInt:
        if (record->setInt)
            record->setInt(ConsoleParseInt(text));
        break;
    case kConsoleHex:
        if (record->setHex)
            record->setHex(ConsoleParseHex(text));
        break;
    case kConsoleFloat:
        if (record->setFloat)
            record->setFloat(ConsoleParseFloat(text));
        break;
    default:
        if (record->setText)
            record->setText(text);
        break;
    }
    return true;
}

// On false, text is left as the caller had it. The local values start at zero or empty because a
// getter may return without writing.
bool CCmdManager::GetVariable(const String& name, WString& text) {
    std::shared_ptr<const VariableRecord> record;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mVariables.find(name);
        if (it == mVariables.end())
            return false;
        record = it->second;
        CallBegin(record->owner);
    }
    OnExit done{[&] { CallEnd(record->owner); }};
    switch (record->type) {
    case kConsoleInt: {
        int32_t v = 0;
        if (!record->getInt)
            return false;
        record->getInt(&v);
        text = Format(u"%d", v);
        return true;
    }
    case kConsoleHex: {
        uint32_t v = 0;
        if (!record->getHex)
            return false;
        record->getHex(&v);
        // Written without a prefix, as 255 gives "FF"; ConsoleParseHex reads that form back.
        text = Format(u"%X", v);
        return true;
    }
    case kConsoleFloat: {
        float v = 0.0f;
        if (!record->getFloat)
            return false;
        record->getFloat(&v);
        // "%g" keeps six significant digits, so 0.1234567 shows as 0.123457 and setting the shown
        // text again may change the value.
        text = Format(u"%g", double(v));
        return true;
    }
    default: {
        WString v;
        if (!record->getText)
            return false;
        record->getText(&v);
        text = v;
        return true;
    }
    }
}

bool CCmdManager::GetHelp(const String& name, WString& help) const {
    std::lock_guard<std::mutex> lock(mLock);
    const bool developer = mDeveloperMode.load() != 0;
    auto command = mCommands.find(name);
    // A hidden developer-only command does not end the search: a visible variable of the same name
    // can still supply the help.
    if (command != mCommands.end() && (developer || !command->second->developerOnly)) {
        help = command->second->help;
        return true;
    }
    auto variable = mVariables.find(name);
    if (variable != mVariables.end() && (developer || !variable->second->developerOnly)) {
        help = variable->second->help;
        return true;
    }
    return false;
}

std::vector<ConsoleEntryInfo> CCmdManager::List() const {
    std::vector<ConsoleEntryInfo> entries;
    std::lock_guard<std::mutex> lock(mLock);
    const bool developer = mDeveloperMode.load() != 0;
    // An upper bound, since hidden entries are skipped below; it avoids regrowth while the lock is
    // held.
    entries.reserve(mCommands.size() + mVariables.size());
    for (const auto& [key, record] : mCommands) {
        if (record->developerOnly && !developer)
            continue;
        entries.push_back(ConsoleEntryInfo{record->name, record->help, false, record->type,
                                           record->flag, record->developerOnly});
    }
    for (const auto& [key, record] : mVariables) {
        if (record->developerOnly && !developer)
            continue;
        entries.push_back(ConsoleEntryInfo{record->name, record->help, true, record->type,
                                           record->flag, record->developerOnly});
    }
    return entries;
}

// Counts developer-only commands too, even while GetHelp and List hide them. Another thread may
// change the registry right after the return, so the answer does not promise that Execute will
// find the command.
bool CCmdManager::HasCommand(const String& name) const {
    std::lock_guard<std::mutex> lock(mLock);
    return mCommands.count(name) != 0;
}

bool CCmdManager::HasVariable(const String& name) const {
    std::lock_guard<std::mutex> lock(mLock);
    return mVariables.count(name) != 0;
}
