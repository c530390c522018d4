// Effect text: preprocessor and parser (syntax in docs/formats/effects.md).

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "platform/gfx/EffectParser.h"

namespace gfxfx {

namespace {

// Turns effect text into declarations in two steps. The preprocessor strips comments, resolves
// conditionals and includes and expands macros into one flat list of lines, each tagged with its
// file and line; a recursive descent parser then reads tokens off that list. GLSL bodies are not
// parsed but kept as spans, positions in the line list, so the list must stay unchanged while
// spans are in use. SpanText turns a span back into text with coded #line numbers, and RewriteLog
// decodes those numbers in driver messages. Both steps stop at the first error, append its message
// and return false.
constexpr int kMaxIncludeDepth = 16;
// Bounds against texts that include or expand themselves over and over.
constexpr int kMaxIncludes = 256;
// Tested in Expand after each macro replacement, so macros that each name the previous one twice
// stop once they pass 65536 characters. A long line without macros is not limited by it.
constexpr size_t kMaxLineLength = 1 << 16;
// Limit for parameter arrays; it also bounds the initial values, at most 16 * 4096 = 65536 floats
// for a mat4 array.
constexpr uint32_t kMaxElements = 4096;

// The cast matters: isalpha and its relatives are undefined for negative values, which a plain
// char can hold for bytes above 127.
bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Compares without regard to case. Lengths are compared first, so the loop can index both strings
// up to n.
bool SameWord(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Replaces comments by spaces, keeping line breaks, so line numbers stay.
std::string StripComments(const std::string& in) {
    std::string out = in;
    size_t i = 0;
    const size_t n = out.size();
    while (i < n) {
        // Strings are stepped over so that "//" inside a quoted name is not taken for a comment.
        // An unclosed string stops at the line break, and a backslash takes the next character
        // with it, so \" does not end the string.
        if (out[i] == '"') {
            ++i;
            while (i < n && out[i] != '"' && out[i] != '\n')
                i += (out[i] == '\\' && i + 1 < n) ? 2 : 1;
            if (i < n && out[i] == '"')
                ++i;
        } else if (out[i] == '/' && i + 1 < n && out[i + 1] == '/') {
            while (i < n && out[i] != '\n')
                out[i++] = ' ';
        } else if (out[i] == '/' && i + 1 < n && out[i + 1] == '*') {
            out[i] = out[i + 1] = ' ';
            i += 2;
            // A comment left open blanks everything up to the end of the text, and no error is
            // raised for it.
            while (i < n && !(out[i] == '*' && i + 1 < n && out[i + 1] == '/')) {
                if (out[i] != '\n')
                    out[i] = ' ';
                ++i;
            }
            if (i < n)
                out[i] = out[i + 1] = ' ', i += 2;
        } else {
            ++i;
        }
    }
    return out;
}

// One object serves one effect text together with its includes. Macros, the include count and the
// output are shared by the nested Run calls, while open conditionals belong to a single Run.
class Preprocessor {
public:
    Preprocessor(GfxEffectInclude* include, Preprocessed& out, std::string& errors)
        : mInclude(include), mOut(out), mErrors(errors) {}

    void Define(const std::string& name, const std::string& value) { mMacros[name] = value; }

    // Processes one file and calls itself for each include, so included lines land in the output
    // exactly where the #include stood. False means an error was written, and callers must stop.
    bool Run(const std::string& text, const std::string& name, int depth) {
        // Taken before any nested Run adds its own name, so lines after an #include still carry
        // the index of this file.
        const int file = int(mOut.files.size());
        mOut.files.push_back(name);
        // Comments go before continued lines are joined, so a backslash at the end of a // comment
        // is blanked and does not pull in the next line.
        const std::string clean = StripComments(text);
        std::vector<std::string> lines;
        size_t start = 0;
        // The comparison includes the end position, so the piece after the last line break counts
        // as a line too: "a\n" gives "a" and an empty line, and empty text gives one empty line.
        while (start <= clean.size()) {
            size_t end = clean.find('\n', start);
            if (end == std::string::npos)
                end = clean.size();
            std::string l = clean.substr(start, end - start);
            // Drops the carriage return of CRLF text; otherwise a backslash before it would not be
            // the last character and the line would not continue.
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            lines.push_back(std::move(l));
            start = end + 1;
        }
        struct Cond {
            bool active;     // this branch is taken
            bool done;       // some branch was taken
            bool parentOn;   // the enclosing block is active
            bool sawElse;
            int line;
        };
        // Innermost block last. An #if has to be closed in the file that opened it, since an
        // include starts with its own empty stack.
        std::vector<Cond> conds;
        // Looking at the last entry is enough, because its parentOn already holds the answer for
        // all blocks around it.
        auto on = [&] { return conds.empty() || (conds.back().active && conds.back().parentOn); };
        for (size_t li = 0; li < lines.size(); ++li) {
            const int lineNo = int(li) + 1;
            std::string line = lines[li];
            // Continued lines join the next one.
            while (!line.empty() && line.back() == '\\' && li + 1 < lines.size()) {
                line.pop_back();
                line += lines[++li];
            }
            size_t p = line.find_first_not_of(" \t");
            // The text is not parsed yet, so directives inside GLSL bodies are handled here as
            // well. A #version or #extension there ends as an unknown directive.
            if (p != std::string::npos && line[p] == '#') {
                ++p;
                while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
                    ++p;
                size_t e = p;
                while (e < line.size() && IdentChar(line[e]))
                    ++e;
                const std::string dir = line.substr(p, e - p);
                std::string rest = line.substr(e);
                auto fail = [&](const std::string& m) {
                    Error(name, lineNo, m);
                    return false;
                };
                // Conditionals are tracked even in skipped blocks; without that, the #endif of a
                // nested block would close the outer one.
                if (dir == "ifdef" || dir == "ifndef") {
                    const std::string id = Trim(rest);
                    if (id.empty() || !IdentStart(id[0]))
                        return fail("#" + dir + " needs a name");
                    const bool def = mMacros.count(id) != 0;
                    const bool take = dir == "ifdef" ? def : !def;
                    conds.push_back({take, take, on(), false, lineNo});
                } else if (dir == "if") {
                    // Stays 0 in a skipped block, where the expression is not evaluated and so
                    // cannot fail.
                    long v = 0;
                    if (on() && !Evaluate(rest, v, name, lineNo))
                        return false;
                    // on() is read before the entry is added, so it describes the enclosing block
                    // and not the new one.
                    conds.push_back({v != 0, v != 0, on(), false, lineNo});
                } else if (dir == "elif") {
                    if (conds.empty() || conds.back().sawElse)
                        return fail("#elif without #if");
                    Cond& c = conds.back();
                    long v = 0;
                    // The expression is evaluated only while no earlier branch was taken and the
                    // enclosing block is active. After a taken #if 1, an #elif may therefore hold
                    // anything.
                    if (!c.done && c.parentOn && !Evaluate(rest, v, name, lineNo))
                        return false;
                    c.active = !c.done && v != 0;
                    c.done = c.done || c.active;
                } else if (dir == "else") {
                    if (conds.empty() || conds.back().sawElse)
                        return fail("#else without #if");
                    Cond& c = conds.back();
                    // May become true inside a skipped outer block; on() still answers false there
                    // because of parentOn.
                    c.active = !c.done;
                    c.done = true;
                    c.sawElse = true;
                } else if (dir == "endif") {
                    if (conds.empty())
                        return fail("#endif without #if");
                    conds.pop_back();
                } else if (!on()) {
                    // Directives inside a skipped block are not looked at.
                } else if (dir == "define") {
                    size_t q = rest.find_first_not_of(" \t");
                    if (q == std::string::npos || !IdentStart(rest[q]))
                        return fail("#define needs a name");
                    size_t r = q;
                    while (r < rest.size() && IdentChar(rest[r]))
                        ++r;
                    // Only a parenthesis directly after the name marks arguments: "#define A(x)"
                    // fails, while "#define A (1)" defines A as "(1)".
                    if (r < rest.size() && rest[r] == '(')
                        return fail("macros with arguments are not supported");
                    // The body is stored unexpanded and expanded at each use, so it sees the
                    // macros as they stand at that point. A second #define of a name replaces the
                    // first without a message.
                    mMacros[rest.substr(q, r - q)] = Trim(rest.substr(r));
                } else if (dir == "undef") {
                    mMacros.erase(Trim(rest));
                } else if (dir == "include") {
                    // The name is taken as written; macros are not expanded in it.
                    const std::string spec = Trim(rest);
                    if (spec.size() < 2 || !((spec.front() == '"' && spec.back() == '"') ||
                                             (spec.front() == '<' && spec.back() == '>')))
                        return fail("#include needs a \"name\" or <name>");
                    const std::string inc = spec.substr(1, spec.size() - 2);
                    // The main text runs at depth 0, so the deepest include that is accepted runs
                    // at depth 16.
                    if (depth >= kMaxIncludeDepth)
                        return fail("includes nest too deep at \"" + inc + "\"");
                    // Counts includes over the whole effect, not their nesting, because a file
                    // that includes itself several times would multiply long before reaching the
                    // depth limit.
                    if (++mIncludes > kMaxIncludes)
                        return fail("too many includes at \"" + inc + "\"");
                    if (!mInclude)
                        return fail("cannot include \"" + inc + "\": no include handler");
                    const void* data = nullptr;
                    uint32_t bytes = 0;
                    if (FAILED(mInclude->Open(spec.front() == '<' ? 1 : 0, inc.c_str(), nullptr, &data, &bytes)) ||
                        (!data && bytes))
                        return fail("cannot open include file \"" + inc + "\"");
                    // The copy has to be made before Close, since the handler may release its data
                    // there, and the nested Run needs the text for longer.
                    const std::string body(static_cast<const char*>(data), bytes);
                    mInclude->Close(data);
                    // The macro table is shared, so what the included file defines or undefines
                    // holds for the lines after the #include.
                    if (!Run(body, inc, depth + 1))
                        return false;
                } else if (dir == "error") {
                    return fail("#error" + rest);
                } else if (dir == "pragma" || dir == "line" || dir.empty()) {
                    // Nothing to do.
                } else {
                    return fail("unknown directive #" + dir);
                }
                continue;
            }
            if (!on())
                continue;
            // Each active line gives one output line, even when blank, which keeps line numbers
            // consecutive where nothing was skipped.
            std::string expanded;
            if (!Expand(line, expanded, 0, name, lineNo))
                return false;
            // Searched after expansion, so a name brought in by a macro counts and one in a
            // skipped block does not. The two searches do not overlap: "fx_PixelRegisters" does
            // not contain "fx_Registers".
            if (expanded.find("fx_Registers") != std::string::npos)
                mOut.usesRegisters = true;
            if (expanded.find("fx_PixelRegisters") != std::string::npos)
                mOut.usesPixelRegisters = true;
            mOut.lines.push_back({std::move(expanded), file, lineNo});
        }
        // With several blocks left open, the line of the innermost one is reported.
        if (!conds.empty()) {
            Error(name, conds.back().line, "#if without #endif");
            return false;
        }
        return true;
    }

private:
    static std::string Trim(const std::string& s) {
        const size_t a = s.find_first_not_of(" \t");
        if (a == std::string::npos)
            return std::string();
        const size_t b = s.find_last_not_of(" \t");
        return s.substr(a, b - a + 1);
    }

    void Error(const std::string& file, int line, const std::string& message) {
        mErrors += file + "(" + std::to_string(line) + "): error: " + message + "\n";
    }

    // Replaces macro names in one line by their expanded bodies, recursively. The body of a macro
    // is expanded with its own name held in mExpanding, so "#define A A + 1" turns A into "A + 1"
    // and stops there. The level limit catches long chains of different macros.
    bool Expand(const std::string& in, std::string& out, int level, const std::string& file, int line) {
        if (level > 32) {
            Error(file, line, "macros expand into themselves");
            return false;
        }
        out.clear();
        size_t i = 0;
        while (i < in.size()) {
            const char c = in[i];
            if (c == '"') {  // strings pass unchanged
                size_t e = in.find('"', i + 1);
                e = e == std::string::npos ? in.size() : e + 1;
                out.append(in, i, e - i);
                i = e;
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                // A number is taken whole with its letters and dots, so a macro named f or e5 does
                // not change the end of 1.0f or 2e5.
                size_t e = i;
                while (e < in.size() && (IdentChar(in[e]) || in[e] == '.'))
                    ++e;
                out.append(in, i, e - i);
                i = e;
            } else if (IdentStart(c)) {
                size_t e = i;
                while (e < in.size() && IdentChar(in[e]))
                    ++e;
                const std::string id = in.substr(i, e - i);
                auto it = mMacros.find(id);
                // A name that is being expanded further up is copied as plain text instead of
                // expanded again.
                if (it != mMacros.end() && !mExpanding.count(id)) {
                    mExpanding.insert(id);
                    std::string sub;
                    const bool ok = Expand(it->second, sub, level + 1, file, line);
                    // Erased before the result is looked at, so the set is balanced on failure too
                    // and the name can be expanded again later on the line.
                    mExpanding.erase(id);
                    if (!ok)
                        return false;
                    out += sub;
                    if (out.size() > kMaxLineLength) {
                        Error(file, line, "macro expansion too long");
                        return false;
                    }
                } else {
                    out += id;
                }
                i = e;
            } else {
                out += c;
                ++i;
            }
        }
        return true;
    }

    // #if expressions: integers, defined, macros, ! - + * / % + - < > <= >= == != && || and parentheses.
    struct Expr {
        // Refers to the directive's text or to a macro body in mMacros without copying; both
        // outlive the evaluation, during which no macro is changed.
        const std::string& s;
        size_t p = 0;
        bool bad = false;
        Preprocessor& pp;
        void Skip() {
            while (p < s.size() && (s[p] == ' ' || s[p] == '\t'))
                ++p;
        }
        // Skips blanks, then consumes t if it comes next. On a mismatch only the blanks are gone,
        // so callers can try one operator after another.
        bool Eat(const char* t) {
            Skip();
            const size_t n = std::strlen(t);
            if (s.compare(p, n, t) == 0) {
                // Do not take "<" from "<=" and so on.
                if (n == 1 && p + 1 < s.size() && (t[0] == '<' || t[0] == '>' || t[0] == '!' || t[0] == '=') &&
                    s[p + 1] == '=')
                    return false;
                // A single & or | is not an operator here; left unread, it makes Evaluate reject
                // the expression.
                if (n == 1 && (t[0] == '&' || t[0] == '|'))
                    return false;
                p += n;
                return true;
            }
            return false;
        }
        // Reads one operand with its unary signs. The depth grows with each parenthesis, sign and
        // macro, which bounds the recursion on long runs such as "((((".
        long Primary(int depth) {
            Skip();
            if (depth > 64) {
                bad = true;
                return 0;
            }
            if (Eat("(")) {
                long v = Or(depth + 1);
                if (!Eat(")"))
                    bad = true;
                return v;
            }
            // The sign applies to the next operand alone, so "!A == 0" compares (!A) with 0.
            if (Eat("!")) return !Primary(depth + 1);
            if (Eat("-")) return -Primary(depth + 1);
            if (Eat("+")) return Primary(depth + 1);
            if (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
                char* end = nullptr;
                // Literals go through strtod and are cut to an integer: 0x10 gives 16, 010 gives
                // 10 since there is no octal, and 1.9 gives 1. Letters after the number, such as U
                // or L, are then skipped.
                const double v = std::strtod(s.c_str() + p, &end);
                p = size_t(end - s.c_str());
                while (p < s.size() && IdentChar(s[p]))
                    ++p;  // suffixes
                return long(v);
            }
            if (p < s.size() && IdentStart(s[p])) {
                size_t e = p;
                while (e < s.size() && IdentChar(s[e]))
                    ++e;
                const std::string id = s.substr(p, e - p);
                p = e;
                if (id == "defined") {
                    // The name is read directly and not looked up for its value. This is why #if
                    // text is not passed through Expand first, which would replace the very name
                    // being asked about.
                    Skip();
                    const bool paren = Eat("(");
                    Skip();
                    size_t f = p;
                    while (f < s.size() && IdentChar(s[f]))
                        ++f;
                    const std::string name = s.substr(p, f - p);
                    p = f;
                    if (name.empty() || (paren && !Eat(")")))
                        bad = true;
                    return pp.mMacros.count(name) ? 1 : 0;
                }
                auto it = pp.mMacros.find(id);
                // Names that are not defined count as 0, as in C. A macro that leads back to
                // itself also ends here with 0, at depth 33.
                if (it == pp.mMacros.end() || depth > 32)
                    return 0;
                // The body is evaluated as an expression of its own and enters the outer one as a
                // finished value.
                Expr sub{it->second, 0, false, pp};
                const long v = sub.Or(depth + 1);
                sub.Skip();
                // A body that is not a complete expression counts as 0 without an error. This
                // covers a macro defined as empty, so after "#define A" the test "#if A" is false
                // and "#ifdef A" is true.
                if (sub.bad || sub.p != it->second.size())
                    return 0;
                return v;
            }
            bad = true;
            return 0;
        }
        // Mul, Add, Rel, Eq, And and Or form the precedence ladder: each one reads its operands
        // from the tighter level before it. A zero divisor sets bad instead of dividing.
        long Mul(int d) {
            long v = Primary(d);
            for (;;) {
                if (Eat("*")) v *= Primary(d);
                else if (Eat("/")) { long r = Primary(d); v = r ? v / r : (bad = true, 0); }
                else if (Eat("%")) { long r = Primary(d); v = r ? v % r : (bad = true, 0); }
                else return v;
            }
        }
        // The loop makes operators group from the left: 10 - 4 - 3 becomes 6 and then 3.
        long Add(int d) {
            long v = Mul(d);
            for (;;) {
                if (Eat("+")) v += Mul(d);
                else if (Eat("-")) v -= Mul(d);
                else return v;
            }
        }
        long Rel(int d) {
            long v = Add(d);
            for (;;) {
                // The two-character operators are tried first, and Eat also refuses "<" when "="
                // follows.
                if (Eat("<=")) v = v <= Add(d);
                else if (Eat(">=")) v = v >= Add(d);
                else if (Eat("<")) v = v < Add(d);
                else if (Eat(">")) v = v > Add(d);
                else return v;
            }
        }
        long Eq(int d) {
            long v = Rel(d);
            for (;;) {
                if (Eat("==")) v = v == Rel(d);
                else if (Eat("!=")) v = v != Rel(d);
                else return v;
            }
        }
        long And(int d) {
            long v = Eq(d);
            while (Eat("&&")) {
                // The right side is read into r before the && is applied. Written as v && Eq(d), a
                // false v would leave the right side unread and the rest of the text would look
                // like an error.
                const long r = Eq(d);
                v = v && r;
            }
            return v;
        }
        long Or(int d) {
            long v = And(d);
            while (Eat("||")) {
                const long r = And(d);
                v = v || r;
            }
            return v;
        }
    };

    // Evaluates the text after #if or #elif. The whole text must be used up, so "1 2" is an error
    // although its first part is valid.
    bool Evaluate(const std::string& text, long& value, const std::string& file, int line) {
        Expr e{text, 0, false, *this};
        value = e.Or(0);
        e.Skip();
        if (e.bad || e.p != text.size()) {
            Error(file, line, "bad #if expression \"" + Trim(text) + "\"");
            return false;
        }
        return true;
    }

    // Not owned and may be null; an #include is then an error, while text without includes works.
    GfxEffectInclude* mInclude;
    Preprocessed& mOut;
    std::string& mErrors;
    std::map<std::string, std::string> mMacros;
    // Names whose bodies are being expanded right now; empty between lines.
    std::set<std::string> mExpanding;
    int mIncludes = 0;
};

// ---- parser ------------------------------------------------------------------------------

struct Token {
    // End is the default, so a Token left as it was built means the end of the text. Its text is
    // empty and matches no keyword or sign.
    enum Kind { End, Ident, Number, Punct } kind = End;
    std::string text;
    // Positions in Preprocessed::lines counted from 0, not line numbers of a source file; FailAt
    // does the translation.
    int line = 0, col = 0;
};

// Reads tokens straight from the preprocessed lines, which it refers to and does not copy. No
// token is buffered, so the position always lies right behind the last token read, which Raw
// depends on.
class Lexer {
public:
    explicit Lexer(const Preprocessed& src) : mSrc(src) {}

    Token Next() {
        SkipSpace();
        Token t;
        t.line = mLine, t.col = mCol;
        // At the end the position does not move, so further calls keep giving End tokens.
        if (mLine >= int(mSrc.lines.size()))
            return t;
        const std::string& l = mSrc.lines[size_t(mLine)].text;
        const char c = l[size_t(mCol)];
        size_t e = size_t(mCol);
        if (IdentStart(c)) {
            while (e < l.size() && IdentChar(l[e]))
                ++e;
            t.kind = Token::Ident;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && e + 1 < l.size() && std::isdigit(static_cast<unsigned char>(l[e + 1])))) {
            // A sign belongs to the number only right after an e or E: 1e-5 is one token, while
            // 2-1 is three.
            while (e < l.size() && (IdentChar(l[e]) || l[e] == '.' ||
                                    ((l[e] == '-' || l[e] == '+') && e > 0 && (l[e - 1] == 'e' || l[e - 1] == 'E'))))
                ++e;
            t.kind = Token::Number;
        } else {
            // Everything else is a token of one character, so "==" arrives as two "=" tokens, and
            // quotes have no special meaning.
            ++e;
            t.kind = Token::Punct;
        }
        t.text = l.substr(size_t(mCol), e - size_t(mCol));
        mCol = int(e);
        return t;
    }

    Token Peek() {
        const int line = mLine, col = mCol;
        Token t = Next();
        mLine = line, mCol = col;
        return t;
    }

    // After an opening brace: the text up to its matching closing brace,
    // which is consumed. False when the text ends first.
    bool Raw(Span& span) {
        // The span starts right behind the opening brace and ends before the closing one, with
        // lastCol exclusive. For "{a{b}c}" it covers "a{b}c".
        span.firstLine = mLine, span.firstCol = mCol;
        int depth = 1;
        while (mLine < int(mSrc.lines.size())) {
            const std::string& l = mSrc.lines[size_t(mLine)].text;
            while (mCol < int(l.size())) {
                const char c = l[size_t(mCol)];
                // Braces are counted without looking at their surroundings. Comments and skipped
                // blocks are already gone, so braces in those do not count.
                if (c == '{') {
                    ++depth;
                } else if (c == '}' && --depth == 0) {
                    span.lastLine = mLine, span.lastCol = mCol;
                    ++mCol;
                    return true;
                }
                ++mCol;
            }
            ++mLine, mCol = 0;
        }
        return false;
    }

private:
    // Afterwards the position is either on a character that is no blank or past the last line,
    // which lets Next read l[mCol] without another check.
    void SkipSpace() {
        while (mLine < int(mSrc.lines.size())) {
            const std::string& l = mSrc.lines[size_t(mLine)].text;
            while (mCol < int(l.size()) && std::isspace(static_cast<unsigned char>(l[size_t(mCol)])))
                ++mCol;
            if (mCol < int(l.size()))
                return;
            ++mLine, mCol = 0;
        }
    }

    const Preprocessed& mSrc;
    int mLine = 0, mCol = 0;
};

struct Word {
    const char* name;
    uint32_t value;
};

// Selects how Value reads a state's right side: which word table applies and whether a number is
// stored as an integer or as the bits of a float.
enum class VK { Bool, Int, Float, Blend, Cmp, Cull, BlendOp, StencilOp, Fill, Fog, Address, Filter };

struct StateInfo {
    const char* name;
    uint32_t state;
    VK kind;
};

// States allowed in a pass. Names are matched without regard to case, and Assignment stores the
// number from the second column. A new state needs a line here, and one with a new set of words
// also needs a VK entry, a word table and a case in Value.
const StateInfo kRenderStates[] = {
    {"ZEnable", D3DRS_ZENABLE, VK::Bool},
    {"ZWriteEnable", D3DRS_ZWRITEENABLE, VK::Bool},
    {"ZFunc", D3DRS_ZFUNC, VK::Cmp},
    {"FillMode", D3DRS_FILLMODE, VK::Fill},
    {"AlphaTestEnable", D3DRS_ALPHATESTENABLE, VK::Bool},
    {"AlphaFunc", D3DRS_ALPHAFUNC, VK::Cmp},
    {"AlphaRef", D3DRS_ALPHAREF, VK::Int},
    {"AlphaBlendEnable", D3DRS_ALPHABLENDENABLE, VK::Bool},
    {"SrcBlend", D3DRS_SRCBLEND, VK::Blend},
    {"DestBlend", D3DRS_DESTBLEND, VK::Blend},
    {"BlendOp", D3DRS_BLENDOP, VK::BlendOp},
    {"SeparateAlphaBlendEnable", D3DRS_SEPARATEALPHABLENDENABLE, VK::Bool},
    {"SrcBlendAlpha", D3DRS_SRCBLENDALPHA, VK::Blend},
    {"DestBlendAlpha", D3DRS_DESTBLENDALPHA, VK::Blend},
    {"BlendOpAlpha", D3DRS_BLENDOPALPHA, VK::BlendOp},
    {"CullMode", D3DRS_CULLMODE, VK::Cull},
    {"FogEnable", D3DRS_FOGENABLE, VK::Bool},
    {"FogColor", D3DRS_FOGCOLOR, VK::Int},
    {"FogTableMode", D3DRS_FOGTABLEMODE, VK::Fog},
    {"FogVertexMode", D3DRS_FOGVERTEXMODE, VK::Fog},
    {"FogStart", D3DRS_FOGSTART, VK::Float},
    {"FogEnd", D3DRS_FOGEND, VK::Float},
    {"FogDensity", D3DRS_FOGDENSITY, VK::Float},
    {"StencilEnable", D3DRS_STENCILENABLE, VK::Bool},
    {"StencilFunc", D3DRS_STENCILFUNC, VK::Cmp},
    {"StencilRef", D3DRS_STENCILREF, VK::Int},
    {"StencilMask", D3DRS_STENCILMASK, VK::Int},
    {"StencilWriteMask", D3DRS_STENCILWRITEMASK, VK::Int},
    {"StencilFail", D3DRS_STENCILFAIL, VK::StencilOp},
    {"StencilZFail", D3DRS_STENCILZFAIL, VK::StencilOp},
    {"StencilPass", D3DRS_STENCILPASS, VK::StencilOp},
    {"ColorWriteEnable", D3DRS_COLORWRITEENABLE, VK::Int},
    {"TextureFactor", D3DRS_TEXTUREFACTOR, VK::Int},
    {"DepthBias", D3DRS_DEPTHBIAS, VK::Float},
    {"SlopeScaleDepthBias", D3DRS_SLOPESCALEDEPTHBIAS, VK::Float},
    {"ClipPlaneEnable", D3DRS_CLIPPLANEENABLE, VK::Int},
};

// States allowed in the braces of a texture parameter, found the same way as render states.
const StateInfo kSamplerStates[] = {
    {"AddressU", D3DSAMP_ADDRESSU, VK::Address},   {"AddressV", D3DSAMP_ADDRESSV, VK::Address},
    {"AddressW", D3DSAMP_ADDRESSW, VK::Address},   {"BorderColor", D3DSAMP_BORDERCOLOR, VK::Int},
    {"MagFilter", D3DSAMP_MAGFILTER, VK::Filter},  {"MinFilter", D3DSAMP_MINFILTER, VK::Filter},
    {"MipFilter", D3DSAMP_MIPFILTER, VK::Filter},  {"MipMapLodBias", D3DSAMP_MIPMAPLODBIAS, VK::Float},
    {"MaxMipLevel", D3DSAMP_MAXMIPLEVEL, VK::Int}, {"MaxAnisotropy", D3DSAMP_MAXANISOTROPY, VK::Int},
};

// Each kind has a word table of its own because a word such as Zero or None stands for a different
// constant from one kind to the next.
const Word kBlend[] = {{"Zero", D3DBLEND_ZERO}, {"One", D3DBLEND_ONE}, {"SrcColor", D3DBLEND_SRCCOLOR},
                       {"InvSrcColor", D3DBLEND_INVSRCCOLOR}, {"SrcAlpha", D3DBLEND_SRCALPHA},
                       {"InvSrcAlpha", D3DBLEND_INVSRCALPHA}, {"DestAlpha", D3DBLEND_DESTALPHA},
                       {"InvDestAlpha", D3DBLEND_INVDESTALPHA}, {"DestColor", D3DBLEND_DESTCOLOR},
                       {"InvDestColor", D3DBLEND_INVDESTCOLOR}, {"SrcAlphaSat", D3DBLEND_SRCALPHASAT},
                       {"BlendFactor", D3DBLEND_BLENDFACTOR}, {"InvBlendFactor", D3DBLEND_INVBLENDFACTOR}};
const Word kCmp[] = {{"Never", D3DCMP_NEVER}, {"Less", D3DCMP_LESS}, {"Equal", D3DCMP_EQUAL},
                     {"LessEqual", D3DCMP_LESSEQUAL}, {"Greater", D3DCMP_GREATER}, {"NotEqual", D3DCMP_NOTEQUAL},
                     {"GreaterEqual", D3DCMP_GREATEREQUAL}, {"Always", D3DCMP_ALWAYS}};
const Word kCull[] = {{"None", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}};
const Word kBlendOp[] = {{"Add", D3DBLENDOP_ADD}, {"Subtract", D3DBLENDOP_SUBTRACT},
                         {"RevSubtract", D3DBLENDOP_REVSUBTRACT}, {"Min", D3DBLENDOP_MIN}, {"Max", D3DBLENDOP_MAX}};
const Word kStencilOp[] = {{"Keep", D3DSTENCILOP_KEEP}, {"Zero", D3DSTENCILOP_ZERO},
                           {"Replace", D3DSTENCILOP_REPLACE}, {"IncrSat", D3DSTENCILOP_INCRSAT},
                           {"DecrSat", D3DSTENCILOP_DECRSAT}, {"Invert", D3DSTENCILOP_INVERT},
                           {"Incr", D3DSTENCILOP_INCR}, {"Decr", D3DSTENCILOP_DECR}};
const Word kFill[] = {{"Point", D3DFILL_POINT}, {"Wireframe", D3DFILL_WIREFRAME}, {"Solid", D3DFILL_SOLID}};
const Word kFog[] = {{"None", D3DFOG_NONE}, {"Exp", D3DFOG_EXP}, {"Exp2", D3DFOG_EXP2}, {"Linear", D3DFOG_LINEAR}};
const Word kAddress[] = {{"Wrap", D3DTADDRESS_WRAP}, {"Mirror", D3DTADDRESS_MIRROR}, {"Clamp", D3DTADDRESS_CLAMP},
                         {"Border", D3DTADDRESS_BORDER}, {"MirrorOnce", D3DTADDRESS_MIRRORONCE}};
const Word kFilter[] = {{"None", D3DTEXF_NONE}, {"Point", D3DTEXF_POINT}, {"Linear", D3DTEXF_LINEAR},
                        {"Anisotropic", D3DTEXF_ANISOTROPIC}};

// Leaves out untouched when the word is not in the table.
template <size_t N>
bool FindWord(const Word (&table)[N], const std::string& w, uint32_t& out) {
    for (const Word& x : table)
        if (SameWord(w, x.name))
            return out = x.value, true;
    return false;
}

// Accepts a number only if all of its text is used, so "1.5f" gives 1.5 and "12ab" fails.
bool ParseNumber(const std::string& text, double& out) {
    std::string t = text;
    // The f suffix is cut off for decimals alone; in 0xFF the last F is a digit.
    if (!t.empty() && (t.back() == 'f' || t.back() == 'F') && t.find_first_of("xX") == std::string::npos)
        t.pop_back();
    char* end = nullptr;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        // Hex digits are read as an integer and then held in a double, which is exact up to 53
        // bits and so keeps any 32-bit colour or mask.
        const unsigned long long v = std::strtoull(t.c_str() + 2, &end, 16);
        if (*end || t.size() == 2)
            return false;
        out = double(v);
        return true;
    }
    out = std::strtod(t.c_str(), &end);
    return end && *end == '\0' && !t.empty();
}

struct TypeWord {
    const char* name;
    GfxParamType type;
};
// Type words are matched exactly, so "Float" is not a type, whereas state names ignore case.
const TypeWord kTypes[] = {{"float", GfxParamType::Float}, {"vec2", GfxParamType::Vec2},
                           {"vec3", GfxParamType::Vec3},   {"vec4", GfxParamType::Vec4},
                           {"mat4", GfxParamType::Mat4},   {"int", GfxParamType::Int},
                           {"bool", GfxParamType::Bool},   {"texture", GfxParamType::Texture}};

// Recursive descent with one token of lookahead at most. Each method starts after the keyword that
// selected it and consumes its declaration up to and including the final ";" or "}". A failing
// method has already written its message, so callers just pass false on.
class Parser {
public:
    Parser(const Preprocessed& src, EffectDecl& out, std::string& errors)
        : mSrc(src), mLex(src), mOut(out), mErrors(errors) {}

