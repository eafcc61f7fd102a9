#pragma once
// The frame in which a later start hands its command line to the running instance: a
// 4-byte big-endian length, then that many bytes of JSON {"argv": [..], "cwd": ".."}.
// The answer is one byte, hand_over_acknowledgement, once the instance has taken it.
// Pure code; safe from any thread.

#include "runtime/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runtime::system {

inline constexpr unsigned char hand_over_acknowledgement = 0x06;
// A hand-over is a command line; anything larger is not one of ours.
inline constexpr std::uint32_t max_hand_over_size = 1 << 20;

struct HandOver {
    std::vector<std::string> argv;
    std::string cwd;
};

// The whole frame for `hand_over`; fails when it is too large to send.
[[nodiscard]] Result<std::string> encode_hand_over(HandOver const& hand_over);

// Reads the JSON body of a frame; anything but the object of an array of strings and a
// string is refused with the reason.
[[nodiscard]] Result<HandOver> parse_hand_over(std::string_view body);

// Takes a frame in as its bytes arrive, in pieces of any size.
class HandOverReader {
public:
    enum class State {
        Incomplete,
        Complete, // take() gives the hand-over; bytes after the frame are refused
        Invalid,  // error() says why; nothing more is read
    };

    State feed(std::string_view bytes);
    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] std::string const& error() const { return m_error; }
    [[nodiscard]] HandOver take() { return std::move(m_hand_over); }

private:
    State refuse(std::string reason);

    State m_state { State::Incomplete };
    std::string m_header;
    std::string m_body;
    std::uint32_t m_size { 0 };
    HandOver m_hand_over;
    std::string m_error;
};

} // namespace runtime::system
