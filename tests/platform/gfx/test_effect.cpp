// Effects: preprocessing, parsing and errors, parameters and the pool, and
// pixels drawn through programs (textures, alpha test and fog after the
// fragment stage, constant registers, state restored by End).

#include <cstring>
#include <map>
#include <string>

#include "platform/gfx/Effect.h"
#include "tests/platform/gfx/GfxTestUtil.h"

namespace {

using gfxtest::GfxTest;
using gfxtest::kSize;
using gfxtest::Near;

// Include files served from memory.
class MemoryInclude : public GfxEffectInclude {
public:
    // Keyed by the exact name written in the #include line. Open hands out pointers into these
    // strings, so an entry must not change between its Open and Close.
    std::map<std::string, std::string> files;
    // Opens not yet matched by a Close; zero after a compile shows that the compiler returned each
    // buffer it took.
    int open = 0;
    HRESULT Open(int32_t, const char* name, const void*, const void** data, uint32_t* bytes) override {
        auto it = files.find(name);
        if (it == files.end())
            return E_FAIL;
        // Counted on success alone, so a name that is not found needs no matching Close.
        ++open;
        *data = it->second.data();
        *bytes = uint32_t(it->second.size());
        return S_OK;
    }
    // A null pointer is refused before the count drops, so such a call cannot stand in for a
    // missing Close.
    HRESULT Close(const void* data) override {
        if (!data)
            return E_INVALIDARG;
        --open;
        return S_OK;
    }
};

// Returns the new effect, which the caller must release, or null when the compile fails. A null
// device is enough for tests that look at parsing, parameters and call order; tests that draw or
// need the GLSL compiler pass a real one.
GfxEffect* Compile(GfxDevice* device, const std::string& text, std::string* errors = nullptr,
                   GfxEffectPool* pool = nullptr, const GfxMacro* defines = nullptr,
                   GfxEffectInclude* include = nullptr) {
    GfxEffect* fx = nullptr;
    std::string e;
    // The HRESULT is dropped: fx starts as null and callers judge success by the pointer. "e.fx"
    // is the file name that the expected error messages quote.
    GfxCreateEffect(device, text.data(), text.size(), "e.fx", defines, include, 0, pool, &fx, &e);
    if (errors)
        *errors = e;
    return fx;
}

// Appended to sources that are about parameters, because an effect without a technique is
// rejected. It names no stages, so it compiles without a device.
const char* kFixedPass = "technique T { pass { ZEnable = true; } }\n";

// One source is compiled under three macro sets, each taking a different branch of the
// conditional. The size of arr shows which branch was taken.
TEST(Effect, PreprocessorDefinesConditionsAndIncludes) {
    MemoryInclude inc;
    // TWICE uses SIZE, which comes from the caller's defines and not from this file, so it must be
    // expanded where it is used. It also shows that a macro defined in an include reaches the
    // including file.
    inc.files["common.fxh"] = "float fromInclude = 2.0;\n#define TWICE (SIZE * 2)\n";
    const std::string text =
        "#include \"common.fxh\"\n"
        "#ifdef FEATURE\n"
        "vec4 arr[SIZE];\n"
        "#elif defined(OTHER) && SIZE > 2\n"
        "vec2 arr[TWICE];\n"
        "#else\n"
        "float arr;\n"
        "#endif\n"
        "float scale = SCALE;\n" +
        std::string(kFixedPass);
    struct Case {
        // A pair of nulls ends the list, so four slots leave room for three macros.
        GfxMacro defines[4];
        // FEATURE gives arr[4]. OTHER with SIZE 3 passes the "> 2" test and gives TWICE = 3 * 2 =
        // 6. With neither defined, the #else branch declares one float, which counts as one
        // element even though SIZE is 3.
        uint32_t elements;  // of arr
        // The values also cover a minus sign and an exponent passing through a macro: "-2" gives
        // -2 and "1e2" gives 100.
        float scale;
    } cases[] = {
        {{{"FEATURE", ""}, {"SIZE", "4"}, {"SCALE", "0.5"}, {nullptr, nullptr}}, 4, 0.5f},
        {{{"OTHER", ""}, {"SIZE", "3"}, {"SCALE", "-2"}, {nullptr, nullptr}}, 6, -2.0f},
        {{{"SIZE", "3"}, {"SCALE", "1e2"}, {nullptr, nullptr}}, 1, 100.0f},
    };
    for (const Case& c : cases) {
        std::string errors;
        GfxEffect* fx = Compile(nullptr, text, &errors, nullptr, c.defines, &inc);
        ASSERT_NE(fx, nullptr) << errors;
        EXPECT_EQ(inc.open, 0);
        // Room for eight vectors. The largest request below is 6 + 1 = 7, so even the call that
        // should be refused has a buffer of sufficient size.
        float v = 0, buf[4 * 8] = {};
        EXPECT_EQ(fx->GetFloat(fx->GetParameterByName(nullptr, "fromInclude"), &v), S_OK);
        EXPECT_EQ(v, 2.0f);
        EXPECT_EQ(fx->GetFloat(fx->GetParameterByName(nullptr, "scale"), &v), S_OK);
        EXPECT_EQ(v, c.scale);
        GfxHandle arr = fx->GetParameterByName(nullptr, "arr");
        // The element count is found by probing: reading exactly that many succeeds, and one more
        // is refused instead of being cut short.
        EXPECT_EQ(fx->GetVectorArray(arr, buf, c.elements), S_OK);
        EXPECT_EQ(fx->GetVectorArray(arr, buf, c.elements + 1), D3DERR_INVALIDCALL);
        fx->Release();
    }
}

// Each source must fail to compile and its message must contain the given piece. Matching a piece
// leaves the rest of the wording free, while the "file(line)" prefixes pin down where the error is
// reported.
TEST(Effect, ErrorsNameFileAndLine) {
    MemoryInclude inc;
    inc.files["bad.fxh"] = "float ok;\nfloat 3bad;\n";
    // Includes itself twice, so without a depth limit the nesting would not end, and the work
    // would double at every level.
    inc.files["self.fxh"] = "#include \"self.fxh\"\n#include \"self.fxh\"\n";
    // The last case is a macro chain of eight steps, A to H, each expanding to four of the next. A
    // would become 4^8 = 65536 copies of I, so expansion needs a limit on length as well as on
    // include depth.
    struct Case {
        std::string text;
        std::string expect;
    } cases[] = {
        {"float a;\nfloat a;\n", "e.fx(2): error: parameter \"a\" declared twice"},
        {"vec4 v = {1, 2\n", "e.fx"},
        {"technique T {\n  pass { Bogus = 1; }\n}\n", "e.fx(2): error: unknown state \"Bogus\""},
        {"technique T { }\n", "has no pass"},
        {"technique T { pass { CullMode = Sideways; } }\n", "bad value \"Sideways\""},
        {"vertex V { void main() {} }\ntechnique T { pass { vertex = V; } }\n", "needs both a vertex and a fragment"},
        {"technique T { pass { vertex = Missing; fragment = Missing; } }\n", "vertex stage \"Missing\""},
        {"#if 1\nfloat a;\n", "e.fx(1): error: #if without #endif"},
        {"#define F(x) x\n", "macros with arguments are not supported"},
        {"#include \"missing.fxh\"\n", "cannot open include file \"missing.fxh\""},
        {"#include \"bad.fxh\"\n", "bad.fxh(2): error"},
        {"#error stop here\n", "e.fx(1): error: #error stop here"},
        {"float fx_Secret;\n", "is reserved"},
        {"float a;\n", "declares no technique"},
        {"#if 1 +\n#endif\n", "bad #if expression"},
        {"#include \"self.fxh\"\n", "includes nest too deep"},
        {"#define A B B B B\n#define B C C C C\n#define C D D D D\n#define D E E E E\n#define E F F F F\n"
         "#define F G G G G\n#define G H H H H\n#define H I I I I\nfloat x = A;\n", "macro expansion too long"},
    };
    for (const Case& c : cases) {
        std::string errors;
        GfxEffect* fx = Compile(nullptr, c.text, &errors, nullptr, nullptr, &inc);
        EXPECT_EQ(fx, nullptr) << c.text;
        EXPECT_NE(errors.find(c.expect), std::string::npos) << c.text << "\n-> " << errors;
        // EXPECT_EQ does not stop the test, so an effect that compiled against expectation still
        // has to be released here.
        if (fx)
            fx->Release();
    }
}

// Values convert between float, int and bool, while matrices, textures and vectors are not
// interchangeable. Counts above the declared array size are refused.
TEST(Effect, SettersFollowTypes) {
    GfxEffect* fx = Compile(nullptr,
                            "float f = 1.5; int i = 3; bool b = true; vec3 v3 = {1, 2, 3};\n"
                            "vec4 arr[3]; mat4 m; mat4 ms[2]; texture t { AddressU = Clamp; };\n" +
                                std::string(kFixedPass));
    ASSERT_NE(fx, nullptr);
    // Gives a null handle for an unknown name, which the setters refuse like any other bad handle.
    auto h = [&](const char* n) { return fx->GetParameterByName(nullptr, n); };
    // Twelve floats, because the same buffer later receives all three vectors of arr.
    float v[12] = {};
    int32_t iv = 0;
    EXPECT_EQ(fx->GetFloat(h("f"), v), S_OK);
    EXPECT_EQ(v[0], 1.5f);
    EXPECT_EQ(fx->GetInt(h("i"), &iv), S_OK);
    EXPECT_EQ(iv, 3);
    EXPECT_EQ(fx->GetInt(h("b"), &iv), S_OK);
    EXPECT_EQ(iv, 1);
    EXPECT_EQ(fx->GetVector(h("v3"), v), S_OK);
    EXPECT_EQ(v[2], 3.0f);
    // A three-component parameter read as a vector has zero in its fourth place.
    EXPECT_EQ(v[3], 0.0f);

    const float four[4] = {4, 5, 6, 7};
    // The caller hands over four floats even for a vec3.
    EXPECT_EQ(fx->SetVector(h("v3"), four), S_OK);
    EXPECT_EQ(fx->GetVector(h("v3"), v), S_OK);
    EXPECT_EQ(v[0], 4.0f);
    // The number is converted, not its bits: integer 9 reads back as 9.0.
    EXPECT_EQ(fx->SetInt(h("f"), 9), S_OK);
    EXPECT_EQ(fx->GetFloat(h("f"), v), S_OK);
    EXPECT_EQ(v[0], 9.0f);
    // Any nonzero bool counts as true, so 5 is stored as 1 even though the parameter is an int.
    EXPECT_EQ(fx->SetBool(h("i"), 5), S_OK);
    EXPECT_EQ(fx->GetInt(h("i"), &iv), S_OK);
    EXPECT_EQ(iv, 1);

    const float arr[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(fx->SetVectorArray(h("arr"), arr, 3), S_OK);
    EXPECT_EQ(fx->SetVectorArray(h("arr"), arr, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->GetVectorArray(h("arr"), v, 3), S_OK);
    // Vectors are packed four floats apart, so index 9 is the second component of arr[2], which
    // was set to 10. The refused call with four vectors must not have disturbed it.
    EXPECT_EQ(v[9], 10.0f);

    GfxMatrix ms[2] = {gfxtest::Translation(1, 2, 3), gfxtest::Translation(4, 5, 6)}, back{};
    EXPECT_EQ(fx->SetMatrix(h("m"), &ms[1]), S_OK);
    EXPECT_EQ(fx->GetMatrix(h("m"), &back), S_OK);
    // Element 13 is row 3, column 1, where a row-vector matrix keeps its y translation: 5 for
    // Translation(4, 5, 6).
    EXPECT_EQ(back.m[13], 5.0f);
    EXPECT_EQ(fx->SetMatrixArray(h("ms"), ms, 2), S_OK);
    EXPECT_EQ(fx->SetMatrixArray(h("ms"), ms, 3), D3DERR_INVALIDCALL);
    // Mismatched kinds and null handles are refused.
    EXPECT_EQ(fx->SetMatrix(h("v3"), &ms[0]), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->SetVector(h("m"), four), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->SetFloat(h("t"), 1.0f), D3DERR_INVALIDCALL);
    // The refusal comes from the type of "f", a float, and not from the null texture.
    EXPECT_EQ(fx->SetTexture(h("f"), nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->SetFloat(nullptr, 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(h("nothing"), nullptr);
    EXPECT_EQ(fx->GetTechniqueByName("nothing"), nullptr);
    // A handle of another effect is not taken for one of this.
    GfxEffect* other = Compile(nullptr, "float f;\n" + std::string(kFixedPass));
    ASSERT_NE(other, nullptr);
    // Both effects have a parameter called "f", so the handle must be checked for its owner and
    // not just by name or type.
    EXPECT_EQ(fx->SetFloat(other->GetParameterByName(nullptr, "f"), 1.0f), D3DERR_INVALIDCALL);
    other->Release();
    fx->Release();
}

// Follows one shared value through its life: the first effect to declare it sets it, other effects
// of the pool see changes, and it remains after those effects are gone.
TEST(Effect, SharedParametersHaveOneValuePerPool) {
    GfxEffectPool* pool = nullptr;
    ASSERT_EQ(GfxCreateEffectPool(&pool), S_OK);
    // Must be compiled before b, since the first declaration supplies the pool's starting value.
    GfxEffect* a = Compile(nullptr, "shared vec4 tint = {1, 1, 1, 1};\nvec4 own = {1, 1, 1, 1};\n" +
                                        std::string(kFixedPass), nullptr, pool);
    // The second declaration's initial value does not replace the pool's.
    GfxEffect* b = Compile(nullptr, "shared vec4 tint = {0, 0, 0, 0};\nvec4 own;\n" + std::string(kFixedPass),
                           nullptr, pool);
    ASSERT_TRUE(a && b);
    float v[4];
    ASSERT_EQ(b->GetVector(b->GetParameterByName(nullptr, "tint"), v), S_OK);
    // The value is 1 from a's declaration, although b's own declaration says 0.
    EXPECT_EQ(v[0], 1.0f);
    // The components differ so that a mixed-up order would show in the checks on v[1].
    const float half[4] = {0.5f, 0.25f, 0.125f, 1};
    a->SetVector(a->GetParameterByName(nullptr, "tint"), half);
    a->SetVector(a->GetParameterByName(nullptr, "own"), half);
    ASSERT_EQ(b->GetVector(b->GetParameterByName(nullptr, "tint"), v), S_OK);
    EXPECT_EQ(v[1], 0.25f);
    ASSERT_EQ(b->GetVector(b->GetParameterByName(nullptr, "own"), v), S_OK);
    // "own" is not marked shared, so a's change stays in a, and b's copy, declared without a
    // value, is still zero.
    EXPECT_EQ(v[1], 0.0f);
    // Another type under the same shared name is an error.
    std::string errors;
    EXPECT_EQ(Compile(nullptr, "shared float tint;\n" + std::string(kFixedPass), &errors, pool), nullptr);
    EXPECT_NE(errors.find("shared parameter \"tint\""), std::string::npos) << errors;
    // Without a pool, shared parameters are the effect's own.
    GfxEffect* c = Compile(nullptr, "shared vec4 tint;\n" + std::string(kFixedPass));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->GetVector(c->GetParameterByName(nullptr, "tint"), v), S_OK);
    // Zero and not the pool's 0.5, because this effect was created without the pool.
    EXPECT_EQ(v[0], 0.0f);
    c->Release();
    a->Release();
    b->Release();
    // The value outlives the effects while the pool holds it.
    GfxEffect* d = Compile(nullptr, "shared vec4 tint;\n" + std::string(kFixedPass), nullptr, pool);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetVector(d->GetParameterByName(nullptr, "tint"), v), S_OK);
    // a and b are released by now, so 0.5 can only come from the pool; the new declaration has no
    // value of its own.
    EXPECT_EQ(v[0], 0.5f);
    d->Release();
    // Every effect must be released first. A count of zero then shows that none of them, nor the
    // failed compile, kept a reference to the pool.
    EXPECT_EQ(pool->Release(), 0u);
}

// Walks through the legal order, Begin, BeginPass, EndPass, End, and tries the wrong call at each
// stage. A refused call must leave the state as it was, since the next legal call is expected to
// succeed.
TEST(Effect, BeginPassSequence) {
    GfxEffect* fx = Compile(nullptr, "technique One { pass { } }\ntechnique Three { pass A { } pass B { } pass C { } }\n");
    ASSERT_NE(fx, nullptr);
    uint32_t passes = 0;
    // The first technique declared is current until another is set.
    EXPECT_EQ(fx->GetCurrentTechnique(), fx->GetTechniqueByName("One"));
    EXPECT_EQ(fx->SetTechnique(fx->GetTechniqueByName("Three")), S_OK);
    EXPECT_EQ(fx->BeginPass(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->Begin(&passes, 0), S_OK);
    EXPECT_EQ(passes, 3u);
    EXPECT_EQ(fx->Begin(&passes, 0), D3DERR_INVALIDCALL);
    // The technique is locked between Begin and End, so the pass count returned by Begin stays
    // valid.
    EXPECT_EQ(fx->SetTechnique(fx->GetTechniqueByName("One")), D3DERR_INVALIDCALL);
    // Three passes have the indices 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(fx->BeginPass(3), D3DERR_INVALIDCALL);
    // Passes need not start at 0 or run in order, but one must end before another begins.
    EXPECT_EQ(fx->BeginPass(2), S_OK);
    EXPECT_EQ(fx->BeginPass(1), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->CommitChanges(), S_OK);
    EXPECT_EQ(fx->EndPass(), S_OK);
    EXPECT_EQ(fx->EndPass(), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->End(), S_OK);
    EXPECT_EQ(fx->End(), D3DERR_INVALIDCALL);
    // Asks about "One" while "Three" is current: the count belongs to the handle passed in.
    EXPECT_EQ(fx->GetPassCount(fx->GetTechniqueByName("One")), 1u);
    EXPECT_EQ(fx->GetName(fx->GetTechnique(1)), "Three");
    fx->Release();
}

// ---- with a device --------------------------------------------------------------------

const char* kDrawEffect = R"(
// A quad in clip space with one texture.
shared vec4 tint = {1, 1, 1, 1};
vec4 color = {1, 0, 0, 1};
texture tex { MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
varying vec2 uv;

glsl {
vec4 Shade(vec4 c) { return c * tint; }
}

vertex Quad {
void main() {
    gl_Position = vec4(inPosition.xyz, 1.0);
    uv = inTexCoord0.xy;
}
}

vertex FromRegisters {
void main() {
    gl_Position = vec4(inPosition.xyz, 1.0);
    uv = fx_Registers[3].xy;
}
}

fragment Solid {
void main() { fragColor = Shade(color); }
}

fragment Textured {
void main() { fragColor = texture(tex, uv) * color; }
}

fragment ShowUV {
void main() { fragColor = vec4(uv, 0.0, 1.0); }
}

technique Plain { pass { vertex = Quad; fragment = Solid; CullMode = None; ZEnable = false; } }
technique Tex { pass P0 { vertex = Quad; fragment = Textured; CullMode = None; ZEnable = false; } }
technique Registers { pass { vertex = FromRegisters; fragment = ShowUV; CullMode = None; ZEnable = false; } }
)";

// The layout must match D3DFVF_XYZ | D3DFVF_TEX1: three position floats followed by one pair of
// texture coordinates, 20 bytes in all and used as the stride.
struct QuadVertex {
    float x, y, z, u, v;
};

// Draws one quad through a named technique. Tests call BeginScene and Clear, then Run, and read
// pixels back with BackPixel before EndScene.
class EffectDraw : public GfxTest {
protected:
    void DrawQuad() {
        // Strip order: top left, top right, bottom left, bottom right. The vertex stages pass
        // positions through unchanged, so -1 to 1 covers the whole target, with texture coordinate
        // (0, 0) at the top left.
        const QuadVertex q[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
        device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(QuadVertex)), S_OK);
    }
    // Handles techniques of exactly one pass. An ASSERT in a helper leaves just that helper, so if
    // the draw in DrawQuad fails, EndPass and End still run here, and the calling test goes on.
    void Run(GfxEffect* fx, const char* technique) {
        ASSERT_EQ(fx->SetTechnique(fx->GetTechniqueByName(technique)), S_OK);
        uint32_t passes = 0;
        ASSERT_EQ(fx->Begin(&passes, 0), S_OK);
        ASSERT_EQ(passes, 1u);
        ASSERT_EQ(fx->BeginPass(0), S_OK);
        DrawQuad();
        fx->EndPass();
        fx->End();
    }
    // Opaque black is the background that tests compare with when nothing should be drawn.
    void Clear() { device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0); }
};

TEST_F(EffectDraw, ParametersReachThePixels) {
    GfxEffectPool* pool = nullptr;
    GfxCreateEffectPool(&pool);
    std::string errors;
    GfxEffect* fx = Compile(device, kDrawEffect, &errors, pool);
    ASSERT_NE(fx, nullptr) << errors;
    device->BeginScene();
    Clear();
    Run(fx, "Plain");
    // Red times a white tint stays red.
    EXPECT_TRUE(Near(BackPixel(32, 32), 0xFFFF0000)) << std::hex << BackPixel(32, 32);
    // A value set between passes reaches the program at the next BeginPass;
    // a shared value set through another effect of the pool as well.
    const float green[4] = {0, 1, 0, 1};
    fx->SetVector(fx->GetParameterByName(nullptr, "color"), green);
    // This effect draws nothing. It is a second way to the pool's tint, and its declaration
    // without a value leaves the white tint in place.
    GfxEffect* other = Compile(device, "shared vec4 tint;\ntechnique T { pass { } }\n", &errors, pool);
    ASSERT_NE(other, nullptr) << errors;
    const float half[4] = {0.5f, 0.5f, 0.5f, 1};
    other->SetVector(other->GetParameterByName(nullptr, "tint"), half);
    Run(fx, "Plain");
    // Green 1 times tint 0.5 is 127.5 of 255, which may round either way, hence the tolerance of
    // 2.
    EXPECT_TRUE(Near(BackPixel(32, 32), 0xFF008000, 2)) << std::hex << BackPixel(32, 32);
    device->EndScene();
    other->Release();
    fx->Release();
    pool->Release();
}

TEST_F(EffectDraw, TexturesAndSamplerStates) {
    GfxTexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), S_OK);
    GfxLockedRect lr{};
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), S_OK);
    auto* row0 = static_cast<uint32_t*>(lr.pBits);
    // Pitch is in bytes and may exceed the width of the row, so the second row is found through a
    // byte pointer.
    auto* row1 = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + lr.Pitch);
    // Four distinct colours, so a flipped or swapped axis would show up in the corner checks.
    row0[0] = 0xFFFF0000, row0[1] = 0xFF00FF00, row1[0] = 0xFF0000FF, row1[1] = 0xFFFFFFFF;
    tex->UnlockRect(0);
    std::string errors;
    GfxEffect* fx = Compile(device, kDrawEffect, &errors);
    ASSERT_NE(fx, nullptr) << errors;
    const float white[4] = {1, 1, 1, 1};
    // The shader multiplies by color, whose default of red would turn the green and blue texels
    // black.
    fx->SetVector(fx->GetParameterByName(nullptr, "color"), white);
    ASSERT_EQ(fx->SetTexture(fx->GetParameterByName(nullptr, "tex"), tex), S_OK);
    device->BeginScene();
    Clear();
    Run(fx, "Tex");
    // Point filtering makes each texel fill a quarter of the quad unblended. One sample is taken
    // from each quarter.
    EXPECT_TRUE(Near(BackPixel(8, 8), 0xFFFF0000)) << std::hex << BackPixel(8, 8);
    EXPECT_TRUE(Near(BackPixel(56, 8), 0xFF00FF00)) << std::hex << BackPixel(56, 8);
    EXPECT_TRUE(Near(BackPixel(8, 56), 0xFF0000FF)) << std::hex << BackPixel(8, 56);
    EXPECT_TRUE(Near(BackPixel(56, 56), 0xFFFFFFFF)) << std::hex << BackPixel(56, 56);
    device->EndScene();
    fx->Release();
    // Textures stay bound on their stages after End.
    device->SetTexture(0, nullptr);
    // Zero means that neither the released effect nor the device stage, cleared just above, still
    // holds the texture.
    EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(EffectDraw, AlphaTestAndFogAfterTheFragmentStage) {
    std::string errors;
    GfxEffect* fx = Compile(device, kDrawEffect, &errors);
    ASSERT_NE(fx, nullptr) << errors;
    const float faint[4] = {1, 0, 0, 0.25f};  // alpha 64 of 255
    fx->SetVector(fx->GetParameterByName(nullptr, "color"), faint);
    device->BeginScene();
    struct Case {
        // The shader's alpha is 64, so GREATER 128 fails, GREATER 32 passes and LESS 128 passes.
        // NEVER and ALWAYS must ignore the reference value.
        uint32_t func, ref;
        bool drawn;
    } cases[] = {{D3DCMP_GREATER, 128, false}, {D3DCMP_GREATER, 32, true}, {D3DCMP_LESS, 128, true},
                 {D3DCMP_NEVER, 0, false}, {D3DCMP_ALWAYS, 255, true}};
    // The technique does not set alpha test states, so what is set on the device applies during
    // the pass.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    for (const Case& c : cases) {
        Clear();
        device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        device->SetRenderState(D3DRS_ALPHAREF, c.ref);
        Run(fx, "Plain");
        // A rejected fragment leaves the black of Clear, while a drawn one is red.
        EXPECT_EQ(Near(BackPixel(32, 32), 0xFF000000), !c.drawn) << c.func << " " << c.ref;
    }
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    // Linear fog: w is 1, so with the fog ending at 0.5 the colour is all fog.
    auto bits = [](float f) { uint32_t u; std::memcpy(&u, &f, 4); return u; };
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    // Render states are 32-bit integers, so the fog distances are passed as the bit pattern of the
    // float, not as a converted number.
    device->SetRenderState(D3DRS_FOGSTART, bits(0.0f));
    device->SetRenderState(D3DRS_FOGEND, bits(0.5f));
    Clear();
    Run(fx, "Plain");
    // The factor is (0.5 - 1) / (0.5 - 0) = -1, clamped to 0, which leaves pure fog blue. Alpha
    // stays 0x40, since fog changes colour alone.
    EXPECT_TRUE(Near(BackPixel(32, 32), 0x400000FF)) << std::hex << BackPixel(32, 32);
    // Half way: start 0, end 2.
    device->SetRenderState(D3DRS_FOGEND, bits(2.0f));
    Clear();
    Run(fx, "Plain");
    // The factor is (2 - 1) / (2 - 0) = 0.5, so red and blue each come to about 0x80, again with
    // alpha 0x40.
    EXPECT_TRUE(Near(BackPixel(32, 32), 0x40800080, 3)) << std::hex << BackPixel(32, 32);
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    device->EndScene();
    fx->Release();
}

