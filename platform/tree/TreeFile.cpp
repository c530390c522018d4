/*
 * Reads a tree description from text, one keyword with its values per line, into a
 * TreeDescription. Run cuts the text into lines, drops what follows a '#' and hands the words to
 * Line, which picks the keyword and checks each value against its range before storing it. The
 * first line with words must be the version line. A repeated keyword overwrites earlier values,
 * except that each "level" line adds a branch level. The first error stops the reading, and its
 * message carries the line number.
 */
#include "platform/tree/TreeFile.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The words are views into the line, so the text must outlive them. A carriage return counts as a
// blank, which makes files with Windows line endings read the same.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Ignores the case of ASCII letters in the file's word only, so b has to be given in lower case.
bool SameWord(std::string_view a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

class Parser {
public:
    Parser(TreeDescription& out, std::string& error) : mOut(out), mError(error) {}

    // Returns false so that callers can report and leave in one statement. Before the first line
    // is read mLine is 0 and the message has no line number.
    bool Fail(const std::string& what) {
        mError = mLine > 0 ? "line " + std::to_string(mLine) + ": " + what : what;
        return false;
    }

    // Stores the value only when it passes, and both limits are allowed.
    bool Float(std::string_view word, float lo, float hi, float& value, const char* name) {
        float v = 0.0f;
        const auto r = std::from_chars(word.data(), word.data() + word.size(), v);
        // The whole word must be used up, so "1.5x" is refused. The finite test is needed because
        // from_chars also accepts "inf" and "nan", and a nan would slip through both range
        // comparisons below.
        if (r.ec != std::errc() || r.ptr != word.data() + word.size() || !std::isfinite(v))
            return Fail(std::string(name) + " is not a number");
        if (v < lo || v > hi)
            return Fail(std::string(name) + " must lie between " + Number(lo) + " and " + Number(hi));
        value = v;
        return true;
    }

    bool Int(std::string_view word, int64_t lo, int64_t hi, int64_t& value, const char* name) {
        int64_t v = 0;
        const auto r = std::from_chars(word.data(), word.data() + word.size(), v);
        if (r.ec != std::errc() || r.ptr != word.data() + word.size())
            return Fail(std::string(name) + " is not a whole number");
        if (v < lo || v > hi)
            return Fail(std::string(name) + " must lie between " + std::to_string(lo) + " and " + std::to_string(hi));
        value = v;
        return true;
    }

    // Both limits are 32-bit, so a value that passed the range check fits the cast.
    bool Int32(std::string_view word, int32_t lo, int32_t hi, int32_t& value, const char* name) {
        int64_t v = 0;
        if (!Int(word, lo, hi, v, name))
            return false;
        value = int32_t(v);
        return true;
    }

    bool Id(std::string_view word, std::string& value, const char* name) {
        if (word.size() > 259)
            return Fail(std::string(name) + " is longer than 259 characters");
        for (char c : word)
            if (c < 0x21 || c > 0x7E || c == '"')
                return Fail(std::string(name) + " holds a character that is not plain text");
        value.assign(word);
        return true;
    }

    // Counts the values after the keyword. It has to come first in each condition below, since the
    // short-circuit then keeps w[1] and the following from being read when they are absent.
    bool Count(const std::vector<std::string_view>& w, size_t lo, size_t hi) {
        if (w.size() - 1 < lo || w.size() - 1 > hi)
            return Fail("\"" + std::string(w[0]) + "\" takes " +
                        (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
                        " values");
        return true;
    }

    // Expects at least one word. A failing line may have stored some of its values already, which
    // ParseTreeFile covers by parsing into a temporary.
    bool Line(const std::vector<std::string_view>& w) {
        const std::string_view k = w[0];
        if (!mSeenVersion) {
            if (!SameWord(k, "tree"))
                return Fail("a tree file begins with \"tree 1\"");
            if (!Count(w, 1, 1) || !Int32(w[1], 1, 1, mOut.version, "the version"))
                return false;
            mSeenVersion = true;
            return true;
        }
        TreeDescription& d = mOut;
        if (SameWord(k, "tree"))
            return Fail("\"tree\" may appear once");
        if (SameWord(k, "seed")) {
            // Read as 64 bits because the upper half of the unsigned 32-bit range does not fit an
            // int32_t.
            int64_t v = 0;
            if (!Count(w, 1, 1) || !Int(w[1], 0, 0xFFFFFFFFll, v, "the seed"))
                return false;
            d.seed = uint32_t(v);
            return true;
        }
        if (SameWord(k, "size")) {
            if (!Count(w, 1, 2) || !Float(w[1], 0.1f, 1000.0f, d.height, "the height"))
                return false;
            // The optional value is reset first, so a second "size" line without a variance does
            // not keep the one from the first.
            d.variance = 0.0f;
            // The limit depends on the height just read: a height of 10 allows a variance up to 9,
            // so size minus variance stays above zero.
            if (w.size() > 2 && !Float(w[2], 0.0f, d.height * 0.9f, d.variance, "the variance"))
                return false;
            return true;
        }
        if (SameWord(k, "trunk")) {
            if (!Count(w, 4, 5) || !Float(w[1], 0.001f, 0.5f, d.trunkRadius, "the trunk radius") ||
                !Float(w[2], 0.0f, 1.0f, d.trunkTaper, "the trunk taper") ||
                !Int32(w[3], 3, 32, d.trunkSides, "the trunk sides") ||
                !Int32(w[4], 1, 32, d.trunkRings, "the trunk rings"))
                return false;
            d.trunkLean = 0.0f;
            return w.size() <= 5 || Float(w[5], 0.0f, 0.5f, d.trunkLean, "the trunk lean");
        }
        if (SameWord(k, "level")) {
            // Checked before the reference is formed, as levels[levelCount] would otherwise lie
            // past the array.
            if (d.levelCount >= TreeDescription::kMaxLevels)
                return Fail("a tree has at most " + std::to_string(TreeDescription::kMaxLevels) + " branch levels");
            TreeLevelDesc& l = d.levels[d.levelCount];
            if (!Count(w, 9, 9) || !Int32(w[1], 1, 32, l.count, "the branch count") ||
                !Float(w[2], 0.0f, 1.0f, l.start, "the start") || !Float(w[3], 0.0f, 1.0f, l.end, "the end") ||
                !Float(w[4], 0.0f, 150.0f, l.angle, "the angle") ||
                !Float(w[5], 0.01f, 1.5f, l.length, "the length") ||
                !Float(w[6], 0.01f, 1.0f, l.radius, "the radius") || !Float(w[7], 0.0f, 1.0f, l.taper, "the taper") ||
                !Int32(w[8], 3, 32, l.sides, "the sides") || !Int32(w[9], 1, 32, l.rings, "the rings"))
                return false;
            if (l.end < l.start)
                return Fail("the end lies before the start");
            // Counted only once the whole line is valid, so an unfinished level is never part of
            // levelCount.
            ++d.levelCount;
            return true;
        }
        if (SameWord(k, "leaves")) {
            return Count(w, 4, 4) &&
                   Int32(w[1], 1, TreeDescription::kMaxClusters, d.leafClusters, "the cluster count") &&
                   Int32(w[2], 0, 64, d.leavesPerBranch, "the leaves per branch") &&
                   Float(w[3], 0.001f, 1.0f, d.leafSize, "the leaf size") &&
                   Float(w[4], 0.0f, 2.0f, d.leafSpread, "the leaf spread");
        }
        if (SameWord(k, "fronds")) {
            return Count(w, 3, 3) && Int32(w[1], 0, 16, d.frondsPerBranch, "the fronds per branch") &&
                   Float(w[2], 0.001f, 1.0f, d.frondLength, "the frond length") &&
                   Float(w[3], 0.001f, 1.0f, d.frondWidth, "the frond width");
        }
        if (SameWord(k, "lod")) {
            return Count(w, 2, 2) &&
                   Int32(w[1], 1, TreeDescription::kMaxLodLevels, d.branchLodLevels, "the branch levels") &&
                   Int32(w[2], 1, TreeDescription::kMaxLodLevels, d.leafLodLevels, "the leaf levels");
        }
        if (SameWord(k, "bark"))
            return Count(w, 1, 1) && Id(w[1], d.barkTexture, "the bark texture");
        if (SameWord(k, "leaf"))
            return Count(w, 1, 1) && Id(w[1], d.leafTexture, "the leaf texture");
        if (SameWord(k, "frond"))
            return Count(w, 1, 1) && Id(w[1], d.frondTexture, "the frond texture");
        if (SameWord(k, "material")) {
            if (!Count(w, 14, 14))
                return false;
            // Picks the target array by the second word, so the 13 numbers start at w[2]. The last
            // may go up to 128, the others up to 4.
            float* m = SameWord(w[1], "branch") ? d.branchMaterial
                       : SameWord(w[1], "leaf") ? d.leafMaterial
                       : SameWord(w[1], "frond") ? d.frondMaterial
                                                 : nullptr;
            if (!m)
                return Fail("a material is \"branch\", \"leaf\" or \"frond\"");
            for (int i = 0; i < 13; ++i)
                if (!Float(w[size_t(i) + 2], 0.0f, i == 12 ? 128.0f : 4.0f, m[i], "a material value"))
                    return false;
            return true;
        }
        // Quotes at most 40 characters, so a very long word does not swell the message.
        return Fail("unknown keyword \"" + std::string(k.substr(0, 40)) + "\"");
    }

    bool Run(const char* text, size_t size) {
        if (size > kMaxTreeFileBytes)
            return Fail("the file is larger than " + std::to_string(kMaxTreeFileBytes) + " bytes");
        const std::string_view all(text, size);
        if (all.find('\0') != std::string_view::npos)
            return Fail("the file is not text");
        size_t at = 0;
        while (at <= all.size()) {
            ++mLine;
            size_t end = all.find('\n', at);
            if (end == std::string_view::npos)
                end = all.size();
            std::string_view line = all.substr(at, end - at);
            const size_t hash = line.find('#');
            if (hash != std::string_view::npos)
                line = line.substr(0, hash);
            const std::vector<std::string_view> w = Words(line);
            if (!w.empty() && !Line(w))
                return false;
            at = end + 1;
        }
        // Reached when the text holds nothing but blank lines and comments, since any other first
        // word is already refused in Line.
        if (!mSeenVersion)
            return Fail("a tree file begins with \"tree 1\"");
        return true;
    }

private:
    // Shortens the six decimals of to_string for messages: 0.500000 becomes 0.5, and 1000.000000
    // becomes 1000. The zeros before the point survive because the loop stops at the point.
    static std::string Number(float v) {
        std::string s = std::to_string(v);
        while (s.size() > 1 && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
        return s;
    }

    TreeDescription& mOut;
    std::string& mError;
    int mLine = 0;
    bool mSeenVersion = false;
};

}  // namespace

// Parses into a local description and copies it out only on success, so a failure leaves out as it
// was. A null text is accepted with size 0, but then fails like an empty file for want of the
// version line.
bool ParseTreeFile(const char* text, size_t size, TreeDescription& out, std::string& error) {
    TreeDescription d;
    error.clear();
    Parser p(d, error);
    if (!text && size)
        return p.Fail("no text");
    if (!p.Run(text ? text : "", size))
        return false;
    out = d;
    return true;
}
