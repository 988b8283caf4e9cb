// Feeds the two stream decoders bytes a stranger could send before any
// handshake, split into reads at places the fuzzer picks, and checks that a
// frame is taken whole or refused:
// - secure frames: the frames that come out, and whether the stream ends
//   inside a frame or on a length no peer sends, are what one walk over the
//   bytes as a whole finds, however they were split; encoded again, the
//   frames give back the bytes they came from; once a length is refused,
//   the stream stays refused;
// - chat messages: the messages a typed line goes out as come back, however
//   the stream splits them, as that line: each a message long at most, and
//   joined, the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Fuzzing.h"
#include "Message.h"
#include "Messages.h"

namespace {

using Buffer = std::vector<std::uint8_t>;
using secure::FrameResult;

struct Frames {
    std::vector<Buffer> payloads;
    FrameResult end = FrameResult::NeedMore;  // why no further frame came
    std::size_t used = 0;                     // the bytes the payloads came from
};

// The bytes read as a whole, frame after frame: a two-byte big-endian
// length, then that many bytes.
Frames Walk(const Buffer& bytes)
{
    Frames walked;
    std::size_t at = 0;
    while (bytes.size() - at >= 2) {
        std::size_t length = std::size_t{bytes[at]} << 8 | bytes[at + 1];
        if (length > secure::SEALED_MAX) {
            walked.end = FrameResult::TooLong;
            break;
        }
        if (bytes.size() - at - 2 < length)
            break;
        walked.payloads.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        at += 2 + length;
    }
    walked.used = at;
    return walked;
}

// The bytes in reads of 1 to twice a frame's most, each followed by every
// frame it completes, as the channel takes them; a refused length loses the
// stream, so nothing is read after it.
Frames Decode(const Buffer& bytes, Splitter& splitter)
{
    secure::FrameDecoder decoder;
    Frames decoded;
    Buffer payload;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = 1 + splitter.Next(2 * secure::FRAME_MAX);
        length = std::min(length, bytes.size() - at);
        decoder.Feed(secure::Bytes(bytes.data() + at, length));
        at += length;
        while ((decoded.end = decoder.Next(payload)) == FrameResult::Frame) {
            Require(payload.size() <= secure::SEALED_MAX);
            decoded.payloads.push_back(payload);
        }
        if (decoded.end == FrameResult::TooLong) {
            Require(decoder.Next(payload) == FrameResult::TooLong && payload.empty());
            decoder.Feed(secure::Bytes(bytes.data() + at, bytes.size() - at));
            Require(decoder.Next(payload) == FrameResult::TooLong);
            break;
        }
    }
    return decoded;
}

void CheckSecureFrames(const Buffer& bytes, unsigned seed)
{
    Frames walked = Walk(bytes);
    Splitter splitter(seed);
    Frames decoded = Decode(bytes, splitter);
    Require(decoded.payloads == walked.payloads);
    Require(decoded.end == walked.end);

    Buffer again;
    for (const Buffer& payload : decoded.payloads)
        Require(secure::AppendFrame(payload, again));
    Require(again.size() == walked.used);
    Require(std::equal(again.begin(), again.end(), bytes.begin()));
}

// A typed line from the input: a person's line holds no NUL and no newline,
// so those become letters.
std::string TypedLine(const Buffer& bytes)
{
    std::string line(bytes.begin(), bytes.end());
    for (char& c : line) {
        if (c == '\0' || c == '\n')
            c = 'x';
    }
    return line;
}

void CheckChatMessages(const Buffer& bytes, unsigned seed)
{
    std::string line = TypedLine(bytes);
    std::string stream;
    std::vector<std::string> messages = EncodeLine(line);
    for (const std::string& message : messages)
        stream += message;

    Splitter splitter(seed ^ 0x5A5A5A5Au);
    MessageDecoder decoder(true);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < stream.size();) {
        std::size_t length = std::min<std::size_t>(1 + splitter.Next(600), stream.size() - at);
        decoder.Feed(stream.data() + at, static_cast<int>(length), lines);
        at += length;
    }
    // Every message ended with its NUL, so nothing waits for more.
    Require(!decoder.Holding());
    Require(lines.size() == messages.size());
    std::string joined;
    for (const std::string& text : lines) {
        Require(text.size() <= MESSAGE_TEXT_MAX);
        joined += text;
    }
    Require(joined == line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte seeds where the reads are cut.
    unsigned seed = data[0];
    Buffer bytes(data + 1, data + size);
    CheckSecureFrames(bytes, seed);
    CheckChatMessages(bytes, seed);
    return 0;
}
