#pragma once

#include <exception>
#include <type_traits>
#include <utility>

namespace tessvale {

namespace detail {

template <typename Method> struct HandlerParameter;
template <typename Handler, typename Result, typename Parameter>
struct HandlerParameter<Result (Handler::*)(Parameter) const>
{
    using type = std::remove_cvref_t<Parameter>;
};

// The error type a handler (a lambda of one parameter) takes.
template <typename Handler> using HandledError = typename HandlerParameter<decltype(&Handler::operator())>::type;

} // namespace detail

// What a failure means to a caller that tells its kinds apart: the first handler whose parameter's
// type the error is answers, as the catch clauses of one try would; with no error, or none that
// fits, otherwise.
template <typename Result, typename Handler, typename... Handlers>
Result visitError(
    const std::exception_ptr& error, Result otherwise, const Handler& handler, const Handlers&... handlers)
{
    if (!error)
        return otherwise;
    try {
        std::rethrow_exception(error);
    } catch (const detail::HandledError<Handler>& typed) {
        return handler(typed);
    } catch (...) {
    }
    if constexpr (sizeof...(handlers) == 0)
        return otherwise;
    else
        return visitError(error, std::move(otherwise), handlers...);
}

} // namespace tessvale
