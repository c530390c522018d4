/*
 * Reads .x model files, in text or binary form, into frames, meshes and materials. XFileParse
 * checks the 16-byte header and picks a lexer; both lexers produce one kind of token stream, which
 * a recursive-descent parser pulls with one token of lookahead. An object's own members are read
 * by position, then its children are dispatched by type name, and unknown types are skipped by
 * counting braces. Failure travels up as false, with the reason passed from lexer to parser to
 * caller. Top-level materials are remembered by name while parsing, so a mesh finds just those
 * that came before it.
 */
#include "platform/gfx/XFile.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

enum class Tok { End, Name, String, Number, OBrace, CBrace, Guid, Template, Other };

// The kind decides which fields mean something: text for names and strings, number and integer for
// numbers. The lexers refill the caller's object and may leave old values in the other fields, so
// test the kind first.
struct Token {
    Tok kind = Tok::End;
    std::string text;
    double number = 0;
    bool integer = false;
};

// Both forms yield the same tokens; separators (',' ';') never reach the
// parser, which reads members in order.
class Lexer {
public:
    virtual ~Lexer() = default;
    // False on malformed input (error set); Tok::End at the end.
    virtual bool Next(Token& t) = 0;
    // An upper bound of the values still to come, to refuse absurd counts
    // before anything is allocated for them.
    virtual size_t Budget() const = 0;
    std::string error;
};

// Works directly on the caller's buffer, which must outlive it and need not end in a zero. mP
// moves forward past each token as it is delivered.
class TextLexer : public Lexer {
public:
    TextLexer(const char* p, const char* end) : mP(p), mEnd(end) {}

    // A value takes at least one character, so the characters left bound the values left.
    size_t Budget() const override { return size_t(mEnd - mP); }

    bool Next(Token& t) override {
        for (;;) {
            while (mP < mEnd && (std::isspace(uint8_t(*mP)) || *mP == ',' || *mP == ';')) ++mP;
            if (mP >= mEnd) {
                t.kind = Tok::End;
                return true;
            }
            // The comment ends at the newline, which the next round skips as white space. A single
            // '/' is not a comment and comes out as Other.
            if (*mP == '#' || (*mP == '/' && mP + 1 < mEnd && mP[1] == '/')) {
                while (mP < mEnd && *mP != '\n') ++mP;
                continue;
            }
            break;
        }
        const char c = *mP;
        t.text.clear();
        if (c == '{' || c == '}') {
            t.kind = c == '{' ? Tok::OBrace : Tok::CBrace;
            ++mP;
            return true;
        }
        // The parser has no use for an identifier's value, so the characters up to '>' are passed
        // over without checking their form.
        if (c == '<') {
            const char* close = static_cast<const char*>(std::memchr(mP, '>', size_t(mEnd - mP)));
            if (!close) return Fail("unterminated identifier in angle brackets");
            mP = close + 1;
            t.kind = Tok::Guid;
            return true;
        }
        // There are no escape sequences: a backslash is an ordinary character, and the string ends
        // at the next quote.
        if (c == '"') {
            const char* q = mP + 1;
            while (q < mEnd && *q != '"') ++q;
            if (q >= mEnd) return Fail("unterminated string");
            t.kind = Tok::String;
            t.text.assign(mP + 1, q);
            mP = q + 1;
            return true;
        }
        // A sign belongs to the number at its start or right after an exponent letter. So "1.5e-3"
        // is one token, while "1-2" gives 1 and then -2.
        if (StartsNumber()) {
            const char* q = mP;
            bool integer = true;
            if (*q == '-' || *q == '+') ++q;
            while (q < mEnd && (std::isdigit(uint8_t(*q)) || *q == '.' || *q == 'e' || *q == 'E' ||
                                ((*q == '-' || *q == '+') && (q[-1] == 'e' || q[-1] == 'E')))) {
                // A dot or exponent makes the token non-integer even when its value is whole, so
                // "3.0" is refused where a count or index is expected.
                if (!std::isdigit(uint8_t(*q))) integer = false;
                ++q;
            }
            // strtod needs a terminating zero, which the input does not promise, so it works on a
            // copy.
            std::string number(mP, q);
            if (number.size() > 64) return Fail("number too long");
            char* stop = nullptr;
            t.number = std::strtod(number.c_str(), &stop);
            // The finite test catches overflow: "1e999" converts to infinity and is refused here.
            if (stop == number.c_str() || !std::isfinite(t.number)) return Fail("bad number '" + number + "'");
            t.kind = Tok::Number;
            t.integer = integer;
            mP = q;
            return true;
        }
        if (std::isalpha(uint8_t(c)) || c == '_') {
            const char* q = mP;
            while (q < mEnd && (std::isalnum(uint8_t(*q)) || *q == '_' || *q == '-' || *q == '.')) ++q;
            // After the first character a name may also hold digits, '-' and '.', so "Body-01.a"
            // is a single token.
            t.text.assign(mP, q);
            t.kind = t.text == "template" ? Tok::Template : Tok::Name;
            mP = q;
            return true;
        }
        // Template bodies hold brackets and such; the parser skips them.
        ++mP;
        t.kind = Tok::Other;
        return true;
    }

private:
    bool Digit(const char* q) const { return q < mEnd && std::isdigit(uint8_t(*q)); }
    // Allows a sign and then a dot before the first digit: "-.5" is a number, a lone "-" or "." is
    // not. It reads *mP unchecked, so the caller must have ruled out the end of the input.
    bool StartsNumber() const {
        const char* q = mP;
        if (*q == '-' || *q == '+') ++q;
        if (q < mEnd && *q == '.') ++q;
        return Digit(q);
    }
    bool Fail(const std::string& why) {
        error = why;
        return false;
    }
    const char* mP;
    const char* mEnd;
};

