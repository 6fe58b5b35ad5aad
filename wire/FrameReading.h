#pragma once

#include "FrameSocket.h"

#include <string>

namespace nakazy::remote::detail {

// A frame's payload through `readExactly(into, size)`: the version byte first, so that bytes
// of anything else are refused as they come.
template <typename ReadExactly>
FrameRead readFrameWith(const ReadExactly& readExactly, std::string& payload)
{
    unsigned char header[kFrameHeaderSize];
    FrameRead read = readExactly(reinterpret_cast<char*>(header), 1);
    if (read != FrameRead::Frame)
        return read;
    if (header[0] != kFrameVersion)
        return FrameRead::Malformed;
    read = readExactly(reinterpret_cast<char*>(header) + 1, kFrameHeaderSize - 1);
    if (read != FrameRead::Frame)
        return read;
    const FrameHeader parsed = readFrameHeader(header);
    if (parsed.verdict != HeaderVerdict::Good)
        return FrameRead::Malformed;
    payload.resize(parsed.payloadSize);
    return readExactly(payload.data(), payload.size());
}

} // namespace nakazy::remote::detail
