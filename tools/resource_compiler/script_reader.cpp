/*
 * Compiles a resource script in two passes. lexFile first reads the script and the headers it
 * includes, acting on each directive as it meets it and queueing the script's other tokens; then
 * statement and the methods under it walk that queue and fill m_resources. So a #define anywhere
 * in the script serves all its statements, while the code page must be set before the first string
 * that needs it. A Fault thrown at any depth ends the run, and run turns it into the result's
 * error text. A Reader serves one script, as its members are never reset.
 */
#include "script_reader.h"

#include "icon_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <unordered_map>

namespace rc {

namespace {

// Style bits, numbered as the platform numbers them.
constexpr Dword WS_POPUP = 0x80000000, WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000,
                WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000, WS_MINIMIZEBOX = 0x00020000,
                WS_MAXIMIZEBOX = 0x00010000;
constexpr Dword WS_EX_APPWINDOW = 0x00040000;
constexpr Dword DS_SETFONT = 0x40, DS_MODALFRAME = 0x80, DS_CENTER = 0x800;
constexpr Dword BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1;
constexpr Dword ES_LEFT = 0x0, ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_PASSWORD = 0x20, ES_AUTOHSCROLL = 0x80,
                ES_READONLY = 0x800;
constexpr Dword SS_LEFT = 0x0;

// What afxres.h gives a script: the standard ids, the languages, and the style
// names of everything the dialog host draws. Nothing else is known by name.
const std::unordered_map<std::string, long long>& afxresNames()
{
    // Built on the first call and shared afterwards. The values are signed because of IDC_STATIC:
    // the lexer takes no minus sign, so that name is a script's only way to write -1.
    static const std::unordered_map<std::string, long long> names = {
        {"IDOK", 1},
        {"IDCANCEL", 2},
        {"IDC_STATIC", -1},
        {"VS_VERSION_INFO", 1},
        {"WS_POPUP", WS_POPUP},
        {"WS_VISIBLE", WS_VISIBLE},
        {"WS_DISABLED", WS_DISABLED},
        {"WS_CAPTION", WS_CAPTION},
        {"WS_BORDER", WS_BORDER},
        {"WS_SYSMENU", WS_SYSMENU},
        {"WS_THICKFRAME", WS_THICKFRAME},
        {"WS_GROUP", WS_GROUP},
        {"WS_TABSTOP", WS_TABSTOP},
        {"WS_MINIMIZEBOX", WS_MINIMIZEBOX},
        {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX},
        {"WS_EX_APPWINDOW", WS_EX_APPWINDOW},
        {"DS_SETFONT", DS_SETFONT},
        {"DS_MODALFRAME", DS_MODALFRAME},
        {"DS_CENTER", DS_CENTER},
        {"ES_LEFT", ES_LEFT},
        {"ES_CENTER", ES_CENTER},
        {"ES_RIGHT", ES_RIGHT},
        {"ES_PASSWORD", ES_PASSWORD},
        {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
        {"ES_READONLY", ES_READONLY},
        {"LANG_NEUTRAL", 0x00},
        {"LANG_CHINESE", 0x04},
        {"LANG_ENGLISH", 0x09},
        {"SUBLANG_NEUTRAL", 0x00},
        {"SUBLANG_DEFAULT", 0x01},
        {"SUBLANG_ENGLISH_US", 0x01},
        {"SUBLANG_CHINESE_TRADITIONAL", 0x01},
        {"SUBLANG_CHINESE_MACAU", 0x05},
    };
    return names;
}

// The control statements the dialog host draws, and the style bits it honours
// on each. WS_CHILD and WS_VISIBLE every control has.
struct ControlKind {
    const char* keyword;
    const char* className;
    // Whether a string comes before the id: LTEXT "Name", 5, ... against EDITTEXT 5, ...
    bool hasText;
    // ORed with the script's own style, and no syntax takes one away again. They must lie within
    // drawn, or the bare statement would be refused.
    Dword defaults;
    Dword drawn;    // bits the host draws faithfully
    Dword required; // bits without which it would not
};
// control() finds a row by its exact keyword. The fault it raises for an unknown keyword lists
// these four by hand, so a new row needs a change there too.
const ControlKind controlKinds[] = {
    {"DEFPUSHBUTTON", "BUTTON", true, BS_DEFPUSHBUTTON | WS_TABSTOP,
     BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP | WS_DISABLED, 0},
    {"PUSHBUTTON", "BUTTON", true, BS_PUSHBUTTON | WS_TABSTOP, WS_TABSTOP | WS_GROUP | WS_DISABLED, 0},
    // The host's edit box always scrolls sideways; one that stops at its width it can't draw.
    {"EDITTEXT", "EDIT", false, ES_LEFT | WS_BORDER | WS_TABSTOP,
     WS_TABSTOP | WS_GROUP | WS_DISABLED | WS_BORDER | ES_CENTER | ES_RIGHT | ES_PASSWORD | ES_AUTOHSCROLL |
         ES_READONLY,
     ES_AUTOHSCROLL},
    {"LTEXT", "STATIC", true, SS_LEFT | WS_GROUP, WS_GROUP | WS_DISABLED, 0},
};
// WS_MINIMIZEBOX and WS_GROUP are the same bit, 0x00020000, as WS_MAXIMIZEBOX and WS_TABSTOP are
// 0x00010000. Which one is meant depends on whether a dialog or a control carries it, so the two
// kinds of style are checked against separate masks.
constexpr Dword dialogStylesDrawn = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                                    WS_MAXIMIZEBOX | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
constexpr Dword dialogExStylesDrawn = WS_EX_APPWINDOW;

std::string hex(Dword value)
{
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << value;
    return out.str();
}

// Decodes each character in full instead of only matching byte patterns, because overlong forms
// and surrogates show up only in the decoded value. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9, and
// passes. An empty string passes too.
bool isUtf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        int more = 0;
        unsigned minimum = 0, value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // The lead byte gives the number of bytes that follow, the smallest value that needs
            // this length, and the top bits of the value.
            more = 1, minimum = 0x80, value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, minimum = 0x800, value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, minimum = 0x10000, value = c & 0x07;
        } else {
            return false;
        }
        // The last byte of the sequence is at i + more, so a sequence cut off by the end of the
        // string stops here, before the loop reads it.
        if (i + std::size_t(more) >= s.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const unsigned char next = s[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // C0 80 decodes to 0, below the 0x80 that two bytes are for, and is refused as overlong.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += std::size_t(more) + 1;
    }
    return true;
}

enum class Kind { Name, Number, String, Comma, Pipe, Open, Close, End };

// The lexer fills tokens by position, as {kind, text, number, file, line}, so the order of these
// fields must stay.
struct Token {
    Kind kind = Kind::End;
    // For a string, its contents with the escapes resolved and the quotes gone; for a number, its
    // spelling in the script, kept for fault messages.
    std::string text;
    // Set for Kind::Number and 0 for the other kinds.
    long long number = 0;
    // Index into the Reader's m_fileNames, which saves a copy of the path in each token.
    int file = 0;
    int line = 0;
};

// Carries a finished message from the place of the fault to Reader::run, the one place that
// catches it.
struct Fault {
    std::string text;
};

class Reader {
public:
    // On success resources is set and error stays as it was; on a Fault it is the other way round,
    // and what was gathered so far is dropped with the Reader. Other exceptions pass through to
    // the caller.
    ScriptResult run(const std::filesystem::path& path)
    {
        ScriptResult result;
        try {
            m_scriptDirectory = path.parent_path();
            // Must finish before the first peek(): it puts the End token on the queue, and peek()
            // reads the queue without a bounds check.
            lexFile(path, true, nullptr);
            while (peek().kind != Kind::End)
                statement();
            result.resources = std::move(m_resources);
        } catch (const Fault& fault) {
            result.error = fault.text;
        }
        // Handed over after a fault as well, so the caller can see which files were read up to
        // then.
        result.filesRead = std::move(m_filesRead);
        return result;
    }

private:
    // ---- where things are, and faults named by file and line
    [[noreturn]] void fault(int file, int line, const std::string& what) const
    {
        throw Fault{m_fileNames[std::size_t(file)] + ":" + std::to_string(line) + ": error: " + what};
    }
    [[noreturn]] void fault(const Token& at, const std::string& what) const { fault(at.file, at.line, what); }

