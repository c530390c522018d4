#pragma once
// Inside of the effect layer: the preprocessor, the parser and what they
// produce. Not for users of the layer.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/Effect.h"

namespace gfxfx {

// One line of preprocessed text and where it came from.
struct SourceLine {
    std::string text;
    int file;  // index into Preprocessed::files
    int line;  // 1-based
};

struct Preprocessed {
    std::vector<std::string> files;  // names as given to the include handler
    std::vector<SourceLine> lines;
    bool usesRegisters = false;  // the text names fx_Registers
    bool usesPixelRegisters = false;  // the text names fx_PixelRegisters
};

// Runs #include, #define, #undef, #if/#ifdef/#ifndef/#elif/#else/#endif and
// #error; substitutes object-like macros. False with messages in errors.
bool Preprocess(const std::string& text, const std::string& fileName, const GfxMacro* defines,
                GfxEffectInclude* include, Preprocessed& out, std::string& errors);

// A span of the preprocessed text: lines [firstLine, lastLine], the first
// from column firstCol, the last up to (not including) column lastCol.
struct Span {
    int firstLine = 0, firstCol = 0, lastLine = 0, lastCol = 0;
};

struct ParamDecl {
    std::string name;
    GfxParamType type = GfxParamType::Float;
    uint32_t elements = 1;
    bool isArray = false;
    bool shared = false;
    std::vector<float> init;  // flattened, possibly shorter than the value
    std::vector<std::pair<uint32_t, uint32_t>> samplerStates;
    int32_t stage = -1;  // device stage a texture reads (`: stage(N)`), -1 for none
    int line = 0;  // preprocessed line index
};

struct StageDecl {
    std::string name;
    bool vertex = true;
    Span body;
};

struct PassDecl {
    std::string name;
    std::string vertex, fragment;
    std::vector<std::pair<uint32_t, uint32_t>> states;
    int line = 0;
};

struct TechniqueDecl {
    std::string name;
    std::vector<PassDecl> passes;
};

struct EffectDecl {
    std::vector<ParamDecl> params;
    std::vector<std::string> varyings;  // "type name" or "type name[N]"
    std::vector<Span> glsl;
    std::vector<StageDecl> stages;
    std::vector<TechniqueDecl> techniques;
};

bool Parse(const Preprocessed& source, EffectDecl& out, std::string& errors);

// Line numbers given to GLSL: the file in the high part, so the driver's
// messages can be turned back into file and line (RewriteLog).
constexpr int kLineBase = 100000;
int EncodeLine(int file, int line);
std::string RewriteLog(const Preprocessed& source, const std::string& log);

// The text of a span with #line directives, so GLSL messages name the
// effect's own files and lines.
std::string SpanText(const Preprocessed& source, const Span& span);

// Components of one element of a type (16 for a matrix, 1 for textures).
uint32_t Components(GfxParamType type);

}  // namespace gfxfx
