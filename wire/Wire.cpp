#include "Wire.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace nakazy::remote {

namespace {

constexpr char kRequestKind = 'R';
constexpr char kAnswerKind = 'A';
constexpr unsigned char kLinkFailedFlag = 1;
constexpr std::size_t kLengthSize = 4;

// The kinds of link failure by their number on the wire: a kind keeps its number for good.
constexpr LinkFailure kFailureKinds[] = {
    LinkFailure::other,         LinkFailure::unreachable,       LinkFailure::readOnly,
    LinkFailure::needsRecovery, LinkFailure::damaged,           LinkFailure::journal,
    LinkFailure::installation,  LinkFailure::serverUnreachable, LinkFailure::serverTimedOut,
    LinkFailure::certificate,
};

unsigned char flagsOf(const OutcomeView& outcome)
{
    if (!outcome.linkFailed)
        return 0;
    unsigned char number = 0;
    for (unsigned char k = 0; k < std::size(kFailureKinds); ++k)
        if (kFailureKinds[k] == outcome.linkFailure)
            number = k;
    return static_cast<unsigned char>(kLinkFailedFlag | (number << 1));
}

// The flags' failure and its kind; nullopt for flags no outcome has.
std::optional<std::pair<bool, LinkFailure>> failureOf(unsigned char flags)
{
    const unsigned number = flags >> 1;
    if (!(flags & kLinkFailedFlag))
        return number == 0 ? std::optional(std::pair(false, LinkFailure::other)) : std::nullopt;
    if (number >= std::size(kFailureKinds))
        return std::nullopt;
    return std::pair(true, kFailureKinds[number]);
}
void appendLength(std::string& out, std::size_t length)
{
    const auto n = static_cast<std::uint32_t>(length);
    out += static_cast<char>(n >> 24);
    out += static_cast<char>((n >> 16) & 0xFF);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
}

void appendText(std::string& out, std::string_view text)
{
    appendLength(out, text.size());
    out += text;
}

void appendOutcome(std::string& out, const OutcomeView& outcome)
{
    out += static_cast<char>(flagsOf(outcome));
    appendText(out, outcome.value);
    appendText(out, outcome.p0);
    appendText(out, outcome.error);
}

std::uint32_t bigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// Reads a payload front to back; any read past its end makes it malformed.
class Reader
{
public:
    explicit Reader(std::string_view payload) : rest_(payload) {}

    bool atEnd() const { return rest_.empty(); }

    std::optional<unsigned char> byte()
    {
        if (rest_.empty())
            return std::nullopt;
        const auto b = static_cast<unsigned char>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }

    std::optional<std::string_view> text()
    {
        if (rest_.size() < kLengthSize)
            return std::nullopt;
        const std::uint32_t length =
            bigEndian32(reinterpret_cast<const unsigned char*>(rest_.data()));
        rest_.remove_prefix(kLengthSize);
        if (length > rest_.size())
            return std::nullopt;
        const std::string_view text = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return text;
    }

    std::optional<OutcomeView> outcome()
    {
        const auto flags = byte();
        const auto failure = flags ? failureOf(*flags) : std::nullopt;
        if (!failure)
            return std::nullopt;
        const auto value = text();
        const auto p0 = value ? text() : std::nullopt;
        const auto error = p0 ? text() : std::nullopt;
        if (!error)
            return std::nullopt;
        return OutcomeView{*value, *p0, *error, failure->first, failure->second};
    }

private:
    std::string_view rest_;
};

} // namespace

FrameHeader readFrameHeader(const unsigned char (&header)[kFrameHeaderSize])
{
    if (header[0] != kFrameVersion)
        return {HeaderVerdict::OtherVersion, 0};
    const std::size_t size = bigEndian32(header + 1);
    if (size > kMaxFramePayload)
        return {HeaderVerdict::TooLarge, size};
    return {HeaderVerdict::Good, size};
}

std::array<char, kFrameHeaderSize> frameHeaderOf(std::size_t payloadSize)
{
    const auto n = static_cast<std::uint32_t>(payloadSize);
    return {static_cast<char>(kFrameVersion), static_cast<char>(n >> 24),
            static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 8) & 0xFF),
            static_cast<char>(n & 0xFF)};
}

std::string frameOf(std::string_view payload)
{
    const std::array<char, kFrameHeaderSize> header = frameHeaderOf(payload.size());
    std::string frame;
    frame.reserve(kFrameHeaderSize + payload.size());
    frame.append(header.data(), header.size());
    frame += payload;
    return frame;
}

void appendRequestPayload(std::string& out, std::string_view code, std::string_view p0)
{
    out.reserve(out.size() + 1 + 2 * kLengthSize + code.size() + p0.size());
    out += kRequestKind;
    appendText(out, code);
    appendText(out, p0);
}

std::string requestPayload(std::string_view code, std::string_view p0)
{
    std::string payload;
    appendRequestPayload(payload, code, p0);
    return payload;
}

std::optional<RequestView> readRequest(std::string_view payload)
{
    Reader reader(payload);
    if (reader.byte() != static_cast<unsigned char>(kRequestKind))
        return std::nullopt;
    const auto code = reader.text();
    const auto p0 = code ? reader.text() : std::nullopt;
    if (!p0 || !reader.atEnd())
        return std::nullopt;
    return RequestView{*code, *p0};
}

std::size_t encodedOutcomeSize(const OutcomeView& outcome)
{
    return 1 + 3 * kLengthSize + outcome.value.size() + outcome.p0.size() + outcome.error.size();
}

AnswerBuilder::AnswerBuilder(const OutcomeView& asked, std::size_t room)
{
    payload_.reserve(std::max(room, 1 + encodedOutcomeSize(asked)));
    payload_ += kAnswerKind;
    appendOutcome(payload_, asked);
}

bool AnswerBuilder::addFollowing(const FollowingRun& run, std::size_t byteLimit)
{
    const std::size_t added =
        2 * kLengthSize + run.code.size() + run.p0In.size() + encodedOutcomeSize(run.outcome);
    if (payload_.size() + added > byteLimit)
        return false;
    appendText(payload_, run.code);
    appendText(payload_, run.p0In);
    appendOutcome(payload_, run.outcome);
    ++following_;
    return true;
}

std::optional<AnswerView> readAnswer(std::string_view payload)
{
    Reader reader(payload);
    if (reader.byte() != static_cast<unsigned char>(kAnswerKind))
        return std::nullopt;
    AnswerView answer;
    const auto asked = reader.outcome();
    if (!asked)
        return std::nullopt;
    answer.asked = *asked;
    while (!reader.atEnd()) {
        const auto code = reader.text();
        const auto p0In = code ? reader.text() : std::nullopt;
        const auto outcome = p0In ? reader.outcome() : std::nullopt;
        if (!outcome)
            return std::nullopt;
        answer.following.push_back({*code, *p0In, *outcome});
    }
    return answer;
}

} // namespace nakazy::remote