// Reads 16-bit token ids, each followed by its payload if it has one. A list token is handed out
// as separate Number tokens over several calls, so the parser cannot tell it from numbers written
// one by one.
class BinaryLexer : public Lexer {
public:
    BinaryLexer(const uint8_t* p, const uint8_t* end, bool doubles) : mP(p), mEnd(end), mDoubles(doubles) {}

    // The bytes of a partly read list are still in the first term, so the sum is generous; as an
    // upper bound it may be.
    size_t Budget() const override { return size_t(mEnd - mP) + mListLeft; }

    bool Next(Token& t) override {
        t.text.clear();
        // Must come before an id is read: while a list is pending, mP points at raw values, and
        // taking two of their bytes as an id would lose the position.
        if (mListLeft > 0) {
            --mListLeft;
            t.kind = Tok::Number;
            if (mListFloats) {
                if (mDoubles) {
                    double d;
                    if (!Take(&d, 8)) return false;
                    t.number = d;
                } else {
                    float f;
                    if (!Take(&f, 4)) return false;
                    t.number = f;
                }
                t.integer = false;
                if (!std::isfinite(t.number)) return Fail("number out of range");
            } else {
                uint32_t v;
                if (!Take(&v, 4)) return false;
                // Integers are unsigned 32-bit values, which a double holds exactly.
                t.number = v;
                t.integer = true;
            }
            return true;
        }
        for (;;) {
            if (mP >= mEnd) {
                t.kind = Tok::End;
                return true;
            }
            uint16_t id;
            if (!Take(&id, 2)) return false;
            switch (id) {
            case 1:  // name
            case 2: {  // string
                uint32_t n;
                if (!Take(&n, 4)) return false;
                // Compared with the bytes left before the text is copied, so a huge length fails
                // without allocating anything.
                if (n > size_t(mEnd - mP)) return Fail("text runs past the end");
                t.text.assign(reinterpret_cast<const char*>(mP), n);
                mP += n;
                t.kind = id == 1 ? Tok::Name : Tok::String;
                return true;
            }
            case 3: {  // integer
                uint32_t v;
                if (!Take(&v, 4)) return false;
                t.kind = Tok::Number;
                t.number = v;
                t.integer = true;
                return true;
            }
            case 5:  // guid
                if (size_t(mEnd - mP) < 16) return Fail("identifier runs past the end");
                mP += 16;
                t.kind = Tok::Guid;
                return true;
            case 6:  // integer list
            case 7: {  // float list
                uint32_t n;
                if (!Take(&n, 4)) return false;
                const size_t each = id == 6 ? 4 : (mDoubles ? 8 : 4);
                // Divides the bytes left instead of multiplying n, so the test cannot overflow.
                // With 40 bytes left and 8-byte floats, n may be at most 5.
                if (n > size_t(mEnd - mP) / each) return Fail("list runs past the end");
                // An empty list yields no token. Looping on, instead of calling Next again, keeps
                // a long row of empty lists from deepening the stack.
                if (n == 0) continue;
                mListLeft = n;
                mListFloats = id == 7;
                // Recurses one level at most: mListLeft is now above zero, so the call returns the
                // first value or fails.
                return Next(t);
            }
            case 10: t.kind = Tok::OBrace; return true;
            case 11: t.kind = Tok::CBrace; return true;
            case 19:  // comma
            case 20:  // semicolon
                continue;
            case 31: t.kind = Tok::Template; return true;
            default:
                // These ids are consumed without a payload. Outside template bodies the parser
                // ignores them or reports them, depending on where they turn up.
                if ((id >= 12 && id <= 18) || (id >= 40 && id <= 53)) {
                    t.kind = Tok::Other;
                    return true;
                }
                return Fail("unknown binary token " + std::to_string(id));
            }
        }
    }

private:
    // On failure mP stays where it was. Going through memcpy also means the values need no
    // alignment in the file.
    bool Take(void* out, size_t n) {
        if (size_t(mEnd - mP) < n) return Fail("data runs past the end");
        // Little-endian host: the bytes are the value.
        std::memcpy(out, mP, n);
        mP += n;
        return true;
    }
    bool Fail(const std::string& why) {
        error = why;
        return false;
    }
    const uint8_t* mP;
    const uint8_t* mEnd;
    bool mDoubles;
    // Values of the current list not yet handed out; 0 means that the next bytes are a token id.
    size_t mListLeft = 0;
    bool mListFloats = false;
};