TEST_F(EffectDraw, ConstantRegistersReachTheStages) {
    std::string errors;
    GfxEffect* fx = Compile(device, kDrawEffect, &errors);
    ASSERT_NE(fx, nullptr) << errors;
    device->BeginScene();
    Clear();
    // Run is not used here, because the register has to be written between BeginPass and the draw.
    ASSERT_EQ(fx->SetTechnique(fx->GetTechniqueByName("Registers")), S_OK);
    uint32_t passes = 0;
    fx->Begin(&passes, 0);
    fx->BeginPass(0);
    // Written after BeginPass, as the engine writes its sky matrix.
    const float reg[4] = {1.0f, 0.5f, 0, 0};
    ASSERT_EQ(device->SetVertexShaderConstantF(3, reg, 1), S_OK);
    // No CommitChanges comes first, so the draw itself has to pick up the new register value.
    DrawQuad();
    fx->EndPass();
    fx->End();
    // The fragment stage writes uv as red and green. Register 3 holds (1, 0.5), giving 0xFF and
    // about 0x80.
    EXPECT_TRUE(Near(BackPixel(32, 32), 0xFFFF8000, 2)) << std::hex << BackPixel(32, 32);
    device->EndScene();
    fx->Release();
}

TEST_F(EffectDraw, EndRestoresStatesAndFixedFunction) {
    std::string errors;
    GfxEffect* fx = Compile(device, kDrawEffect, &errors);
    ASSERT_NE(fx, nullptr) << errors;
    // Both states are set opposite to what the technique asks for, CullMode None and ZEnable
    // false, so a missing restore would be seen.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->BeginScene();
    Clear();
    Run(fx, "Plain");
    uint32_t v = 0;
    device->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, uint32_t(D3DCULL_CCW));
    device->GetRenderState(D3DRS_ZENABLE, &v);
    EXPECT_EQ(v, 1u);
    // Drawing without the effect goes back to the fixed-function emulation.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    UntexturedColorStages();
    // Covers just a corner, so the check at (4, 4) sees this rectangle and the one at (32, 32)
    // still sees the effect's red.
    DrawScreenRect(0, 0, 16, 16, 0.5f, 0xFF00FF00);
    EXPECT_TRUE(Near(BackPixel(4, 4), 0xFF00FF00)) << std::hex << BackPixel(4, 4);
    EXPECT_TRUE(Near(BackPixel(32, 32), 0xFFFF0000)) << std::hex << BackPixel(32, 32);
    device->EndScene();
    fx->Release();
}

