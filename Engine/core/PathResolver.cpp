/*
 * Turns a path into a native one by walking it name by name, each looked up in the folder reached
 * so far. Asset paths are first split into a list with ".." already applied, so the walk goes only
 * downwards; configuration folders apply ".." to the native path during the walk. Each lookup
 * tries the name as written and falls back to a lower-cased listing of the folder. Those listings
 * are shared by all callers under one lock and are checked against the folder's modification time.
 */
#include "Engine/core/PathResolver.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Engine/core/Logger.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool HasDriveLetter(std::u16string_view path) {
    return path.size() >= 2 && path[1] == u':' &&
           ((path[0] >= u'a' && path[0] <= u'z') || (path[0] >= u'A' && path[0] <= u'Z'));
}

// Changes only the bytes A to Z, so the multi-byte characters of a UTF-8 name pass through intact.
std::string AsciiLower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return s;
}

// Splits a path into its names with "." dropped and ".." applied. False when
// a ".." climbs above the start. Doubled separators count as one.
bool SplitNames(std::u16string_view path, std::vector<std::string>& names) {
    names.clear();
    size_t i = 0;
    // The bound is inclusive so that the last name, which ends at the end of the path, is handled
    // too. For "a\b", i goes 0, 2, 4 and the loop stops past size 3.
    while (i <= path.size()) {
        size_t j = i;
        while (j < path.size() && !IsSeparator(path[j])) ++j;
        const std::u16string_view name = path.substr(i, j - i);
        if (name == u"..") {
            // "a\..\b" leaves just "b", while "a\..\..\b" fails here because the second ".." finds
            // no name left to remove.
            if (names.empty()) return false;
            names.pop_back();
        } else if (!name.empty() && name != u".") {
            names.push_back(WideToUtf8(name));
        }
        i = j + 1;
    }
    return true;
}

// ---------------------------------------------------------------- listing cache

struct Listing {
    struct timespec mtime {};
    // A folder changed within the clock's granularity may change again
    // without a new time stamp: then a miss is looked up afresh.
    bool trustMisses = false;
    std::unordered_map<std::string, std::string> byLower;  // lower-cased -> name on disk
};

constexpr size_t kMaxListings = 4096;

// Guards gListings and the listings in it. ScanFolder takes no lock itself; FindEntry calls it
// with this one held.
std::mutex gCacheLock;
std::unordered_map<std::string, Listing> gListings;

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool ScanFolder(const std::string& dir, const struct timespec& mtime, Listing& listing) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    listing.byLower.clear();
    while (struct dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        auto [it, inserted] = listing.byLower.try_emplace(AsciiLower(name), name);
        // Several names differing only in case: the smallest wins, so the
        // answer does not depend on the listing order.
        if (!inserted && name < it->second) it->second = name;
    }
    closedir(d);
    // This time was read before the scan began, so a change made during the scan can show up as a
    // different time at the next lookup.
    listing.mtime = mtime;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Compares whole seconds: for a folder changed at second 100, a scan at 102 doesn't trust
    // misses yet, one at 103 does.
    listing.trustMisses = now.tv_sec - mtime.tv_sec > 2;
    return true;
}

// Finds the entry of dir whose name equals name ignoring ASCII case.
bool FindEntry(const std::string& dir, const std::string& name, std::string& actual) {
    struct stat st;
    // The exact name is tried first, which needs neither the lock nor a listing and lets it win
    // over names differing in case.
    if (::stat(JoinNativePath(dir, name).c_str(), &st) == 0) {
        actual = name;
        return true;
    }
    // Only a name that doesn't exist is worth a search by case; other errors, such as denied
    // access, count as not found.
    if (errno != ENOENT) return false;
    struct stat dst;
    if (::stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) return false;
    const std::string lower = AsciiLower(name);

    std::lock_guard<std::mutex> lock(gCacheLock);
    auto it = gListings.find(dir);
    bool fresh = false;
    if (it == gListings.end() || !SameTime(it->second.mtime, dst.st_mtim)) {
        // A full cache is emptied as a whole. This can also drop the stale listing that "it"
        // points to, so the iterator is looked up again after the scan.
        if (gListings.size() >= kMaxListings) gListings.clear();
        Listing& listing = gListings[dir];
        if (!ScanFolder(dir, dst.st_mtim, listing)) {
            // Indexing has already created an entry, which must not stay behind as an empty
            // listing.
            gListings.erase(dir);
            return false;
        }
        it = gListings.find(dir);
        fresh = true;
    }
    auto hit = it->second.byLower.find(lower);
    if (hit == it->second.byLower.end()) {
        // A listing read just now, or one made well after the folder's last change, settles the
        // miss. Otherwise the folder is scanned once more, which also decides again whether later
        // misses can be trusted.
        if (fresh || it->second.trustMisses) return false;
        if (!ScanFolder(dir, dst.st_mtim, it->second)) return false;
        hit = it->second.byLower.find(lower);
        if (hit == it->second.byLower.end()) return false;
    }
    if (::stat(JoinNativePath(dir, hit->second).c_str(), &st) != 0) {
        // Gone since the listing was made: read it again next time.
        gListings.erase(it);
        return false;
    }
    actual = hit->second;
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void LogRefused(std::u16string_view path) {
    LOG_ERROR(kLogMain, String(Format(u"[PathResolver] Refused path \"%s\": it must stay inside its folder\n",
                                      WString(path).c_str())));
}

}  // namespace