// Each parse method starts just after its object's '{' and returns true once the matching '}' is
// consumed, which is what keeps nested calls in step. A depth argument is that of the object being
// read, 1 at the top level, and kXMaxDepth bounds the recursion.
class Parser {
public:
    explicit Parser(Lexer& lexer) : mLex(lexer) {}

    bool Run(XFileData& out) {
        for (;;) {
            Token t;
            if (!Get(t)) return false;
            // The end of input is accepted here, between top-level objects; inside an object it is
            // reported as a missing '}'.
            if (t.kind == Tok::End) break;
            if (t.kind == Tok::Template) {
                if (!SkipTemplate()) return false;
                continue;
            }
            if (t.kind != Tok::Name) return Fail("data object expected at the top level");
            std::string name;
            // OpenObject reads into a token of its own, so t still holds the type word for the
            // tests below.
            if (!OpenObject(name)) return false;
            if (t.text == "Frame") {
                auto frame = std::make_unique<XFrameData>();
                frame->name = name;
                if (!ParseFrame(*frame, 1)) return false;
                out.frames.push_back(std::move(frame));
            } else if (t.text == "Mesh") {
                // Parsed in place, so a failure leaves a partial mesh in out; XFileParse clears
                // it.
                out.meshes.emplace_back();
                out.meshes.back().name = name;
                if (!ParseMesh(out.meshes.back(), 1)) return false;
            } else if (t.text == "Material") {
                XMaterialData m;
                if (!ParseMaterial(m, 1)) return false;
                // A later material of the same name replaces the earlier one for the meshes that
                // follow.
                mMaterials[name] = m;
            } else {
                if (!SkipBody(1)) return false;
            }
        }
        return true;
    }