    // Reads declarations until the end, then checks the stages named by passes. The check waits
    // until everything is read so that a technique may stand before its stages.
    bool Run() {
        for (;;) {
            Token t = mLex.Next();
            if (t.kind == Token::End)
                break;
            if (t.kind != Token::Ident)
                return Fail(t, "expected a declaration, found \"" + t.text + "\"");
            bool ok;
            // Any other first word is handed to Param as a type, which is where a misspelt keyword
            // is reported.
            if (t.text == "technique") ok = Technique();
            else if (t.text == "glsl") ok = Glsl();
            else if (t.text == "vertex" || t.text == "fragment") ok = Stage(t.text == "vertex");
            else if (t.text == "varying") ok = Varying();
            else ok = Param(t);
            if (!ok)
                return false;
        }
        // Every pass names stages that exist.
        for (const auto& tech : mOut.techniques)
            for (const auto& p : tech.passes) {
                // The first round checks the vertex stage, the second the fragment stage. The kind
                // must match as well as the name, since a vertex and a fragment stage may share
                // one name.
                for (int v = 0; v < 2; ++v) {
                    const std::string& n = v ? p.fragment : p.vertex;
                    if (n.empty())
                        continue;
                    bool found = false;
                    for (const auto& s : mOut.stages)
                        found |= s.name == n && s.vertex == (v == 0);
                    if (!found)
                        return FailAt(p.line, std::string(v ? "fragment" : "vertex") + " stage \"" + n +
                                                  "\" of pass \"" + p.name + "\" is not declared");
                }
                // A pass names both stages or neither; one with neither can still set states.
                if (p.vertex.empty() != p.fragment.empty())
                    return FailAt(p.line, "pass \"" + p.name + "\" needs both a vertex and a fragment stage");
            }
        return true;
    }

private:
    // Turns an index into the preprocessed lines back into the file and line it came from. An
    // index out of range, such as -1, gives a message with just the main file's name. The result
    // is false so that callers can return it directly.
    bool FailAt(int line, const std::string& m) {
        if (line >= 0 && line < int(mSrc.lines.size())) {
            const SourceLine& l = mSrc.lines[size_t(line)];
            mErrors += mSrc.files[size_t(l.file)] + "(" + std::to_string(l.line) + "): error: " + m + "\n";
        } else {
            mErrors += (mSrc.files.empty() ? std::string("effect") : mSrc.files[0]) + ": error: " + m + "\n";
        }
        return false;
    }
    bool Fail(const Token& t, const std::string& m) {
        return FailAt(t.kind == Token::End ? -1 : t.line, t.kind == Token::End ? m + " at the end of the text" : m);
    }
    // p has to be a single character, because the lexer makes no longer punctuation tokens.
    bool Expect(const char* p) {
        Token t = mLex.Next();
        if (t.kind != Token::Punct || t.text != p)
            return Fail(t, std::string("expected \"") + p + "\", found \"" + t.text + "\"");
        return true;
    }
    bool Name(std::string& out, const char* what) {
        Token t = mLex.Next();
        if (t.kind != Token::Ident)
            return Fail(t, std::string("expected ") + what + ", found \"" + t.text + "\"");
        out = t.text;
        return true;
    }

