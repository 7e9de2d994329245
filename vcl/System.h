// The component framework's basic values: 8-bit text, its exception class, and
// the conversion helpers the form edition calls.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

// AnsiString: an 8-bit text value. Bytes are UTF-8 here.
class AnsiString {
public:
    AnsiString() = default;
    AnsiString(const char* text) : m_text(text ? text : "") {}
    AnsiString(std::string text) : m_text(std::move(text)) {}
    AnsiString(std::string_view text) : m_text(text) {}
    AnsiString(int value) : m_text(std::to_string(value)) {}
    AnsiString(long long value) : m_text(std::to_string(value)) {}

    int Length() const { return int(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    const char* c_str() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }

    AnsiString& operator+=(const AnsiString& other)
    {
        m_text += other.m_text;
        return *this;
    }
    friend AnsiString operator+(const AnsiString& a, const AnsiString& b) { return AnsiString(a.m_text + b.m_text); }
    friend bool operator==(const AnsiString&, const AnsiString&) = default;

private:
    std::string m_text;
};

// The framework's exception class; what the application object shows is Message.
class Exception : public std::exception {
public:
    explicit Exception(const AnsiString& message) : Message(message) {}
    const char* what() const noexcept override { return Message.c_str(); }

    AnsiString Message;
};

// Thrown by StrToInt for text that is not a whole decimal number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

int StrToInt(const AnsiString& text);
AnsiString IntToStr(int value);

namespace vcl {

// Runs an event handler that the toolkit's loop calls. An exception must never
// unwind through the toolkit's frames: one that escapes the handler is passed to
// the handler the application object installed, which shows it; the loop goes on.
void DispatchEvent(const std::function<void()>& handler);
void SetEventExceptionHandler(std::function<void(std::exception_ptr)> handler);

} // namespace vcl