TEST_F(EffectDraw, GlslErrorsNameTheEffectFiles) {
    MemoryInclude inc;
    inc.files["stages.fxh"] = "fragment Broken {\nvoid main() {\n  fragColor = undefinedThing;\n}\n}\n";
    const std::string text = "vertex V { void main() { gl_Position = inPosition; } }\n#include \"stages.fxh\"\n"
                             "technique T { pass { vertex = V; fragment = Broken; } }\n";
    std::string errors;
    GfxEffect* fx = Compile(device, text, &errors, nullptr, nullptr, &inc);
    EXPECT_EQ(fx, nullptr);
    // The pass has no name in the source and is reported as "P0".
    EXPECT_NE(errors.find("technique \"T\", pass \"P0\""), std::string::npos) << errors;
    EXPECT_NE(errors.find("undefinedThing"), std::string::npos) << errors;
    // The message points at line 3 of the included file.
    EXPECT_NE(errors.find("stages.fxh(3): error"), std::string::npos) << errors;
}

TEST_F(EffectDraw, DisassemblyIsTheGeneratedGlsl) {
    std::string errors;
    GfxEffect* fx = Compile(device, kDrawEffect, &errors);
    ASSERT_NE(fx, nullptr) << errors;
    std::string text, html;
    EXPECT_EQ(fx->Disassemble(false, text), S_OK);
    EXPECT_NE(text.find("// technique Tex, pass P0"), std::string::npos);
    // A texture parameter of the effect becomes a sampler uniform of the same name.
    EXPECT_NE(text.find("uniform sampler2D tex;"), std::string::npos);
    EXPECT_NE(text.find("#version 330 core"), std::string::npos);
    EXPECT_EQ(fx->Disassemble(true, html), S_OK);
    // Position 0 means that the text starts with the tag, not merely that it contains it.
    EXPECT_EQ(html.find("<html>"), 0u);
    // The shared glsl block is carried into the output word for word.
    EXPECT_NE(html.find("vec4 Shade(vec4 c) { return c * tint; }"), std::string::npos);
    fx->Release();
}

}  // namespace