    std::string error;

private:
    bool Get(Token& t) {
        if (mHasPeek) {
            t = std::move(mPeek);
            mHasPeek = false;
            return true;
        }
        if (!mLex.Next(t)) return Fail(mLex.error);
        return true;
    }
    // The pointer refers to the single lookahead slot and is good until the next Get, which moves
    // the token out.
    bool Peek(Token*& t) {
        if (!mHasPeek) {
            if (!mLex.Next(mPeek)) return Fail(mLex.error);
            mHasPeek = true;
        }
        t = &mPeek;
        return true;
    }
    bool Fail(const std::string& why) {
        // The first reason is kept, being the closest to the cause; later calls cannot overwrite
        // it.
        if (error.empty()) error = why;
        return false;
    }

    // After the type word: an optional name, an optional identifier, '{'.
    bool OpenObject(std::string& name) {
        Token t;
        if (!Get(t)) return false;
        if (t.kind == Tok::Name) {
            name = t.text;
            if (!Get(t)) return false;
        }
        if (t.kind != Tok::OBrace) return Fail("'{' expected after an object's type");
        // The identifier is optional, so the token is looked at without being taken: if it is
        // something else, it is the object's first member and must stay for the next read. A
        // missing name leaves the caller's string as it was.
        Token* p;
        if (!Peek(p)) return false;
        if (p->kind == Tok::Guid) return Get(t);
        return true;
    }

    // Skips up to and including the '}' that closes the current object.
    bool SkipBody(int depth) {
        int open = 1;
        while (open > 0) {
            Token t;
            if (!Get(t)) return false;
            if (t.kind == Tok::End) return Fail("missing '}' at the end of the file");
            if (t.kind == Tok::OBrace) {
                // The current object sits at depth, so a brace met while open is 1 leads to depth
                // + 1, the same limit Children applies. Braces around references count too.
                if (depth + open > kXMaxDepth) return Fail("objects nested too deeply");
                ++open;
            } else if (t.kind == Tok::CBrace) {
                --open;
            }
        }
        return true;
    }

    // The layouts of the types read here are built into the parse methods, so a template's
    // definition is passed over.
    bool SkipTemplate() {
        Token t;
        if (!Get(t)) return false;
        if (t.kind == Tok::Name && !Get(t)) return false;
        if (t.kind != Tok::OBrace) return Fail("'{' expected after a template's name");
        return SkipBody(1);
    }

    bool Number(double& v, bool integer) {
        Token t;
        if (!Get(t)) return false;
        if (t.kind != Tok::Number) return Fail("number expected");
        // The range test makes the later conversion to uint32_t exact: -1 and 4294967296 are both
        // refused.
        if (integer && (!t.integer || t.number < 0 || t.number > 4294967295.0))
            return Fail("whole number expected");
        v = t.number;
        return true;
    }
    bool Uint(uint32_t& v) {
        double d;
        if (!Number(d, true)) return false;
        v = uint32_t(d);
        return true;
    }
    bool Float(float& v) {
        double d;
        if (!Number(d, false)) return false;
        // Tested before the cast, because converting a double beyond float's range is undefined.
        if (std::fabs(d) > 3.4e38) return Fail("number out of range");
        v = float(d);
        return true;
    }
    // A count of values of width items each that the input can still hold.
    bool Count(uint32_t& n, size_t width) {
        if (!Uint(n)) return false;
        // The product is taken in 64 bits so it cannot wrap. A count of 100 with width 3 needs 300
        // values and is refused when the budget is 250, before the caller sizes a vector by it.
        if (uint64_t(n) * width > mLex.Budget()) return Fail("count larger than the data");
        return true;
    }
    bool Floats(std::vector<float>& out, uint32_t n) {
        out.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            if (!Float(out[i])) return false;
        return true;
    }
    bool Matrix(GfxMatrix& m) {
        for (float& f : m.m)
            if (!Float(f)) return false;
        return true;
    }
    bool Polygons(std::vector<std::vector<uint32_t>>& faces, uint32_t limit, const char* what) {
        uint32_t n;
        // The width is 4 because the smallest face takes four values: its corner count and three
        // indices.
        if (!Count(n, 4)) return false;
        faces.resize(n);
        for (auto& f : faces) {
            uint32_t corners;
            if (!Uint(corners)) return false;
            // The corner limit also bounds the resize below, which has no budget check of its own.
            if (corners < 3 || corners > kXMaxPolygonCorners)
                return Fail(std::string(what) + ": a face needs 3 to 64 corners");
            f.resize(corners);
            for (uint32_t& i : f) {
                if (!Uint(i)) return false;
                if (i >= limit) return Fail(std::string(what) + ": index out of range");
            }
        }
        return true;
    }