    // An array size up to the closing bracket: a constant of numbers, + - * /
    // and parentheses (sizes often come from macros).
    bool ArraySize(uint32_t limit, uint32_t& out) {
        // Tokens are collected up to the first "]" and evaluated afterwards, so the lexer already
        // stands behind the bracket whatever the expression holds.
        std::vector<Token> toks;
        for (;;) {
            Token t = mLex.Next();
            if (t.kind == Token::End)
                return Fail(t, "unclosed array size");
            if (t.text == "]")
                break;
            toks.push_back(t);
        }
        size_t pos = 0;
        bool bad = toks.empty();
        // Declared ahead because primary calls it for parentheses, and assigned below before the
        // first evaluation.
        std::function<double(int)> expr;
        auto primary = [&](int depth) -> double {
            if (pos >= toks.size() || depth > 32) return bad = true, 0.0;
            const Token& t = toks[pos++];
            if (t.text == "(") {
                const double v = expr(depth + 1);
                if (pos >= toks.size() || toks[pos++].text != ")") bad = true;
                return v;
            }
            if (t.text == "-") return -expr(depth + 1);
            double v = 0;
            if (t.kind != Token::Number || !ParseNumber(t.text, v)) bad = true;
            return v;
        };
        auto term = [&](int depth) -> double {
            double v = primary(depth);
            // Works in doubles, so 6/4*2 goes through 1.5 to 3 and is accepted, while 7/2 ends as
            // 3.5 and fails the whole-number test below.
            while (pos < toks.size() && (toks[pos].text == "*" || toks[pos].text == "/")) {
                const bool mul = toks[pos++].text == "*";
                const double r = primary(depth);
                if (!mul && r == 0) bad = true;
                v = mul ? v * r : (r != 0 ? v / r : 0);
            }
            return v;
        };
        expr = [&](int depth) -> double {
            double v = term(depth);
            while (pos < toks.size() && (toks[pos].text == "+" || toks[pos].text == "-")) {
                const bool add = toks[pos++].text == "+";
                const double r = term(depth);
                v = add ? v + r : v - r;
            }
            return v;
        };
        const double v = expr(0);
        // The range is tested before the conversion to uint32_t, which is undefined for values
        // that do not fit. The negated form also turns away a NaN, for which every comparison is
        // false.
        if (bad || pos != toks.size() || !(v >= 1 && v <= limit) || v != double(uint32_t(v)))
            return Fail(toks.empty() ? Token{} : toks[0], "bad array size");
        out = uint32_t(v);
        return true;
    }

