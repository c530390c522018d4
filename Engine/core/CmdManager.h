#pragma once
// Threads: every operation may be called from any thread (editor, loading,
// saving). The registry is guarded by a mutex that is never held while a
// callback, getter or setter runs, so handlers may register, remove, execute
// or set again. RemoveOwner waits for that owner's handlers still running on
// other threads; an owner may remove itself from inside its own handler.

// The engine's console: a registry of named commands and variables that
// components publish so others can drive them by name with a text argument.
// Names are case-sensitive. The console keeps no window and writes no log;
// every failure is a false result.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "Engine/core/String.h"

// Argument type of a command, value type of a variable.
enum ConsoleType : int32_t {
    kConsoleText = 0,
    kConsoleInt = 1,    // decimal int32
    kConsoleHex = 2,    // hexadecimal uint32 (variables only)
    kConsoleFloat = 3,
};

// The registration flag of entries that write files: scripts never run them.
inline constexpr int32_t kFlagWritesFiles = 2;

template <class M>
concept ConsoleMemberOrNull = std::is_member_function_pointer_v<M> || std::is_null_pointer_v<M>;

// What the console can tell about one entry (for help and listings).
struct ConsoleEntryInfo {
    String name;
    WString help;
    bool isVariable = false;
    int32_t type = kConsoleText;
    int32_t registrationFlag = 0;
    int32_t developerOnly = 0;
};

// Conversions of argument and value texts. None fails: a malformed text gives
// the value of its readable prefix, 0 when there is none.
int32_t ConsoleParseInt(const WString& text);   // saturates to the int32 range
uint32_t ConsoleParseHex(const WString& text);  // optional 0x; saturates; '-' negates mod 2^32
float ConsoleParseFloat(const WString& text);   // [sign] digits [. digits] [e [sign] digits]

class CCmdManager {
public:
    using TextHandler = std::function<void(const WString&)>;
    using IntHandler = std::function<void(int32_t)>;
    using HexHandler = std::function<void(uint32_t)>;
    using FloatHandler = std::function<void(float)>;
    template <class V>
    using Getter = std::function<void(V*)>;

    // The first console constructed becomes the current one until destroyed.
    CCmdManager();
    virtual ~CCmdManager();
    CCmdManager(const CCmdManager&) = delete;
    CCmdManager& operator=(const CCmdManager&) = delete;

    // The current console, or null before start-up and after release.
    static CCmdManager* Instance();

    // Commands. False when the owner is null, the name empty or the handler
    // missing; a command of the same name is replaced, owner included.
    bool AddCommand(const String& name, const void* owner, TextHandler handler,
                    const WString& help, int32_t flag, int32_t developerOnly);
    bool AddCommandInt(const String& name, const void* owner, IntHandler handler,
                       const WString& help, int32_t flag, int32_t developerOnly);
    bool AddCommandFloat(const String& name, const void* owner, FloatHandler handler,
                         const WString& help, int32_t flag, int32_t developerOnly);

    // Variables. False when the owner is null, the name empty or both getter
    // and setter are missing; a variable of the same name is replaced.
    bool AddVariableString(const String& name, const void* owner, Getter<WString> getter,
                           TextHandler setter, const WString& help, int32_t flag, int32_t developerOnly);
    bool AddVariableInt(const String& name, const void* owner, Getter<int32_t> getter,
                        IntHandler setter, const WString& help, int32_t flag, int32_t developerOnly);
    bool AddVariableHex(const String& name, const void* owner, Getter<uint32_t> getter,
                        HexHandler setter, const WString& help, int32_t flag, int32_t developerOnly);
    bool AddVariableFloat(const String& name, const void* owner, Getter<float> getter,
                          FloatHandler setter, const WString& help, int32_t flag, int32_t developerOnly);