    // Reads the objects and references of a body up to its '}'. handler gets
    // each child's type and name with the '{' consumed and returns false on
    // failure; references "{ name }" go to ref.
    template <typename Child, typename Ref>
    bool Children(int depth, Child child, Ref ref) {
        // The child handler must consume its object through the closing '}'. If it stopped short,
        // that brace would end this loop early and the parent's remaining children would be read
        // at the wrong level.
        for (;;) {
            Token t;
            if (!Get(t)) return false;
            switch (t.kind) {
            case Tok::End: return Fail("missing '}' at the end of the file");
            case Tok::CBrace: return true;
            // A reference may hold a name, an identifier or both. With an identifier alone, ref
            // receives an empty name.
            case Tok::OBrace: {
                Token n;
                if (!Get(n)) return false;
                std::string target;
                if (n.kind == Tok::Name) {
                    target = n.text;
                    if (!Get(n)) return false;
                }
                if (n.kind == Tok::Guid && !Get(n)) return false;
                if (n.kind != Tok::CBrace) return Fail("'}' expected after a reference");
                ref(target);
                break;
            }
            case Tok::Name: {
                if (depth + 1 > kXMaxDepth) return Fail("objects nested too deeply");
                std::string name;
                if (!OpenObject(name)) return false;
                if (!child(t.text, name)) return false;
                break;
            }
            default:
                break;  // stray values of members we do not read
            }
        }
    }

    // Handles the frame's children in file order and calls itself for nested frames. A child frame
    // is attached to its parent after it has parsed completely.
    bool ParseFrame(XFrameData& frame, int depth) {
        return Children(
            depth,
            [&](const std::string& type, const std::string& name) {
                if (type == "FrameTransformMatrix") {
                    // The matrix is the object's leading data; SkipBody then takes whatever
                    // remains, including the '}'.
                    if (!Matrix(frame.transform)) return false;
                    return SkipBody(depth + 1);
                }
                if (type == "Frame") {
                    auto child = std::make_unique<XFrameData>();
                    child->name = name;
                    if (!ParseFrame(*child, depth + 1)) return false;
                    frame.children.push_back(std::move(child));
                    return true;
                }
                if (type == "Mesh") {
                    frame.meshes.emplace_back();
                    frame.meshes.back().name = name;
                    return ParseMesh(frame.meshes.back(), depth + 1);
                }
                return SkipBody(depth + 1);
            },
            [](const std::string&) {});
    }

    // The colours and power have no labels in the file, so the order of these reads is the format.
    // They must come before Children, which would discard the numbers as stray values.
    bool ParseMaterial(XMaterialData& m, int depth) {
        for (float& f : m.diffuse)
            if (!Float(f)) return false;
        if (!Float(m.power)) return false;
        for (float& f : m.specular)
            if (!Float(f)) return false;
        for (float& f : m.emissive)
            if (!Float(f)) return false;
        return Children(
            depth,
            [&](const std::string& type, const std::string&) {
                if (type == "TextureFilename" || type == "TextureFileName") {
                    Token t;
                    if (!Get(t)) return false;
                    if (t.kind != Tok::String) return Fail("texture file name expected");
                    m.textureFile = t.text;
                }
                // Reached for both cases: after a texture name it closes that object, otherwise it
                // skips an unknown one.
                return SkipBody(depth + 1);
            },
            [](const std::string&) {});
    }

