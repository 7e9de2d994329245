/*
 * Reads a resource script into dialogs, strings, icons and version information. The text passes
 * through three stages in order: preprocessing collects macros and blanks out what is not script,
 * the tokenizer turns the remainder into a list, and a recursive-descent parser walks that list
 * with one token of lookahead, adding each resource to the result. Errors at any stage are thrown
 * and become an error text at the single public entry for reading. The module's own script is read
 * once, on first request, and then shared.
 */
#include "mfc/rcscript.h"

#include "mfc/icofile.h"
#include "mfc/winuser.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

namespace afx {

namespace {

// Carries an error message from any depth of the parser to readResourceScript, which turns it into
// a return value.
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The names the resource compiler knows without any include file.
const std::unordered_map<std::string, long long>& builtinSymbols()
{
    // These names are looked up before the script's macros, so a #define of one of them does not
    // change its value. They also count as defined for #ifdef.
    static const std::unordered_map<std::string, long long> symbols = {
        {"WS_POPUP", WS_POPUP}, {"WS_CHILD", WS_CHILD}, {"WS_MINIMIZE", WS_MINIMIZE},
        {"WS_VISIBLE", WS_VISIBLE}, {"WS_DISABLED", WS_DISABLED}, {"WS_CAPTION", WS_CAPTION},
        {"WS_BORDER", WS_BORDER}, {"WS_DLGFRAME", WS_DLGFRAME}, {"WS_VSCROLL", WS_VSCROLL},
        {"WS_HSCROLL", WS_HSCROLL}, {"WS_SYSMENU", WS_SYSMENU}, {"WS_THICKFRAME", WS_THICKFRAME},
        {"WS_GROUP", WS_GROUP}, {"WS_TABSTOP", WS_TABSTOP}, {"WS_MINIMIZEBOX", WS_MINIMIZEBOX},
        {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX}, {"WS_EX_APPWINDOW", WS_EX_APPWINDOW},
        {"DS_SETFONT", DS_SETFONT}, {"DS_MODALFRAME", DS_MODALFRAME}, {"DS_CENTER", DS_CENTER},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
        {"ES_LEFT", ES_LEFT}, {"ES_CENTER", ES_CENTER}, {"ES_RIGHT", ES_RIGHT},
        {"ES_MULTILINE", ES_MULTILINE}, {"ES_PASSWORD", ES_PASSWORD},
        {"ES_AUTOHSCROLL", ES_AUTOHSCROLL}, {"ES_READONLY", ES_READONLY},
        {"SS_LEFT", SS_LEFT}, {"SS_CENTER", SS_CENTER}, {"SS_RIGHT", SS_RIGHT},
        {"SS_NOPREFIX", SS_NOPREFIX},
        {"IDOK", IDOK}, {"IDCANCEL", IDCANCEL}, {"IDC_STATIC", -1}, {"VS_VERSION_INFO", 1},
        {"LANG_NEUTRAL", 0x00}, {"LANG_CHINESE", 0x04}, {"LANG_ENGLISH", 0x09},
        {"SUBLANG_NEUTRAL", 0x00}, {"SUBLANG_DEFAULT", 0x01},
        {"SUBLANG_CHINESE_TRADITIONAL", 0x01}, {"SUBLANG_CHINESE_SIMPLIFIED", 0x02},
        {"SUBLANG_CHINESE_HONGKONG", 0x03}, {"SUBLANG_CHINESE_SINGAPORE", 0x04},
        {"SUBLANG_CHINESE_MACAU", 0x05}, {"SUBLANG_ENGLISH_US", 0x01},
        {"VS_FF_DEBUG", 0x1}, {"VS_FFI_FILEFLAGSMASK", 0x3F}, {"VOS__WINDOWS32", 0x4},
        {"VOS_NT_WINDOWS32", 0x40004}, {"VFT_APP", 0x1}, {"VFT_DLL", 0x2}, {"VFT2_UNKNOWN", 0x0},
    };
    return symbols;
}

// Include files the resource compiler supplies itself; their names are built in.
bool isSystemHeader(const std::string& name)
{
    // The comparison is exact, including case. Any other name is opened as a file beside the
    // script, and failing to open it ends the whole read.
    return name == "afxres.h" || name == "winres.h" || name == "windows.h" || name == "winresrc.h";
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Fault("cannot read " + path.toStdString());
    return file.readAll();
}

// Removes comments, keeping string literals and line breaks as they are.
std::string withoutComments(const std::string& in)
{
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        if (in[i] == '"') {
            std::size_t end = i + 1;
            // Stops at a line break even without a closing quote; the tokenizer reports the
            // unterminated string later.
            while (end < in.size() && in[end] != '\n') {
                // Escaped and doubled quotes are stepped over in pairs so that they don't end the
                // literal. Otherwise a // later in the same string would be taken for a comment.
                if (in[end] == '\\' && end + 1 < in.size())
                    end += 2;
                else if (in[end] == '"' && end + 1 < in.size() && in[end + 1] == '"')
                    end += 2;
                else if (in[end] == '"')
                    break;
                else
                    ++end;
            }
            // Includes the closing quote, or the line break that ended the search, without running
            // past the end of the text.
            end = std::min(end + 1, in.size());
            out.append(in, i, end - i);
            i = end;
        } else if (in.compare(i, 2, "//") == 0) {
            while (i < in.size() && in[i] != '\n')
                ++i;
        } else if (in.compare(i, 2, "/*") == 0) {
            std::size_t end = in.find("*/", i + 2);
            // A comment that is never closed swallows the rest of the text.
            end = end == std::string::npos ? in.size() : end + 2;
            // The line breaks inside a comment are kept so that line numbers in error messages
            // still match the script.
            for (std::size_t k = i; k < end; ++k)
                if (in[k] == '\n')
                    out += '\n';
            i = end;
        } else {
            out += in[i++];
        }
    }
    return out;
}

// One piece of the script. The number is meaningful only for the Number kind, and the line counts
// from 1.
struct Token {
    enum Kind { End, Ident, Number, String, Punct } kind = End;
    std::string text;
    long long number = 0;
    int line = 0;
};

// Holds the whole state of one read. It serves for one script, as run moves the result out.
// Short-lived inner parsers with a copy of the macros evaluate macro values.
class Parser {
public:
    explicit Parser(QString directory) : m_directory(std::move(directory)) {}