    // Reads a whole file as raw bytes, for scripts, headers and icons alike. On failure it only
    // fills why, since the caller knows which token to blame.
    bool readBytes(const std::filesystem::path& path, std::string& bytes, std::string& why)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            // Taken straight after the failed open, before another library call can change errno.
            why = std::strerror(errno);
            return false;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            why = "read error";
            return false;
        }
        // Only a file read to its end is listed. A file that two statements name is listed twice.
        m_filesRead.push_back(path);
        return true;
    }

    // ---- lines: directives are acted on at once, the rest becomes tokens
    void lexFile(const std::filesystem::path& path, bool isScript, const Token* includedAt)
    {
        std::string text, why;
        if (!readBytes(path, text, why)) {
            // A missing header is blamed on the #include that names it. The script itself has no
            // such line, so its message carries the path alone.
            if (includedAt)
                fault(*includedAt, "cannot read " + path.string() + ": " + why);
            throw Fault{path.string() + ": error: cannot read: " + why};
        }
        // The name goes in before the first line is lexed, because fault() looks it up by this
        // index.
        const int file = int(m_fileNames.size());
        m_fileNames.push_back(path.string());
        bool inComment = false;
        int lineNumber = 0, commentLine = 0;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            // A last line without a newline still counts; at then becomes text.size() + 1, which
            // ends the loop.
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            ++lineNumber;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();

            // Stays at the last line that began outside a comment, which is the line where a
            // comment still open at the end of the file was started.
            if (!inComment)
                commentLine = lineNumber;
            const std::size_t first = line.find_first_not_of(" \t");
            const bool directive = !inComment && first != std::string::npos && line[first] == '#';
            std::vector<Token> tokens;
            // For a directive lexing starts behind the #, which lexLine would refuse. inComment
            // goes in and comes back, so that a block comment can run over several lines.
            lexLine(line, directive ? first + 1 : 0, file, lineNumber, inComment, tokens);
            if (directive)
                this->directive(tokens, file, lineNumber, path, isScript);
            else if (!isScript && !tokens.empty())
                fault(tokens.front(), "an id header holds only #define lines");
            else
                m_tokens.insert(m_tokens.end(), tokens.begin(), tokens.end());
        }
        if (inComment)
            fault(file, commentLine, "comment not closed");
        // What is missing at the end is reported on the last line.
        if (isScript)
            m_tokens.push_back({Kind::End, {}, 0, file, std::max(lineNumber, 1)});
    }

    // Appends the tokens of one line to out, starting at i. Each branch moves i forward, returns
    // or faults, which is what ends the loop.
    void lexLine(const std::string& s, std::size_t i, int file, int line, bool& inComment, std::vector<Token>& out)
    {
        while (i < s.size()) {
            if (inComment) {
                const std::size_t close = s.find("*/", i);
                if (close == std::string::npos)
                    return;
                inComment = false;
                i = close + 2;
                continue;
            }
            const unsigned char c = s[i];
            if (c == ' ' || c == '\t') {
                ++i;
            } else if (s.compare(i, 2, "//") == 0) {
                return;
            } else if (s.compare(i, 2, "/*") == 0) {
                inComment = true;
                i += 2;
            } else if (c == '"') {
                out.push_back({Kind::String, stringLiteral(s, i, file, line), 0, file, line});
            } else if (std::isdigit(c)) {
                std::size_t end = i;
                // Takes letters along with the digits, so that 12ab is one bad number and not the
                // number 12 followed by a name.
                while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_'))
                    ++end;
                out.push_back(
                    {Kind::Number, s.substr(i, end - i), number(s.substr(i, end - i), file, line), file, line});
                i = end;
            } else if (std::isalpha(c) || c == '_') {
                std::size_t end = i;
                while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_'))
                    ++end;
                out.push_back({Kind::Name, s.substr(i, end - i), 0, file, line});
                i = end;
            } else if (c == ',' || c == '|' || c == '(' || c == ')') {
                const Kind kind = c == ',' ? Kind::Comma : c == '|' ? Kind::Pipe : c == '(' ? Kind::Open : Kind::Close;
                out.push_back({kind, std::string(1, char(c)), 0, file, line});
                ++i;
            } else {
                fault(file, line,
                      c >= 0x20 && c < 0x7F ? std::string("unexpected '") + char(c) + "'"
                                            : "unexpected byte " + hex(c) + " outside a string");
            }
        }
    }

    // Turns the spelling of a number into its value: 0x1FL loses its L, then 1 * 16 + 15 = 31. A
    // leading zero has no meaning of its own, so 010 is ten.
    long long number(const std::string& text, int file, int line) const
    {
        std::string digits = text;
        // L and U are not hex digits, so stripping them cannot eat part of a hex number.
        while (!digits.empty() &&
               (digits.back() == 'L' || digits.back() == 'l' || digits.back() == 'U' || digits.back() == 'u'))
            digits.pop_back();
        const bool isHex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
        long long value = 0;
        const std::size_t start = isHex ? 2 : 0;
        for (std::size_t i = start; i < digits.size() || i == start; ++i) {
            const char d = i < digits.size() ? digits[i] : '\0';
            const int v = std::isdigit(static_cast<unsigned char>(d))             ? d - '0'
                          : isHex && std::isxdigit(static_cast<unsigned char>(d)) ? std::tolower(d) - 'a' + 10
                                                                                  : -1;
            if (v < 0)
                fault(file, line, "bad number " + text);
            value = value * (isHex ? 16 : 10) + v;
            // Tested after each digit, so value is at most 32 bits wide before the next
            // multiplication and long long cannot overflow, however long the number.
            if (value > 0xFFFFFFFFLL)
                fault(file, line, "number " + text + " does not fit in 32 bits");
        }
        return value;
    }

    // Enters with i on the opening quote and leaves it just past the closing one, where lexLine
    // goes on. The checks at the end run on the resolved text.
    std::string stringLiteral(const std::string& s, std::size_t& i, int file, int line)
    {
        std::string text;
        for (++i;; ++i) {
            if (i >= s.size())
                fault(file, line, "string not closed on its line");
            const char c = s[i];
            if (c == '"') {
                // Two quotes in a row stand for one: "a""b" reads as a"b.
                if (i + 1 < s.size() && s[i + 1] == '"') {
                    text += '"';
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            if (c != '\\') {
                text += c;
                continue;
            }
            const char e = i + 1 < s.size() ? s[++i] : '\0';
            switch (e) {
            case '\\': text += '\\'; break;
            case '"': text += '"'; break;
            case 'n': text += '\n'; break;
            case 't': text += '\t'; break;
            case '0': text += '\0'; break;
            default: fault(file, line, std::string("unknown escape \\") + e + " in a string");
            }
        }
        const bool ascii =
            std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii && !m_utf8)
            fault(file, line, "text outside ASCII before #pragma code_page(65001)");
        if (!isUtf8(text))
            fault(file, line, "string is not valid UTF-8");
        // A string ends at its first zero, as the program reads it.
        if (const std::size_t zero = text.find('\0'); zero != std::string::npos)
            text.resize(zero);
        return text;
    }

    void directive(const std::vector<Token>& t, int file, int line, const std::filesystem::path& path, bool isScript)
    {
        // Tests the kind of a token that may not be there, so that a short directive gets the
        // "expected" message and not a read past the end.
        const auto is = [&](std::size_t i, Kind kind) { return i < t.size() && t[i].kind == kind; };
        if (!is(0, Kind::Name))
            fault(file, line, "expected a directive after #");
        const std::string& word = t[0].text;
        if (word == "define") {
            if (t.size() != 3 || !is(1, Kind::Name) || !is(2, Kind::Number))
                fault(file, line, "expected #define NAME NUMBER");
            define(t[1], t[2].number);
        } else if (word == "include" && isScript) {
            if (t.size() != 2 || !is(1, Kind::String))
                fault(file, line, "expected #include \"FILE\"");
            std::string name = t[1].text;
            // A script writes "res\\app.h", which the lexer has made res\app.h; with a forward
            // slash it becomes a path other systems can open too.
            std::replace(name.begin(), name.end(), '\\', '/');
            // Never opened: its names are built in, and the flag only makes them usable.
            if (name == "afxres.h")
                m_afxres = true;
            else
                lexFile(path.parent_path() / name, false, &t[1]);
        } else if (word == "pragma" && isScript) {
            if (t.size() != 5 || !is(1, Kind::Name) || t[1].text != "code_page" || !is(2, Kind::Open) ||
                !is(3, Kind::Number) || !is(4, Kind::Close))
                fault(file, line, "expected #pragma code_page(65001)");
            if (t[3].number != 65001)
                fault(t[3], "code page " + t[3].text + ": scripts are read as UTF-8 only, code page 65001");
            m_utf8 = true;
        } else {
            fault(file, line, "#" + word + (isScript ? " is not read by this compiler" : " in an id header"));
        }
    }

    // Repeating a definition with the same value is allowed, so two headers may share one. The
    // built-in names are compared only once afxres.h has been included; a definition above that
    // #include is taken without the comparison.
    void define(const Token& name, long long value)
    {
        auto known = m_defines.find(name.text);
        std::optional<long long> before;
        if (known != m_defines.end())
            before = known->second;
        else if (auto builtin = afxresNames().find(name.text); m_afxres && builtin != afxresNames().end())
            before = builtin->second;
        if (before && *before != value)
            fault(name, name.text + " redefined as " + std::to_string(value) + ", was " + std::to_string(*before));
        m_defines[name.text] = value;
    }

    // ---- tokens
    const Token& peek() const { return m_tokens[m_next]; }
    // Returns a copy, so the token outlives the step. End is never stepped over, which keeps
    // m_next within the queue however often a parser asks for more.
    Token take()
    {
        Token t = m_tokens[m_next];
        if (t.kind != Kind::End)
            ++m_next;
        return t;
    }
    // Keywords are ordinary names to the lexer and are matched here with their case, so begin does
    // not pass for BEGIN.
    bool isName(const char* word) const { return peek().kind == Kind::Name && peek().text == word; }
    [[noreturn]] void expected(const std::string& what) const
    {
        const Token& t = peek();
        fault(t,
              "expected " + what + (t.kind == Kind::End ? " before the end of the file" : ", found '" + t.text + "'"));
    }
    void expectWord(const char* word)
    {
        if (!isName(word))
            expected(word);
        take();
    }
    // Steps over the token only when it is of this kind; otherwise the queue is left as it was for
    // the caller to try something else.
    bool accept(Kind kind)
    {
        if (peek().kind != kind)
            return false;
        take();
        return true;
    }
    void comma()
    {
        if (!accept(Kind::Comma))
            expected("','");
    }
    std::string string()
    {
        if (peek().kind != Kind::String)
            expected("a string");
        return take().text;
    }

    // ---- values: numbers, and names from the id headers and afxres.h
    long long value()
    {
        if (peek().kind == Kind::Number)
            return take().number;
        if (peek().kind != Kind::Name)
            expected("a number or a name");
        const Token name = take();
        if (auto found = m_defines.find(name.text); found != m_defines.end())
            return found->second;
        if (auto builtin = afxresNames().find(name.text); builtin != afxresNames().end()) {
            // A known name without its #include gets a message of its own, which tells the reader
            // of the script what to add.
            if (!m_afxres)
                fault(name, name.text + " comes from afxres.h, which the script does not include");
            return builtin->second;
        }
        fault(name, "unknown name " + name.text);
    }
    long long valueIn(long long lowest, long long highest, const char* what)
    {
        // Kept before value() steps past it, so that a range fault points at the number and not at
        // what follows.
        const Token at = peek();
        const long long v = value();
        if (v < lowest || v > highest)
            fault(at, std::string(what) + " " + std::to_string(v) + " out of range " + std::to_string(lowest) + ".." +
                          std::to_string(highest));
        return v;
    }
    // Reads values joined by | and ORs them: WS_POPUP | WS_CAPTION gives 0x80000000 | 0x00C00000 =
    // 0x80C00000. There is no operator that removes a bit.
    Dword styleExpression()
    {
        Dword bits = Dword(value());
        while (accept(Kind::Pipe))
            bits |= Dword(value());
        return bits;
    }
    int resourceId()
    {
        // An unknown name is a fault, never a resource named by text: the program
        // finds its resources by number.
        return int(valueIn(1, 0xFFFF, "resource id"));
    }
    int coordinate() { return int(valueIn(0, 0x7FFF, "dialog unit")); }
    // Packs the primary language into the low 10 bits and the sublanguage into the 6 above; the
    // two ranges keep them from overlapping. LANG_ENGLISH, SUBLANG_ENGLISH_US gives 1 << 10 | 9 =
    // 0x409.
    Word language()
    {
        const int primary = int(valueIn(0, 0x3FF, "language"));
        comma();
        const int sub = int(valueIn(0, 0x3F, "sublanguage"));
        return Word(sub << 10 | primary);
    }

    // ---- statements
    void statement()
    {
        // LANGUAGE and STRINGTABLE come without an id in front. They are tested first, because
        // resourceId() would report them as unknown names.
        if (isName("LANGUAGE")) {
            take();
            // Holds for the resources that follow, until the next LANGUAGE statement; before the
            // first one it is 0.
            m_language = language();
            return;
        }
        if (isName("STRINGTABLE")) {
            take();
            stringTable();
            return;
        }
        const Token idToken = peek();
        const int id = resourceId();
        if (peek().kind != Kind::Name)
            expected("a resource type");
        const Token type = take();
        if (type.text == "DIALOGEX")
            dialog(id, idToken);
        else if (type.text == "ICON")
            icon(id, idToken);
        else if (type.text == "VERSIONINFO")
            version(id, idToken);
        else
            fault(type,
                  type.text + " resources are not compiled here (DIALOGEX, ICON, VERSIONINFO and STRINGTABLE are)");
    }

    // Several tables may stand in one script and all fill the same map, so an id must be unique
    // across them, even under different languages.
    void stringTable()
    {
        expectWord("BEGIN");
        while (!isName("END")) {
            const Token at = peek();
            const int id = int(valueIn(0, 0xFFFF, "string id"));
            // The comma between id and text is optional.
            accept(Kind::Comma);
            std::string text = string();
            // emplace leaves an existing entry alone and reports it through second, so the lookup
            // and the insertion are one step.
            if (!m_resources.strings.emplace(id, StringEntry{.id = id, .language = m_language, .text = std::move(text)})
                     .second)
                fault(at, "string " + std::to_string(id) + " defined twice");
        }
        take();
    }

    // Reads the position and size, the optional statements in any order, then the controls. The
    // dialog enters m_resources only when it is complete.
    void dialog(int id, const Token& at)
    {
        if (m_resources.dialogs.count(id))
            fault(at, "dialog " + std::to_string(id) + " defined twice");
        Dialog d;
        d.id = id;
        d.language = m_language;
        d.x = coordinate();
        comma();
        d.y = coordinate();
        comma();
        d.cx = coordinate();
        comma();
        d.cy = coordinate();
        // Tells a missing STYLE from STYLE 0: the first takes the default style, the second adds
        // no bits.
        std::optional<Dword> given;
        // Until a STYLE or EXSTYLE is read, a fault in the bits is reported at the dialog's id.
        Token styleAt = at, exStyleAt = at;
        bool hasCaption = false, hasFont = false;
        while (!isName("BEGIN")) {
            if (peek().kind != Kind::Name)
                expected("BEGIN");
            const Token word = take();
            if (word.text == "STYLE") {
                styleAt = peek();
                given = styleExpression();
            } else if (word.text == "EXSTYLE") {
                exStyleAt = peek();
                d.exStyle = styleExpression();
            } else if (word.text == "CAPTION") {
                d.caption = string();
                hasCaption = true;
            } else if (word.text == "FONT") {
                d.pointSize = int(valueIn(1, 0x7FFF, "point size"));
                comma();
                d.fontFace = string();
                hasFont = true;
            } else {
                fault(word, word.text + " is not a dialog statement read here (STYLE, EXSTYLE, CAPTION, FONT are)");
            }
        }
        take();
        // CAPTION and FONT add their bits whatever STYLE says. Without STYLE but with both, the
        // result is 0x80880000 | 0x00C00000 | 0x40 = 0x80C80040.
        d.style = given.value_or(WS_POPUP | WS_BORDER | WS_SYSMENU) | (hasCaption ? WS_CAPTION : 0) |
                  (hasFont ? DS_SETFONT : 0);
        // Waits until all statements are in, since they may add bits in any order. The default
        // WS_BORDER passes because it is one of the two bits of WS_CAPTION.
        if (const Dword extra = d.style & ~dialogStylesDrawn)
            fault(styleAt, "dialog style bits " + hex(extra) + " are not drawn by the dialog host");
        if (const Dword extra = d.exStyle & ~dialogExStylesDrawn)
            fault(exStyleAt, "dialog extended style bits " + hex(extra) + " are not drawn by the dialog host");
        while (!isName("END")) {
            // Without this test control() would meet the end of the file and ask for a control
            // statement instead of the missing END.
            if (peek().kind == Kind::End)
                expected("END");
            d.controls.push_back(control());
        }
        take();
        m_resources.dialogs.emplace(id, std::move(d));
    }

    // Reads one statement: keyword, text if the kind has one, id, four coordinates, and an
    // optional style. The row in controlKinds decides what is read and which bits are accepted.
    Control control()
    {
        if (peek().kind != Kind::Name)
            expected("a control statement");
        const Token keyword = take();
        const ControlKind* kind = nullptr;
        for (const ControlKind& k : controlKinds)
            if (keyword.text == k.keyword)
                kind = &k;
        if (!kind)
            fault(keyword, keyword.text + ": the dialog host draws only DEFPUSHBUTTON, PUSHBUTTON, EDITTEXT and LTEXT");
        Control c;
        c.className = kind->className;
        if (kind->hasText) {
            c.text = string();
            comma();
        }
        // The range starts at -1 for IDC_STATIC. Ids are not compared with each other, so several
        // controls may share one.
        c.id = int(valueIn(-1, 0xFFFF, "control id"));
        comma();
        c.x = coordinate();
        comma();
        c.y = coordinate();
        comma();
        c.cx = coordinate();
        comma();
        c.cy = coordinate();
        Dword style = kind->defaults;
        Token styleAt = keyword;
        // A comma here can only announce a style. Without it the defaults stand alone, and a fault
        // in them is reported at the keyword.
        if (accept(Kind::Comma)) {
            styleAt = peek();
            style |= styleExpression();
        }
        // LTEXT with WS_TABSTOP leaves extra = 0x10000 and is refused. WS_CHILD and WS_VISIBLE are
        // let through because they are added below in any case.
        if (const Dword extra = style & ~(kind->drawn | WS_CHILD | WS_VISIBLE))
            fault(styleAt, keyword.text + " style bits " + hex(extra) + " are not drawn by the dialog host");
        // EDITTEXT without a style has only 0x00810000 from its defaults, which lacks
        // ES_AUTOHSCROLL, 0x80, so the script has to write that bit itself.
        if ((style & kind->required) != kind->required)
            fault(styleAt, keyword.text + " without style bits " + hex(kind->required & ~style) +
                               ": the dialog host would not draw it faithfully");
        // A PUSHBUTTON with WS_DISABLED ends as 0x08010000 | 0x40000000 | 0x10000000 = 0x58010000.
        c.style = style | WS_CHILD | WS_VISIBLE;
        return c;
    }

    // Reads the icon file at once, so a missing or unreadable icon is a fault of the script,
    // reported at the file name.
    void icon(int id, const Token& at)
    {
        if (m_resources.icons.count(id))
            fault(at, "icon " + std::to_string(id) + " defined twice");
        // An old memory flag that is accepted and has no effect on the result.
        if (isName("DISCARDABLE"))
            take();
        const Token nameToken = peek();
        std::string name = string();
        std::replace(name.begin(), name.end(), '\\', '/');
        std::string bytes, why;
        // The path is relative to the script's directory, not to the directory the compiler runs
        // in.
        if (!readBytes(m_scriptDirectory / name, bytes, why))
            fault(nameToken, "cannot read icon " + name + ": " + why);
        IconGroup group;
        group.id = id;
        group.language = m_language;
        std::string error;
        if (!readIconFile(std::vector<unsigned char>(bytes.begin(), bytes.end()), group.images, error))
            fault(nameToken, "icon " + name + ": " + error);
        m_resources.icons.emplace(id, std::move(group));
    }

    // Reads exactly four parts with commas between them, as in 1,2,0,15. Taking the array by
    // reference lets the type system hold the caller to four.
    void versionNumbers(Word (&parts)[4])
    {
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                comma();
            parts[i] = Word(valueIn(0, 0xFFFF, "version part"));
        }
    }

    // Reads the fixed numbers in any order up to BEGIN, then the named blocks up to END. A number
    // that the script leaves out keeps the value Version gives it.
    void version(int id, const Token& at)
    {
        // The version is a single optional and not a map, so a second one is refused even under
        // another id.
        if (m_resources.version)
            fault(at, "a second VERSIONINFO");
        Version v;
        v.id = id;
        v.language = m_language;
        while (!isName("BEGIN")) {
            if (peek().kind != Kind::Name)
                expected("BEGIN");
            const Token word = take();
            if (word.text == "FILEVERSION")
                versionNumbers(v.fileVersion);
            else if (word.text == "PRODUCTVERSION")
                versionNumbers(v.productVersion);
            else if (word.text == "FILEFLAGSMASK")
                v.fileFlagsMask = styleExpression();
            else if (word.text == "FILEFLAGS")
                v.fileFlags = styleExpression();
            else if (word.text == "FILEOS")
                v.fileOS = styleExpression();
            else if (word.text == "FILETYPE")
                v.fileType = styleExpression();
            else if (word.text == "FILESUBTYPE")
                v.fileSubtype = styleExpression();
            else
                fault(word, word.text + " is not a version statement");
        }
        take();
        while (!isName("END")) {
            expectWord("BLOCK");
            const Token nameToken = peek();
            const std::string name = string();
            // Each block reader starts behind this BEGIN and takes its own END, so that the next
            // token here is another BLOCK or the outer END.
            expectWord("BEGIN");
            if (name == "StringFileInfo")
                stringFileInfo(v);
            else if (name == "VarFileInfo")
                varFileInfo(v);
            else
                fault(nameToken, "unknown version block \"" + name + "\"");
        }
        take();
        m_resources.version = std::move(v);
    }

    // Each inner BLOCK is one table of key and text pairs. The pairs keep the script's order, and
    // repeated keys are kept as well.
    void stringFileInfo(Version& v)
    {
        while (!isName("END")) {
            expectWord("BLOCK");
            const Token keyToken = peek();
            VersionTable table;
            table.key = string();
            // A key such as 040904B0 passes: 0409 for the language and 04B0, 1200, for the code
            // page. Only its form is checked, not whether it agrees with a Translation.
            const bool hexKey = table.key.size() == 8 && std::all_of(table.key.begin(), table.key.end(), [](char c) {
                                    return std::isxdigit(static_cast<unsigned char>(c));
                                });
            if (!hexKey)
                fault(keyToken, "string table \"" + table.key + "\" is not a language and code page in 8 hex digits");
            expectWord("BEGIN");
            while (!isName("END")) {
                expectWord("VALUE");
                std::string key = string();
                comma();
                table.values.emplace_back(std::move(key), string());
            }
            take();
            v.stringTables.push_back(std::move(table));
        }
        take();
    }

    // Collects language and code page pairs. Several VALUE lines add to the same list.
    void varFileInfo(Version& v)
    {
        while (!isName("END")) {
            expectWord("VALUE");
            const Token keyToken = peek();
            if (string() != "Translation")
                fault(keyToken, "VarFileInfo holds only \"Translation\"");
            // The comma after "Translation" is required and at least one pair must follow; each
            // further comma starts another pair. 0x409, 1200 gives the single pair (0x409, 1200).
            do {
                comma();
                const Word language = Word(valueIn(0, 0xFFFF, "language"));
                comma();
                v.translations.emplace_back(language, Word(valueIn(0, 0xFFFF, "code page")));
            } while (peek().kind == Kind::Comma);
        }
        take();
    }

    // Set before lexing and used for icon paths; included headers are found from the path of the
    // script as it is lexed.
    std::filesystem::path m_scriptDirectory;
    // Grows by one for each script or header lexed and never shrinks, as the tokens hold indexes
    // into it. Icons are not listed here.
    std::vector<std::string> m_fileNames;
    std::vector<std::filesystem::path> m_filesRead;
    std::unordered_map<std::string, long long> m_defines;
    // Set while lexing. By the time value() asks, the whole script has been read, so the #include
    // may stand below the statement that uses a name.
    bool m_afxres = false;
    bool m_utf8 = false;
    // Tokens of the script alone, closed by one End token; a header leaves only its definitions
    // behind.
    std::vector<Token> m_tokens;
    std::size_t m_next = 0;
    Word m_language = 0;
    Resources m_resources;
};

} // namespace

// Makes a new Reader for each call, so no names, language or code page carry over from one script
// to the next.
ScriptResult readScript(const std::filesystem::path& path)
{
    return Reader().run(path);
}

} // namespace rc