    bool ParseMaterialList(XMeshData& mesh, int depth) {
        uint32_t count, faceCount;
        if (!Count(count, 1) || !Count(faceCount, 1)) return false;
        mesh.faceMaterials.resize(faceCount);
        for (uint32_t& i : mesh.faceMaterials) {
            if (!Uint(i)) return false;
            // Checked against the declared count, not the materials found, which is sound because
            // the list is brought to exactly that length at the end.
            if (i >= count) return Fail("material list: material index out of range");
        }
        // A second material list in the same mesh replaces the first instead of adding to it.
        mesh.materials.clear();
        bool ok = Children(
            depth,
            [&](const std::string& type, const std::string&) {
                if (type == "Material") {
                    mesh.materials.emplace_back();
                    return ParseMaterial(mesh.materials.back(), depth + 1);
                }
                return SkipBody(depth + 1);
            },
            [&](const std::string& target) {
                auto it = mMaterials.find(target);
                // An unknown name still adds a default material; leaving it out would shift the
                // later ones to the wrong ids.
                mesh.materials.push_back(it != mMaterials.end() ? it->second : XMaterialData());
            });
        if (!ok) return false;
        // A list shorter than its count gets plain materials; a longer one
        // is cut, so every face's id has a material and no more.
        mesh.materials.resize(count);
        return true;
    }

    // Reads one bone's share of the skin: its name, a count, that many vertex indices, as many
    // weights, then the offset matrix. Indices are compared with the vertex count later, in Check.
    bool ParseSkinWeights(XMeshData& mesh, int depth) {
        XSkinWeightsData w;
        Token t;
        if (!Get(t)) return false;
        if (t.kind != Tok::String) return Fail("skin weights: bone name expected");
        w.boneName = t.text;
        uint32_t n;
        // The width is 2 because an influence takes an index and a weight.
        if (!Count(n, 2)) return false;
        w.vertices.resize(n);
        for (uint32_t& v : w.vertices)
            if (!Uint(v)) return false;
        if (!Floats(w.weights, n)) return false;
        if (!Matrix(w.offset)) return false;
        mesh.skin.push_back(std::move(w));
        return SkipBody(depth + 1);
    }

    // Positions come first because their count is the limit for the face indices. The optional
    // sections follow as children in whatever order the file has them, and Check compares them
    // with the mesh at the end.
    bool ParseMesh(XMeshData& mesh, int depth) {
        uint32_t n;
        if (!Count(n, 3)) return false;
        if (!Floats(mesh.positions, n * 3)) return false;
        if (!Polygons(mesh.faces, n, "mesh faces")) return false;
        bool ok = Children(
            depth,
            [&](const std::string& type, const std::string&) {
                if (type == "MeshNormals") {
                    uint32_t nn;
                    if (!Count(nn, 3) || !Floats(mesh.normals, nn * 3)) return false;
                    // Normals have index lists of their own, limited by the number of normals and
                    // not of vertices. A corner finds its normal through the same face and corner
                    // position in both lists.
                    if (!Polygons(mesh.normalFaces, nn, "mesh normals")) return false;
                    return SkipBody(depth + 1);
                }
                if (type == "MeshTextureCoords") {
                    uint32_t nt;
                    if (!Count(nt, 2) || !Floats(mesh.texcoords, nt * 2)) return false;
                    return SkipBody(depth + 1);
                }
                if (type == "MeshMaterialList") return ParseMaterialList(mesh, depth + 1);
                if (type == "XSkinMeshHeader") {
                    uint32_t perVertex, perFace, bones;
                    // All three must be present as whole numbers, though just the first is kept.
                    if (!Uint(perVertex) || !Uint(perFace) || !Uint(bones)) return false;
                    mesh.hasSkin = true;
                    mesh.maxWeightsPerVertex = perVertex;
                    return SkipBody(depth + 1);
                }
                if (type == "SkinWeights") {
                    // Set here too, so a mesh with weights but no skin header still counts as
                    // skinned.
                    mesh.hasSkin = true;
                    return ParseSkinWeights(mesh, depth + 1);
                }
                return SkipBody(depth + 1);
            },
            [](const std::string&) {});
        if (!ok) return false;
        return Check(mesh);
    }