    bool Glsl() {
        Span s;
        if (!Expect("{"))
            return false;
        // Must directly follow the opening brace: any token read in between would be missing from
        // the span.
        if (!mLex.Raw(s))
            return FailAt(-1, "unclosed glsl block");
        mOut.glsl.push_back(s);
        return true;
    }

    bool Stage(bool vertex) {
        StageDecl d;
        d.vertex = vertex;
        if (!Name(d.name, "a stage name") || !Expect("{"))
            return false;
        if (!mLex.Raw(d.body))
            return FailAt(-1, "unclosed stage \"" + d.name + "\"");
        // Compared within the same kind only, so "vertex Main" and "fragment Main" can stand side
        // by side.
        for (const auto& s : mOut.stages)
            if (s.name == d.name && s.vertex == vertex)
                return FailAt(d.body.firstLine, "stage \"" + d.name + "\" declared twice");
        mOut.stages.push_back(std::move(d));
        return true;
    }

    bool Varying() {
        std::string type, name;
        if (!Name(type, "a GLSL type") || !Name(name, "a varying name"))
            return false;
        // Built as GLSL text without the semicolon: "varying vec2 uv[2*2];" is stored as "vec2
        // uv[4]". Any identifier passes as the type here.
        std::string decl = type + " " + name;
        Token t = mLex.Next();
        if (t.text == "[") {
            uint32_t v = 0;
            if (!ArraySize(64, v))
                return false;
            decl += "[" + std::to_string(v) + "]";
            t = mLex.Next();
        }
        if (t.text != ";")
            return Fail(t, "expected \";\" after varying \"" + name + "\"");
        mOut.varyings.push_back(decl);
        return true;
    }

