// A command's step whose work may throw where it cannot fail otherwise (memory running out, a
// file-system fault): the exception must end the command with an answer, not the program.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "core/error/core_error.hpp"

namespace zantra {

// Awaits `step`; an exception it throws becomes the step's own error, which `as_error` makes
// from the exception's text, and the command goes on as after any failure of that step.
template <class T, class AsError>
asio::awaitable<CoreResult<T>> exception_as_error(asio::awaitable<CoreResult<T>> step, AsError as_error) {
  try {
    co_return co_await std::move(step);
  } catch (const std::exception& e) {
    co_return fail(as_error(std::string(e.what())));
  }
}

}  // namespace zantra
