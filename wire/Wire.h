#pragma once

#include "serverlink/Engine.h"
#include "serverlink/RunsAhead.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What travels between a workstation and the register server, as bytes. Every message is one
// frame: a version byte, the payload's length as 4 bytes big-endian, the payload. A request
// payload carries one run (code and P0); an answer payload carries that run's outcome and,
// after it, the outcomes of runs that predictably follow it, each with the code and P0 it
// answers. Texts are UTF-8, each as a 4-byte big-endian length and its bytes. An outcome
// begins with a byte of flags: bit 0 a failure of the link, bits 1 to 7 its kind.
namespace nakazy::remote {

inline constexpr std::uint8_t kFrameVersion = 1;
inline constexpr std::size_t kFrameHeaderSize = 5;
inline constexpr std::size_t kMaxFramePayload = std::size_t{2} << 20; // 2 MiB

// What a frame's header says, known from the header alone: a frame of another version or
// longer than the limit is refused before any of its payload is read.
enum class HeaderVerdict
{
    Good,
    OtherVersion,
    TooLarge
};
struct FrameHeader
{
    HeaderVerdict verdict = HeaderVerdict::Good;
    std::size_t payloadSize = 0;
};
FrameHeader readFrameHeader(const unsigned char (&header)[kFrameHeaderSize]);

// The frame that carries `payload` (at most kMaxFramePayload bytes).
std::string frameOf(std::string_view payload);
// Its header alone, for a writer that sends the payload from where it is.
std::array<char, kFrameHeaderSize> frameHeaderOf(std::size_t payloadSize);

// A run as the server is asked for it.
struct RequestView
{
    std::string_view code;
    std::string_view p0;
};
std::string requestPayload(std::string_view code, std::string_view p0);
void appendRequestPayload(std::string& out, std::string_view code, std::string_view p0);
std::optional<RequestView> readRequest(std::string_view payload);

// A run's outcome; read from a payload, the views point into it.
using OutcomeView = Utf8RunOutcome;

// A run the server made ahead, with the code and P0 it was made with.
using FollowingRun = RunAhead;

// An answer payload, built outcome by outcome.
class AnswerBuilder
{
public:
    // Starts the answer with the outcome of the run asked for, with room for `room` bytes in
    // all (more when the outcome alone is longer).
    explicit AnswerBuilder(const OutcomeView& asked, std::size_t room = 0);

    // Adds a run made ahead when the payload stays within `byteLimit`; false when it would not
    // (the payload is then as before).
    bool addFollowing(const FollowingRun& run, std::size_t byteLimit);

    std::size_t size() const { return payload_.size(); }
    std::size_t followingCount() const { return following_; }
    const std::string& payload() const { return payload_; }
    std::string takePayload() { return std::move(payload_); }

private:
    std::string payload_;
    std::size_t following_ = 0;
};

// Size in the payload of an outcome with these texts.
std::size_t encodedOutcomeSize(const OutcomeView& outcome);

struct AnswerView
{
    OutcomeView asked;
    std::vector<FollowingRun> following;
};
std::optional<AnswerView> readAnswer(std::string_view payload);

} // namespace nakazy::remote