    // Converts the right side of a state into the 32 bits to store. t is already consumed; a minus
    // sign makes it read one token more.
    bool Value(VK kind, const Token& t, uint32_t& out) {
        if (kind == VK::Bool && (t.text == "true" || t.text == "false"))
            return out = t.text == "true", true;
        // Numbers are accepted for every kind, so a state with a word table can also be given its
        // raw value.
        if (t.kind == Token::Number || t.text == "-") {
            std::string text = t.text;
            if (t.text == "-") {
                Token n = mLex.Next();
                if (n.kind != Token::Number)
                    return Fail(n, "expected a number after \"-\"");
                text = "-" + n.text;
            }
            double v;
            if (!ParseNumber(text, v))
                return Fail(t, "bad number \"" + text + "\"");
            if (kind == VK::Float) {
                // Float states keep the bit pattern in the integer slot: FogStart = 1 is stored as
                // 0x3F800000, not as 1.
                const float f = float(v);
                std::memcpy(&out, &f, 4);
            } else {
                // The step through int64_t lets -1 become 0xFFFFFFFF; converting a negative double
                // directly to uint32_t is undefined. Fractions are cut off.
                out = uint32_t(int64_t(v));
            }
            return true;
        }
        bool ok = false;
        switch (kind) {
        case VK::Blend: ok = FindWord(kBlend, t.text, out); break;
        case VK::Cmp: ok = FindWord(kCmp, t.text, out); break;
        case VK::Cull: ok = FindWord(kCull, t.text, out); break;
        case VK::BlendOp: ok = FindWord(kBlendOp, t.text, out); break;
        case VK::StencilOp: ok = FindWord(kStencilOp, t.text, out); break;
        case VK::Fill: ok = FindWord(kFill, t.text, out); break;
        case VK::Fog: ok = FindWord(kFog, t.text, out); break;
        case VK::Address: ok = FindWord(kAddress, t.text, out); break;
        case VK::Filter: ok = FindWord(kFilter, t.text, out); break;
        default: break;
        }
        if (!ok)
            return Fail(t, "bad value \"" + t.text + "\"");
        return true;
    }

