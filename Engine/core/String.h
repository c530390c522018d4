#pragma once
// The engine's text and key type: UTF-16 text with a cached CRC-32 of its
// little-endian bytes, worked out the first time it is asked for (most
// texts are never keys). Maps keyed by String are ordered by the hash, so a
// lookup compares one number per step; texts whose hashes collide are told
// apart by comparing the texts, so different texts are never one key.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// The plain wide string of the engine (UTF-16 code units).
using WString = std::u16string;

// Standard CRC-32 (IEEE 802.3, zlib) continuing from prev (0 starts a fresh
// sum). Null data gives 0 whatever prev is.
uint32_t Crc32(uint32_t prev, const void* data, size_t length);

class String {
public:
    String() = default;
    String(const char16_t* text);
    String(const WString& text);
    String(WString&& text);
    String(std::u16string_view text);
    // Narrow text in the ANSI code page (UTF-8 here).
    explicit String(const char* utf8);
    String(const String& other) : mText(other.mText), mHash(other.mHash.load(std::memory_order_relaxed)) {}
    String(String&& other) noexcept
        : mText(std::move(other.mText)), mHash(other.mHash.load(std::memory_order_relaxed)) {
        other.mHash.store(0, std::memory_order_relaxed);
    }

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char16_t* text);
    String& operator=(const WString& text);
    String& Assign(const String& other) { return *this = other; }

    // Recomputes the hash from the text (after changing text() directly).
    uint32_t Rehash();
    uint32_t GetHash() const;

    const char16_t* c_str() const { return mText.c_str(); }
    const WString& str() const { return mText; }
    // The text for plain wide-text operations; call Rehash after changing it.
    WString& text() { return mText; }
    size_t Length() const { return mText.size(); }
    bool IsEmpty() const { return mText.empty(); }
    // The text in UTF-8, for system calls and narrow logs.
    std::string ToUtf8() const;

    String& MakeLower();
    String Lower() const;
    String& Format(const char16_t* format, ...);
    String& FormatV(const char16_t* format, va_list args);
    // count -1, or one running past the end, takes the rest.
    String Mid(int start, int count = -1) const;
    void Clear();

    bool operator<(const String& other) const;
    bool operator==(const String& other) const;
    bool operator!=(const String& other) const { return !(*this == other); }

private:
    WString mText;
    // 0 until asked for (a text whose hash is 0 works it out each time).
    // Relaxed atomic: readers on several threads may fill it at once.
    mutable std::atomic<uint32_t> mHash{0};
};

using StringMap = std::map<String, String>;

// printf-style formatting over UTF-16: %s takes a wide text (const char16_t*),
// %S a narrow UTF-8 text (const char*); %c a wide character, %C a narrow one.
// Numbers follow the C conventions (%d %i %u %x %X %o %f %e %g %p, h/l/ll/z
// length modifiers, flags, width and precision including *).
void FormatString(WString& target, const char16_t* format, ...);
void FormatStringV(WString& target, const char16_t* format, va_list args);
WString Format(const char16_t* format, ...);
WString FormatV(const char16_t* format, va_list args);
// Narrow printf-style text (the C library's rules), sized to its length.
std::string FormatStringA(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringAV(const char* format, va_list args);

// The String hash of a plain wide text: CRC-32 of its UTF-16LE bytes.
uint32_t NameHash(std::u16string_view text);

// Case change of the 26 ASCII letters only; stops at the first U+0000.
void MakeLower(WString& text);
void MakeUpper(WString& text);
WString LowerCopy(const WString& text);
// Strips leading and trailing U+0020 only.
WString TrimSpaces(const WString& text);

// The ANSI code page is UTF-8. An unconvertible unit (lone surrogate)
// becomes '_'. WideToAnsi and DupAnsi return malloc'd text the caller frees.
WString AnsiToWide(const char* text);
char* WideToAnsi(const WString& text);
char* DupAnsi(const char* text);

// UTF-8 <-> UTF-16 with std strings; invalid input becomes U+FFFD / '_'.
WString Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);
