// Diagnostic text on standard error that never holds the program up: a full
// pipe nobody reads loses the text, and the program goes on.
#pragma once

#include <cstddef>
#include <string_view>

namespace os {

// The most one trace block puts on standard error. A pipe takes a write of at
// most this much whole or not at all, so no reader ever sees half a block.
inline constexpr std::size_t TraceBlockLimit = 4096;

// Writes text to standard error with one write that never waits, cut first to
// TraceBlockLimit bytes at a UTF-8 character boundary. What the channel can't
// take at once is dropped. The flags of descriptor 2 are never changed: its
// file description is shared with the shell and the programs around us.
void writeTrace(const char* text, std::size_t size);
inline void writeTrace(std::string_view text)
{
    writeTrace(text.data(), text.size());
}

// Writes "who: text" and a line end as one trace block, composed on the stack
// and cut at a character boundary when it is longer: a message about running
// out of memory needs none to be written.
void writeTraceLine(std::string_view who, std::string_view text);

// How much of text (size bytes) fits in one trace block without splitting a
// UTF-8 character.
std::size_t traceBlockLength(const char* text, std::size_t size);

} // namespace os