    template <size_t N>
    bool Assignment(const StateInfo (&table)[N], const Token& name, std::vector<std::pair<uint32_t, uint32_t>>& out) {
        const StateInfo* info = nullptr;
        for (const StateInfo& s : table)
            if (SameWord(name.text, s.name))
                info = &s;
        if (!info)
            return Fail(name, "unknown state \"" + name.text + "\"");
        if (!Expect("="))
            return false;
        uint32_t v = 0;
        if (!Value(info->kind, mLex.Next(), v) || !Expect(";"))
            return false;
        // States are appended in the order written, and a repeated state is kept twice rather than
        // replaced.
        out.emplace_back(info->state, v);
        return true;
    }

    // Reads "[shared] type name [size] : stage(N) = values { sampler states } ;". The parts after
    // the name are optional but must come in this order. Throughout, n holds the next unread part,
    // so each branch ends by fetching a new token into it.
    bool Param(Token t) {
        ParamDecl d;
        d.line = t.line;
        if (t.text == "shared") {
            d.shared = true;
            t = mLex.Next();
        }
        bool known = false;
        for (const TypeWord& w : kTypes)
            if (t.text == w.name)
                d.type = w.type, known = true;
        if (!known)
            return Fail(t, "unknown type or keyword \"" + t.text + "\"");
        if (!Name(d.name, "a parameter name"))
            return false;
        // Both prefixes are kept free so that a parameter cannot collide with built-in GLSL names
        // or with fx_ names such as fx_Registers.
        if (d.name.compare(0, 3, "fx_") == 0 || d.name.compare(0, 3, "gl_") == 0)
            return Fail(t, "the name \"" + d.name + "\" is reserved");
        for (const auto& p : mOut.params)
            if (p.name == d.name)
                return Fail(t, "parameter \"" + d.name + "\" declared twice");
        Token n = mLex.Next();
        if (n.text == "[") {
            if (d.type == GfxParamType::Texture)
                return Fail(n, "texture arrays are not supported");
            if (!ArraySize(kMaxElements, d.elements))
                return false;
            d.isArray = true;
            n = mLex.Next();
        }
        if (n.text == ":") {
            // `: stage(N)`: the sampler reads device stage N.
            if (d.type != GfxParamType::Texture)
                return Fail(n, "only textures can be bound to a device stage");
            Token k = mLex.Next();
            if (k.kind != Token::Ident || k.text != "stage")
                return Fail(k, "expected \"stage\" after \":\", found \"" + k.text + "\"");
            if (!Expect("("))
                return false;
            Token v = mLex.Next();
            double x = -1;
            // The range is tested before the conversion to int32_t, and comparing with the
            // converted value rejects fractions such as 1.5.
            if (v.kind != Token::Number || !ParseNumber(v.text, x) || !(x >= 0 && x < kGfxMaxStages) ||
                x != double(int32_t(x)))
                return Fail(v, "bad device stage \"" + v.text + "\" (0 to " + std::to_string(kGfxMaxStages - 1) +
                                   ")");
            d.stage = int32_t(x);
            if (!Expect(")"))
                return false;
            n = mLex.Next();
        }
        // Number of scalars the parameter holds: a vec3 array of 4 elements takes up to 12 initial
        // values. Fewer are accepted, and init then holds just those that were written.
        const size_t capacity = size_t(Components(d.type)) * d.elements;
        if (n.text == "=") {
            if (d.type == GfxParamType::Texture)
                return Fail(n, "a texture has no initial value");
            Token v = mLex.Next();
            // Without braces exactly one number is read, even for a vector or matrix type.
            const bool list = v.text == "{";
            if (list)
                v = mLex.Next();
            // After each value a comma must be followed by another value, so "{}" and "{1,}" are
            // both errors.
            for (;;) {
                double x = 0;
                if (v.text == "true" || v.text == "false") {
                    x = v.text == "true";
                } else {
                    std::string text = v.text;
                    if (text == "-") {
                        Token m = mLex.Next();
                        text = "-" + m.text;
                    }
                    if (!ParseNumber(text, x))
                        return Fail(v, "bad initial value \"" + text + "\"");
                }
                if (d.init.size() >= capacity)
                    return Fail(v, "too many initial values for \"" + d.name + "\"");
                // Values are kept as float whatever the parameter's type, with true as 1 and false
                // as 0.
                d.init.push_back(float(x));
                if (!list)
                    break;
                v = mLex.Next();
                if (v.text == "}")
                    break;
                if (v.text != ",")
                    return Fail(v, "expected \",\" or \"}\" in the values of \"" + d.name + "\"");
                v = mLex.Next();
            }
            n = mLex.Next();
        }
        if (n.text == "{") {
            if (d.type != GfxParamType::Texture)
                return Fail(n, "only textures take sampler states");
            for (;;) {
                Token s = mLex.Next();
                if (s.text == "}")
                    break;
                if (s.kind != Token::Ident)
                    return Fail(s, "expected a sampler state, found \"" + s.text + "\"");
                if (!Assignment(kSamplerStates, s, d.samplerStates))
                    return false;
            }
            n = mLex.Next();
        }
        if (n.text != ";")
            return Fail(n, "expected \";\" after parameter \"" + d.name + "\", found \"" + n.text + "\"");
        mOut.params.push_back(std::move(d));
        return true;
    }

