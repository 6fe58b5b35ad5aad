#pragma once

#include <span>
#include <string_view>

namespace nakazy {

// What kind of failure of the link a run met, as the engine tells it: what a clerk would have
// to be told, not how the engine learned it. A new kind needs its sentences in LinkFailure.cpp.
enum class LinkFailure
{
    other,             // a failure of the link of no kind below
    unreachable,       // the register's files cannot be found or opened
    readOnly,          // the register can be opened, but not written
    needsRecovery,     // the register was left open by a crash and must be recovered first
    damaged,           // the register's files are damaged or are no register
    journal,           // the register's journal cannot be opened or written
    installation,      // GT.M, or what it needs, is missing: the engine cannot start
    serverUnreachable, // the register server cannot be reached, or the connection broke
    serverTimedOut,    // the register server did not answer in time
    certificate,       // the register server and this workstation did not accept each other's
                       // certificates, or the workstation's own TLS files cannot be used
};

// One short Ukrainian sentence for a clerk: what is wrong and what to do about it.
std::u16string_view linkFailureSentence(LinkFailure failure);

// The sentence's first words alone, for a line of some 150 pixels (the window's error line,
// whose tooltip holds the whole sentence).
std::u16string_view linkFailureShortSentence(LinkFailure failure);

// Every kind, each once.
std::span<const LinkFailure> linkFailureKinds();

} // namespace nakazy
