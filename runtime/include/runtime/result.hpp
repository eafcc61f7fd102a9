#pragma once
// Errors as values: every failure of the system is one line of text.

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace runtime {

// A std::expected the compiler will not let a caller drop: the attribute sits on the type,
// so every function that returns one is covered. Where dropping one is right, a (void) cast
// with a comment beside it says why.
template<typename T = void>
class [[nodiscard]] Result : public std::expected<T, std::string> {
    using Base = std::expected<T, std::string>;

public:
    using Base::Base;
    using Base::operator=;

    Result() = default;
    Result(Base const& base)
        : Base(base)
    {
    }
    Result(Base&& base)
        : Base(std::move(base))
    {
    }

    // Two results compare as the expected values they are (std::expected's own operator
    // would take a Result for a value and recurse).
    template<typename Left, typename Right>
        requires std::is_same_v<Left, Result> && std::is_same_v<Right, Result>
    friend bool operator==(Left const& a, Right const& b)
    {
        return static_cast<Base const&>(a) == static_cast<Base const&>(b);
    }
};

inline std::unexpected<std::string> fail(std::string message)
{
    return std::unexpected<std::string>(std::move(message));
}

} // namespace runtime

// Early return for Result values: `auto v = TRY(expr);` inside a function returning a Result.
// g++ 12's std::expected has no and_then, and the statement expression keeps call sites flat.
#define TRY(expression)                                                                 \
    ({                                                                                  \
        auto _try_result = (expression);                                                \
        if (!_try_result)                                                               \
            return std::unexpected<std::string>(std::move(_try_result).error());        \
        std::move(_try_result).value();                                                 \
    })

// For Result<void>.
#define TRY_VOID(expression)                                                            \
    do {                                                                                \
        auto _try_result = (expression);                                                \
        if (!_try_result)                                                               \
            return std::unexpected<std::string>(std::move(_try_result).error());        \
    } while (0)