    bool Technique() {
        TechniqueDecl tech;
        if (!Name(tech.name, "a technique name") || !Expect("{"))
            return false;
        // Tested once the name and brace are read, before any pass, so a repeated technique fails
        // whatever its body holds.
        for (const auto& t : mOut.techniques)
            if (t.name == tech.name)
                return FailAt(-1, "technique \"" + tech.name + "\" declared twice");
        for (;;) {
            Token t = mLex.Next();
            if (t.text == "}")
                break;
            if (t.text != "pass")
                return Fail(t, "expected \"pass\" or \"}\" in technique \"" + tech.name + "\"");
            PassDecl pass;
            // Kept because the stages are checked at the end of Run, when the token is long gone.
            pass.line = t.line;
            Token n = mLex.Next();
            if (n.kind == Token::Ident) {
                pass.name = n.text;
                n = mLex.Next();
            } else {
                // A pass without a name is called after its position: the second pass of a
                // technique becomes P1.
                pass.name = "P" + std::to_string(tech.passes.size());
            }
            if (n.text != "{")
                return Fail(n, "expected \"{\" after pass \"" + pass.name + "\"");
            for (;;) {
                Token s = mLex.Next();
                if (s.text == "}")
                    break;
                if (s.kind != Token::Ident)
                    return Fail(s, "expected a state or stage, found \"" + s.text + "\"");
                // These two words are taken before the state table is searched and must be in
                // lower case. Naming a stage twice in one pass keeps the last one.
                if (s.text == "vertex" || s.text == "fragment") {
                    std::string stage;
                    if (!Expect("=") || !Name(stage, "a stage name") || !Expect(";"))
                        return false;
                    (s.text == "vertex" ? pass.vertex : pass.fragment) = stage;
                    continue;
                }
                if (!Assignment(kRenderStates, s, pass.states))
                    return false;
            }
            tech.passes.push_back(std::move(pass));
        }
        if (tech.passes.empty())
            return FailAt(-1, "technique \"" + tech.name + "\" has no pass");
        mOut.techniques.push_back(std::move(tech));
        return true;
    }

