#pragma once
// Errors as values: every failure of the system is one line of text.

#include <expected>
#include <string>
#include <utility>

namespace runtime {

template<typename T = void>
using Result = std::expected<T, std::string>;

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
