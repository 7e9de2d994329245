// How every call of os/ fails: one value, the name of the call that failed and
// the errno it left, taken at the failing call before anything else can change
// errno. A call that can fail returns a Result: its value, or that Error.
//
// A Result of a plain value (a count, a pointer, a number) is as small as the
// value and the call's name, and is handed back in registers: the hot paths
// (a send loop, a file read) pay nothing for it.
#pragma once

#include <cerrno>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace os {

struct Error {
    // The call as its manual page names it ("open", "fsync"), with what of it
    // failed where one call does several things ("setsockopt SO_REUSEADDR").
    // Never null in an Error a call returned.
    const char* call = nullptr;
    int code = 0; // errno

    friend bool operator==(const Error& a, const Error& b)
    {
        return a.code == b.code && (a.call == b.call || (a.call && b.call && std::strcmp(a.call, b.call) == 0));
    }
};

// What the resolver answered for a name it found no address for:
// getaddrinfo's status (EAI_NONAME, EAI_AGAIN...), which is no errno.
struct ResolverRefusal {
    int status = 0;
};

// errno as the call that just failed left it, under that call's name.
inline Error lastError(const char* call) noexcept
{
    return {call, errno};
}

template <class T>
class [[nodiscard]] Result {
    static_assert(!std::is_reference_v<T>, "a Result holds a value");

public:
    using value_type = T;

    Result(const T& value) : m_call(nullptr) { ::new (static_cast<void*>(&m_value)) T(value); }
    Result(T&& value) : m_call(nullptr) { ::new (static_cast<void*>(&m_value)) T(std::move(value)); }
    Result(Error error) : m_call(error.call ? error.call : "?"), m_code(error.code) {}

    Result(const Result&)
        requires std::is_trivially_copy_constructible_v<T>
    = default;
    Result(const Result& other)
        requires(!std::is_trivially_copy_constructible_v<T> && std::is_copy_constructible_v<T>)
        : m_call(other.m_call)
    {
        if (ok())
            ::new (static_cast<void*>(&m_value)) T(other.m_value);
        else
            m_code = other.m_code;
    }
    Result(Result&&)
        requires std::is_trivially_move_constructible_v<T>
    = default;
    Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
        requires(!std::is_trivially_move_constructible_v<T>)
        : m_call(other.m_call)
    {
        if (ok())
            ::new (static_cast<void*>(&m_value)) T(std::move(other.m_value));
        else
            m_code = other.m_code;
    }
    Result& operator=(const Result&)
        requires std::is_trivially_copy_assignable_v<T> && std::is_trivially_destructible_v<T>
    = default;
    Result& operator=(const Result& other)
        requires(!(std::is_trivially_copy_assignable_v<T> && std::is_trivially_destructible_v<T>) &&
                 std::is_copy_constructible_v<T>)
    {
        if (this != &other) {
            this->~Result();
            ::new (static_cast<void*>(this)) Result(other);
        }
        return *this;
    }
    Result& operator=(Result&&)
        requires std::is_trivially_move_assignable_v<T> && std::is_trivially_destructible_v<T>
    = default;
    Result& operator=(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
        requires(!(std::is_trivially_move_assignable_v<T> && std::is_trivially_destructible_v<T>))
    {
        if (this != &other) {
            this->~Result();
            ::new (static_cast<void*>(this)) Result(std::move(other));
        }
        return *this;
    }
    ~Result()
        requires std::is_trivially_destructible_v<T>
    = default;
    ~Result()
    {
        if (ok())
            m_value.~T();
    }

    bool ok() const noexcept { return m_call == nullptr; }
    explicit operator bool() const noexcept { return ok(); }

    // Only when ok().
    T& value() & { return m_value; }
    const T& value() const& { return m_value; }
    T&& value() && { return std::move(m_value); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    template <class U>
    T value_or(U&& otherwise) const&
        requires std::is_copy_constructible_v<T>
    {
        return ok() ? m_value : T(std::forward<U>(otherwise));
    }
    template <class U>
    T value_or(U&& otherwise) &&
    {
        return ok() ? std::move(m_value) : T(std::forward<U>(otherwise));
    }

    // Only when !ok().
    Error error() const noexcept { return Error{m_call, m_code}; }

private:
    const char* m_call; // null: the call succeeded and m_value holds what it gave
    union {
        T m_value;
        int m_code;
    };
};

// A call that gives nothing but whether it succeeded.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_call(error.call ? error.call : "?"), m_code(error.code) {}

    bool ok() const noexcept { return m_call == nullptr; }
    explicit operator bool() const noexcept { return ok(); }
    Error error() const noexcept { return Error{m_call, m_code}; }

private:
    const char* m_call = nullptr;
    int m_code = 0;
};

// The Result of a system call that answers 0 for success and -1 with errno
// for a failure: resultOf(::listen(fd, backlog), "listen").
inline Result<void> resultOf(int answer, const char* call) noexcept
{
    if (answer == 0)
        return {};
    return lastError(call);
}

} // namespace os
