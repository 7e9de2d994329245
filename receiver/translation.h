// The command's words in its user's language, through gettext (libintl is part
// of glibc). What scripts read never goes through _(): the --sha256 line, the
// exit codes and the option names stay as they are in every language.
#pragma once

#include <libintl.h>
#include <string>

namespace receiver {

// Takes the language from the environment and binds the command's catalogue,
// looked up beside the program (see translation.cpp).
void startTranslation();

// Marks a text for extraction and gives it in the user's language. The
// attribute lets the compiler check a translated printf format against the
// original's arguments.
__attribute__((format_arg(1))) inline const char* _(const char* text)
{
    return ::gettext(text);
}

// The form of a text for the count n, as the user's language counts
// ("1 byte", "2 bytes"; one form in Chinese, several in others).
__attribute__((format_arg(1), format_arg(2))) inline const char* _n(const char* one, const char* many,
                                                                    unsigned long long n)
{
    return ::ngettext(one, many, static_cast<unsigned long>(n));
}

// printf for a translated format, whose placeholders a translation may reorder
// ("%1$s").
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace receiver