std::string JoinNativePath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool IsPlainFileName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) return false;
    return true;
}

bool IsSafeAssetPath(std::u16string_view path) {
    // The native calls take C strings, which would end at an embedded null and so name a different
    // path from the one checked.
    if (path.find(u'\0') != std::u16string_view::npos) return false;
    if (HasDriveLetter(path)) return false;
    if (!path.empty() && IsSeparator(path[0])) return false;
    std::vector<std::string> names;
    return SplitNames(path, names);
}

bool CheckAssetPath(std::u16string_view path) {
    if (IsSafeAssetPath(path)) return true;
    LogRefused(path);
    return false;
}

PathStatus ResolveAssetPath(const std::string& base, std::u16string_view path, std::string& out) {
    std::vector<std::string> names;
    if (!CheckAssetPath(path) || !SplitNames(path, names)) return PathStatus::kRefused;
    // An empty base means the working folder, so results then begin with "./". A path without
    // names, such as "a\..", yields the base itself.
    std::string current = base.empty() ? std::string(".") : base;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string actual;
        if (!FindEntry(current, names[i], actual)) return PathStatus::kMissing;
        current = JoinNativePath(current, actual);
        // Only names before the last must be folders; the last may be either kind.
        if (i + 1 < names.size() && !IsFolder(current)) return PathStatus::kMissing;
    }
    out = current;
    return PathStatus::kFound;
}

PathStatus ResolveAssetPathForCreate(const std::string& base, std::u16string_view path, std::string& out) {
    std::vector<std::string> names;
    if (!CheckAssetPath(path) || !SplitNames(path, names)) return PathStatus::kRefused;
    // "maps\" names a folder and not a file to create. Reading the last character is fine because
    // a path with names isn't empty.
    if (names.empty() || IsSeparator(path.back())) {
        LogRefused(path);
        return PathStatus::kRefused;
    }
    std::string current = base.empty() ? std::string(".") : base;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        std::string actual;
        if (!FindEntry(current, names[i], actual)) return PathStatus::kMissing;
        current = JoinNativePath(current, actual);
        if (!IsFolder(current)) return PathStatus::kMissing;
    }
    std::string last;
    // No match is the normal case for a new file, so this isn't reported as missing.
    if (!FindEntry(current, names.back(), last)) last = names.back();
    out = JoinNativePath(current, last);
    return PathStatus::kFound;
}

bool ResolveConfigFolder(const std::string& base, std::u16string_view folder, std::string& out) {
    if (HasDriveLetter(folder) || folder.find(u'\0') != std::u16string_view::npos) {
        LOG_ERROR(kLogMain, String(Format(u"[PathResolver] Folder \"%s\" cannot be reached here\n",
                                          WString(folder).c_str())));
        return false;
    }
    std::string current;
    if (!folder.empty() && IsSeparator(folder[0])) {
        current = "/";
    } else {
        current = base.empty() ? std::string(".") : base;
    }
    size_t i = 0;
    while (i <= folder.size()) {
        size_t j = i;
        while (j < folder.size() && !IsSeparator(folder[j])) ++j;
        const std::u16string_view name = folder.substr(i, j - i);
        i = j + 1;
        if (name.empty() || name == u".") continue;
        if (name == u"..") {
            const size_t cut = current.find_last_of('/');
            const std::string tail = cut == std::string::npos ? current : current.substr(cut + 1);
            // The parent of the root is the root itself.
            if (current == "/") continue;
            if (current[0] == '/' && tail != ".." && tail != ".") {
                // "/a/b" becomes "/a", and "/a" becomes "/", keeping the leading separator.
                current.erase(cut == 0 ? 1 : cut);
            } else {
                // A relative path can't be shortened past its start, so "." becomes "./.." and the
                // system resolves it.
                current = JoinNativePath(current, "..");
            }
            continue;
        }
        std::string actual;
        if (!FindEntry(current, WideToUtf8(name), actual)) return false;
        current = JoinNativePath(current, actual);
        if (!IsFolder(current)) return false;
    }
    // Needed because steps through ".." aren't checked in the loop, nor is the base when no name
    // follows.
    if (!IsFolder(current)) return false;
    out = current;
    return true;
}

std::string CurrentFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
        // The buffer doubles only when it was too small, and growth ends once one above 1 MiB has
        // failed.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return ".";
        buffer.resize(buffer.size() * 2);
    }
}

void ClearPathCache() {
    std::lock_guard<std::mutex> lock(gCacheLock);
    gListings.clear();
}