    const Preprocessed& mSrc;
    Lexer mLex;
    EffectDecl& mOut;
    std::string& mErrors;
};

}  // namespace

// Scalars per array element. Float, Int, Bool and Texture fall to the default of 1.
uint32_t Components(GfxParamType type) {
    switch (type) {
    case GfxParamType::Vec2: return 2;
    case GfxParamType::Vec3: return 3;
    case GfxParamType::Vec4: return 4;
    case GfxParamType::Mat4: return 16;
    default: return 1;
    }
}

bool Preprocess(const std::string& text, const std::string& fileName, const GfxMacro* defines,
                GfxEffectInclude* include, Preprocessed& out, std::string& errors) {
    Preprocessor pp(include, out, errors);
    // The caller's defines go in before the text is read, so its #ifdef lines see them. A null
    // definition counts as empty: the name is defined, but "#if NAME" is false. A null list means
    // no defines.
    for (const GfxMacro* d = defines; d && d->name; ++d)
        pp.Define(d->name, d->definition ? d->definition : "");
    return pp.Run(text, fileName, 0);
}

// The spans stored in out point into source, so source has to be kept, unchanged, for as long as
// their text is needed.
bool Parse(const Preprocessed& source, EffectDecl& out, std::string& errors) {
    Parser p(source, out, errors);
    return p.Run();
}

int EncodeLine(int file, int line) { return (file + 1) * kLineBase + std::min(line, kLineBase - 1); }

std::string RewriteLog(const Preprocessed& src, const std::string& log) {
    // GL drivers report "source:line(column)"; lines carry the file (see EncodeLine).
    std::string out;
    size_t i = 0;
    while (i < log.size()) {
        size_t j = i;
        while (j < log.size() && std::isdigit(static_cast<unsigned char>(log[j])))
            ++j;
        // A candidate is digits, a colon, more digits and "(", not preceded by a letter, digit or
        // underscore, so the end of a name like tex2:5( is left alone.
        if (j > i && j < log.size() && log[j] == ':' && (i == 0 || !IdentChar(log[i - 1]))) {
            size_t k = j + 1;
            while (k < log.size() && std::isdigit(static_cast<unsigned char>(log[k])))
                ++k;
            if (k > j + 1 && k < log.size() && log[k] == '(') {
                const long coded = std::strtol(log.c_str() + j + 1, nullptr, 10);
                // Undoes EncodeLine. Numbers below kLineBase give -1 here and are reported as
                // lines of the generated text.
                const long file = coded / kLineBase - 1;
                if (file >= 0 && file < long(src.files.size()))
                    out += src.files[size_t(file)] + "(" + std::to_string(coded % kLineBase) + ")";
                else
                    out += "generated(" + std::to_string(coded) + ")";
                // Skips the driver's column with its parentheses. With a base of 1000, "0:1012(5)"
                // becomes the file's name followed by "(12)". If no ")" follows, copying goes on
                // from the "(".
                size_t e = log.find(')', k);
                i = e == std::string::npos ? k : e + 1;
                continue;
            }
        }
        // Other digits are copied as one run, so the search does not start again in the middle of
        // a number.
        if (j > i) {
            out.append(log, i, j - i);
            i = j;
        } else {
            out += log[i++];
        }
    }
    return out;
}

// Gives the text of a span with #line directives, so that driver messages can be traced back to
// the effect's files.
std::string SpanText(const Preprocessed& src, const Span& span) {
    std::string out;
    for (int l = span.firstLine; l <= span.lastLine && l < int(src.lines.size()); ++l) {
        const SourceLine& line = src.lines[size_t(l)];
        const bool jump = l == span.firstLine || line.file != src.lines[size_t(l - 1)].file ||
                          line.line != src.lines[size_t(l - 1)].line + 1;
        if (jump)
            out += "#line " + std::to_string(EncodeLine(line.file, line.line)) + "\n";
        // Only the first and last lines are cut at the span's columns; when they are the same
        // line, both cuts apply to it.
        const size_t from = l == span.firstLine ? size_t(span.firstCol) : 0;
        const size_t to = l == span.lastLine ? size_t(span.lastCol) : line.text.size();
        if (from < to)
            out.append(line.text, from, to - from);
        // Written for empty lines as well, because the driver counts line breaks after a #line and
        // would otherwise fall behind the source.
        out += '\n';
    }
    return out;
}

}  // namespace gfxfx