    // Member-operation forms: owner->*handler is called; results are ignored.
    template <class T, class M>
        requires std::is_member_function_pointer_v<M>
    bool AddCommand(const String& name, T* owner, M handler, const WString& help, int32_t flag, int32_t dev) {
        return AddCommand(name, static_cast<const void*>(owner), Bind<WString>(owner, handler), help, flag, dev);
    }
    template <class T, class M>
        requires std::is_member_function_pointer_v<M>
    bool AddCommandInt(const String& name, T* owner, M handler, const WString& help, int32_t flag, int32_t dev) {
        return AddCommandInt(name, static_cast<const void*>(owner), Bind<int32_t>(owner, handler), help, flag, dev);
    }
    template <class T, class M>
        requires std::is_member_function_pointer_v<M>
    bool AddCommandFloat(const String& name, T* owner, M handler, const WString& help, int32_t flag, int32_t dev) {
        return AddCommandFloat(name, static_cast<const void*>(owner), Bind<float>(owner, handler), help, flag, dev);
    }
    // Getter and setter may each be a member operation or nullptr.
    template <class T, class G, class S>
        requires ConsoleMemberOrNull<G> && ConsoleMemberOrNull<S>
    bool AddVariableString(const String& name, T* owner, G getter, S setter, const WString& help, int32_t flag, int32_t dev) {
        return AddVariableString(name, static_cast<const void*>(owner), BindGetter<WString>(owner, getter),
                                 Bind<WString>(owner, setter), help, flag, dev);
    }
    template <class T, class G, class S>
        requires ConsoleMemberOrNull<G> && ConsoleMemberOrNull<S>
    bool AddVariableInt(const String& name, T* owner, G getter, S setter, const WString& help, int32_t flag, int32_t dev) {
        return AddVariableInt(name, static_cast<const void*>(owner), BindGetter<int32_t>(owner, getter),
                              Bind<int32_t>(owner, setter), help, flag, dev);
    }
    template <class T, class G, class S>
        requires ConsoleMemberOrNull<G> && ConsoleMemberOrNull<S>
    bool AddVariableHex(const String& name, T* owner, G getter, S setter, const WString& help, int32_t flag, int32_t dev) {
        return AddVariableHex(name, static_cast<const void*>(owner), BindGetter<uint32_t>(owner, getter),
                              Bind<uint32_t>(owner, setter), help, flag, dev);
    }
    template <class T, class G, class S>
        requires ConsoleMemberOrNull<G> && ConsoleMemberOrNull<S>
    bool AddVariableFloat(const String& name, T* owner, G getter, S setter, const WString& help, int32_t flag, int32_t dev) {
        return AddVariableFloat(name, static_cast<const void*>(owner), BindGetter<float>(owner, getter),
                                Bind<float>(owner, setter), help, flag, dev);
    }

    // True when a variable of that name existed and was removed.
    bool RemoveVariable(const String& name);
    // Removes every command, then every variable, of the owner (null: none),
    // then waits for its handlers still running on other threads; so never
    // call it while such a handler waits for the calling thread.
    void RemoveOwner(const void* owner);

    // Runs a command: true when its handler ran. A developer-only command
    // runs only in developer mode or with force. An unknown name is handed
    // once to "show" (no argument) or "set" (name, blank, argument).
    bool Execute(const String& name, const WString& argument, bool force);
    // "name argument": split at the first blank after trimming blanks.
    bool ExecuteLine(const WString& line, bool force);
    // True when the variable exists; its setter (if any) gets the value,
    // trimmed, one pair of matching enclosing quotes removed, converted.
    bool SetVariable(const String& name, const WString& value);
    // The variable's value as text (decimal, hexadecimal without prefix,
    // "%g" or the text), from its getter; a getter that supplies nothing
    // shows 0 (or empty text). False when the console holds no variable of
    // that name or it has no getter.
    bool GetVariable(const String& name, WString& text);

    // Developer mode, off from construction.
    void SetDeveloperMode(bool on) { mDeveloperMode.store(on ? 1 : 0); }
    bool IsDeveloperMode() const { return mDeveloperMode.load() != 0; }

    // Help text of a command or else a variable of that name; developer-only
    // entries stay hidden unless developer mode is on.
    bool GetHelp(const String& name, WString& help) const;
    // Every visible entry (developer-only ones only in developer mode):
    // commands first, then variables, each group ordered by name key.
    std::vector<ConsoleEntryInfo> List() const;
    bool HasCommand(const String& name) const;
    bool HasVariable(const String& name) const;

private:
    struct CommandRecord;
    struct VariableRecord;

    template <class V, class T, class M>
    static std::function<void(const V&)> BindRef(T* owner, M handler) {
        if constexpr (std::is_null_pointer_v<M>) {
            return {};
        } else {
            if (!owner || !handler)
                return {};
            return [owner, handler](const V& value) { (owner->*handler)(value); };
        }
    }
    template <class V, class T, class M>
    static auto Bind(T* owner, M handler) {
        if constexpr (std::is_same_v<V, WString>) {
            return TextHandler(BindRef<V>(owner, handler));
        } else {
            return std::function<void(V)>(BindRef<V>(owner, handler));
        }
    }
    template <class V, class T, class G>
    static Getter<V> BindGetter(T* owner, G getter) {
        if constexpr (std::is_null_pointer_v<G>) {
            return {};
        } else {
            if (!owner || !getter)
                return {};
            return [owner, getter](V* out) { (owner->*getter)(out); };
        }
    }

    bool AddCommandRecord(const String& name, std::shared_ptr<const CommandRecord> record);
    bool AddVariableRecord(const String& name, std::shared_ptr<const VariableRecord> record);
    bool ExecuteOnce(const String& name, const WString& argument, bool force, bool fallback);
    void CallBegin(const void* owner);
    void CallEnd(const void* owner);

    mutable std::mutex mLock;
    std::condition_variable mCallDone;
    std::map<String, std::shared_ptr<const CommandRecord>> mCommands;
    std::map<String, std::shared_ptr<const VariableRecord>> mVariables;
    struct Call {
        const void* owner;
        std::thread::id thread;
    };
    std::vector<Call> mCalls;  // handlers running right now
    std::atomic<int32_t> mDeveloperMode{0};

    static std::atomic<CCmdManager*> sInstance;
};
