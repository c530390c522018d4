// A level file written back at the load: its writer's bytes compared with
// the file's, byte for byte or, for XML, as trees of the values the readers
// read.

#include <algorithm>
#include <cmath>

#include "Engine/core/Config.h"
#include "Engine/interface/LevelFileList.h"

namespace {

// A number as the readers take it (readNumber's whole finite number), and
// the decimals it is written with (-1: with an exponent).
bool NumberOf(std::u16string_view text, double& value, int& decimals) {
    // A node made for this one attribute sends the text through readNumber itself, so the
    // comparison accepts just what the readers accept.
    ConfigNode n;
    n.attributes[String(u"v")] = String(WString(text));
    if (n.readNumber(String(u"v"), value) != ConfigNumber::kRead)
        return false;
    const size_t point = text.find(u'.');
    // Counts the digits after the point: "7" gives 0, "1.250" gives 3. An exponent is looked for
    // first, since the digits of "1.5e3" do not tell its precision.
    decimals = 0;
    if (text.find_first_of(u"eE") != std::u16string_view::npos)
        decimals = -1;
    else if (point != std::u16string_view::npos)
        for (size_t i = point + 1; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            ++decimals;
    return true;
}

// One value as read and as written: the same text, or the same number to
// the decimals the writer writes it with (floats read as floats), a triple
// number by number.
bool SameValue(std::u16string_view read, std::u16string_view written) {
    if (read == written)
        return true;
    // Splits at the first semicolon and compares the rest by recursion: "1;2;3" compares "1", then
    // "2;3". Against "1;2" the rest "2;3" meets "2", which has no semicolon, so a missing number
    // counts as a difference.
    if (const size_t cut = read.find(u';'); cut != std::u16string_view::npos) {
        const size_t other = written.find(u';');
        return other != std::u16string_view::npos && SameValue(read.substr(0, cut), written.substr(0, other)) &&
               SameValue(read.substr(cut + 1), written.substr(other + 1));
    }
    double a = 0, b = 0;
    int da = 0, db = 0;
    if (!NumberOf(read, a, da) || !NumberOf(written, b, db))
        return false;
    // Half a unit of the last decimal written. With "0.33" written this is 0.005, so a read
    // "0.3333" passes (0.0033 off) and "0.34" does not (0.01 off). A number written with an
    // exponent gets only the relative allowance below.
    const double rounding = db < 0 ? 0.0 : 0.5 * std::pow(10.0, -db);
    // A float holds about seven digits of either.
    return std::fabs(a - b) <= rounding + 1e-6 * std::max(std::fabs(a), std::fabs(b));
}

// Counts from one among all the children of the parent, not only those of the same name:
// "/Unit[3]" is the third child, whatever the first two are called.
WString ElementPath(const WString& parent, const ConfigNode& node, size_t index) {
    return parent + Format(u"/%s[%u]", node.name.c_str(), unsigned(index + 1));
}

// The first place two trees differ, empty when they do not.
WString TreeDifference(const ConfigNode& read, const ConfigNode& written, const WString& path) {
    // Attributes are matched by name, so their order does not matter; children are matched by
    // position, so two that changed places are a difference.
    if (!(read.name == written.name))
        return Format(u"%s is written back as %s", path.c_str(), written.name.c_str());
    for (size_t i = 0; i < read.attributes.size(); ++i) {
        const String name{WString(read.attributes.nameAt(i))};
        const size_t at = written.attributes.indexOf(name);
        // An index at or past the size means that the name was not found.
        if (at >= written.attributes.size())
            return Format(u"%s: %s=\"%s\" is not written back", path.c_str(), name.c_str(),
                          WString(read.attributes.valueAt(i)).c_str());
        if (!SameValue(read.attributes.valueAt(i), written.attributes.valueAt(at)))
            return Format(u"%s: %s=\"%s\" is written back as \"%s\"", path.c_str(), name.c_str(),
                          WString(read.attributes.valueAt(i)).c_str(), WString(written.attributes.valueAt(at)).c_str());
    }
    // Values present on both sides were compared above, so this pass looks only for names the file
    // lacks.
    for (size_t i = 0; i < written.attributes.size(); ++i)
        if (read.attributes.indexOf(String(WString(written.attributes.nameAt(i)))) >= read.attributes.size())
            return Format(u"%s: %s=\"%s\" is written back where the file has none", path.c_str(),
                          WString(written.attributes.nameAt(i)).c_str(), WString(written.attributes.valueAt(i)).c_str());
    // Goes depth first through the pairs both sides have; a surplus child is reported only when
    // all those pairs agree, and then only the first one.
    const size_t common = std::min(read.children.size(), written.children.size());
    for (size_t i = 0; i < common; ++i)
        if (WString d = TreeDifference(read.children[i], written.children[i], ElementPath(path, read.children[i], i));
            !d.empty())
            return d;
    if (read.children.size() > common)
        return Format(u"%s is not written back", ElementPath(path, read.children[common], common).c_str());
    if (written.children.size() > common)
        return Format(u"%s is written back where the file has none",
                      ElementPath(path, written.children[common], common).c_str());
    return WString();
}

// Returns a phrase without a subject, which LevelFileWritesBack completes with "it".
WString ByteDifference(const std::string& read, const std::string& written) {
    const size_t common = std::min(read.size(), written.size());
    size_t at = 0;
    while (at < common && read[at] == written[at])
        ++at;
    if (at == common && read.size() == written.size())
        return WString();
    // One is the beginning of the other here, so there is no differing byte to show and the two
    // lengths are given instead.
    if (at == common)
        return Format(u"holds %u bytes, written back %u", unsigned(read.size()), unsigned(written.size()));
    // The offset counts from zero. The casts to uint8_t keep a byte such as 0xff from being
    // sign-extended where char is signed.
    return Format(u"is written back otherwise from byte %u on (0x%02x read, 0x%02x written; %u bytes read, %u written)",
                  unsigned(at), unsigned(uint8_t(read[at])), unsigned(uint8_t(written[at])), unsigned(read.size()),
                  unsigned(written.size()));
}

bool LoadTree(const std::string& bytes, const char16_t* root, ConfigKey& key) {
    key = ConfigKey(String(root));
    return key.loadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), String(root));
}

}  // namespace