    ResourceScript run(const QString& path)
    {
        // Macros must all be gathered before parsing starts, because names are resolved only when
        // an expression uses them.
        m_script = preprocess(path, false);
        tokenize();
        while (peek().kind != Token::End)
            statement();
        return std::move(m_result);
    }

private:
    // ---- preprocessing: #include, #define and conditionals; the rest is script text.
    std::string preprocess(const QString& path, bool headerOnly)
    {
        const std::string text = withoutComments(readWhole(path).toStdString());
        std::string out;
        // One entry for each open conditional, above a base entry that is never popped. The last
        // one tells whether the current line counts.
        std::vector<bool> active{true};
        std::size_t at = 0;
        while (at <= text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            std::size_t first = line.find_first_not_of(" \t\r");
            if (first != std::string::npos && line[first] == '#') {
                // Directives are handled in inactive regions too, since nested conditionals there
                // must still be matched with their #endif.
                directive(line.substr(first + 1), active);
                out += '\n';
            } else if (!headerOnly && active.back()) {
                out += line + '\n';
            } else {
                out += '\n';
            }
            if (end == text.size())
                break;
        }
        return out;
    }

    void directive(const std::string& rest, std::vector<bool>& active)
    {
        // Spaces may stand between the # and the word. A lone # gives an empty word, which matches
        // nothing and is ignored.
        std::size_t p = rest.find_first_not_of(" \t");
        std::size_t q = rest.find_first_of(" \t\r", p);
        const std::string word = p == std::string::npos ? "" : rest.substr(p, q - p);
        std::string argument = q == std::string::npos ? "" : rest.substr(q);
        const auto trim = [](std::string s) {
            std::size_t a = s.find_first_not_of(" \t\r");
            std::size_t b = s.find_last_not_of(" \t\r");
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        argument = trim(argument);
        if (word == "ifdef" || word == "ifndef") {
            const bool defined = m_macros.count(argument) || builtinSymbols().count(argument);
            // A conditional inside an inactive region is pushed as inactive whatever its test
            // says, so nothing within it can switch back on.
            active.push_back(active.back() && (word == "ifdef" ? defined : !defined));
        } else if (word == "if") {
            // Only a leading number is evaluated: #if 0 is off, #if 1 is on, and a name reads as
            // 0.
            active.push_back(active.back() && std::strtol(argument.c_str(), nullptr, 0) != 0);
        } else if (word == "else") {
            if (active.size() < 2)
                throw Fault("#else without #if");
            const bool was = active.back();
            active.pop_back();
            // After the pop the last entry is the enclosing region. Inside an inactive one both
            // branches stay off; otherwise this one is the opposite of the first.
            active.push_back(active.back() && !was);
        } else if (word == "endif") {
            if (active.size() < 2)
                throw Fault("#endif without #if");
            active.pop_back();
        } else if (!active.back()) {
            return;
        } else if (word == "include") {
            // Takes off the first and last character, the quotes or angle brackets: "resource.h"
            // in quotes is 12 characters, of which the middle 10 remain.
            const std::string name = trim(argument.substr(1, argument.size() >= 2 ? argument.size() - 2 : 0));
            if (!isSystemHeader(name))
                preprocess(m_directory + "/" + QString::fromStdString(name), true);
        } else if (word == "define") {
            std::size_t nameEnd = argument.find_first_of(" \t");
            const std::string name = argument.substr(0, nameEnd);
            // The value is stored as text and evaluated at each use, so it may refer to a macro
            // defined later. A name without a value is enough for #ifdef but fails as a number.
            m_macros[name] = nameEnd == std::string::npos ? "" : trim(argument.substr(nameEnd));
        } else if (word == "undef") {
            m_macros.erase(argument);
        }
        // #pragma code_page and the like change nothing: scripts are UTF-8 here.
    }

    // ---- tokens
    void tokenize()
    {
        const std::string& s = m_script;
        int line = 1;
        for (std::size_t i = 0; i < s.size();) {
            // Unsigned, because the character tests below are undefined for negative values, which
            // UTF-8 bytes could otherwise give.
            const unsigned char c = s[i];
            if (c == '\n') {
                ++line;
                ++i;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (c == '"') {
                Token t{Token::String, {}, 0, line};
                ++i;
                for (;;) {
                    if (i >= s.size() || s[i] == '\n')
                        throw Fault("unterminated string on line " + std::to_string(line));
                    if (s[i] == '"') {
                        // A doubled quote stands for one: "say ""hi""" yields say "hi".
                        if (i + 1 < s.size() && s[i + 1] == '"') {
                            t.text += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (s[i] == '\\' && i + 1 < s.size()) {
                        const char e = s[i + 1];
                        i += 2;
                        switch (e) {
                        case 'n': t.text += '\n'; break;
                        case 't': t.text += '\t'; break;
                        case 'r': t.text += '\r'; break;
                        case 'a': t.text += '\a'; break;
                        case '\\': t.text += '\\'; break;
                        case '"': t.text += '"'; break;
                        case '0': t.text += '\0'; break;
                        // An unknown escape keeps its backslash, so \q stays as two characters.
                        default: t.text += '\\'; t.text += e; break;
                        }
                        continue;
                    }
                    t.text += s[i++];
                }
                // A string ends at its first zero, as the compiler stores it.
                if (std::size_t zero = t.text.find('\0'); zero != std::string::npos)
                    t.text.resize(zero);
                m_tokens.push_back(std::move(t));
            } else if (std::isdigit(c)) {
                std::size_t end = i;
                // Takes letters as well, so that 0x1F and suffixes stay in one token and a
                // malformed number such as 12ab is reported whole.
                while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_'))
                    ++end;
                std::string text = s.substr(i, end - i);
                // Drops the C suffixes before conversion: 0x10L becomes 0x10 and then 16.
                while (!text.empty() && (text.back() == 'L' || text.back() == 'l' || text.back() == 'U' || text.back() == 'u'))
                    text.pop_back();
                char* stop = nullptr;
                // Base 0 follows C: 0x means hexadecimal and a leading zero octal, so 010 is 8.
                const long long value = std::strtoll(text.c_str(), &stop, 0);
                if (*stop != '\0')
                    throw Fault("bad number " + s.substr(i, end - i) + " on line " + std::to_string(line));
                m_tokens.push_back({Token::Number, text, value, line});
                i = end;
            } else if (std::isalpha(c) || c == '_') {
                std::size_t end = i;
                while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_'))
                    ++end;
                m_tokens.push_back({Token::Ident, s.substr(i, end - i), 0, line});
                i = end;
            } else if (std::string("{},|+-~()&").find(char(c)) != std::string::npos) {
                m_tokens.push_back({Token::Punct, std::string(1, char(c)), 0, line});
                ++i;
            } else {
                throw Fault(std::string("unexpected character '") + char(c) + "' on line " + std::to_string(line));
            }
        }
        m_tokens.push_back({Token::End, {}, 0, line});
    }

    // Clamped to the final End token, so looking ahead is valid at any position once tokenize has
    // run.
    const Token& peek(std::size_t ahead = 0) const
    {
        return m_tokens[std::min(m_next + ahead, m_tokens.size() - 1)];
    }
    Token take()
    {
        Token t = peek();
        // The position never moves past End, so every later take returns End again.
        if (m_next < m_tokens.size() - 1)
            ++m_next;
        return t;
    }
    // Reports the token still to be read, so it gives the most exact place when called before that
    // token is taken.
    [[noreturn]] void fault(const std::string& what) const
    {
        if (peek().kind == Token::End)
            throw Fault(what + " at the end of the script");
        throw Fault(what + " on line " + std::to_string(peek().line) + " (at '" + peek().text + "')");
    }
    bool isWord(const char* word, std::size_t ahead = 0) const
    {
        return peek(ahead).kind == Token::Ident && peek(ahead).text == word;
    }
    bool isPunct(char c) const { return peek().kind == Token::Punct && peek().text[0] == c; }
    bool accept(char c)
    {
        if (!isPunct(c))
            return false;
        take();
        return true;
    }
    void expect(char c)
    {
        if (!accept(c))
            fault(std::string("expected '") + c + "'");
    }
    // BEGIN and an opening brace are interchangeable, as END and a closing brace are in acceptEnd;
    // a block may mix the two forms.
    bool acceptBegin()
    {
        if (isWord("BEGIN") || isPunct('{')) {
            take();
            return true;
        }
        return false;
    }
    void expectBegin()
    {
        if (!acceptBegin())
            fault("expected BEGIN");
    }
    bool acceptEnd()
    {
        if (isWord("END") || isPunct('}')) {
            take();
            return true;
        }
        return false;
    }
    std::string string()
    {
        if (peek().kind != Token::String)
            fault("expected a string");
        return take().text;
    }

    // ---- numbers and style expressions
    long long symbol(const std::string& name, int depth = 0)
    {
        if (auto b = builtinSymbols().find(name); b != builtinSymbols().end())
            return b->second;
        auto m = m_macros.find(name);
        if (m == m_macros.end() || depth > 16)
            fault("unknown name " + name);
        Parser inner(m_directory);
        inner.m_macros = m_macros;
        inner.m_script = m->second;
        inner.tokenize();
        const long long value = inner.expression();
        // The expression must use up the whole value; a macro holding 1 2 is rejected instead of
        // silently giving 1.
        if (inner.peek().kind != Token::End)
            fault("bad value for " + name);
        return value;
    }
    long long primary()
    {
        if (accept('(')) {
            const long long v = expression();
            expect(')');
            return v;
        }
        // A sign or complement applies to the next operand alone: -1 + 2 is 1.
        if (accept('~'))
            return ~primary();
        if (accept('-'))
            return -primary();
        if (peek().kind == Token::Number)
            return take().number;
        // NOT, BEGIN and END belong to the grammar around the number, so they are never looked up
        // as names.
        if (peek().kind == Token::Ident && !isWord("NOT") && !isWord("BEGIN") && !isWord("END"))
            return symbol(take().text);
        fault("expected a number");
    }
    // Works strictly from left to right with no operator precedence: 1 | 1 + 1 gives 2, where C
    // would give 3. Parentheses are needed for another order.
    long long expression()
    {
        long long v = primary();
        for (;;) {
            if (accept('|'))
                v |= primary();
            else if (accept('+'))
                v += primary();
            else if (accept('-'))
                v -= primary();
            else if (accept('&'))
                v &= primary();
            else
                return v;
        }
    }
    int integer() { return int(expression()); }
    // A style: bits added to the defaults, "NOT bits" taking them away.
    DWORD style(DWORD defaults)
    {
        DWORD v = defaults;
        // Reads single operands, not full expressions, so that each | comes back to this loop and
        // NOT may follow it. Terms apply in order: from WS_CHILD | WS_VISIBLE, "NOT WS_VISIBLE |
        // WS_BORDER" leaves WS_CHILD | WS_BORDER.
        do {
            if (isWord("NOT")) {
                take();
                v &= ~DWORD(primary());
            } else {
                v |= DWORD(primary());
            }
        } while (accept('|'));
        return v;
    }
    WORD language()
    {
        const int primaryLanguage = integer();
        expect(',');
        const int sub = integer();
        // The sublanguage takes the bits from 10 up: LANG_CHINESE (4) with
        // SUBLANG_CHINESE_TRADITIONAL (1) gives 0x0404.
        return WORD((sub << 10) | primaryLanguage);
    }

    // ---- statements
    void skipMemoryOptions()
    {
        static const char* options[] = {"DISCARDABLE", "PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED", "PURE", "IMPURE"};
        // Repeats until a full pass finds none of the words, so they may come in any number and
        // order.
        for (bool again = true; again;) {
            again = false;
            for (const char* o : options)
                if (isWord(o)) {
                    take();
                    again = true;
                }
        }
    }

    void skipBlock()
    {
        // Skips whatever stands between the resource type and its block.
        while (!acceptBegin()) {
            if (peek().kind == Token::End)
                fault("expected BEGIN");
            take();
        }
        // Counts nested blocks, so an inner END doesn't finish the skip early. Reaching the end of
        // the script is an error, not a silent stop.
        for (int depth = 1; depth > 0;) {
            if (peek().kind == Token::End)
                fault("block not closed");
            if (acceptBegin())
                ++depth;
            else if (acceptEnd())
                --depth;
            else
                take();
        }
    }

    void statement()
    {
        // LANGUAGE and STRINGTABLE start without an id, so they have to be recognised before a
        // number is read.
        if (isWord("LANGUAGE")) {
            take();
            // Holds for the resources that follow, until the next LANGUAGE statement at this
            // level.
            m_language = language();
            return;
        }
        if (isWord("STRINGTABLE")) {
            take();
            stringTable();
            return;
        }
        const int id = integer();
        if (peek().kind != Token::Ident)
            fault("expected a resource type");
        const std::string type = take().text;
        // These words may stand between the type and its data; left unread, they would be taken
        // for the first coordinate or file name.
        skipMemoryOptions();
        if (type == "DIALOG" || type == "DIALOGEX")
            dialog(id, type == "DIALOGEX");
        else if (type == "ICON")
            icon(id);
        else if (type == "VERSIONINFO")
            versionInfo();
        else if (peek().kind == Token::String)
            take();  // another kind of resource kept in a file: not used here
        else
            skipBlock();
    }

    void stringTable()
    {
        // A LANGUAGE inside the table's heading changes this copy alone, so the script's current
        // language stays as it was.
        WORD tableLanguage = m_language;
        for (skipMemoryOptions(); !acceptBegin(); skipMemoryOptions()) {
            if (isWord("LANGUAGE")) {
                take();
                tableLanguage = language();
            } else {
                fault("expected BEGIN");
            }
        }
        while (!acceptEnd()) {
            const int id = integer();
            // The comma between id and text is optional.
            accept(',');
            // A repeated id replaces the earlier string, even one from another table or language.
            m_result.strings[id] = {tableLanguage, string()};
        }
    }

    void dialog(int id, bool extended)
    {
        DialogTemplate d;
        d.language = m_language;
        d.extended = extended;
        d.x = integer();
        expect(',');
        d.y = integer();
        expect(',');
        d.cx = integer();
        expect(',');
        d.cy = integer();
        // The help id belongs to the extended form; in a plain DIALOG a comma here is left unread
        // and fails as an unexpected statement.
        if (extended && accept(','))
            d.helpId = DWORD(integer());
        // Remembers that a STYLE was present, since a given style of 0 must not bring in the
        // default one.
        bool styleGiven = false, hasCaption = false, hasFont = false;
        DWORD given = 0;
        while (!acceptBegin()) {
            if (peek().kind != Token::Ident)
                fault("expected a dialog statement");
            const std::string word = take().text;
            if (word == "STYLE") {
                given = style(0);
                styleGiven = true;
            } else if (word == "EXSTYLE") {
                d.exStyle = style(0);
            } else if (word == "CAPTION") {
                d.caption = string();
                hasCaption = true;
            } else if (word == "FONT") {
                d.pointSize = integer();
                expect(',');
                d.fontFace = string();
                // Weight and italic come as a pair, with the character set optional after them.
                // Without them the template keeps its initial values.
                if (accept(',')) {
                    d.weight = integer();
                    expect(',');
                    d.italic = integer() != 0;
                    if (accept(','))
                        d.charset = integer();
                }
                hasFont = true;
            } else if (word == "LANGUAGE") {
                d.language = language();
            } else if (word == "MENU" || word == "CLASS") {
                // The menu or class is one token, a name or a string. It is consumed and not
                // recorded.
                take();
            } else if (word == "CHARACTERISTICS" || word == "VERSION") {
                integer();
            } else {
                fault("unknown dialog statement " + word);
            }
        }
        // Worked out after the loop because the statements may come in any order. The default bits
        // apply only without a STYLE, while a caption and a font add their bits in either case.
        d.style = (styleGiven ? given : (WS_POPUP | WS_BORDER | WS_SYSMENU)) | (hasCaption ? WS_CAPTION : 0) |
                  (hasFont ? DS_SETFONT : 0);
        // Controls are appended as written, so the script's order is the order of the list.
        while (!acceptEnd())
            d.controls.push_back(control());
        m_result.dialogs[id] = std::move(d);
    }

    DialogControl control()
    {
        struct Kind {
            const char* keyword;
            const char* className;
            DWORD defaults;
            bool hasText;
        };
        // The short control forms: each keyword fixes the window class and starting style.
        // EDITTEXT alone takes no text, so its first value is the id.
        static const Kind kinds[] = {
            {"LTEXT", "STATIC", SS_LEFT | WS_GROUP, true},
            {"RTEXT", "STATIC", SS_RIGHT | WS_GROUP, true},
            {"CTEXT", "STATIC", SS_CENTER | WS_GROUP, true},
            {"PUSHBUTTON", "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, true},
            {"DEFPUSHBUTTON", "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
            {"GROUPBOX", "BUTTON", 0x7, true},
            {"CHECKBOX", "BUTTON", 0x2 | WS_TABSTOP, true},
            {"AUTOCHECKBOX", "BUTTON", 0x3 | WS_TABSTOP, true},
            {"RADIOBUTTON", "BUTTON", 0x4, true},
            {"AUTORADIOBUTTON", "BUTTON", 0x9, true},
            {"EDITTEXT", "EDIT", ES_LEFT | WS_BORDER | WS_TABSTOP, false},
        };
        DialogControl c;
        if (peek().kind != Token::Ident)
            fault("expected a control");
        const std::string keyword = take().text;
        // The general form names its class itself and puts the style before the position, where
        // the short forms put the position first.
        if (keyword == "CONTROL") {
            c.text = string();
            expect(',');
            c.id = integer();
            expect(',');
            // The class may be a quoted string or a bare word. It is then put in upper case, so
            // "Button" and BUTTON compare equal later.
            c.className = peek().kind == Token::String ? string() : take().text;
            for (char& ch : c.className)
                ch = char(std::toupper(static_cast<unsigned char>(ch)));
            expect(',');
            c.style = style(0) | WS_CHILD | WS_VISIBLE;
            expect(',');
            position(c);
            if (accept(','))
                c.exStyle = style(0);
            return c;
        }
        const Kind* kind = nullptr;
        for (const Kind& k : kinds)
            if (keyword == k.keyword)
                kind = &k;
        if (!kind)
            fault("unknown control " + keyword);
        c.className = kind->className;
        if (kind->hasText) {
            c.text = string();
            expect(',');
        }
        c.id = integer();
        expect(',');
        position(c);
        c.style = kind->defaults | WS_CHILD | WS_VISIBLE;
        if (accept(',')) {
            // Starts from the bits set so far, so a script can take a default away: NOT WS_TABSTOP
            // removes a push button from the Tab order.
            c.style = style(c.style);
            if (accept(',')) {
                c.exStyle = style(0);
                // Read and dropped, so that the next control starts at its own keyword.
                if (accept(','))
                    integer();  // help id
            }
        }
        return c;
    }

    void position(DialogControl& c)
    {
        c.x = integer();
        expect(',');
        c.y = integer();
        expect(',');
        c.cx = integer();
        expect(',');
        c.cy = integer();
    }

    void icon(int id)
    {
        std::string file = string();
        // Scripts write Windows paths: after tokenizing, "res\\app.ico" holds one backslash, and
        // the file is then opened as res/app.ico beside the script.
        for (char& ch : file)
            if (ch == '\\')
                ch = '/';
        std::string error;
        IconGroup group;
        group.language = m_language;
        group.images = readIconFile(readWhole(m_directory + "/" + QString::fromStdString(file)), &error);
        // An icon that can't be read fails the whole script, so a result never lacks an icon that
        // the script names.
        if (group.images.empty())
            throw Fault("icon " + file + ": " + error);
        m_result.icons[id] = std::move(group);
    }

    void versionInfo()
    {
        VersionInfo v;
        v.language = m_language;
        while (!acceptBegin()) {
            if (peek().kind != Token::Ident)
                fault("expected a version statement");
            const std::string word = take().text;
            if (word == "FILEVERSION" || word == "PRODUCTVERSION") {
                WORD* parts = word == "FILEVERSION" ? v.fileVersion : v.productVersion;
                for (int i = 0; i < 4; ++i) {
                    // Fewer than four parts are accepted: after 1,2 the last two keep their
                    // initial values.
                    if (i > 0 && !accept(','))
                        break;
                    parts[i] = WORD(integer());
                }
            } else if (word == "FILEFLAGSMASK") {
                v.fileFlagsMask = DWORD(expression());
            } else if (word == "FILEFLAGS") {
                v.fileFlags = DWORD(expression());
            } else if (word == "FILEOS") {
                v.fileOS = DWORD(expression());
            } else if (word == "FILETYPE") {
                v.fileType = DWORD(expression());
            } else if (word == "FILESUBTYPE") {
                v.fileSubtype = DWORD(expression());
            } else {
                fault("unknown version statement " + word);
            }
        }
        // Only the two block names below are known; another name is an error, unlike an unknown
        // resource type, which is skipped.
        while (!acceptEnd()) {
            if (!isWord("BLOCK"))
                fault("expected BLOCK");
            take();
            const std::string name = string();
            expectBegin();
            if (name == "StringFileInfo") {
                while (!acceptEnd()) {
                    if (!isWord("BLOCK"))
                        fault("expected BLOCK");
                    take();
                    VersionInfo::StringTable table;
                    table.key = string();
                    expectBegin();
                    while (!acceptEnd()) {
                        if (!isWord("VALUE"))
                            fault("expected VALUE");
                        take();
                        std::string key = string();
                        std::string value;
                        // Several strings after one key are joined without a separator: "a", "b"
                        // gives "ab". No string at all gives an empty value.
                        while (accept(','))
                            value += string();
                        table.values.emplace_back(std::move(key), std::move(value));
                    }
                    v.stringTables.push_back(std::move(table));
                }
            } else if (name == "VarFileInfo") {
                while (!acceptEnd()) {
                    if (!isWord("VALUE"))
                        fault("expected VALUE");
                    take();
                    const std::string key = string();
                    std::vector<int> numbers;
                    while (accept(','))
                        numbers.push_back(integer());
                    // Numbers are taken two at a time as language and code page: 0x404, 1200 makes
                    // one pair. A last number without a partner is dropped.
                    if (key == "Translation")
                        for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
                            v.translations.emplace_back(WORD(numbers[i]), WORD(numbers[i + 1]));
                }
            } else {
                fault("unknown version block " + name);
            }
        }
        // A script keeps one version block, without its id; a later block replaces an earlier one.
        m_result.version = std::move(v);
    }

    // The main script's directory, against which includes and icon files are resolved.
    QString m_directory;
    // Unevaluated text by name, shared by the script and its headers, as includes are preprocessed
    // by the same parser.
    std::unordered_map<std::string, std::string> m_macros;
    std::string m_script;
    std::vector<Token> m_tokens;
    // Index of the next token to read; never beyond the End token.
    std::size_t m_next = 0;
    // Zero, the neutral language, until the script sets one.
    WORD m_language = 0;
    ResourceScript m_result;
};

} // namespace

// Both names must match exactly. If a table with the right key lacks the value, later tables with
// the same key are still searched.
std::optional<std::string> VersionInfo::value(const std::string& tableKey, const std::string& key) const
{
    for (const StringTable& table : stringTables)
        if (table.key == tableKey)
            for (const auto& [k, v] : table.values)
                if (k == key)
                    return v;
    return std::nullopt;
}

std::optional<ResourceScript> readResourceScript(const QString& path, std::string* error)
{
    try {
        // The path's directory becomes the base for everything the script refers to.
        return Parser(QFileInfo(path).path()).run(path);
    } catch (const Fault& fault) {
        if (error)
            *error = path.toStdString() + ": " + fault.what();
        return std::nullopt;
    }
}

const ResourceScript& moduleResources()
{
    // Runs once, on the first call. The path lies in Qt's embedded resources, so the script is
    // found only if it was built into the program.
    static const ResourceScript resources = [] {
        const QString path = QStringLiteral(":/module/resources.rc");
        if (!QFile::exists(path))
            return ResourceScript{};
        std::string error;
        std::optional<ResourceScript> script = readResourceScript(path, &error);
        if (!script) {
            // A faulty script is reported on standard error and then treated like a missing one,
            // so callers see an empty set in both cases.
            std::fprintf(stderr, "resources: %s\n", error.c_str());
            return ResourceScript{};
        }
        return std::move(*script);
    }();
    return resources;
}

} // namespace afx