    bool Check(XMeshData& mesh) {
        const uint32_t vertices = mesh.VertexCount();
        if (!mesh.normalFaces.empty()) {
            // Corners are paired by position, so both lists need the same shape: for a quad and a
            // triangle, the normals must also have 4 and then 3 corners.
            if (mesh.normalFaces.size() != mesh.faces.size())
                return Fail("mesh normals: face count differs from the mesh's");
            for (size_t i = 0; i < mesh.faces.size(); ++i)
                if (mesh.normalFaces[i].size() != mesh.faces[i].size())
                    return Fail("mesh normals: a face's corner count differs from the mesh's");
        }
        if (!mesh.texcoords.empty() && mesh.texcoords.size() != size_t(vertices) * 2)
            return Fail("texture coordinates: count differs from the vertex count");
        // Afterwards the list is either empty or exactly one id per face. Ids 0, 2 for four faces
        // become 0, 2, 2, 2, and a longer list is cut. The test for empty also guards back().
        if (!mesh.faceMaterials.empty()) {
            // One id for all faces is common; a short list repeats its last id.
            if (mesh.faceMaterials.size() < mesh.faces.size())
                mesh.faceMaterials.resize(mesh.faces.size(), mesh.faceMaterials.back());
            mesh.faceMaterials.resize(mesh.faces.size());
        }
        for (const auto& w : mesh.skin)
            for (uint32_t v : w.vertices)
                if (v >= vertices) return Fail("skin weights: vertex index out of range");
        return true;
    }

    // Held by reference, so the lexer must outlive the parser.
    Lexer& mLex;
    Token mPeek;
    bool mHasPeek = false;
    std::map<std::string, XMaterialData> mMaterials;
};

}  // namespace

bool XFileParse(const void* data, size_t size, XFileData& out, std::string& error) {
    out = XFileData();
    error.clear();
    // The header is 16 bytes, so this length test must precede the comparisons below, which read
    // up to byte 15.
    if (!data || size < 16) {
        error = "not a .x file (too short)";
        return false;
    }
    const char* p = static_cast<const char*>(data);
    if (std::memcmp(p, "xof ", 4) != 0) {
        error = "not a .x file (no \"xof \" signature)";
        return false;
    }
    // The float size changes how binary float lists are read. Text files do not use it, yet must
    // still name one of the two sizes.
    const bool doubles = std::memcmp(p + 12, "0064", 4) == 0;
    if (!doubles && std::memcmp(p + 12, "0032", 4) != 0) {
        error = "unknown float size in the .x header";
        return false;
    }
    std::unique_ptr<Lexer> lexer;
    if (std::memcmp(p + 8, "txt ", 4) == 0)
        lexer = std::make_unique<TextLexer>(p + 16, p + size);
    else if (std::memcmp(p + 8, "bin ", 4) == 0)
        lexer = std::make_unique<BinaryLexer>(reinterpret_cast<const uint8_t*>(p) + 16,
                                              reinterpret_cast<const uint8_t*>(p) + size, doubles);
    else {
        error = "unsupported .x form \"" + std::string(p + 8, 4) + "\" (compressed files are not read)";
        return false;
    }
    // Declared after the lexer it refers to, so it is destroyed first.
    Parser parser(*lexer);
    if (!parser.Run(out)) {
        error = parser.error.empty() ? "malformed .x file" : parser.error;
        // Drops whatever was read before the failure, so the caller gets an empty result and not
        // half a model.
        out = XFileData();
        return false;
    }
    // Materials alone are not enough: at the top level they just serve later references and are
    // not placed in out.
    if (out.frames.empty() && out.meshes.empty()) {
        error = "the .x file holds no frame and no mesh";
        return false;
    }
    return true;
}