bool LevelFileWritesBack(const LevelFileEntry& entry, LevelFileCheck& check, const uint8_t* data, size_t size,
                         WString& why) {
    const LevelFileWriteBack& back = entry.back;
    // An entry without a writer to check passes, and nothing is kept for it in check.writtenBack.
    if (!back.write)
        return true;
    std::string written;
    WString refused;
    if (!back.write(check, data, size, written, refused)) {
        why = refused.empty() ? WString(u"cannot be written back as it was read") : refused;
        return false;
    }
    // A copy of its own, so that allowBytes and the comparison work on it and not on the caller's
    // data.
    std::string read(reinterpret_cast<const char*>(data), size);
    WString differs;
    if (back.root) {
        ConfigKey was, now;
        // When the file itself does not load, the written bytes are not tried, and the reason then
        // carries the first error alone.
        if (!LoadTree(read, back.root, was) || !LoadTree(written, back.root, now)) {
            why = u"is not written back as a tree (" + was.error + now.error + u")";
            return false;
        }
        // Must run before the comparison, which sees the trees as this call leaves them. The bytes
        // kept below are not made from these trees, so a change to a tree does not reach them.
        if (back.allowTree)
            back.allowTree(check, was.root, now.root);
        differs = TreeDifference(was.root, now.root, u"/" + was.root.name.str());
        if (!differs.empty())
            differs = u"does not write back as it reads: " + differs;
    } else {
        if (back.allowBytes)
            back.allowBytes(check, read, written);
        differs = ByteDifference(read, written);
        if (!differs.empty())
            differs = u"does not write back as it reads: it " + differs;
    }
    // Kept also when a difference was found, but not after the early returns above. The move has
    // to come after the comparison, which still needs the bytes; the message in differs is its own
    // text.
    check.writtenBack[entry.id] = std::move(written);
    if (differs.empty())
        return true;
    why = differs;
    return false;
}
